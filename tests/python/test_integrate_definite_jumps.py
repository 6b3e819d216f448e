"""Definite integrals across jumps of the antiderivative, over infinite ranges,
with values at a bound that substitution cannot give, and with integrable
singularities inside the range; and rates that are zero in disguise. Every
value that comes back is compared with mpmath's quadrature of the integrand;
a case marked "must" has to come back."""

import mpmath
import pytest

import vortanix as vx
import test_integrate
from test_integrate import value

mpmath.mp.dps = 30
test_integrate.MP.setdefault("sign", mpmath.sign)
test_integrate.MP.setdefault("abs", abs)

OO = "oo"


def bound(pool, b):
    if b == OO:
        return pool.pos_infinity()
    if b == "-oo":
        return -pool.pos_infinity()
    if b == "pi/6":
        return pool.symbol("pi") / 6
    if isinstance(b, tuple):
        return pool.rational(*b)
    return pool.integer(b)


def mp_bound(b):
    if b == OO:
        return mpmath.inf
    if b == "-oo":
        return -mpmath.inf
    if b == "pi/6":
        return mpmath.pi / 6
    if isinstance(b, tuple):
        return mpmath.mpf(b[0]) / b[1]
    return mpmath.mpf(b)


def sqrt2sq(p):
    """√2·√2 − 2: zero, but not written as 0."""
    r = vx.sqrt(p.integer(2))
    return r * r - 2


# (name, integrand over the pool, the same for mpmath, lower, upper, must answer).
# The fractional powers on [0, oo) are given to mpmath after x = u^q (which
# keeps the range), where its quadrature is accurate.
CASES = [
    # the genus-0 substitution's atan(c/(t − c)) jumps inside an infinite range
    ("sqrt(x)/(1+x^2) [0,oo)", lambda p, x: vx.sqrt(x) / (1 + x**2),
     lambda u: 2 * u**2 / (1 + u**4), 0, OO, True),
    ("x^(2/3)/(1+x^2) [0,oo)", lambda p, x: x ** p.rational(2, 3) / (1 + x**2),
     lambda u: 3 * u**4 / (1 + u**6), 0, OO, True),
    ("x^(1/3)/(1+x^2) [0,oo)", lambda p, x: x ** p.rational(1, 3) / (1 + x**2),
     lambda u: 3 * u**3 / (1 + u**6), 0, OO, False),
    # a RootSum of logs crossing its cut at 0, beside a large smooth term
    ("(x^2+1+100(x^4+1))/(x^4+1) [-1,2]",
     lambda p, x: (x**2 + 1 + 100 * (x**4 + 1)) / (x**4 + 1),
     lambda t: (t**2 + 1 + 100 * (t**4 + 1)) / (t**4 + 1), -1, 2, True),
    ("(x^2+1)/(x^4+1) [-1,2]", lambda p, x: (x**2 + 1) / (x**4 + 1),
     lambda t: (t**2 + 1) / (t**4 + 1), -1, 2, True),
    # the cut is met at an end of the range, from either side
    ("(x^2+1)/(x^4+1) [0,5]", lambda p, x: (x**2 + 1) / (x**4 + 1),
     lambda t: (t**2 + 1) / (t**4 + 1), 0, 5, True),
    ("(x^2+1)/(x^4+1) [5,0]", lambda p, x: (x**2 + 1) / (x**4 + 1),
     lambda t: (t**2 + 1) / (t**4 + 1), 5, 0, True),
    ("(x^2+1)/(x^4+1) [-2,0]", lambda p, x: (x**2 + 1) / (x**4 + 1),
     lambda t: (t**2 + 1) / (t**4 + 1), -2, 0, True),
    # F(0) is 0·(√0)⁻¹, which the pool folds to 0
    ("sqrt(144 sin^4 cos^2 + 144 sin^2 cos^4) [0,pi/6]",
     lambda p, x: vx.sqrt(144 * vx.sin(x)**4 * vx.cos(x)**2 + 144 * vx.sin(x)**2 * vx.cos(x)**4),
     lambda t: mpmath.sqrt(144 * mpmath.sin(t)**4 * mpmath.cos(t)**2
                           + 144 * mpmath.sin(t)**2 * mpmath.cos(t)**4), 0, "pi/6", True),
    # integrable singularities inside the range
    ("1/sqrt|x| [-1,1]", lambda p, x: 1 / vx.sqrt(vx.abs(x)),
     lambda t: 1 / mpmath.sqrt(abs(t)), -1, 1, True),
    ("1/sqrt|x-1/2| [0,1]", lambda p, x: 1 / vx.sqrt(vx.abs(x - p.rational(1, 2))),
     lambda t: 1 / mpmath.sqrt(abs(t - mpmath.mpf(1) / 2)), 0, 1, False),
    ("1/(x^5+1) [0,oo)", lambda p, x: 1 / (x**5 + 1), lambda t: 1 / (t**5 + 1), 0, OO, False),
    # a rate that is zero in disguise
    ("exp((sqrt2 sqrt2 - 2) x) [0,1]", lambda p, x: vx.exp(sqrt2sq(p) * x),
     lambda t: mpmath.mpf(1), 0, 1, True),
]


