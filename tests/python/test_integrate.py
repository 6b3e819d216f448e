import os
import random
import subprocess
import sys
import textwrap
import threading
import time

import mpmath
import pytest
import sympy

import vortanix as vx
from vortanix import atan, cos, cosh, exp, log, sin, sinh, sqrt, tan

# ------------------------------------------------------------ numeric oracle
# Values come from a walk over node(), with mpmath at 30 digits, so nothing
# of the system's own evaluators takes part in the check.

MP = {
    "sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan, "exp": mpmath.exp,
    "log": mpmath.log, "sqrt": mpmath.sqrt, "sinh": mpmath.sinh, "cosh": mpmath.cosh,
    "atan": mpmath.atan, "asin": mpmath.asin, "erf": mpmath.erf, "Ei": mpmath.ei,
    "li": mpmath.li, "Si": mpmath.si, "Ci": mpmath.ci, "Shi": mpmath.shi, "Chi": mpmath.chi,
    "fresnels": mpmath.fresnels, "fresnelc": mpmath.fresnelc,
    "dilog": lambda z: mpmath.polylog(2, z), "acos": mpmath.acos, "asinh": mpmath.asinh,
    "acosh": mpmath.acosh, "atanh": mpmath.atanh,
    # parameter m = k², as the engine prints them
    "EllipticF": mpmath.ellipf, "EllipticE": mpmath.ellipe, "EllipticPi": mpmath.ellippi,
}


def poly_coeffs(e, var, env):
    """Coefficients (constant first) of a polynomial expression in the symbol `var`."""
    node = e.node()
    tag = node[0]
    if tag == "symbol" and node[1] == var:
        return [mpmath.mpf(0), mpmath.mpf(1)]
    if tag in ("symbol", "integer", "rational", "float"):
        return [value(e, env)]
    if tag == "add":
        out = []
        for t in node[1]:
            c = poly_coeffs(t, var, env)
            out = [a + b for a, b in zip(out + [0] * len(c), c + [0] * len(out))]
        return out
    if tag == "mul":
        out = [mpmath.mpf(1)]
        for t in node[1]:
            c = poly_coeffs(t, var, env)
            prod = [mpmath.mpf(0)] * (len(out) + len(c) - 1)
            for i, a in enumerate(out):
                for j, b in enumerate(c):
                    prod[i + j] += a * b
            out = prod
        return out
    if tag == "pow":
        n = int(node[2].node()[1])
        base = poly_coeffs(node[1], var, env)
        out = [mpmath.mpf(1)]
        for _ in range(n):
            prod = [mpmath.mpf(0)] * (len(out) + len(base) - 1)
            for i, a in enumerate(out):
                for j, b in enumerate(base):
                    prod[i + j] += a * b
            out = prod
        return out
    raise AssertionError(f"not a polynomial node {tag}")


def value(e, env):
    node = e.node()
    tag = node[0]
    ev = lambda a: value(a, env)  # noqa: E731
    if tag == "symbol":
        if node[1] not in env and node[1] in ("I", "pi"):
            return mpmath.mpc(0, 1) if node[1] == "I" else +mpmath.pi
        return mpmath.mpf(env[node[1]]) if not isinstance(env[node[1]], mpmath.mpc) else env[node[1]]
    if tag == "integer":
        return mpmath.mpf(int(node[1]))
    if tag == "rational":
        return mpmath.mpf(int(node[1])) / int(node[2])
    if tag == "float":
        return mpmath.mpf(node[1])
    if tag == "add":
        return mpmath.fsum(ev(a) for a in node[1])
    if tag == "mul":
        return mpmath.fprod(ev(a) for a in node[1])
    if tag == "pow":
        return mpmath.power(ev(node[1]), ev(node[2]))
    if tag == "func":
        return MP[node[1]](*(ev(a) for a in node[2]))
    if tag == "piecewise":
        for cond, val in node[1]:
            if ev(cond):
                return ev(val)
        return ev(node[2])
    if tag == "predicate":
        kind, args = node[1], [ev(a) for a in node[2]]
        return {"gt": lambda a, b: a > b, "lt": lambda a, b: a < b, "ge": lambda a, b: a >= b,
                "le": lambda a, b: a <= b, "eq": lambda a, b: a == b,
                "ne": lambda a, b: a != b, "and": lambda *a: all(a),
                "or": lambda *a: any(a)}[kind](*args)
    if tag == "root_sum":
        var = node[2].node()[1]
        coeffs = poly_coeffs(node[1], var, env)
        while coeffs and coeffs[-1] == 0:
            coeffs.pop()
        roots = mpmath.polyroots(list(reversed(coeffs)), maxsteps=200, extraprec=60)
        return mpmath.fsum(value(node[3], {**env, var: mpmath.mpc(r)}) for r in roots)
    raise AssertionError(f"unexpected node {tag}")


POINTS = [0.3141, 0.7719, 1.4331, 2.2718, 2.6137, 2.9182, 3.1917]


def assert_antiderivative(F, f, x):
    """F' = f at every sample point where f is finite and real."""
    name = x.node()[1]
    checked = 0
    with mpmath.workdps(30):
        for p in POINTS:
            try:
                want = value(f, {name: mpmath.mpf(p)})
            except (ZeroDivisionError, ValueError):
                continue
            if not mpmath.isfinite(want):
                continue
            got = mpmath.diff(lambda t: value(F, {name: t}), mpmath.mpf(p))
            assert abs(got - want) <= mpmath.mpf(10) ** -12 * (1 + abs(want)), (p, got, want)
            checked += 1
    assert checked >= 3


# ------------------------------------------------------------ the table

