"""Radicals over an exponential and exponentials of algebraic arguments
through integrate: the substitution Uⁿ = a + b·exp(c·x) and its step, each
answer differentiated back (SymPy, and mpmath at random points), and the
verdicts on radical-over-exponential integrands against FriCAS."""

import random
import re
import shutil
import subprocess

import mpmath
import pytest
import sympy

import vortanix as vx
from vortanix import exp, log, sqrt

import sympy_bridge

SX = sympy.Symbol("x")
NAMES = {"x": SX, "exp": sympy.exp, "log": sympy.log, "sqrt": sympy.sqrt, "atan": sympy.atan,
         "cbrt": sympy.cbrt, "Ei": sympy.Ei, "erf": sympy.erf, "erfi": sympy.erfi}


def to_sympy(e):
    return sympy_bridge.to_sympy(e, {"x": SX})


def check_antiderivative(F, f):
    """F' = f at random points of (0.1, 3), to 25 digits, and symbolically
    where SymPy manages to decide it."""
    Fs, fs = to_sympy(F), to_sympy(f)
    dF = sympy.diff(Fs, SX)
    rng = random.Random(4711)
    checked = 0
    with mpmath.workdps(40):
        for _ in range(10):
            p = sympy.Float(rng.uniform(0.1, 3.0), 40)
            want = sympy.N(fs.subs(SX, p), 40)
            got = sympy.N(dF.subs(SX, p), 40)
            if not (want.is_real and got.is_real):
                continue
            assert abs(got - want) <= sympy.Float(10) ** -25 * (1 + abs(want)), (p, got, want)
            checked += 1
    assert checked >= 5


def rules(r):
    return [s["rule"] for s in r.steps]


def build(text, pool, x):
    """A table text as an expression: r(p, q) is the exact rational p/q."""
    env = {"x": x, "exp": exp, "log": log, "sqrt": sqrt, "r": pool.rational}
    return eval(text, {"__builtins__": {}}, env)  # noqa: S307 - a fixed table of ours


# ------------------------------------------------------------ the substitution

# (integrand, antiderivative it must equal up to a constant or None, the
# method that answers). The radical-over-transcendental method runs first, so
# the integrands whose single Risch equation it solves are its own.
SUBST, TRANSC = "risch_radical_over_exp_subst", "risch_radical_over_transcendental"
SUBSTITUTION = [
    ("exp(x)/sqrt(exp(x) + 4)", "2*(exp(x) + 4)**(1/2)", TRANSC),
    ("sqrt(1 + exp(x))", None, SUBST),
    ("1/sqrt(exp(x) + 1)", None, SUBST),
    ("sqrt(1 + exp(2*x))", None, SUBST),
    ("sqrt(30 - exp(x))", None, SUBST),
    ("(2 + 3*exp(x))**r(-1, 2)", None, SUBST),
    ("exp(x)*(1 + exp(x))**r(1, 3)", "3*(1 + exp(x))**(4/3)/4", TRANSC),
    ("exp(-x)*sqrt(1 + exp(-x))", "-2*(1 + exp(-x))**(3/2)/3", TRANSC),
    ("(exp(x) + 1)**r(-3, 2)*exp(x)", "-2/sqrt(exp(x) + 1)", TRANSC),
    ("(1 + exp(x))**r(3, 2)", None, SUBST),
    ("exp(3*x)*sqrt(1 + exp(3*x))", "2*(1 + exp(3*x))**(3/2)/9", TRANSC),
]


@pytest.mark.parametrize("text,want,method", SUBSTITUTION)
def test_radicals_of_a_linear_exponential_integrate_by_substitution(pool, text, want, method):
    x = pool.symbol("x")
    f = build(text, pool, x)
    r = vx.integrate(f, x)
    assert rules(r) == [method]
    assert r.steps[0]["before"] == str(f) and r.steps[0]["after"] == str(r.value)
    check_antiderivative(r.value, f)
    if want is not None:
        diff = sympy.simplify(to_sympy(r.value) - sympy.sympify(want, locals=NAMES))
        assert diff.free_symbols == set(), diff


def test_the_goal_case_is_the_bare_root(pool):
    x = pool.symbol("x")
    r = vx.integrate(exp(x) / sqrt(exp(x) + 4), x)
    assert str(r.value) == "(2 * (exp(x) + 4)^(1/2))"


def test_exp_times_root_of_exp_plus_one(pool):
    x = pool.symbol("x")
    f = exp(x) * sqrt(exp(x) + 1)
    r = vx.integrate(f, x)
    assert rules(r)[0] in ("risch_radical_over_transcendental", "risch_radical_over_exp_subst")
    check_antiderivative(r.value, f)
    assert sympy.simplify(to_sympy(r.value) - sympy.Rational(2, 3) * (sympy.exp(SX) + 1) ** sympy.Rational(3, 2)) == 0


