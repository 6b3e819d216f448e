"""The transcendental Risch stage through integrate: answers, their steps,
the verdicts and their texts, budgets, and SymPy's risch_integrate and
FriCAS (when installed) as independent deciders."""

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
         "dilog": lambda z: sympy.polylog(2, z), "Ei": sympy.Ei, "erf": sympy.erf}
MP = {"exp": mpmath.exp, "log": mpmath.log, "sqrt": mpmath.sqrt, "atan": mpmath.atan,
      "dilog": lambda z: mpmath.polylog(2, z), "Ei": mpmath.ei, "erf": mpmath.erf,
      "sin": mpmath.sin, "cos": mpmath.cos, "sinh": mpmath.sinh, "cosh": mpmath.cosh}


def to_sympy(e):
    return sympy_bridge.to_sympy(e, {"x": SX})


def mp_value(e, t):
    node = e.node()
    tag = node[0]
    if tag == "symbol":
        return {"I": mpmath.mpc(0, 1), "pi": mpmath.pi}.get(node[1], t)
    if tag == "integer":
        return mpmath.mpf(int(node[1]))
    if tag == "rational":
        return mpmath.mpf(int(node[1])) / int(node[2])
    if tag == "float":
        return mpmath.mpf(node[1])
    if tag == "add":
        return mpmath.fsum(mp_value(a, t) for a in node[1])
    if tag == "mul":
        return mpmath.fprod(mp_value(a, t) for a in node[1])
    if tag == "pow":
        return mpmath.power(mp_value(node[1], t), mp_value(node[2], t))
    if tag == "func":
        return MP[node[1]](*(mp_value(a, t) for a in node[2]))
    raise AssertionError(f"unexpected node {tag}")


def check_antiderivative(F, f):
    """F' = f: symbolically by SymPy (when F holds no Float), and numerically
    with mpmath.diff at random points (real values only)."""
    Fs = to_sympy(F)
    if not Fs.atoms(sympy.Float):
        assert sympy.simplify(sympy.expand_func(sympy.diff(Fs, SX) - to_sympy(f))) == 0
    rng = random.Random(1729)
    checked = 0
    with mpmath.workdps(30):
        for _ in range(12):
            p = mpmath.mpf(rng.uniform(0.2, 2.9))
            try:
                want = mp_value(f, p)
                got = mpmath.diff(lambda s: mp_value(F, s), p)
            except (ZeroDivisionError, ValueError):
                continue
            if mpmath.im(want) != 0 or not mpmath.isfinite(want):
                continue
            assert abs(got - want) <= mpmath.mpf(10) ** -15 * (1 + abs(want)), (p, got, want)
            checked += 1
    assert checked >= 5


def rad(x, n):
    """√n in the pool of x."""
    return sqrt(vx.simplify(0 * x + n).value)


def rules(r):
    return [s["rule"] for s in r.steps]


# ------------------------------------------------------------ answers

BIG = 10**30 + 7