# (name, integrand builder, answered): answered cases must come back; every
# answer that does come back is checked.
def _table():
    y = None
    t = []

    def add(name, build, answered=True):
        t.append((name, build, answered))

    # powers and constants
    add("x", lambda p, x: x)
    add("three", lambda p, x: p.integer(3) + 0 * x)
    add("poly5", lambda p, x: x**5 - 3 * x**2 + 1)
    add("x^-3", lambda p, x: x**-3)
    add("1/x", lambda p, x: 1 / x)
    add("3x^2", lambda p, x: 3 * x**2)
    add("x^7/5", lambda p, x: x**7 / 5)
    add("x^40", lambda p, x: x**40)
    add("x^(1/2)", lambda p, x: sqrt(x), False)
    # linear reciprocals
    add("1/(2x+1)", lambda p, x: 1 / (2 * x + 1))
    add("1/(3x-2)", lambda p, x: 1 / (3 * x - 2))
    add("5/(2-x)", lambda p, x: 5 / (2 - x))
    add("(2x+1)^-4", lambda p, x: (2 * x + 1) ** -4)
    # exp, sin, cos
    add("exp(x)", lambda p, x: exp(x))
    add("exp(2x+1)", lambda p, x: exp(2 * x + 1))
    add("exp(-x)", lambda p, x: exp(-x))
    add("sin(x)", lambda p, x: sin(x))
    add("cos(x)", lambda p, x: cos(x))
    add("sin(3x)", lambda p, x: sin(3 * x))
    add("cos(2x-1)", lambda p, x: cos(2 * x - 1))
    add("x+exp(x)", lambda p, x: x + exp(x))
    add("log(x)", lambda p, x: log(x))
    add("log(2x+1)", lambda p, x: log(2 * x + 1))
    # trigonometric squares and products
    add("cos(2x+1)^-2", lambda p, x: cos(2 * x + 1) ** -2)
    add("sin(x)^-2", lambda p, x: sin(x) ** -2)
    add("tan(x)^2", lambda p, x: tan(x) ** 2)
    add("sin(x)^2", lambda p, x: sin(x) ** 2)
    add("cos(3x)^2", lambda p, x: cos(3 * x) ** 2)
    add("sin*cos", lambda p, x: sin(x) * cos(x))
    add("3 sin(2x)cos(2x)", lambda p, x: 3 * sin(2 * x) * cos(2 * x))
    add("sin(x)cos(x)^3", lambda p, x: sin(x) * cos(x) ** 3)
    add("cos(x)sin(x)^4", lambda p, x: cos(x) * sin(x) ** 4)
    add("tan(x)", lambda p, x: tan(x), False)
    add("sin^3 cos^2", lambda p, x: sin(x) ** 3 * cos(x) ** 2)
    add("1/sin(x)", lambda p, x: 1 / sin(x))
    add("1/(2+cos(x))", lambda p, x: 1 / (2 + cos(x)))
    add("sin(x)^-3", lambda p, x: sin(x) ** -3)
    add("cos(2x+1)^-5", lambda p, x: cos(2 * x + 1) ** -5)
    add("(sin(x)^2)^-2", lambda p, x: (sin(x) ** 2) ** -2)
    add("sin(x)cos(x)sin(2x)", lambda p, x: sin(x) * cos(x) * sin(2 * x))
    add("sin(x)^4 cos(3x)^2", lambda p, x: sin(x) ** 4 * cos(3 * x) ** 2)
    add("1/(3+sin(x))", lambda p, x: 1 / (3 + sin(x)))
    add("(5+4cos(x))^-2", lambda p, x: (5 + 4 * cos(x)) ** -2)
    add("1/(5+4cos(x))^2", lambda p, x: 1 / (5 + 4 * cos(x)) ** 2, False)
    add("x/(1+cos(x))", lambda p, x: x / (1 + cos(x)), False)
    # by parts
    add("x exp(x)", lambda p, x: x * exp(x))
    add("2x exp(x)", lambda p, x: 2 * x * exp(x))
    add("x sin(x)", lambda p, x: x * sin(x))
    add("x^2 cos(x)", lambda p, x: x**2 * cos(x))
    add("(x^2+1) sin(2x+1)", lambda p, x: (x**2 + 1) * sin(2 * x + 1))
    add("x^3 exp(2x)", lambda p, x: x**3 * exp(2 * x))
    add("(x+1)^2 exp(-x)", lambda p, x: (x + 1) ** 2 * exp(-x))
    add("exp(2x)cos(3x)", lambda p, x: exp(2 * x) * cos(3 * x))
    add("exp(-x)sin(x)", lambda p, x: exp(-x) * sin(x))
    add("5 exp(x+1)sin(2x)", lambda p, x: 5 * exp(x + 1) * sin(2 * x))
    add("x atan(x)", lambda p, x: x * atan(x))
    add("atan(x)", lambda p, x: atan(x))
    add("x atan(x)^2", lambda p, x: x * atan(x) ** 2)
    add("asin(x)", lambda p, x: vx.asin(x), False)
    add("x^2 atan(x)", lambda p, x: x**2 * atan(x))
    add("x^2 log(x)^2", lambda p, x: x**2 * log(x) ** 2, False)
    # rational functions
    add("1/(x^2+1)", lambda p, x: 1 / (x**2 + 1))
    add("1/(x^2-1)", lambda p, x: 1 / (x**2 - 1))
    add("1/(x^2-2)", lambda p, x: 1 / (x**2 - 2))
    add("1/(x^3+1)", lambda p, x: 1 / (x**3 + 1))
    add("(x^2+1)/(x^4+1)", lambda p, x: (x**2 + 1) / (x**4 + 1))
    add("I05", lambda p, x: (3 * x**2 + 2 * x + 1) / ((x - 1) ** 2 * (x**2 + 4)))
    add("1/(x^5+x+1)", lambda p, x: 1 / (x**5 + x + 1))
    add("1/(x^3+x+1)", lambda p, x: 1 / (x**3 + x + 1))
    add("1/(x-1)^3", lambda p, x: 1 / (x - 1) ** 3)
    add("x/(x^2+2x+5)", lambda p, x: x / (x**2 + 2 * x + 5))
    add("(x^4+1)/(x^2+1)", lambda p, x: (x**4 + 1) / (x**2 + 1))
    add("1/((x+1)^2(x^2+1)^2)", lambda p, x: 1 / ((x + 1) ** 2 * (x**2 + 1) ** 2))
    add("1/(x^4-1)", lambda p, x: 1 / (x**4 - 1))
    add("1/(x(x+1)(x+2))", lambda p, x: 1 / (x * (x + 1) * (x + 2)))
    add("(2x+3)/(x^2+3x+7)", lambda p, x: (2 * x + 3) / (x**2 + 3 * x + 7))
    add("x^3/(x^2+1)^2", lambda p, x: x**3 / (x**2 + 1) ** 2)
    add("1/(x^6+1)", lambda p, x: 1 / (x**6 + 1))
    add("1/(x^3-2)", lambda p, x: 1 / (x**3 - 2))
    add("1/(x^2+x+1)^3", lambda p, x: 1 / (x**2 + x + 1) ** 3)
    add("(x^3+x+1)^-2", lambda p, x: (x**3 + x + 1) ** -2)
    add("x^5/(x^3+x+1)^2", lambda p, x: x**5 / (x**3 + x + 1) ** 2)
    add("(x-2)^3 (x^2+3)^2/(x^4+x+1)", lambda p, x: (x - 2) ** 3 * (x**2 + 3) ** 2 / (x**4 + x + 1))
    add("1/(4x^2+4x+5)", lambda p, x: 1 / (4 * x**2 + 4 * x + 5))
    add("x/(x^4+1)", lambda p, x: x / (x**4 + 1))
    # logarithmic derivatives
    add("log(x)/x", lambda p, x: log(x) / x)
    add("1/(x log x)", lambda p, x: 1 / (x * log(x)))
    add("3log(x^2+1)^2 x/(x^2+1)", lambda p, x: 3 * log(x**2 + 1) ** 2 * x / (x**2 + 1))
    add("log(x)^3/x", lambda p, x: log(x) ** 3 / x)
    add("log(2x+3)/(2x+3)", lambda p, x: log(2 * x + 3) / (2 * x + 3))
    add("(2x+1)log(x^2+x+1)/(x^2+x+1)", lambda p, x: (2 * x + 1) * log(x**2 + x + 1) / (x**2 + x + 1))
    add("1/(x log(x)^2)", lambda p, x: 1 / (x * log(x) ** 2))
    # u-substitution
    add("2x cos(x^2)", lambda p, x: 2 * x * cos(x**2))
    add("x exp(x^2)", lambda p, x: x * exp(x**2))
    add("exp(x)/(1+exp(x))", lambda p, x: exp(x) / (1 + exp(x)))
    add("cos(x) exp(sin(x))", lambda p, x: cos(x) * exp(sin(x)))
    add("3x^2 sin(x^3)", lambda p, x: 3 * x**2 * sin(x**3))
    add("exp(x) cos(exp(x))", lambda p, x: exp(x) * cos(exp(x)))
    add("x/(x^2+1)^3", lambda p, x: x / (x**2 + 1) ** 3)
    add("sin(2x+1)", lambda p, x: sin(2 * x + 1))
    add("x sin(x^2+1)", lambda p, x: x * sin(x**2 + 1))
    add("exp(x)/(exp(2x)+1)", lambda p, x: exp(x) / (exp(2 * x) + 1))
    add("cos(x)/(1+sin(x)^2)", lambda p, x: cos(x) / (1 + sin(x) ** 2))
    add("(x+1)exp(x^2+2x)", lambda p, x: (x + 1) * exp(x**2 + 2 * x))
    add("2x exp(x^2) log(x) + exp(x^2)/x", lambda p, x: 2 * x * exp(x**2) * log(x) + exp(x**2) / x, False)
    # more of each family
    add("x^3-x/7+2/3", lambda p, x: x**3 - x / 7 + p.rational(2, 3))
    add("(3x+2)^-1", lambda p, x: (3 * x + 2) ** -1)
    add("7 exp(3x-2)", lambda p, x: 7 * exp(3 * x - 2))
    add("sin(x/2)", lambda p, x: sin(x / 2))
    add("cos(x)^2 sin(x)^2", lambda p, x: cos(x) ** 2 * sin(x) ** 2)
    add("sin(2x)^-2", lambda p, x: sin(2 * x) ** -2)
    add("cos(x)^-4", lambda p, x: cos(x) ** -4)
    add("x^3 sin(2x)", lambda p, x: x**3 * sin(2 * x))
    add("x^4 exp(-x)", lambda p, x: x**4 * exp(-x))
    add("exp(3x)sin(2x+1)", lambda p, x: exp(3 * x) * sin(2 * x + 1))
    add("1/(x^2+4x+13)", lambda p, x: 1 / (x**2 + 4 * x + 13))
    add("(x+3)/(x^2-5x+6)", lambda p, x: (x + 3) / (x**2 - 5 * x + 6))
    add("x^2/(x^3-3x+1)", lambda p, x: x**2 / (x**3 - 3 * x + 1))
    add("1/(x^3+2x^2+x)", lambda p, x: 1 / (x**3 + 2 * x**2 + x))
    add("(x^5+1)/(x^2-x)", lambda p, x: (x**5 + 1) / (x**2 - x))
    add("1/(x^2+1)^3", lambda p, x: 1 / (x**2 + 1) ** 3)
    add("(2x^2+1)/((x^3+x+1)(x^2+2))", lambda p, x: (2 * x**2 + 1) / ((x**3 + x + 1) * (x**2 + 2)))
    add("1/(x^4+x^3+x^2+x+1)", lambda p, x: 1 / (x**4 + x**3 + x**2 + x + 1))
    add("log(x)^5/x", lambda p, x: log(x) ** 5 / x)
    add("2x/((x^2+1) log(x^2+1))", lambda p, x: 2 * x / ((x**2 + 1) * log(x**2 + 1)))
    add("cos(x)/sin(x)", lambda p, x: cos(x) / sin(x))
    add("sin(x)exp(cos(x))", lambda p, x: sin(x) * exp(cos(x)))
    add("x^2 exp(x^3+1)", lambda p, x: x**2 * exp(x**3 + 1))
    add("exp(2x)/(exp(x)+1)", lambda p, x: exp(2 * x) / (exp(x) + 1))
    add("x cos(x^2)^-2", lambda p, x: x * cos(x**2) ** -2)
    add("exp(x)/(x+0)", lambda p, x: exp(x) / (x + p.integer(0)))
    add("exp(-2x^2+x)", lambda p, x: exp(-2 * x**2 + x))
    add("5/log(3x+1)", lambda p, x: 5 / log(3 * x + 1))
    add("sinh(3x)/x", lambda p, x: sinh(3 * x) / x)
    # special functions
    add("exp(-x^2)", lambda p, x: exp(-(x**2)))
    add("exp(-x^2+2x)", lambda p, x: exp(-(x**2) + 2 * x))
    add("exp(-3x^2)", lambda p, x: exp(-3 * x**2))
    add("exp(x)/x", lambda p, x: exp(x) / x)
    add("exp(2x)/x", lambda p, x: exp(2 * x) / x)
    add("exp(2x+1)/x", lambda p, x: exp(2 * x + 1) / x)
    add("sin(3x)/x", lambda p, x: sin(3 * x) / x)
    add("cos(x)/x", lambda p, x: cos(x) / x)
    add("sinh(x)/x", lambda p, x: sinh(x) / x)
    add("cosh(x)/(2x)", lambda p, x: cosh(x) / (2 * x))
    add("1/log(x)", lambda p, x: 1 / log(x))
    add("1/log(2x+1)", lambda p, x: 1 / log(2 * x + 1))
    add("3/log(x)", lambda p, x: 3 / log(x))
    add("sin(x^2)", lambda p, x: sin(x**2))
    add("cos(x^2)", lambda p, x: cos(x**2))
    add("sin(-x^2)", lambda p, x: sin(-(x**2)))
    add("log(x)/(x+1)", lambda p, x: log(x) / (x + 1))
    add("exp(x^2)", lambda p, x: exp(x**2), False)
    add("sqrt(x^2+1)", lambda p, x: sqrt(x**2 + 1), False)
    return t


