"""Algebraic integrands against independent oracles: our verdicts against
FriCAS's integrator on one table (genus 0, 1 and 2; torsion and non-torsion
residue divisors; rational and algebraic residues), every answer of ours
differentiated back with mpmath, and every elliptic answer checked by
F(b) - F(a) against mpmath.quad of the integrand."""
import concurrent.futures
import re
import shutil
import subprocess
import warnings

import mpmath
import pytest

import vortanix as vx
from test_integrate import value
from vortanix import sqrt

# (integrand, kind of curve and residues, a real interval where the integrand
# is real and finite). "rational"/"algebraic" name the residues of the log
# part: P(x0) a square or not at the poles x0.
TABLE = [
    ("sqrt(x**2+1)", "g0", (-3, 3)),
    ("1/sqrt(x**2+1)", "g0", (-3, 3)),
    ("x**2/sqrt(1-x**2)", "g0", (-0.9, 0.9)),
    ("1/((x**2+1)*sqrt(x**2+2))", "g0 algebraic", (-3, 3)),
    ("1/(x*sqrt(x+1))", "g0 rational", (0.5, 3)),
    ("sqrt((x+1)/(x-1))", "g0", (1.5, 4)),
    ("x**R(1,3)/(1+x)", "g0 cube root", (0.1, 3)),
    ("1/(x*sqrt(3-2*x-x**2))", "g0 algebraic", (0.2, 0.9)),
    ("1/((x-2)*sqrt(x**2+1))", "g0 algebraic", (2.5, 4)),
    ("1/((x-1)*sqrt(x**2+3))", "g0 rational", (1.5, 4)),
    ("(x+1)**R(1,3)/x", "g0 cube root", (0.5, 3)),
    ("x/sqrt(x**4+1)", "g0 pullback", (-3, 3)),
    ("1/((x+1)**R(2,3)*(x-1)**R(1,3))", "g0 cube root", (1.5, 4)),
    ("sqrt(x)/(1+x**2)", "g0 algebraic", (0.1, 3)),
    ("1/((x+2)*sqrt(x**2+x+1))", "g0 algebraic", (-1.5, 3)),
    ("sqrt(x**4+1)/x", "g0 pullback", (0.5, 3)),
    ("1/sqrt(x**3+1)", "g1", (0, 3)),
    ("sqrt(x**3-x)", "g1", (1.5, 4)),
    ("x/sqrt(x**3+1)", "g1", (0, 3)),
    ("1/sqrt(1-x**4)", "g1", (-0.9, 0.9)),
    ("1/sqrt(x**4+1)", "g1", (-0.9, 3)),
    ("1/sqrt(x**3-2*x+5)", "g1", (-2, 3)),
    ("x**2/sqrt(x**4+x+1)", "g1", (-3, 3)),
    ("1/sqrt(x*(x-1)*(x-2)*(x-3))", "g1", (3.5, 5)),
    ("(3*x**2)/(2*sqrt(x**3+1))", "g1 no log part", (0, 3)),
    ("1/((x-2)*sqrt(x**3+1))", "g1 rational", (2.3, 4)),
    ("1/(x*sqrt(x**3+1))", "g1 torsion rational", (0.2, 3)),
    ("1/(x*sqrt(x**3+x+1))", "g1 non-torsion rational", (0.2, 3)),
    ("1/((x+1)*sqrt(x**3+2))", "g1 rational", (0, 3)),
    ("1/((x-1)*sqrt(x**3+1))", "g1 algebraic", (1.2, 3)),
    ("1/((x**2+2)*sqrt(x**3+1))", "g1 algebraic", (0, 3)),
    ("1/((x**2-2)*sqrt(x**3+1))", "g1 algebraic", (1.6, 3)),
    ("x/sqrt(x**4+10*x**2-96*x-71)", "g1 torsion algebraic", (5, 8)),
    ("x/sqrt(x**4+2*x+3)", "g1 algebraic", (-3, 3)),
    ("(x**2-1)/((x**2+1)*sqrt(x**4+1))", "g1 torsion algebraic", (-3, 3)),
    ("(x**2+1)/((x**2-1)*sqrt(x**4+1))", "g1 torsion algebraic", (1.2, 3)),
    ("(x**3+1)**R(1,3)", "g1 cube root", (0, 3)),
    ("(x**3+1)**R(-1,3)", "g1 cube root", (0, 3)),
    ("x/(x**3+1)**R(2,3)", "g1 cube root", (0, 3)),
    ("(x**3+1)**R(1,3)/x", "g1 cube root", (0.5, 3)),
    ("1/sqrt(x**5+1)", "g2", (0, 3)),
    ("x/sqrt(x**5+1)", "g2", (0, 3)),
    ("sqrt(x**5+x+1)", "g2", (0, 3)),
    ("x**3/sqrt(x**5+x+1)", "g2", (0, 3)),
    ("1/sqrt(x**6+x+1)", "g2", (-3, 3)),
    ("x**2/sqrt(x**6+2*x+1)", "g2", (0, 3)),
    ("x**4/sqrt(x**5+1)", "g2 no log part", (0, 3)),
    ("(5*x**4+1)/((x**5+x+1)*sqrt(x**5+x+1))", "g2 no log part", (0, 3)),
    ("x**2/sqrt(x**6+1)", "g2 pullback", (-3, 3)),
    ("x/sqrt(x**6+1)", "g2 pullback to g1", (0, 3)),
    ("1/(x*sqrt(x**6+1))", "g2 torsion rational", (0.2, 3)),
    ("1/(x*sqrt(x**5+1))", "g2 torsion rational", (0.2, 3)),
    ("1/(x*sqrt(x**5+x+1))", "g2 non-torsion rational", (0.2, 3)),
    ("1/((x-1)*sqrt(x**5+x-1))", "g2 rational", (1.2, 3)),
    ("1/((x-2)*sqrt(x**5+x+2))", "g2 rational", (2.3, 4)),
    ("1/((x+1)*sqrt(x**6+x+1))", "g2 rational", (0, 3)),
    ("1/((x-3)*sqrt(x**5+1))", "g2 algebraic", (3.5, 5)),
    ("1/((x-1)*sqrt(x**5+x+3))", "g2 algebraic", (1.2, 3)),
    ("1/((x**2+1)*sqrt(x**5+1))", "g2 algebraic", (0, 3)),
    ("x**5/sqrt(x**6+x+1)", "g2", (0, 3)),
]