def split_at(lower, upper):
    """mpmath's quadrature is given the points where the integrands above
    are not smooth, so that its value is a reference."""
    lo, hi = mp_bound(lower), mp_bound(upper)
    a, b = min(lo, hi), max(lo, hi)
    pts = [a] + [mpmath.mpf(c) for c in (0, mpmath.mpf(1) / 2, 1) if a < c < b] + [b]
    return pts if lo <= hi else pts[::-1]


@pytest.mark.parametrize("name, build, mp_f, lower, upper, must", CASES, ids=[c[0] for c in CASES])
def test_no_value_the_quadrature_refutes(pool, name, build, mp_f, lower, upper, must):
    x = pool.symbol("x")
    f = build(pool, x)
    try:
        r = vx.integrate_definite(f, x, bound(pool, lower), bound(pool, upper))
    except vx.IntegrationError as err:
        assert not must, str(err)
        assert err.code == "E-INT-001", str(err)
        return
    got = value(r.value, {})
    want = mpmath.quad(mp_f, split_at(lower, upper))
    assert abs(got - want) <= mpmath.mpf(10) ** -12 * (1 + abs(want)), (name, r.value, got, want)
    assert r.verification["status"] == "numerically_checked", r.verification


def test_a_rate_zero_in_disguise_is_not_divided_by(pool):
    x = pool.symbol("x")
    z = sqrt2sq(pool)
    for f, check in [
        (vx.exp(z * x), lambda t: 1),
        (vx.exp(z * x + 1), lambda t: mpmath.e),
        (x * vx.exp(z * x), lambda t: t),
    ]:
        F = vx.integrate(f, x).value
        assert "0^-1" not in str(F), F
        # F' = f at a few points, by mpmath's derivative of F's value
        for t in (mpmath.mpf("0.3"), mpmath.mpf("1.7")):
            d = mpmath.diff(lambda s: value(F, {"x": s}), t)
            assert abs(d - check(t)) < mpmath.mpf(10) ** -15, (F, t, d)


def test_a_refuted_value_names_the_check(pool):
    """The net's refusal text, on an integrand whose antiderivative jumps in
    a way the split points do not see (a RootSum over a cubic)."""
    x = pool.symbol("x")
    f = (x**3 + 2) / (x**4 + x + 1)
    try:
        r = vx.integrate_definite(f, x, pool.integer(-3), pool.integer(3))
    except vx.IntegrationError as err:
        assert err.code == "E-INT-001"
        return
    want = mpmath.quad(lambda t: (t**3 + 2) / (t**4 + t + 1), [-3, 3])
    got = value(r.value, {})
    assert abs(got - want) <= mpmath.mpf(10) ** -20 * (1 + abs(want)), (r.value, got, want)