TABLE = _table()


@pytest.mark.parametrize("name,build,answered", TABLE, ids=[c[0] for c in TABLE])
def test_antiderivative_differentiates_back_to_the_integrand(pool, name, build, answered):
    x = pool.symbol("x")
    f = build(pool, x)
    try:
        r = vx.integrate(f, x)
    except vx.IntegrationError as e:
        assert not answered, f"{name}: {e}"
        assert e.code in ("E-INT-001", "E-INT-004")
        return
    assert_antiderivative(r.value, f, x)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    assert r.steps, name


# ------------------------------------------------------------ steps and values

def _rules(r):
    return [s["rule"] for s in r.steps]


@pytest.mark.parametrize(
    "build,first,want",
    [
        (lambda p, x: x, ["int_power_rule"], lambda p, x: x**2 / 2),
        (lambda p, x: x + exp(x), ["int_power_rule", "int_exp", "int_sum_rule"], None),
        (lambda p, x: log(x) / x, ["int_constant_rule", "mul_zero", "add_zero", "risch_log_deriv_poly"],
         lambda p, x: log(x) ** 2 / 2),
        # The Risch logarithmic case takes it first: its log-derivative shortcut
        # closes after the (zero) lower coefficients.
        (lambda p, x: 3 * log(x**2 + 1) ** 2 * x / (x**2 + 1),
         ["int_constant_rule", "mul_zero", "add_zero", "risch_log_deriv_poly"],
         lambda p, x: log(x**2 + 1) ** 3 / 2),
        (lambda p, x: 1 / (x * log(x)), ["log_derivative_rule"], lambda p, x: log(log(x))),
        (lambda p, x: cos(2 * x + 1) ** -2, ["int_trig_reciprocal_sq"], lambda p, x: tan(2 * x + 1) / 2),
        (lambda p, x: exp(2 * x) * cos(3 * x), ["int_exp_trig_ibp"], None),
        (lambda p, x: x * exp(x), ["int_x_exp"], lambda p, x: exp(x) * (x - 1)),
        (lambda p, x: 1 / (x**2 - 1), ["rothstein_trager"],
         lambda p, x: log(x - 1) / 2 - log(x + 1) / 2),
        (lambda p, x: 2 * x * cos(x**2), ["u_substitution"], lambda p, x: sin(x**2)),
        (lambda p, x: exp(-(x**2)), ["special_function_integral"], None),
        (lambda p, x: 1 / log(2 * x + 1), ["special_function_integral"], lambda p, x: vx.log_integral(2 * x + 1) / 2),
        (lambda p, x: exp(x) / x, ["special_function_integral"], lambda p, x: vx.exp_integral_ei(x)),
    ],
)
def test_the_first_steps_name_the_method(pool, build, first, want):
    x = pool.symbol("x")
    r = vx.integrate(build(pool, x), x)
    assert _rules(r)[: len(first)] == first
    if want is not None:
        # The same value as the expected form, not merely the same derivative.
        assert vx.simplify(r.value - want(pool, x)).value == pool.integer(0)