ELLIPTIC_NAMES = re.compile(r"Elliptic(F|E|Pi)\(")


def build(pool, text):
    x = pool.symbol("x")
    return x, eval(text, {"x": x, "sqrt": sqrt, "R": lambda n, d: pool.rational(n, d)})


def interior(lo, hi, n):
    return [mpmath.mpf(lo) + (mpmath.mpf(hi) - lo) * (k + 0.5) / n for k in range(n)]


def ours(pool, text):
    """(kind, answer or message): kind is elementary, elliptic, non-elementary
    (a proved verdict) or declined."""
    x, f = build(pool, text)
    try:
        F = vx.integrate(f, x).value
    except vx.IntegrationError as e:
        return ("non-elementary" if e.code == "E-INT-004" else "declined"), str(e)
    return ("elliptic" if ELLIPTIC_NAMES.search(str(F)) else "elementary"), F


def assert_derivative_matches(F, f, lo, hi, tol):
    with mpmath.workdps(20):
        for t in interior(lo, hi, 3):
            want = value(f, {"x": t})
            got = mpmath.diff(lambda s: value(F, {"x": s}), t)
            assert abs(got - want) <= tol * (1 + abs(want)), (t, got, want)


# Elliptic answers carry constants recognised from double-precision roots.
TOL = {"elementary": 1e-12, "elliptic": 1e-9}


FRICAS_SPECIAL = re.compile(r"\b(integral|elliptic\w*|weierstrass\w*|erf|Ei|li|dilog)\b")


def fricas_one(exe, text):
    """(kind, form): elementary when the form has no unevaluated integral or
    special function and FriCAS's own derivative of it normalises to the
    integrand."""
    f = text.replace("**", "^").replace("R(", "(").replace(",", "/")
    prog = (f")set output algebra off\n)set output length 245\nf := {f};\n"
            f"F := integrate(f, x);\noutput(\"CASE \", F::InputForm)\n"
            f"output(\"CHK \", (normalize(D(F, x) - f) = 0)::Boolean)\n)quit\n")
    try:
        out = subprocess.run([exe, "-nosman"], input=prog, capture_output=True, text=True,
                             timeout=FRICAS_TIMEOUT).stdout
    except subprocess.TimeoutExpired:
        return "timeout", ""
    # The form may wrap over several lines, up to its check.
    m = re.search(r"CASE\s+(.*?)Type: Void.*?CHK\s+(true|false)", out, re.S)
    if m is None:
        return "no answer", ""
    form = " ".join(m.group(1).split())
    if FRICAS_SPECIAL.search(form):
        return "unevaluated", form
    return ("elementary" if m.group(2) == "true" else "unchecked"), form


FRICAS_TIMEOUT = 20