# (integrand, steps that must occur in this order, expected value or None)
ANSWERS = [
    (lambda x: x**2 * exp(x), ["risch_exp_rde", "risch_exp"], lambda x: (x**2 - 2 * x + 2) * exp(x)),
    (lambda x: (log(x) + 1 / x) * exp(x), ["risch_exp_poly_in_log", "risch_exp"],
     lambda x: log(x) * exp(x)),
    # Degree 2 in θ = log(g), g rational: what b₂ takes from θ's coefficient.
    (lambda x: (log(x**2 + 1) ** 2 + 4 * x * log(x**2 + 1) / (x**2 + 1)) * exp(x),
     ["risch_exp_poly_in_log", "risch_exp"], lambda x: log(x**2 + 1) ** 2 * exp(x)),
    (lambda x: (log(x + 1) ** 2 * (x + 2) + 2 * log(x + 1)) * exp(x),
     ["risch_exp_poly_in_log", "risch_exp"], lambda x: (x + 1) * log(x + 1) ** 2 * exp(x)),
    (lambda x: exp(x) ** 2 * exp(exp(x)), ["risch_exp_lower_tower", "risch_exp_transcendental_eta"],
     lambda x: (exp(x) - 1) * exp(exp(x))),
    (lambda x: (-1) * x**-2 * exp(1 / x),
     ["risch_exp_rde_rational_eta_rational_coeff", "risch_exp_rational_eta"], lambda x: exp(1 / x)),
    (lambda x: log(x) ** 2, ["risch_log_ibp", "risch_log_ibp"], None),
    (lambda x: 1 / (x * log(x)), [], lambda x: log(log(x))),
    (lambda x: x**3 * exp(2 * x), ["risch_exp_rde", "risch_exp"], None),
    (lambda x: (x - 1) * exp(x) / x**2, ["risch_exp_rde_rational", "risch_exp"], lambda x: exp(x) / x),
    (lambda x: x**2 * log(x) ** 2, ["risch_log_ibp", "risch_log_ibp"], None),
    (lambda x: exp(x) * exp(exp(x)), ["risch_exp_nested_v1"], lambda x: exp(exp(x))),
    (lambda x: x * exp(log(x)), ["risch_exp_rde_rational_eta", "risch_exp_rational_eta"], None),
    (lambda x: (2 * x + 1) * exp(x**2 + x), ["risch_exp_rde"], lambda x: exp(x**2 + x)),
    (lambda x: log(x) / x, ["risch_log_deriv_poly"], lambda x: log(x) ** 2 / 2),
    (lambda x: (x + 1) * exp(x) + log(x) ** 2, [], None),
    (lambda x: exp(x) / (1 + exp(x)), ["u_substitution"], lambda x: log(exp(x) + 1)),
    # Coefficients past 64 bits.
    (lambda x: (98765432109876543210 * x**3 + 12345678901234567890123) * exp(x),
     ["risch_exp_rde", "risch_exp"], None),
    (lambda x: (x**2 + BIG * x - BIG) / x**2 * exp(x), ["risch_exp_rde_rational", "risch_exp"],
     lambda x: (x + BIG) * exp(x) / x),
    (lambda x: (1 - 1 / x - vx.simplify(0 * x + BIG).value / (3 * x**2)) * exp(1 / x),
     ["risch_exp_rde_rational_eta_rational_coeff", "risch_exp_rational_eta"],
     lambda x: (x + vx.simplify(0 * x + BIG).value / 3) * exp(1 / x)),
    # Coefficients over number fields of integer radicals.
    (lambda x: (2 * x * (rad(x, 2) + x) + 1) * exp(x**2), ["risch_exp_rde_algebraic"], None),
    (lambda x: exp(x) * (x + rad(x, 2) - 1) / (x + rad(x, 2)) ** 2,
     ["risch_exp_rde_algebraic_rational"], None),
    (lambda x: (2 * x * (rad(x, 2) + rad(x, 3) + x) + 1) * exp(x**2),
     ["risch_exp_rde_algebraic_ext"], None),
    (lambda x: log(x) ** 2 + 1 / (x + rad(x, 2)) ** 2, ["risch_log_ibp", "risch_log_ibp"], None),
    (lambda x: log(x) * rad(x, 2) / (x + rad(x, 2)) ** 2, ["risch_log_ibp"], None),
]


def in_order(have, want):
    it = iter(have)
    return all(any(h == w for h in it) for w in want)


@pytest.mark.parametrize("build,steps,want", ANSWERS)
def test_answers_differentiate_back_and_name_their_steps(pool, build, steps, want):
    x = pool.symbol("x")
    f = build(x)
    r = vx.integrate(f, x)
    assert in_order(rules(r), steps), rules(r)
    check_antiderivative(r.value, f)
    if want is not None:
        assert sympy.simplify(to_sympy(r.value) - to_sympy(want(x))) == 0


def test_log_squared_takes_the_degree_one_step_first(pool):
    x = pool.symbol("x")
    r = vx.integrate(log(x) ** 2, x)
    ibp = [s for s in r.steps if s["rule"] == "risch_log_ibp"]
    # Degree 2 integrates its coefficient 1 and hands −2 down to degree 1,
    # whose step is recorded first.
    assert [str(s["before"]) for s in ibp] == ["-2", "1"]


# ------------------------------------------------------------ verdicts