# The rows of the rule table for g(a·x + b); other names leave the row table
# to the later rows and methods.
@pytest.mark.parametrize(
    "name,first",
    [("sinh", "int_sinh"), ("cosh", "int_cosh"), ("tanh", "int_tanh"), ("abs", "int_abs_linear"),
     ("sign", "int_sign_linear"), ("Si", "int_si"), ("Ci", "int_ci"), ("Shi", "int_shi"),
     ("Chi", "int_chi"), ("Ei", "int_ei"), ("erf", "int_erf"), ("erfc", "int_erfc"),
     ("bessel_j1", "int_bessel_j1"), ("lambert_w", "int_lambert_w"),
     ("exp", "int_exp_linear"), ("sin", "u_substitution"), ("log", "u_substitution")],
)
def test_a_function_of_a_linear_argument_takes_its_row(pool, name, first):
    x = pool.symbol("x")
    assert _rules(vx.integrate(pool.func(name, [2 * x + 1]), x))[0] == first


def _outcome(r_or_error):
    if isinstance(r_or_error, Exception):
        return type(r_or_error).__name__, str(r_or_error)
    return str(r_or_error.value), r_or_error.steps, r_or_error.verification


def _integrate_outcome(build, budget):
    pool = vx.ExprPool()
    x = pool.symbol("x")
    f = build(pool, x)
    if budget:
        vx.push_budget(max_steps=10**9)
    try:
        return _outcome(vx.integrate(f, x))
    except vx.IntegrationError as e:
        return _outcome(e)
    finally:
        if budget:
            vx.pop_budget()


