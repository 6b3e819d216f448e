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


# Rational functions of sin and cos over whole and half periods: the
# half-angle substitution's atan(c·tan(x/2)) jumps at every odd multiple of π
# inside the range, and tan(x/2) has no value at one that is an end.
PERIODIC = [
    ("1/(2+cos x)", lambda x: 1 / (2 + vx.cos(x)), lambda t: 1 / (2 + mpmath.cos(t))),
    ("1/(3+sin x)", lambda x: 1 / (3 + vx.sin(x)), lambda t: 1 / (3 + mpmath.sin(t))),
    ("cos^2/(3+cos x)", lambda x: vx.cos(x) ** 2 / (3 + vx.cos(x)),
     lambda t: mpmath.cos(t) ** 2 / (3 + mpmath.cos(t))),
    ("(1+2 sin x)/(5+4 sin x)", lambda x: (1 + 2 * vx.sin(x)) / (5 + 4 * vx.sin(x)),
     lambda t: (1 + 2 * mpmath.sin(t)) / (5 + 4 * mpmath.sin(t))),
    ("1/(5-3cos x+sin x)", lambda x: 1 / (5 - 3 * vx.cos(x) + vx.sin(x)),
     lambda t: 1 / (5 - 3 * mpmath.cos(t) + mpmath.sin(t))),
]
RANGES = [(0, 2), (0, 1), (1, 4), (-1, 1), (-3, 2)]  # in multiples of π


@pytest.mark.parametrize("name, build, mp_f", PERIODIC, ids=[c[0] for c in PERIODIC])
def test_periodic_integrands_across_the_half_angle_jumps(pool, name, build, mp_f):
    x, pi = pool.symbol("x"), pool.symbol("pi")
    for lo, hi in RANGES:
        r = vx.integrate_definite(build(x), x, pi * lo if lo else pool.integer(0), pi * hi)
        got = value(r.value, {})
        want = mpmath.quad(mp_f, mpmath.linspace(lo * mpmath.pi, hi * mpmath.pi, 2 * (hi - lo) + 1))
        assert abs(got - want) <= mpmath.mpf(10) ** -20 * (1 + abs(want)), (name, lo, hi, r.value)
        # no function is left at its pole, and no atan(0) or 0·c is left unfolded
        assert "tan((pi" not in str(r.value) and "atan(0)" not in str(r.value), r.value


# The same jumps where the angle is shifted by a multiple of π or by a
# rational (tan(a·x + b1·π + b0), and the half-angle form's ((a·x + b)·1/2)):
# each pole inside the range is a split point, so every case answers.
SHIFTED = [
    ("1/(2+5 tan^2(3x/2+pi)) [-7,1]", lambda p, x: 1 / (2 + 5 * vx.tan(p.rational(3, 2) * x + p.symbol("pi")) ** 2),
     lambda t: 1 / (2 + 5 * mpmath.tan(mpmath.mpf(3) / 2 * t + mpmath.pi) ** 2), -7, 1),
    ("1/(6-sin(2x-1/2)) [-5,1]", lambda p, x: 1 / (6 - vx.sin(2 * x - p.rational(1, 2))),
     lambda t: 1 / (6 - mpmath.sin(2 * t - mpmath.mpf(1) / 2)), -5, 1),
    ("1/(3-sin(pi-x)) [2,-4]", lambda p, x: 1 / (3 - vx.sin(p.symbol("pi") - x)),
     lambda t: 1 / (3 - mpmath.sin(mpmath.pi - t)), 2, -4),
    ("1/(4+cos(-2x-pi/3+1)) [-6,3]",
     lambda p, x: 1 / (4 + vx.cos(-2 * x - p.symbol("pi") / 3 + 1)),
     lambda t: 1 / (4 + mpmath.cos(-2 * t - mpmath.pi / 3 + 1)), -6, 3),
]


@pytest.mark.parametrize("name, build, mp_f, lower, upper", SHIFTED, ids=[c[0] for c in SHIFTED])
def test_shifted_angles_split_at_every_pole(pool, name, build, mp_f, lower, upper):
    x = pool.symbol("x")
    r = vx.integrate_definite(build(pool, x), x, pool.integer(lower), pool.integer(upper))
    got = value(r.value, {})
    want = mpmath.quad(mp_f, mpmath.linspace(lower, upper, 8 * abs(upper - lower) + 1))
    assert abs(got - want) <= mpmath.mpf(10) ** -20 * (1 + abs(want)), (name, r.value, got, want)