NON_ELEMENTARY = [
    (lambda x: exp(x**2),
     "the Risch DE v'(x) + 1·((x * 2)(x))·v(x) = 1(x) has no rational solution;\nthe integrand ∫ "
     "1 · exp(η)^1 dx is not an elementary function\n(η = x^2)"),
    (lambda x: exp(1 / x),
     "the Risch DE v'(x) + 1·η'(x)·v(x) = 1(x) has no rational solution; the integrand ∫ 1 · "
     "exp(η)^1 dx is not an elementary function (η = (1 * x^-1))"),
    (lambda x: exp(exp(x)),
     "∫ 1 · exp(kη) dx: the Risch DE D(v) + 1·θ·v = c over ℚ(x)(θ), θ = exp(x), has no Laurent "
     "solution — the forced coefficient recursion leaves the non-zero residual 1 at degree -1; "
     "with k ≠ 0 no new logarithm can arise either, so the integral is not elementary"),
    (lambda x: exp(exp(x)) / (exp(x) + 1),
     "∫ (exp(x) + 1)^-1 · exp(kη) dx: the coefficient has a simple pole in the inner exp generator "
     "exp(x), so the Risch DE D(v)+k·θ·v = c has no solution in ℚ(x)(θ) (a solution would have to "
     "be regular there, but then the left-hand side is regular and c is not); with k ≠ 0 no new "
     "logarithm can arise either, so the integral is not elementary"),
    # b₂ = 1 leaves −2/x at degree 1, where v' + v = −2/x has no rational
    # solution (SymPy's risch_integrate agrees).
    (lambda x: (log(x) ** 2 + 1 / x) * exp(x),
     "poly-in-log RDE: no rational solution at degree 1 for ∫ (log(x)^2 + (1 * x^-1)) · "
     "exp(η)^1 dx"),
    (lambda x: log(x) / (x**2 + 1),
     "∫ Σ c_k·log(x)^k dx: the top coefficient has a K-irrational pole whose residue is not a "
     "constant multiple of the tower generator's logarithmic derivative — eq (18) (primitive case) "
     "has no solution, so the integral is non-elementary (dilogarithm-type)"),
]


@pytest.mark.parametrize("build,text", NON_ELEMENTARY)
def test_proofs_of_non_elementarity_carry_their_texts(pool, build, text):
    x = pool.symbol("x")
    with pytest.raises(vx.IntegrationError) as err:
        vx.integrate(build(x), x)
    assert err.value.code == "E-INT-004"
    assert str(err.value).startswith("[E-INT-004] integrate: no elementary antiderivative exists: "
                                     + text + "\n")


def test_a_verdict_yields_to_a_special_function_answer(pool):
    x = pool.symbol("x")
    f = log(x) / (x + 1)
    r = vx.integrate(f, x)
    assert rules(r) == ["special_function_integral"]
    check_antiderivative(r.value, f)


def test_an_undecided_nested_case_is_reported_when_nothing_else_answers(pool):
    x = pool.symbol("x")
    with pytest.raises(vx.IntegrationError) as err:
        vx.integrate(exp(exp(x)) / (exp(x) + 1) ** 2, x)
    assert err.value.code == "E-INT-001"
    assert "neither the lower-tower Laurent cascade nor the simple-pole criterion applies" in str(
        err.value)


# Radicals whose ring is no field (√2 + √8, 4^(1/4), 8^(1/6)), numbers past
# 64 bits and huge exponents in the coefficient: the integrand is the
# derivative of (a + x)·exp(x²), so a verdict would be wrong.
def assert_no_false_verdict(f, x):
    """f has an elementary antiderivative: an answer must differentiate back,
    and a refusal may be a decline but not the non-elementary verdict."""
    try:
        r = vx.integrate(f, x)
    except vx.IntegrationError as e:
        assert e.code != "E-INT-004", str(e)
    else:
        check_antiderivative(r.value, f)