# Outside a budget frame the logarithmic-derivative rule declines c·log(g)^k
# with c free of x without testing it; inside one the full test runs. Both
# roads give the same answer, steps and verdict.
@pytest.mark.parametrize(
    "build",
    [
        lambda p, x: log(x),
        lambda p, x: 3 * log(x) ** 2,
        lambda p, x: log(x**2 + 1),
        lambda p, x: log(x) ** -2,
        lambda p, x: 1 / log(2 * x + 1),
        lambda p, x: p.symbol("a") * log(x / (x + 1)) ** 3,
        lambda p, x: log(x) / x,
        lambda p, x: 1 / (x * log(x)),
    ],
)
def test_the_log_derivative_decline_matches_the_full_test(build):
    assert _integrate_outcome(build, False) == _integrate_outcome(build, True)


# A polynomial over Q times exp and sin or cos of linear arguments with
# rational slopes closes in one step of the rule table.
@pytest.mark.parametrize(
    "build",
    [
        lambda p, x: x * exp(x) * sin(x),
        lambda p, x: exp(x) * cos(x) * (x - 1),
        lambda p, x: x**3 * exp(x) * sin(x),
        lambda p, x: (x**2 + 1) * exp(2 * x + 1) * cos(3 * x - 1) / 7,
        lambda p, x: x * (x + 1) * exp(-x) * sin(x / 2 + 2),
        lambda p, x: 3 * x**12 * exp(-2 * x) * sin(5 * x),
        lambda p, x: (x - 3) ** 2 * exp(x / 3) * cos(x),
        # products and powers of sines and cosines expand into single ones first
        lambda p, x: x * exp(x) * sin(x) ** 2,
        lambda p, x: x * exp(x) * sin(x) * cos(2 * x),
        lambda p, x: x**2 * exp(-x) * cos(x) ** 3,
        lambda p, x: (x + 1) * exp(x / 2) * sin(2 * x) * sin(3 * x + 1),
        lambda p, x: x * exp(2 * x) * sin(x) ** 2 * cos(x) ** 2,
        lambda p, x: x * exp(1 - x) * sin(x) * sin(x + 1),  # a constant angle cos(1)
    ],
)
def test_polynomial_exp_trig_products_close_in_one_step(pool, build):
    x = pool.symbol("x")
    f = build(pool, x)
    r = vx.integrate(f, x)
    assert _rules(r)[0] == "int_poly_exp_trig"
    assert_antiderivative(r.value, f, x)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")


# Products just outside that family: another method answers or none does,
# and whatever comes back differentiates to the integrand.
@pytest.mark.parametrize(
    "build",
    [
        lambda p, x: exp(x) * sin(x) / x,
        lambda p, x: x * exp(x**2) * sin(x),
        lambda p, x: sqrt(x) * exp(x) * sin(x),
        lambda p, x: exp(x) * sin(x) * cos(x),
        lambda p, x: x * exp(x) * exp(sin(x)),
        lambda p, x: x * exp(x) * sin(x) ** 9,
        lambda p, x: x * exp(x) * sin(x) * cos(p.symbol("a") * x),
        lambda p, x: x * exp(0.5 * x) * sin(x),
        lambda p, x: x * exp(sqrt(p.integer(2)) * x) * sin(x),
        # Coefficients past what the sampled check of the answer confirms.
        lambda p, x: x**16 * exp(x) * sin(x),
    ],
)
def test_other_exp_trig_products_are_not_taken_by_that_rule(pool, build):
    x = pool.symbol("x")
    f = build(pool, x)
    try:
        r = vx.integrate(f, x)
    except vx.IntegrationError:
        return
    assert _rules(r)[0] != "int_poly_exp_trig"
    assert_antiderivative(r.value, f, x)


def test_an_irreducible_cubic_denominator_gives_one_root_sum(pool):
    x = pool.symbol("x")
    r = vx.integrate(1 / (x**3 + x + 1), x)
    assert r.value.node()[0] == "root_sum"
    assert _rules(r)[0] == "rothstein_trager"


def _nodes(e, tag):
    """The subexpressions of e with the given node tag, outermost first."""
    out, todo = [], [e]
    while todo:
        t = todo.pop()
        n = t.node()
        if n[0] == tag:
            out.append(t)
        if n[0] in ("add", "mul"):
            todo.extend(n[1])
        elif n[0] == "pow":
            todo.extend(n[1:3])
        elif n[0] == "func":
            todo.extend(n[2])
        elif n[0] == "root_sum":
            todo.append(n[3])
    return out