# Shapes the substitution refuses: whatever answers them, it is not it.
REFUSED = [
    "sqrt(1 + exp(x) + exp(x)**2)",  # quadratic in the exponential
    "sqrt(1 + x + exp(x))",  # the value at exp(x) = 0 is no number
    "sqrt(1 + exp(x)) + (1 + exp(x))**r(1, 3)",  # two radicals
    "sqrt(1 + exp(x))*log(x)",  # a second tower atom
    "x*sqrt(1 + exp(x))",  # x stays after the substitution
    "exp(2*x)/sqrt(exp(x) + 1)",  # two exponential atoms
]


@pytest.mark.parametrize("text", REFUSED)
def test_shapes_outside_the_substitution(pool, text):
    x = pool.symbol("x")
    f = build(text, pool, x)
    try:
        r = vx.integrate(f, x)
    except vx.IntegrationError:
        return
    assert "risch_radical_over_exp_subst" not in rules(r)
    check_antiderivative(r.value, f)


def test_a_second_symbol_in_the_exponent_is_no_rational_rate(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    try:
        r = vx.integrate(sqrt(1 + exp(x * y)), x)
    except vx.IntegrationError:
        return
    assert "risch_radical_over_exp_subst" not in rules(r)


def test_an_integrand_holding_the_substitution_symbol_is_left_alone(pool):
    x, u = pool.symbol("x"), pool.symbol("__u_radsubst")
    f = exp(x) / sqrt(exp(x) + 4) * u
    r = vx.integrate(f, x)
    assert "risch_radical_over_exp_subst" not in rules(r)


# ------------------------------------------------------------ exp of an algebraic argument

# (integrand, its antiderivative up to a constant)
EXP_OF_ALGEBRAIC = [
    ("exp(sqrt(x))", "(2*sqrt(x) - 2)*exp(sqrt(x))"),
    ("exp(sqrt(x))/sqrt(x)", "2*exp(sqrt(x))"),
    ("x*exp(sqrt(x))", None),
    ("exp(sqrt(x))*sqrt(x)", None),
    ("exp(x**r(1, 3))", "(3*x**(2/3) - 6*x**(1/3) + 6)*exp(x**(1/3))"),
    ("exp(sqrt(x + 1))", None),
]


@pytest.mark.parametrize("text,want", EXP_OF_ALGEBRAIC)
def test_exponentials_of_algebraic_arguments(pool, text, want):
    x = pool.symbol("x")
    f = build(text, pool, x)
    r = vx.integrate(f, x)
    assert rules(r) == ["risch_exp_of_algebraic"]
    assert r.steps[0]["before"] == str(f)
    check_antiderivative(r.value, f)
    if want is not None:
        diff = sympy.simplify(to_sympy(r.value) - sympy.sympify(want, locals=NAMES))
        assert diff.free_symbols == set(), diff


def test_exp_of_sqrt_is_the_simplified_product(pool):
    x = pool.symbol("x")
    assert str(vx.integrate(exp(sqrt(x)), x).value) == "(exp(sqrt(x)) * (-2 + (2 * x^(1/2))))"


@pytest.mark.parametrize("text", ["exp(sqrt(x))/x", "exp(sqrt(x))*x**r(-3, 2)"])
def test_no_solution_in_the_field_is_a_verdict(pool, text):
    x = pool.symbol("x")
    f = build(text, pool, x)
    with pytest.raises(vx.IntegrationError) as err:
        vx.integrate(f, x)
    assert err.value.code == "E-INT-004"
    assert (f"∫ {f} dx: the Risch differential equation D(v)+D(β)·v=R over ℚ(x)(α) has no "
            "rational solution, so no antiderivative of the form v·exp(β) exists") in str(err.value)


def test_an_undecided_equation_names_the_solver_reason(pool):
    x = pool.symbol("x")
    f = exp(1 / sqrt(x))
    with pytest.raises(vx.IntegrationError) as err:
        vx.integrate(f, x)
    assert err.value.code == "E-INT-001"
    assert f"∫ {f} dx: the Risch differential equation D(v)+D(β)·v=R over ℚ(x)(α) could not be " \
           "decided: no provably complete denominator/degree bound" in str(err.value)


# ------------------------------------------------------------ exp times a radical over a tower

EXP_TIMES_RADICAL = [
    ("exp(x**2)*(2*x + exp(x)/(2*(exp(x) + 1)))*sqrt(exp(x) + 1)", "exp(x**2)*sqrt(exp(x) + 1)"),
    ("exp(x)*(1 + 1/(2*x*log(x)))*sqrt(log(x))", "exp(x)*sqrt(log(x))"),
    ("exp(2*x)*(2 + 1/(3*x*log(x)))*log(x)**r(1, 3)", "exp(2*x)*log(x)**(1/3)"),
    ("exp(3*x)*(3 + exp(x)/(2*(exp(x) + 2)))*sqrt(exp(x) + 2)", "exp(3*x)*sqrt(exp(x) + 2)"),
]


@pytest.mark.parametrize("text,want", EXP_TIMES_RADICAL)
def test_exponentials_times_radicals_over_a_tower(pool, text, want):
    x = pool.symbol("x")
    f = build(text, pool, x)
    r = vx.integrate(f, x)
    assert rules(r) == ["risch_exp_times_radical_over_tower"]
    check_antiderivative(r.value, f)
    diff = sympy.simplify(to_sympy(r.value) - sympy.sympify(want, locals=NAMES))
    assert diff == 0, diff


@pytest.mark.parametrize("text", ["exp(x)*exp(x**2)*sqrt(log(x))", "exp(1/x)*sqrt(log(x))",
                                  "exp(x**2)*sqrt(exp(x) + log(x))"])
def test_exp_times_radical_shapes_it_declines(pool, text):
    x = pool.symbol("x")
    f = build(text, pool, x)
    try:
        r = vx.integrate(f, x)
    except vx.IntegrationError:
        return
    assert "risch_exp_times_radical_over_tower" not in rules(r)
    check_antiderivative(r.value, f)


# ------------------------------------------------------------ verdicts

# Radicals over exponentials and exponentials of radicals: an answer must
# differentiate back, and a verdict of non-elementarity must not meet an
# elementary FriCAS answer that differentiates back.
VERDICTS = [
    "exp(x)/sqrt(exp(x) + 4)", "sqrt(1 + exp(x))", "1/sqrt(exp(x) + 1)", "sqrt(1 + exp(2*x))",
    "exp(x)*sqrt(exp(x) + 1)", "exp(2*x)*sqrt(exp(x) + 1)", "x*sqrt(1 + exp(x))",
    "sqrt(1 + exp(x))/x", "sqrt(exp(x) + x)", "exp(x**2)*sqrt(exp(x) + 1)",
    "exp(sqrt(x))", "exp(sqrt(x))/sqrt(x)", "exp(sqrt(x))/x", "x*exp(sqrt(x))",
    "exp(sqrt(x))*sqrt(x)", "exp(x**r(1, 3))", "exp(1/sqrt(x))", "sqrt(x)*exp(x)",
    "exp(sqrt(x))*x**r(-3, 2)", "exp(sqrt(x))/(x + 1)", "exp(x**r(1, 3))/x", "exp(x**2)*sqrt(log(x))",
    "exp(x)*sqrt(log(x))", "exp(x)/sqrt(exp(x) + x)",
]
FRICAS_SPECIAL = re.compile(r"\b(erfi|erf|Ei|li|dilog|polylog|Si|Ci|Gamma|elliptic\w*|integral)\b")


def fricas_text(text):
    return re.sub(r"r\((-?\d+), (\d+)\)", r"(\1/\2)", text).replace("**", "^")


@pytest.fixture(scope="module")
def fricas_verdicts():
    """Per table text: whether FriCAS gives an elementary antiderivative that
    differentiates back; empty when FriCAS is absent or did not finish."""
    fricas = shutil.which("fricas")
    if fricas is None:
        return {}
    lines = [")set output algebra on", ")set output length 10000"]
    for i, text in enumerate(VERDICTS):
        lines += [f"f{i} := {fricas_text(text)};", f"F{i} := integrate(f{i}, x);",
                  f'output("CASE{i} ", F{i}::InputForm)',
                  f'output("CHK{i} ", (normalize(D(F{i}, x) - f{i}) = 0)::Boolean)']
    lines.append(")quit")
    try:
        out = subprocess.run([fricas, "-nosman"], input="\n".join(lines) + "\n",
                             capture_output=True, text=True, timeout=180).stdout
    except subprocess.TimeoutExpired:
        return {}
    found = {}
    for i, text in enumerate(VERDICTS):
        # An InputForm may span several lines, up to its "Type:" line.
        case = re.search(rf"CASE{i}\b(.*?)Type:", out, re.DOTALL)
        chk = re.search(rf"CHK{i} +(true|false)", out)
        if case is None or chk is None:
            continue
        found[text] = FRICAS_SPECIAL.search(case.group(1)) is None and chk.group(1) == "true"
    return found


@pytest.mark.parametrize("text", VERDICTS)
def test_verdicts_agree_with_fricas(pool, text, fricas_verdicts):
    x = pool.symbol("x")
    f = build(text, pool, x)
    try:
        r = vx.integrate(f, x)
    except vx.IntegrationError as e:
        if e.code == "E-INT-004":
            assert not fricas_verdicts.get(text, False), f"FriCAS integrates {text}"
        return
    check_antiderivative(r.value, f)


def test_fricas_answers_the_goal_case_as_we_do(fricas_verdicts):
    if not fricas_verdicts:
        pytest.skip("FriCAS is not installed")
    assert fricas_verdicts["exp(x)/sqrt(exp(x) + 4)"]
    assert not fricas_verdicts["exp(sqrt(x))/x"]
