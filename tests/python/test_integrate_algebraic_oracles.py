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
ELLIPTIC = [(text, domain) for text, kind, domain in TABLE
            if kind.startswith("g1") and text != "1/sqrt(x*(x-1)*(x-2)*(x-3))"] + [
    ("1/sqrt(x**3-x)", (1.5, 4)),
    ("1/sqrt(x**3-x)", (-0.9, -0.1)),
    ("sqrt(1-x**4)", (-0.9, 0.9)),
    ("x**2/sqrt(1-x**4)", (-0.9, 0.9)),
    ("1/sqrt(x**4+1)", (-3, -1.1)),
    ("1/sqrt((1-x**2)*(1-2*x**2))", (-0.6, 0.6)),
    ("1/sqrt((1-x**2)*(1-2*x**2))", (1.2, 3)),
    ("1/sqrt(x*(x-1)*(x-2)*(x-3))", (1.1, 1.9)),
    ("1/sqrt(x*(x-1)*(x-2)*(x-3))", (3.5, 5)),
    ("1/sqrt(x*(x-1)*(x-2)*(x-3))", (-3, -0.5)),
    ("1/((x-2)*sqrt(x**3+1))", (-0.9, 1.7)),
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
    # The EllipticPi outputs of this table carried rounded doubles and are
    # declined now; F and E come back exact.
    assert {"F", "E"} <= names <= {"F", "E", "Pi"}, names


# Every real interval on which the integrand is real, for each root
# configuration of the radicand: cubics with one and three real roots,
# quartics with 0, 2 and 4, leading coefficient of either sign, and answers
# with EllipticE and EllipticPi terms. Each interval is (lo, hi) with ends
# written for mpmath; "oo" ends are cut 4 from the other end, and an end
# "pole:" is a pole of the integrand, kept 0.3 away. Finite other ends are
# roots of the radicand, so the first and last pieces touch a root.
ARCS = [
    # cubic, one real root
    ("1/sqrt(x**3+1)", [("-1", "oo")]),
    ("sqrt(x**3+1)", [("-1", "oo")]),
    ("x/sqrt(x**3+1)", [("-1", "oo")]),
    # cubic, three real roots
    ("1/sqrt(x**3-x)", [("-1", "0"), ("1", "oo")]),
    ("1/sqrt(x-x**3)", [("-oo", "-1"), ("0", "1")]),
    ("x**2/sqrt(x-x**3)", [("-oo", "-1"), ("0", "1")]),
    ("1/((x+3)*sqrt(x-x**3))", [("-oo", "pole:-3"), ("pole:-3", "-1"), ("0", "1")]),
    ("1/((x-3)*sqrt(x**3-x))", [("-1", "0"), ("1", "pole:3"), ("pole:3", "oo")]),
    # quartic, four real roots
    ("1/sqrt(x*(x-1)*(x-2)*(x-3))", [("-oo", "0"), ("1", "2"), ("3", "oo")]),
    ("1/sqrt((1-x**2)*(1-2*x**2))", [("-oo", "-1"), ("-sqrt(0.5)", "sqrt(0.5)"), ("1", "oo")]),
    ("1/sqrt(-x*(x-1)*(x-2)*(x-3))", [("0", "1"), ("2", "3")]),
    ("1/((x-5)*sqrt(x*(x-1)*(x-2)*(x-3)))",
     [("-oo", "0"), ("1", "2"), ("3", "pole:5"), ("pole:5", "oo")]),
    # quartic, two real roots
    ("1/sqrt(1-x**4)", [("-1", "1")]),
    ("x**2/sqrt(1-x**4)", [("-1", "1")]),
    ("1/sqrt(x**4-1)", [("-oo", "-1"), ("1", "oo")]),
    ("x**2/sqrt(x**4-1)", [("-oo", "-1"), ("1", "oo")]),
    # quartic, no real root
    ("1/sqrt(x**4+1)", [("-oo", "oo")]),
    ("1/sqrt((x**2+1)*(x**2+4))", [("-oo", "oo")]),
    ("1/sqrt((x**2+2*x+2)*(x**2+1))", [("-oo", "oo")]),
]


# Their outputs were fitted in doubles that no closed form matched (an
# irrational root, coefficients such as 1125899903010969/562949953421312 for
# 2, terms of size 1e-9): such an answer is not exact, so it is declined.
ARCS_INEXACT = [
    "1/sqrt(2-x**3)", "1/((x-2)*sqrt(x**3+1))", "x/sqrt(x**3-x)", "sqrt(x**3-x)",
    "1/sqrt(x**3-3*x+1)", "sqrt(x*(x-1)*(x-2)*(x-3))", "1/sqrt(5*x**4-3*x**2-1)",
]


@pytest.mark.parametrize("text", ARCS_INEXACT)
def test_elliptic_outputs_fitted_in_doubles_are_declined_not_rounded(pool, text):
    x, f = build(pool, text)
    try:
        F = vx.integrate(f, x).value
    except vx.IntegrationError as e:
        assert e.code in ("E-INT-001", "E-INT-004")
        return
    # an answer that comes back is exact: no Float, no binary-rounded rational
    big = re.findall(r"\d{12,}", str(F))
    assert not big and "e-" not in str(F), F


ROOT_TOL = 1e-7


def arc_end(e, sign):
    """A finite end (None for an infinite one) and whether it is a root."""
    if e.endswith("oo"):
        return None, False
    names = {"cbrt": mpmath.cbrt, "sqrt": mpmath.sqrt, "cos": mpmath.cos, "pi": mpmath.pi}
    if e.startswith("pole:"):
        return mpmath.mpf(eval(e[5:], names)) + sign * mpmath.mpf("0.3"), False
    return mpmath.mpf(eval(e, names)), True


def arc_points(lo, hi):
    """Five cut points of a finite stretch of the interval, and whether each
    end is a root of the radicand."""
    (a, a_root), (b, b_root) = arc_end(lo, +1), arc_end(hi, -1)
    if a is None and b is None:
        a, b = mpmath.mpf(-3), mpmath.mpf(3)
    elif a is None:
        a = b - 4
    elif b is None:
        b = a + 4
    return [a + (b - a) * k / 4 for k in range(5)], a_root, b_root


@pytest.mark.parametrize("text,arcs", ARCS)
def test_elliptic_answers_hold_on_every_real_interval(pool, text, arcs):
    x, f = build(pool, text)
    r = vx.integrate(f, x)
    F = r.value
    assert ELLIPTIC_NAMES.search(str(F)), F
    # every real interval is covered, so no interval is named as a condition
    assert r.steps[-1]["side_conditions"] == []
    with mpmath.workdps(40):
        tiny = mpmath.mpf(10) ** -30
        for lo, hi in arcs:
            cuts, a_root, b_root = arc_points(lo, hi)
            # a root end is approached from inside: F is continuous there
            at = list(cuts)
            if a_root:
                at[0] += tiny
            if b_root:
                at[-1] -= tiny
            Fv = [value(F, {"x": t}) for t in at]
            for k in range(4):
                want = mpmath.quad(lambda t: value(f, {"x": t}), [cuts[k], cuts[k + 1]])
                got = Fv[k + 1] - Fv[k]
                # An irrational root enters the answer as a double: next to
                # it the square root turns that rounding into about 1e-8.
                touches = (k == 0 and a_root) or (k == 3 and b_root)
                tol = ROOT_TOL if touches else TOL["elliptic"]
                assert abs(got - want) <= tol * (1 + abs(want)), \
                    (lo, hi, cuts[k], cuts[k + 1], got, want)


def test_the_arcs_table_reaches_every_kind(pool):
    names = set()
    for text, _ in ARCS:
        x, f = build(pool, text)
        names |= set(ELLIPTIC_NAMES.findall(str(vx.integrate(f, x).value)))
    # the EllipticPi answers of the table carried rounded doubles (ARCS_INEXACT)
    assert {"F", "E"} <= names <= {"F", "E", "Pi"}, names