def _sympy(e, names):
    text = str(e).replace("$root$", "t").replace("^", "**")
    return sympy.sympify(text, locals=names)


# (integrand, number of logs outside RootSums, of arctangents, degrees of the
# RootSum polynomials). Logs with a shared residue come out as one log of the
# product of their factors; residues that are not rational come out as one
# RootSum per irreducible factor of the residue polynomial.
LOG_PART_SHAPES = [
    ("1/(x**3+x+1)", 0, 0, [3]),
    ("1/(x**2-1)", 2, 0, []),
    ("x/(x**2+1)", 1, 0, []),
    ("1/(x**2-2)", 2, 0, []),
    ("(x+5)/(x**2+4*x+3)", 2, 0, []),
    ("(x**2-6*x+7)/((x-1)*(x-2)*(x-3))", 2, 0, []),
    ("(2*x+1)/((x**2+x+1)*(x**2+x+3))", 2, 0, []),
    ("(3*x**4+x**3+3*x**2-2)/((x**3-2)*(x**2+1))", 1, 1, []),
    ("x**2/(x**6+x**3+1)", 0, 0, [2]),
    ("1/(x**5+x+1)", 1, 1, [3]),
    ("(x**2+1)/((x**3+x+1)*(x-1)**2)", 1, 0, [3]),
    # Rational residues shared by all factors of a denominator of degree 3
    # and more (one with 101 in each residue's denominator): one log.
    ("(3*x**2-1)/(101*x**3-101*x)", 1, 0, []),
    ("(4*x**3-10*x)/((x**2-1)*(x**2-4))", 1, 0, []),
    # An irreducible quadratic: one log when the numerator is a multiple of
    # the denominator's derivative, else a log and an arctangent.
    ("(6*x+9)/(x**2+3*x+5)", 1, 0, []),
    ("(x+2)/(x**2+3*x+5)", 1, 1, []),
]


@pytest.mark.parametrize("text,logs,atans,rootsums", LOG_PART_SHAPES)
def test_the_logarithmic_part_has_one_term_per_residue_class(pool, text, logs, atans, rootsums):
    x = pool.symbol("x")
    f = vx.simplify(eval(text, {"x": x})).value
    r = vx.integrate(f, x)
    assert _rules(r)[0] == "rothstein_trager"
    assert_antiderivative(r.value, f, x)
    sums = _nodes(r.value, "root_sum")
    assert sorted(len(sympy.Poly(_sympy(s.node()[1], {}), sympy.Symbol("t")).all_coeffs()) - 1
                  for s in sums) == sorted(rootsums)
    outside = [t for t in _nodes(r.value, "func") if t.node()[1] == "log"
               and not any("$root$" in str(a) for a in t.node()[2])]
    assert len(outside) == logs
    assert len([t for t in _nodes(r.value, "func") if t.node()[1] == "atan"]) == atans
    # Oracle: each RootSum polynomial is an irreducible factor of SymPy's
    # resultant res_x(a - t*d', d) over the squarefree part d of the
    # denominator, and the log argument in its
    # body depends on x (it is the gcd over Q(t)).
    sx, st = sympy.symbols("x t")
    num, den = sympy.fraction(sympy.cancel(sympy.sympify(text.replace("x", "X"),
                                                         locals={"X": sx})))
    sqf = sympy.quo(den, sympy.gcd(den, sympy.diff(den, sx)), sx)
    squarefree = sympy.degree(sqf, sx) == sympy.degree(den, sx)
    for s in sums:
        q = sympy.Poly(_sympy(s.node()[1], {}), st)
        assert q.is_irreducible
        if squarefree:
            res = sympy.resultant(num - st * sympy.diff(den, sx), den, sx)
            assert sympy.rem(sympy.Poly(res, st), q).is_zero
        body_log = [t for t in _nodes(s.node()[3], "func") if t.node()[1] == "log"]
        assert len(body_log) == 1
        assert sympy.degree(_sympy(body_log[0].node()[2][0], {"x": sx}), sx) >= 1


def test_the_gaussian_coefficient_is_exact_sqrt_pi_over_2_no_longer_a_float(pool):
    # It was Float(0.886...); an exact system keeps the constant it knows exactly.
    x = pool.symbol("x")
    r = vx.integrate(exp(-(x**2)), x)
    assert r.value == pool.rational(1, 2) * pool.symbol("pi") ** pool.rational(1, 2) * vx.erf(x)
    assert _nodes(r.value, "float") == []


# ------------------------------------------------------------ failures

REM_NOT_IMPLEMENTED = (
    "no method of integrate handles this integrand; rewrite it (expand, substitute), or bound a "
    "definite integral numerically with verified_integral"
)
REM_NON_ELEMENTARY = (
    "this integrand has no closed-form antiderivative in terms of elementary functions; use a "
    "numeric integrator or elliptic-integral library"
)


@pytest.mark.parametrize(
    "build,code,message,remediation",
    [
        (lambda p, x: x * sin(x) * atan(x), "E-INT-001",
         "integrate: not implemented: ∫ (x * sin(x) * atan(x)) — irreducible product of "
         "var-dependent factors", REM_NOT_IMPLEMENTED),
        # Every method fails: the Risch stage's undecided text is the one reported.
        (lambda p, x: x * log(x) * atan(x), "E-INT-001",
         "integrate: not implemented: integrate_base: (((atan(x) * x^2 * 1/2) + (x * -1/2) + "
         "(atan(x) * 1/2)) * x^-1) is not integrable in the base field", REM_NOT_IMPLEMENTED),
        (lambda p, x: sin(3 * x + 1) / (x**2 + 1), "E-INT-004",
         "integrate: no elementary antiderivative exists: {sin(3x+1)} divided by a "
         "polynomial gives a special-function integral (Ei/Si/Ci/Shi/Chi), which is not "
         "elementary (Liouville's theorem)", REM_NON_ELEMENTARY),
        (lambda p, x: x * p.integer(0) ** -1, "E-INT-002", "integrate: division by zero", None),
    ],
)
def test_failures_carry_code_message_and_remediation(pool, build, code, message, remediation):
    x = pool.symbol("x")
    with pytest.raises(vx.IntegrationError) as err:
        vx.integrate(build(pool, x), x)
    assert err.value.code == code
    assert err.value.remediation == remediation
    message = message.replace("{sin(3x+1)}", str(sin(3 * x + 1)))
    want = f"[{code}] {message}" + ("" if remediation is None else f"\nRemediation: {remediation}")
    assert str(err.value) == want


