import random
import threading
import time

import mpmath
import pytest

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
    "dilog": lambda z: mpmath.polylog(2, z),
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
    if tag == "root_sum":
        var = node[2].node()[1]
        coeffs = poly_coeffs(node[1], var, env)
        while coeffs and coeffs[-1] == 0:
            coeffs.pop()
        roots = mpmath.polyroots(list(reversed(coeffs)), maxsteps=200, extraprec=60)
        return mpmath.fsum(value(node[3], {**env, var: mpmath.mpc(r)}) for r in roots)
    raise AssertionError(f"unexpected node {tag}")


POINTS = [0.3141, 0.7719, 1.4331, 2.2718, 3.1917]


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
    add("sin^3 cos^2", lambda p, x: sin(x) ** 3 * cos(x) ** 2, False)
    add("1/sin(x)", lambda p, x: 1 / sin(x), False)
    add("1/(2+cos(x))", lambda p, x: 1 / (2 + cos(x)), False)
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
    add("x atan(x)", lambda p, x: x * atan(x), False)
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