@pytest.mark.parametrize("radical", [
    lambda p: sqrt(p.integer(2)) + sqrt(p.integer(8)),
    lambda p: p.integer(4) ** p.rational(1, 4),
    lambda p: p.integer(8) ** p.rational(1, 6),
    lambda p: p.integer(2) ** 70 * sqrt(p.integer(3)),
])
def test_algebraic_coefficients_give_no_false_verdict(pool, radical):
    x = pool.symbol("x")
    a = radical(pool)
    assert_no_false_verdict((2 * x * (a + x) + 1) * exp(x**2), x)


# A constant factor that is zero but not written 0 (the simplifier keeps
# each as written): the integrand is 0, so no verdict may stand on the rest.
# The same shapes with a nonzero factor, a parameter among them (taken
# generic), keep theirs.
VANISHING = [
    lambda p: log(p.integer(2)) + log(p.integer(3)) - log(p.integer(6)),
    lambda p: sqrt(p.integer(2)) * sqrt(p.integer(3)) - sqrt(p.integer(6)),
    lambda p: exp(p.integer(1)) ** 2 - exp(p.integer(2)),
    lambda p: (1 + sqrt(p.integer(2))) ** 2 - 3 - 2 * sqrt(p.integer(2)),
    lambda p: (1 + p.imaginary_unit()) ** 2 - 2 * p.imaginary_unit(),
    lambda p: 1 + p.imaginary_unit() ** 2,
]
NONVANISHING = [
    lambda p: sqrt(p.integer(2)) - 1,
    lambda p: exp(p.integer(1)) ** 2 - exp(p.integer(1)),
    lambda p: p.symbol("pi") - 3,
    lambda p: p.symbol("a"),
    lambda p: 1 + p.imaginary_unit(),
    lambda p: 2 * p.imaginary_unit() * sqrt(p.integer(2)),
]
# One shape per verdict: the RDE over Q(x) (η' a polynomial, and a rational
# function), the RDE of a polynomial in log(x), the Laurent cascade, the
# simple pole in the inner generator, the residue criterion of the log
# case, and the driver's verdict by shape on T(α·x + β)/P(x) (T = exp, sin,
# cosh) where no special function answers.
VERDICT_SHAPES = [
    lambda x: exp(x**2),
    lambda x: exp(1 / x),
    lambda x: (log(x) ** 2 + 1 / x) * exp(x),
    lambda x: exp(exp(x)),
    lambda x: exp(exp(x)) / (exp(x) + 1),
    lambda x: log(x) / (x**2 + 1),
    lambda x: exp(x) / (x * (x + 1)),
    lambda x: vx.sin(x) / (x**2 + 1),
    lambda x: vx.cosh(2 * x + 1) / (x**3 + x + 1),
]


@pytest.mark.parametrize("shape", VERDICT_SHAPES)
@pytest.mark.parametrize("factor", VANISHING)
def test_a_vanishing_constant_factor_gives_no_verdict(pool, factor, shape):
    x = pool.symbol("x")
    z = factor(pool)
    assert abs(mp_value(z, 0)) < mpmath.mpf(10) ** -12
    assert_no_false_verdict(z * shape(x), x)


@pytest.mark.parametrize("shape", VERDICT_SHAPES)
@pytest.mark.parametrize("factor", NONVANISHING)
def test_a_nonzero_constant_factor_keeps_the_verdict(pool, factor, shape):
    x = pool.symbol("x")
    with pytest.raises(vx.IntegrationError) as err:
        vx.integrate(factor(pool) * shape(x), x)
    assert err.value.code == "E-INT-004", str(err.value)


# Constants that decide a case but are zero in disguise, where no exact
# reading is had: the rate κ of exp(κ·exp(x)) (the simple-pole criterion and
# the Laurent cascade need k·κ ≠ 0), an exponent whose derivative is 0
# exactly (exp(η) a constant), the logarithm θ = log(1) in a coefficient
# over exp(η), and a generator log(u) of the logarithmic case with u = 1.
# Each integrand has an elementary antiderivative, so a verdict is wrong.
def _z_log(p):
    return log(p.integer(2)) + log(p.integer(3)) - log(p.integer(6))


def _z_trig(p):
    return vx.cos(p.integer(1)) ** 2 + vx.sin(p.integer(1)) ** 2 - 1


def _one_in_x(x):
    return (x + 1) ** 2 - x**2 - 2 * x