def test_a_variable_of_another_pool_is_a_pool_error(pool):
    x = pool.symbol("x")
    other = vx.ExprPool().symbol("x")
    with pytest.raises(vx.PoolError):
        vx.integrate(x, other)


# ------------------------------------------------------------ budgets and cancellation

def test_a_step_budget_of_ten_stops_with_its_text(pool):
    x = pool.symbol("x")
    vx.push_budget(max_steps=10)
    try:
        with pytest.raises(vx.BudgetExceededError) as err:
            vx.integrate(pool.add([x**k for k in range(1, 30)]), x)
    finally:
        vx.pop_budget()
    assert err.value.code == "E-BUDGET-002"
    assert str(err.value).startswith(
        "[E-BUDGET-002] integrate: [E-BUDGET-002] budget exceeded: step limit 10 reached "
        "(11 steps taken)\nRemediation: raise max_steps in push_budget(max_steps=...)"
    )


def test_a_cancel_before_the_call_stops_it(pool):
    x = pool.symbol("x")
    vx.request_cancel()
    try:
        with pytest.raises(vx.BudgetExceededError) as err:
            vx.integrate(x, x)
    finally:
        vx.clear_cancel()
    assert err.value.code == "E-BUDGET-003"
    assert str(err.value).startswith(
        "[E-BUDGET-003] integrate: [E-BUDGET-003] budget: operation was cancelled"
    )
    assert _rules(vx.integrate(x, x))[0] == "int_power_rule"


def test_a_watchdog_thread_cancels_a_running_integrate(pool):
    x = pool.symbol("x")
    # Thousands of by-parts terms: seconds when left alone.
    f = pool.add([x ** (k % 50) * cos((k + 1) * x) for k in range(1, 5000)])
    outcome = {}

    def run():
        try:
            vx.integrate(f, x)
            outcome["result"] = "finished"
        except vx.BudgetExceededError as e:
            outcome["result"] = e.code

    worker = threading.Thread(target=run)
    worker.start()
    try:
        time.sleep(0.2)
        vx.request_cancel()
        worker.join(30)
    finally:
        vx.clear_cancel()
    assert not worker.is_alive()
    assert outcome["result"] == "E-BUDGET-003"


# ------------------------------------------------------------ fixtures of past faults

def test_a_huge_power_in_a_rational_integrand_is_refused_quickly(pool):
    x = pool.symbol("x")
    # 4·10⁹ coefficients if expanded; refused by size before anything is allocated.
    with pytest.raises(vx.IntegrationError) as err:
        vx.integrate(1 / (x**4294967295 + 1), x)
    assert err.value.code == "E-INT-001"


def test_a_piecewise_factor_depends_on_the_variable(pool):
    x = pool.symbol("x")
    pw = vx.piecewise([(pool.gt(x, pool.integer(0)), x)], pool.integer(0))
    for f in (2 * pw, sin(pw), pw**2):
        try:
            r = vx.integrate(f, x)
        except vx.IntegrationError:
            continue
        # Were the piecewise taken for a constant, the answer would be f·x.
        assert_antiderivative(r.value, f, x)


def test_a_zero_slope_is_not_linear(pool):
    x = pool.symbol("x")
    zero_x = pool.mul([pool.integer(0), x])
    for f in (exp(pool.add([zero_x, pool.integer(1)])), pool.add([zero_x, pool.integer(2)]) ** -1):
        try:
            r = vx.integrate(f, x)
        except vx.IntegrationError:
            continue
        assert_antiderivative(r.value, f, x)


def test_the_oracle_sees_a_piecewise_that_is_taken_for_a_constant(pool):
    # What the oracle says of the faulty answer 2·Piecewise·x: it must fail.
    x = pool.symbol("x")
    pw = vx.piecewise([(pool.gt(x, pool.integer(0)), x)], pool.integer(0))
    with pytest.raises(AssertionError):
        assert_antiderivative(2 * pw * x, 2 * pw, x)


def test_verification_uses_the_integrators_sample_points(pool):
    # The integrand is real only for x > 5/2, where two of the integrators'
    # sample points lie: enough for a numeric check by their rule.
    x = pool.symbol("x")
    f = 1 / ((2 * x - 5) * log(2 * x - 5))
    r = vx.integrate(f, x)
    assert r.verification["status"] == "numerically_checked"
    assert r.verification["evidence"] == "antiderivative_numeric_samples"
    assert_antiderivative(r.value, f, x)


def test_the_docstring_names_the_lock_and_cancellation():
    doc = vx.integrate.__doc__
    assert "request_cancel()" in doc and "interpreter lock is released" in doc
    assert "budget frame stays the caller's" in doc


def test_an_expression_nested_too_deep_is_refused(pool):
    x = pool.symbol("x")
    e = x
    for _ in range(2100):
        e = vx.sin(e)
    with pytest.raises(vx.DepthLimitError) as err:
        vx.integrate(e, x)
    assert err.value.code == "E-DEPTH-001"