@pytest.fixture(scope="module")
def fricas():
    """FriCAS's answer for every table entry, one session each (a session
    that does not finish costs only its own case), two at a time."""
    exe = shutil.which("fricas")
    if exe is None:
        return None
    texts = [text for text, _, _ in TABLE]
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        return dict(zip(texts, pool.map(lambda t: fricas_one(exe, t), texts)))


@pytest.mark.skipif(shutil.which("fricas") is None, reason="FriCAS is not installed")
@pytest.mark.parametrize("text,kind,domain", TABLE)
def test_verdicts_against_fricas(pool, text, kind, domain, fricas):
    x, f = build(pool, text)
    mine, answer = ours(pool, text)
    if mine == "elementary":
        # elliptic answers are checked against quadrature below
        assert_derivative_matches(answer, f, *domain, TOL[mine])
    theirs, form = fricas[text]
    if mine == "non-elementary":
        assert theirs != "elementary", f"FriCAS integrates {text} to {form}; we said {answer}"
    disagree = ((mine == "elementary" and theirs == "unevaluated")
                or (mine != "elementary" and theirs == "elementary"))
    if disagree:
        # Reported, not failed: a decline of ours, or an answer FriCAS leaves.
        msg = f"{text} [{kind}]: ours {mine}, FriCAS {theirs}: {form[:160]}"
        print(msg)
        warnings.warn(msg)


def test_the_table_reaches_every_kind_of_outcome(pool):
    # The table is only evidence if it exercises proved verdicts, elementary
    # and elliptic answers and declines alike.
    kinds = {ours(pool, text)[0] for text, _, _ in TABLE}
    assert kinds == {"elementary", "elliptic", "non-elementary", "declined"}, kinds


# Elliptic answers: each is compared, on subintervals of its interval, with
# the quadrature of the integrand.
# The answer is an antiderivative of -f, not f, on the real intervals other
# than the one the Legendre reduction was taken on; the log term of the
# third-kind answer is off by a constant branch jump inside (-1, 2).
WRONG_SIGN = pytest.mark.xfail(strict=True, reason="elliptic answer has the wrong sign or "
                               "branch on this interval")
ELLIPTIC = [(text, domain) for text, kind, domain in TABLE
            if kind.startswith("g1") and text != "1/sqrt(x*(x-1)*(x-2)*(x-3))"] + [
    ("1/sqrt(x**3-x)", (1.5, 4)),
    pytest.param("1/sqrt(x**3-x)", (-0.9, -0.1), marks=WRONG_SIGN),
    ("sqrt(1-x**4)", (-0.9, 0.9)),
    ("x**2/sqrt(1-x**4)", (-0.9, 0.9)),
    ("1/sqrt(x**4+1)", (-3, -1.1)),
    ("1/sqrt((1-x**2)*(1-2*x**2))", (-0.6, 0.6)),
    pytest.param("1/sqrt((1-x**2)*(1-2*x**2))", (1.2, 3), marks=WRONG_SIGN),
    ("1/sqrt(x*(x-1)*(x-2)*(x-3))", (1.1, 1.9)),
    pytest.param("1/sqrt(x*(x-1)*(x-2)*(x-3))", (3.5, 5), marks=WRONG_SIGN),
    pytest.param("1/sqrt(x*(x-1)*(x-2)*(x-3))", (-3, -0.5), marks=WRONG_SIGN),
    pytest.param("1/((x-2)*sqrt(x**3+1))", (-0.9, 1.7), marks=WRONG_SIGN),
    ("sqrt(x**3+1)", (-0.9, 3)),
]


@pytest.mark.parametrize("text,domain", ELLIPTIC)
def test_elliptic_answers_match_quadrature(pool, text, domain):
    x, f = build(pool, text)
    try:
        F = vx.integrate(f, x).value
    except vx.IntegrationError:
        return
    if not ELLIPTIC_NAMES.search(str(F)):
        return
    lo, hi = domain
    cuts = [mpmath.mpf(lo) + (mpmath.mpf(hi) - lo) * k / 4 for k in range(5)]
    with mpmath.workdps(20):
        Fv = lambda t: value(F, {"x": t})  # noqa: E731
        for a, b in zip(cuts, cuts[1:]):
            want = mpmath.quad(lambda t: value(f, {"x": t}), [a, b])
            got = Fv(b) - Fv(a)
            assert abs(got - want) <= TOL["elliptic"] * (1 + abs(want)), (a, b, got, want)


def test_the_elliptic_table_reaches_every_kind(pool):
    names = set()
    for case in ELLIPTIC:
        text = case.values[0] if hasattr(case, "values") else case[0]
        kind, F = ours(pool, text)
        if kind == "elliptic":
            names |= set(ELLIPTIC_NAMES.findall(str(F)))
    assert names == {"F", "E", "Pi"}, names