DISGUISED_ZEROS = [
    lambda p, x: exp(x) / (exp(x) + 1) * exp(_z_log(p) * exp(x)),
    lambda p, x: exp(x) / (exp(x) + 3) * exp(_z_trig(p) * exp(x)),
    lambda p, x: exp(x**2 - x * x) / (x**2 + 1),
    lambda p, x: x / (x**2 + 2) * exp(_one_in_x(x) - 1),
    lambda p, x: (2 * x + log(_one_in_x(x))) * exp(x**2),
    lambda p, x: (1 + log(x * x**-1) / x) * exp(x),
    lambda p, x: (1 + log(sqrt(x + 1) ** 2 - x) / x) * exp(x),
    lambda p, x: 1 + log(_one_in_x(x)) * log(x) / (x**2 - 2),
    lambda p, x: 1 + log(sqrt(x) * sqrt(x) - x + 1) * log(x) / (x**2 - 2),
    lambda p, x: 1 + log(x * x - x**2 + 1) * exp(x) / (x**2 + 3),
]
# Their neighbours whose deciding constant is not zero (1 + Z, log(-1) = iπ,
# log(2)): non-elementary, and the verdicts stand.
DISGUISED_NONZEROS = [
    lambda p, x: exp(x) / (exp(x) + 1) * exp((1 + _z_log(p)) * exp(x)),
    lambda p, x: exp(x) / (exp(x) + 3) * exp((2 + _z_trig(p)) * exp(x)),
    lambda p, x: (2 * x + log(-x * x**-1)) * exp(x**2),
    lambda p, x: (2 * x + log(2 * x * x**-1)) * exp(x**2),
]


@pytest.mark.parametrize("build", DISGUISED_NONZEROS)
def test_a_deciding_constant_shown_nonzero_keeps_the_verdict(pool, build):
    x = pool.symbol("x")
    with pytest.raises(vx.IntegrationError) as err:
        vx.integrate(build(pool, x), x)
    assert err.value.code == "E-INT-004", str(err.value)


# Integrands whose methods answer with a division by a constant the
# simplifier leaves alone: the answer is withheld where the constant is not
# shown nonzero, and kept where it is.
DIVIDES_BY_A_DISGUISED_ZERO = [
    lambda p, x: vx.sin(_z_log(p) * x),
    lambda p, x: x * exp(_z_log(p) * x),
    lambda p, x: exp(x) * exp(_z_log(p) * exp(x)),
    lambda p, x: log(2 + _z_log(p) * x) / (2 + _z_log(p) * x),
    lambda p, x: vx.cos(_z_trig(p) * x + 1),
]
DIVIDES_BY_A_NONZERO = [
    lambda p, x: vx.sin((1 + _z_log(p)) * x),
    lambda p, x: x * exp(log(p.integer(2)) * x),
    lambda p, x: vx.cos(x) / (_z_trig(p) + 1),
]


# No verdict and no answer that does not differentiate back.
@pytest.mark.parametrize("build", DISGUISED_ZEROS + DIVIDES_BY_A_DISGUISED_ZERO)
def test_a_constant_zero_in_disguise_gives_no_verdict_and_no_wrong_answer(pool, build):
    x = pool.symbol("x")
    assert_no_false_verdict(build(pool, x), x)


@pytest.mark.parametrize("build", DIVIDES_BY_A_NONZERO)
def test_an_answer_dividing_by_a_constant_shown_nonzero_stands(pool, build):
    x = pool.symbol("x")
    f = build(pool, x)
    check_antiderivative(vx.integrate(f, x).value, f)


def test_a_huge_power_in_a_coefficient_is_refused_without_a_verdict(pool):
    x = pool.symbol("x")
    try:
        vx.integrate(x**4294967295 * exp(x**2), x)
    except vx.IntegrationError as e:
        assert e.code != "E-INT-004", str(e)
    except vx.BudgetExceededError:
        pass


# ------------------------------------------------------------ budgets