# A child interpreter, so a stack overflow fails the test instead of ending
# the run. The work happens with the interpreter lock released on a thread
# whose stack is far too small for one frame per level.
_DEEP_SCRIPT = textwrap.dedent("""
    import sys, threading
    import vortanix as vx
    p = vx.ExprPool()
    x = p.symbol("x")
    nest, const = x, p.integer(1)
    for _ in range(1998):
        nest, const = vx.sin(nest), vx.sin(const)
    out = []
    def run():
        try:
            vx.integrate(nest, x)
        except vx.IntegrationError as e:
            out.append(e.code)
        r = vx.integrate(const * x**2, x)
        out.append(vx.simplify(r.value - const * x**3 / 3).value == p.integer(0))
        out.append(r.verification["status"])
        vx.push_budget(max_steps=3)
        try:
            vx.integrate(nest, x)
        except vx.BudgetExceededError as e:
            out.append(e.code)
        finally:
            vx.pop_budget()
    threading.stack_size(256 * 1024)
    t = threading.Thread(target=run)
    t.start()
    t.join()
    print(out)
""")


def test_a_nest_two_thousand_deep_is_integrated_on_a_thread_with_a_small_stack():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    out = subprocess.run([sys.executable, "-c", _DEEP_SCRIPT], capture_output=True, text=True,
                         timeout=300, env=env)
    assert out.returncode == 0, out.stderr[-2000:]
    # No rule for sin of a deep argument; the deep constant factor is carried
    # through and verified; the step budget reaches the large stack.
    assert out.stdout.strip() == "['E-INT-001', True, 'exactly_verified', 'E-BUDGET-002']"


@pytest.mark.parametrize("build", [lambda p, x: 1 / (2 + cos(x)), lambda p, x: 1 / (x**3 + x + 1),
                                   lambda p, x: x**3 * exp(2 * x)])
def test_every_step_budget_ends_in_an_answer_or_the_integration_budget_error(pool, build):
    # Wherever the budget runs out (in a checkpoint or inside a kernel such
    # as differentiation), the stop is integrate's own budget error.
    x = pool.symbol("x")
    f = build(pool, x)
    outcomes = set()
    for n in range(1, 300, 7):
        vx.push_budget(max_steps=n)
        try:
            vx.integrate(f, x)
            outcomes.add("answer")
        except vx.BudgetExceededError as e:
            assert e.code == "E-BUDGET-002"
            assert str(e).startswith("[E-BUDGET-002] integrate: [E-BUDGET-002] budget exceeded")
            outcomes.add("stop")
        finally:
            vx.pop_budget()
    assert outcomes == {"answer", "stop"}


@pytest.mark.parametrize("k", [24, 32, 40])
def test_rational_answers_too_steep_for_double_samples_are_proved_exactly(k):
    """1/((x + 1)^k (x + 2)^k): the Hermite and logarithmic parts are exact,
    but the derivative's terms cancel far below their size at the sample
    points, so doubles cannot confirm them; the quotient of the derivative by
    the integrand is read as a rational function and is exactly 1. (The
    answer was dropped: at 24 and 32 an unverified Risch–Norman answer came
    back instead, and 40 was refused.)"""
    pool = vx.ExprPool()
    x = pool.symbol("x")
    f = 1 / ((x + 1) ** k * (x + 2) ** k)
    r = vx.integrate(f, x)
    assert r.steps[0]["rule"] == "rothstein_trager"
    assert r.verification["status"] == "exactly_verified"
    sx = sympy.Symbol("x")
    F = sympy.sympify(str(r.value).replace("^", "**"), locals={"x": sx})
    # F(2) − F(1) against the integral by mpmath at 40 digits.
    with mpmath.workdps(40):
        want = mpmath.quad(lambda t: 1 / ((t + 1) ** k * (t + 2) ** k), [1, 2])
        got = mpmath.mpf(str(sympy.N(F.subs(sx, 2) - F.subs(sx, 1), 40)))
        assert abs(got - want) <= mpmath.mpf(10) ** -30 * abs(want)


# ------------------------------------------------------------ equal spellings

# One integrand written several ways: P^(n/2) through a rational exponent, a
# negated half, sqrt(P) and its powers. Each row gets one outcome, whatever
# the spelling, and an answer differentiates back.
def _spellings(pool, x):
    h = pool.rational(1, 2)
    P = x**4 + 10 * x**2 - 96 * x - 71
    Q = x**3 + 1
    S = x**2 + 1
    return [
        ("x/sqrt(P)", [x * P ** (-h), x * P ** pool.rational(-1, 2), x / sqrt(P),
                       x * sqrt(P) ** pool.integer(-1)]),
        ("1/sqrt(x^3+1)", [Q ** (-h), Q ** pool.rational(-1, 2), 1 / sqrt(Q), 1 / Q ** h]),
        ("sqrt(x^3+1)^3", [Q ** pool.rational(3, 2), sqrt(Q) ** pool.integer(3),
                           sqrt(Q) * Q]),
        ("1/sqrt(x^2+1)", [S ** (-h), 1 / sqrt(S), sqrt(S) ** pool.integer(-1)]),
        ("(x^2+1)^(-3/2)", [S ** pool.rational(-3, 2), 1 / sqrt(S) ** pool.integer(3)]),
    ]


@pytest.mark.parametrize("row", range(5))
def test_equal_spellings_get_one_outcome(pool, row):
    x = pool.symbol("x")
    name, spellings = _spellings(pool, x)[row]
    outcomes = []
    for f in spellings:
        try:
            r = vx.integrate(f, x)
        except vx.VortanixError as err:
            outcomes.append(("refused", err.code))
            continue
        assert_antiderivative(r.value, f, x)
        outcomes.append(("answered", _rules(r)[0], r.value))
    assert all(o == outcomes[0] for o in outcomes), (name, outcomes)
    assert outcomes[0][0] == "answered", (name, outcomes[0])