ELEMENTARY = [lambda x: x**2 * exp(x), lambda x: log(x) ** 2, lambda x: (log(x) + 1 / x) * exp(x),
              lambda x: exp(x) ** 2 * exp(exp(x)), lambda x: log(x) / x,
              # through the solvers over Q(√2) and Q(√2)(x)
              lambda x: (2 * x * (rad(x, 2) + x) + 1) * exp(x**2),
              lambda x: exp(x) * (x + rad(x, 2) - 1) / (x + rad(x, 2)) ** 2,
              lambda x: log(x) ** 2 + 1 / (x + rad(x, 2)) ** 2]
PROOFS = [lambda x: log(x) / (x**2 + 1), lambda x: exp(exp(x)), lambda x: exp(1 / x),
          lambda x: (rad(x, 2) + x) * exp(x**2), lambda x: rad(x, 2) * log(x) / (x**2 + 1)]


def outcome(f, x, steps):
    vx.push_budget(max_steps=steps)
    try:
        vx.integrate(f, x)
        return "answer", None
    except vx.BudgetExceededError as e:
        return e.code, None
    except vx.IntegrationError as e:
        return e.code, str(e)
    finally:
        vx.pop_budget()


@pytest.mark.parametrize("build", ELEMENTARY + PROOFS)
def test_step_budgets_stop_but_never_prove(pool, build):
    x = pool.symbol("x")
    f = build(x)
    try:
        vx.integrate(f, x)
        final = None
    except vx.IntegrationError as e:
        final = str(e)
    for steps in range(1, 400, 3):
        code, text = outcome(f, x, steps)
        assert code in ("answer", "E-BUDGET-002", "E-INT-001", "E-INT-004"), code
        if code == "E-INT-004":
            # Only the completed proof, never one drawn from a stopped solver.
            assert final is not None and text == final
        if code == "answer":
            assert final is None
            break


def test_a_watchdog_cancel_during_a_risch_computation_is_never_a_verdict(pool):
    x = pool.symbol("x")
    rng = random.Random(5)
    # Long enough that the cancel lands inside: the log case over a degree-400 polynomial.
    f = pool.add([rng.randrange(1, 10**6) * x**i for i in range(400)]) * log(x) ** 2 / (x**2 + 1)
    outcome = {}

    def run():
        try:
            vx.integrate(f, x)
            outcome["code"] = "answer"
        except (vx.BudgetExceededError, vx.IntegrationError) as e:
            outcome["code"] = e.code

    import threading
    import time

    worker = threading.Thread(target=run)
    worker.start()
    try:
        time.sleep(0.02)
        vx.request_cancel()
        worker.join(60)
    finally:
        vx.clear_cancel()
    assert not worker.is_alive()
    assert outcome["code"] == "E-BUDGET-003"


def test_a_cancel_inside_the_log_case_is_a_budget_stop(pool):
    x = pool.symbol("x")
    vx.request_cancel()
    try:
        with pytest.raises(vx.BudgetExceededError) as err:
            vx.integrate(log(x) / (x**2 + 1), x)
    finally:
        vx.clear_cancel()
    assert err.value.code == "E-BUDGET-003"


# ------------------------------------------------------------ against SymPy

# Exponential and logarithmic integrands as SymPy text.
SYMPY_TABLE = [
    "x**2*exp(x)", "x**3*exp(2*x)", "(x-1)*exp(x)/x**2", "exp(x**2)", "x*exp(x**2)",
    "(2*x+1)*exp(x**2+x)", "exp(1/x)", "exp(1/x)/x**2", "exp(x)/x", "exp(x)/x**2",
    "(x+1)*exp(x)/x", "exp(-x**2)*x**3", "x**2*exp(-x)", "exp(2*x)*(4*x**2+2*x)",
    "(1-x**2)*exp(x**2)", "exp(x)*(x**2+1)/(x+1)**2", "exp(x+1/x)", "exp(x)*(1+1/x)",
    "exp(x**3)*x**2", "exp(x**3)", "(3*x**2+1)*exp(x**3+x)", "exp(exp(x))",
    "exp(x)*exp(exp(x))", "exp(2*x)*exp(exp(x))", "exp(exp(x))/(exp(x)+1)",
    "exp(-x)*exp(exp(x))", "log(x)", "log(x)**2", "log(x)**3", "x*log(x)", "x**2*log(x)**2",
    "log(x)/x", "log(x)**2/x", "1/(x*log(x))", "log(x)/(x+1)", "log(x)/(x**2+1)",
    "log(x+1)/x", "log(x**2+1)", "x*log(x**2+1)", "log(x)*(1+1/x)", "log(x)/x**2",
    "log(x)**2/x**2", "(log(x)+1)*x", "log(x)*exp(x)", "(log(x)+1/x)*exp(x)",
    "exp(log(x)**2)*log(x)/x", "x**3*log(x)", "log(2*x+3)", "log(x)/(x-1)**2",
    "log(x)**2/(x**2+1)", "exp(2*x)/(exp(x)+1)", "exp(x)/(exp(x)+1)",
    "x*exp(x)*log(x)", "exp(x)/(x+1)**2*x", "exp(x**2)*(2*x**2+1)", "exp(x)*(x-2)/x**3",
    "log(log(x))/x", "log(x)/sqrt(x)**2", "exp(x)*x**5",
]


def vx_from_text(text, x):
    env = {"x": x, "exp": exp, "log": log, "sqrt": sqrt}
    return eval(text, {"__builtins__": {}}, env)  # noqa: S307 - a fixed table of ours


SPECIAL = re.compile(r"\b(erfi|erf|Ei|li|dilog|polylog|Si|Ci|Shi|Chi|Gamma|Beta|bessel\w*|elliptic\w*|airy\w*|lambertW|fresnel\w*|integral)\b")


@pytest.fixture(scope="module")
def fricas_results():
    """FriCAS's integral of every table entry, in one run: for each text,
    (elementary answer that differentiates back, proof of non-elementarity),
    or nothing when FriCAS is not installed or did not finish."""
    fricas = shutil.which("fricas")
    if fricas is None:
        return {}
    lines = [")set output algebra on", ")set output length 10000"]
    for i, text in enumerate(SYMPY_TABLE):
        f = text.replace("**", "^")
        lines += [f"f{i} := {f};", f"F{i} := integrate(f{i}, x);",
                  f'output("CASE{i} ", F{i}::InputForm)',
                  f'output("CHK{i} ", (normalize(D(F{i}, x) - f{i}) = 0)::Boolean)']
    lines.append(")quit")
    try:
        out = subprocess.run([fricas, "-nosman"], input="\n".join(lines) + "\n",
                             capture_output=True, text=True, timeout=240).stdout
    except subprocess.TimeoutExpired:
        return {}
    results = {}
    for i, text in enumerate(SYMPY_TABLE):
        case = re.search(rf"CASE{i} (.*)", out)
        chk = re.search(rf"CHK{i} +(true|false)", out)
        if case is None:
            continue
        form = case.group(1)
        elementary = SPECIAL.search(form) is None
        results[text] = (elementary and chk is not None and chk.group(1) == "true",
                         "(integral " in form)
    return results


@pytest.mark.parametrize("text", SYMPY_TABLE)
def test_verdicts_agree_with_sympy_risch_and_fricas(pool, text, fricas_results):
    from sympy.integrals.risch import NonElementaryIntegral, risch_integrate

    x = pool.symbol("x")
    f = vx_from_text(text, x)
    try:
        ours = ("answer", vx.integrate(f, x).value)
    except vx.IntegrationError as e:
        ours = ("nonelementary" if e.code == "E-INT-004" else "undecided", None)
    fs = sympy.sympify(text, locals=NAMES)
    try:
        theirs = risch_integrate(fs, SX)
    except NotImplementedError:
        theirs = None
    sympy_proof = isinstance(theirs, NonElementaryIntegral) or (
        theirs is not None and theirs.has(NonElementaryIntegral))
    sympy_answer = (theirs is not None and not sympy_proof
                    and sympy.simplify(sympy.diff(theirs, SX) - fs) == 0)
    if sympy_answer:
        assert ours[0] != "nonelementary", f"SymPy integrates {text} to {theirs}"
    fricas_answer, fricas_proof = fricas_results.get(text, (False, False))
    if fricas_answer:
        assert ours[0] != "nonelementary", f"FriCAS integrates {text}"
    if ours[0] == "answer":
        check_antiderivative(ours[1], f)
