"""ArbBall, interval_eval and the ball kernels against mpmath at 120 digits."""
import math
import random

import mpmath
import pytest

import vortanix as vx



@pytest.fixture(autouse=True)
def _digits():
    # Set per test: other modules pick their own precision.
    with mpmath.workdps(120):
        yield

# name of the constructor, mpmath oracle, sampling ranges (each a (lo, hi) pair).
KERNELS = [
    ("sin", mpmath.sin, [(-6, 6)]),
    ("cos", mpmath.cos, [(-6, 6)]),
    ("exp", mpmath.exp, [(-20, 20)]),
    ("log", mpmath.log, [(0.01, 50)]),
    ("sqrt", mpmath.sqrt, [(0.01, 50)]),
    ("tan", mpmath.tan, [(-1.4, 1.4)]),
    ("sinh", mpmath.sinh, [(-5, 5)]),
    ("cosh", mpmath.cosh, [(-5, 5)]),
    ("tanh", mpmath.tanh, [(-3, 3)]),
    ("asin", mpmath.asin, [(-0.95, 0.95)]),
    ("acos", mpmath.acos, [(-0.95, 0.95)]),
    ("atan", mpmath.atan, [(-10, 10)]),
    ("asinh", mpmath.asinh, [(-10, 10)]),
    ("acosh", mpmath.acosh, [(1.05, 10)]),
    ("atanh", mpmath.atanh, [(-0.95, 0.95)]),
    ("erf", mpmath.erf, [(-3, 3)]),
    ("erfc", mpmath.erfc, [(-2, 3)]),
    ("abs", abs, [(-5, 5)]),
    ("gamma", mpmath.gamma, [(0.1, 6)]),
    ("digamma", mpmath.digamma, [(0.1, 6)]),
    ("trigamma", lambda t: mpmath.psi(1, t), [(0.1, 6)]),
    ("lambert_w", lambda t: mpmath.lambertw(t).real, [(0.05, 8)]),
    ("bessel_j0", lambda t: mpmath.besselj(0, t), [(0.1, 8)]),
    ("bessel_j1", lambda t: mpmath.besselj(1, t), [(0.1, 8)]),
    ("exp_integral_ei", mpmath.ei, [(0.1, 6), (-6, -0.1)]),
    ("log_integral", mpmath.li, [(0.05, 0.9), (1.2, 30)]),
    ("sin_integral", mpmath.si, [(-8, 8)]),
    ("cos_integral", mpmath.ci, [(0.1, 8)]),
    ("sinh_integral", mpmath.shi, [(-5, 5)]),
    ("cosh_integral", mpmath.chi, [(0.1, 5)]),
    ("fresnels", mpmath.fresnels, [(-5, 5), (6, 9)]),
    ("fresnelc", mpmath.fresnelc, [(-5, 5), (6, 9)]),
    ("dilog", lambda t: mpmath.polylog(2, t), [(-6, 0.95)]),
]
PRECS = [128, 200]


def points(ranges, count=6, seed=7):
    rnd = random.Random(seed)
    return [rnd.uniform(*ranges[i % len(ranges)]) for i in range(count)]


def scaled_check(pool, f_of_x, x, ball, prec, value):
    """interval_eval(f·2^k − N) must hold f's true value scaled the same way.

    N is the integer nearest to value·2^k with k chosen so that value·2^k is
    about 2^(prec - 18): the ball's own radius then stays near 1, and a ball
    off from the true value by more than its radius shows as a miss.
    """
    k = prec - 18 - int(mpmath.floor(mpmath.log(abs(value), 2)))
    scaled = value * mpmath.mpf(2) ** k
    n = int(mpmath.nint(scaled))
    two_k = pool.integer(2**k) if k >= 0 else pool.integer(2) ** pool.integer(k)
    expr = f_of_x * two_k - pool.integer(n)
    d = vx.interval_eval(expr, {x: ball}, prec=prec + 64)
    offset = float(scaled - n)
    assert d.lo <= offset <= d.hi, (d, offset)
    return d


@pytest.mark.parametrize("name,oracle,ranges", KERNELS, ids=[k[0] for k in KERNELS])
@pytest.mark.parametrize("prec", PRECS)
def test_kernel_contains_and_is_tight(pool, name, oracle, ranges, prec):
    x = pool.symbol("x")
    f = getattr(vx, name)(x)
    for t in points(ranges):
        value = oracle(mpmath.mpf(t))
        if abs(value) < mpmath.mpf(10) ** -6:
            continue  # near a zero, a relative radius says nothing
        ball = vx.ArbBall(t, 0.0, prec)
        b = vx.interval_eval(f, {x: ball}, prec=prec)
        assert b.lo <= float(value) <= b.hi
        assert b.rad <= abs(float(value)) * 2.0 ** -(prec - 10), (name, t, b)
        scaled_check(pool, f, x, ball, prec, value)


@pytest.mark.parametrize("name,oracle,ranges", KERNELS, ids=[k[0] for k in KERNELS])
def test_wide_ball_holds_sampled_values(pool, name, oracle, ranges):
    x = pool.symbol("x")
    f = getattr(vx, name)(x)
    rnd = random.Random(11)
    for lo, hi in ranges:
        c = rnd.uniform(lo, hi)
        r = min(c - lo, hi - c, (hi - lo) / 8)
        b = vx.interval_eval(f, {x: vx.ArbBall(c, r)})
        # Sample points strictly inside, clear of the double rounding of c ± r.
        for i in range(9):
            v = float(oracle(mpmath.mpf(c) + mpmath.mpf(r) * (i - 4) / 4.5))
            assert b.lo <= v <= b.hi, (name, c, r, v, b)


REFUSED = [
    ("log", 0.0, 1.0), ("log", 1.0, 1.0), ("sqrt", 0.5, 1.0), ("tan", math.pi / 2, 0.01),
    ("asin", 1.0, 0.1), ("acos", -1.0, 0.1), ("acosh", 1.0, 0.1), ("atanh", 0.5, 0.5),
    ("gamma", 0.0, 0.1), ("digamma", -1.0, 0.1), ("trigamma", -0.5, 0.1),
    ("exp_integral_ei", 0.0, 0.5), ("log_integral", 1.0, 0.1), ("log_integral", -0.5, 0.1),
    ("cos_integral", 0.2, 0.5), ("cosh_integral", 0.0, 0.1), ("dilog", 1.0, 0.1),
]


@pytest.mark.parametrize("name", ["sin", "cos"])
def test_sin_and_cos_of_astronomical_arguments_stay_within_the_budget(pool, name):
    """exp(sinh(20)) has an exponent of 3.5·10⁸ bits; reducing it modulo π
    once ran for minutes without polling. [-1, 1] is the enclosure there,
    while sin(2^1000) and the like keep their full precision."""
    x = pool.symbol("x")
    vx.push_budget(wall_ms=5000)
    try:
        b = vx.interval_eval(getattr(vx, name)(vx.exp(vx.sinh(x))), {x: vx.ArbBall(20.0)})
        try:
            sign = vx.verified_sign(getattr(vx, name)(vx.exp(vx.sinh(x))) - 3, [(x, 19.0, 21.0)], "negative")
        except vx.ValidatedError as err:  # the Taylor model overflows first: a coded refusal
            sign = err.code
    finally:
        vx.pop_budget()
    assert b.lo <= -1.0 and b.hi >= 1.0
    assert sign in ("true", "undecided", "E-VALIDATED-004")
    with mpmath.workdps(400):
        want = getattr(mpmath, name)(mpmath.mpf(2) ** 1000)
    tight = vx.interval_eval(getattr(vx, name)(x), {x: vx.ArbBall(2.0 ** 1000)})
    assert tight.lo <= float(want) <= tight.hi and tight.rad < 1e-30


@pytest.mark.parametrize("name,mid,rad", REFUSED)
def test_poles_and_straddles_are_refused(pool, name, mid, rad):
    x = pool.symbol("x")
    with pytest.raises(ValueError, match="could not be evaluated with ball arithmetic"):
        vx.interval_eval(getattr(vx, name)(x), {x: vx.ArbBall(mid, rad)})


def test_division_by_a_ball_reaching_zero_is_refused(pool):
    x = pool.symbol("x")
    with pytest.raises(ValueError, match="ball arithmetic"):
        vx.interval_eval(1 / x, {x: vx.ArbBall(0.05, 0.1)})
    with pytest.raises(ZeroDivisionError, match="division by a ball containing zero"):
        vx.ArbBall(1.0) / vx.ArbBall(0.0, 0.1)
    # An end exactly at 0 counts as reaching it.
    with pytest.raises(ZeroDivisionError):
        vx.ArbBall(1.0) / vx.ArbBall(0.5, 0.5)


# ------------------------------------------------------------------ ArbBall


def test_construction_and_getters():
    b = vx.ArbBall(1.0)
    assert (b.mid, b.rad, b.lo, b.hi, b.is_exact) == (1.0, 0.0, 1.0, 1.0, True)
    assert vx.ArbBall(2.0, -0.5).rad == 0.5
    c = vx.ArbBall(0.1, 0.0, 200)
    assert c.lo == c.hi == 0.1 and c.is_exact
    assert vx.ArbBall.__text_signature__ == "(mid, rad=0.0, prec=128)"
    assert vx.ArbBall(1.5, 0.25, prec=16777216).rad == 0.25


@pytest.mark.parametrize("prec", [1, 2, 3, 8, 20, 52])
@pytest.mark.parametrize("value", [0.1, -1.0 / 3, math.pi, 1e300, -2.5e-300, 5e-324])
def test_a_low_precision_ball_contains_its_input(value, prec):
    b = vx.ArbBall(value, 0.0, prec)
    assert b.contains(value) and b.lo <= value <= b.hi
    if not b.is_exact:
        # The rounding of the midpoint is covered with at least one ulp.
        assert b.rad >= abs(b.mid - value) and b.rad >= abs(b.mid) * 2.0 ** -prec


def test_ends_are_rounded_outward():
    # A radius that is not a double at 3 bits is rounded up, never to nearest.
    b = vx.ArbBall(1.0, 0.3, 3)
    assert b.rad >= 0.3 and b.lo <= 0.7 and b.hi >= 1.3
    # Ends below double resolution stay outside the doubles next to them.
    tiny = vx.ArbBall(1.0, 1e-30, 128)
    assert tiny.lo < 1.0 < tiny.hi


@pytest.mark.parametrize("args,bad", [(("x",), "mid"), ((1.0, "r"), "rad"), ((1.0, 0.0, 1.5), "prec")])
def test_constructor_argument_errors(args, bad):
    with pytest.raises(TypeError, match=f"argument '{bad}'"):
        vx.ArbBall(*args)


@pytest.mark.parametrize("prec", [0, 16777217])
def test_precision_range(prec):
    with pytest.raises(ValueError, match=r"precision must be between 1 and 16777216 bits \(got "):
        vx.ArbBall(1.0, 0.0, prec)
    with pytest.raises(ValueError, match="precision must be between 1 and 16777216"):
        vx.interval_eval(vx.ExprPool().integer(1), {}, prec)
    with pytest.raises(OverflowError):
        vx.ArbBall(1.0, 0.0, -1)


def test_repr():
    assert repr(vx.ArbBall(1.5, 1e-10)) == "ArbBall(1.500000 ± 1.00e-10)"
    assert str(vx.ArbBall(2.0)) == "ArbBall(2.000000 ± 0.00e0)"
    assert repr(vx.ArbBall(-0.0)) == "ArbBall(-0.000000 ± 0.00e0)"
    assert repr(vx.ArbBall(3.0, 12345.0)) == "ArbBall(3.000000 ± 1.23e4)"
    assert repr(vx.ArbBall(1.0, float("inf"))) == "ArbBall(1.000000 ± inf)"
    assert repr(vx.ArbBall(float("-inf"))) == "ArbBall(-inf ± inf)"


INF = float("inf")


@pytest.mark.parametrize("mid, rad", [(INF, 0.0), (-INF, 0.0), (INF, INF), (-INF, 2.0), (1.0, INF)])
def test_an_infinite_ball_holds_every_real(mid, rad):
    b = vx.ArbBall(mid, rad)
    assert (b.lo, b.hi, b.rad) == (-INF, INF, INF)
    assert b.contains(0.0) and b.contains(-1e308) and b.contains(INF)
    # So does whatever is made from it, inf - inf included.
    for r in (b + vx.ArbBall(1.0), b - b, b * vx.ArbBall(2.0), b.sin(), b.exp(), -b):
        assert (r.lo, r.hi) == (-INF, INF), r


@pytest.mark.parametrize("mid, rad", [(float("nan"), 0.0), (float("nan"), 1.0), (1.0, float("nan")),
                                      (1.0, -float("nan")), (float("nan"), float("nan"))])
def test_a_nan_part_gives_a_ball_without_information(mid, rad):
    # NaN says nothing of where the number is: the ball is never exact and
    # excludes no real number, nor does anything computed from it.
    b = vx.ArbBall(mid, rad)
    assert not b.is_exact
    assert (b.lo, b.hi, b.rad) == (-INF, INF, INF)
    assert b.contains(0.0) and b.contains(1.0) and b.contains(-1e308)
    for r in (b + vx.ArbBall(1.0), b * vx.ArbBall(0.5), b - vx.ArbBall(2.0, 1.0), -b):
        assert not r.is_exact and (r.lo, r.hi) == (-INF, INF), r
    with pytest.raises(ZeroDivisionError):
        vx.ArbBall(1.0) / b


def test_methods_enclose():
    b = vx.ArbBall(0.7, 1e-20)
    for method, oracle in [("sin", math.sin), ("cos", math.cos), ("exp", math.exp),
                           ("log", math.log), ("sqrt", math.sqrt)]:
        r = getattr(b, method)()
        assert isinstance(r, vx.ArbBall) and r.lo <= oracle(0.7) <= r.hi
        assert r.rad < 1e-15
    assert not vx.ArbBall(1.0).contains(float("nan"))
    assert vx.ArbBall(1.0, 1.0).sqrt().lo <= 0.0
    for mid, rad in [(0.0, 1.0), (1.0, 1.0)]:
        with pytest.raises(ValueError, match="log undefined for a ball containing non-positive"):
            vx.ArbBall(mid, rad).log()
    with pytest.raises(ValueError, match="sqrt undefined for a ball containing negative values"):
        vx.ArbBall(0.5, 1.0).sqrt()


def test_arithmetic():
    a, b = vx.ArbBall(1.0, 0.25), vx.ArbBall(3.0, 0.5)
    for r, lo, hi in [(a + b, 3.25, 4.75), (a - b, -2.75, -1.25), (a * b, 1.875, 4.375),
                      (a / b, 0.75 / 3.5, 1.25 / 2.5), (-a, -1.25, -0.75)]:
        assert r.lo <= lo and hi <= r.hi and r.hi - r.lo < (hi - lo) * 1.5 + 1e-12
    third = vx.ArbBall(1.0) / vx.ArbBall(3.0)
    assert third.lo <= 1 / 3 <= third.hi and not third.is_exact
    assert (-vx.ArbBall(2.0, 0.5)).mid == -2.0 and (-vx.ArbBall(2.0, 0.5)).rad == 0.5
    for other in (1.0, 1, "a"):
        with pytest.raises(TypeError):
            a + other
        with pytest.raises(TypeError):
            other * a


def test_subclass_balls_are_accepted(pool):
    class Mine(vx.ArbBall):
        pass

    x = pool.symbol("x")
    m = Mine(2.0, 0.0)
    assert isinstance(m + vx.ArbBall(1.0), vx.ArbBall)
    assert vx.interval_eval(x * x, {x: m}).contains(4.0)


# ------------------------------------------------------------------ interval_eval


def test_interval_eval_arguments(pool):
    x = pool.symbol("x")
    with pytest.raises(TypeError, match="cannot be converted to 'ArbBall'"):
        vx.interval_eval(x, {x: 1.0})
    with pytest.raises(TypeError, match="cannot be converted to 'Expr'"):
        vx.interval_eval(x, {"x": vx.ArbBall(1.0)})
    with pytest.raises(TypeError, match="argument 'bindings'"):
        vx.interval_eval(x, [(x, vx.ArbBall(1.0))])
    with pytest.raises(TypeError, match="argument 'expr'"):
        vx.interval_eval(1.0, {})
    with pytest.raises(ValueError, match="could not be evaluated with ball arithmetic"):
        vx.interval_eval(x + pool.symbol("y"), {x: vx.ArbBall(1.0)})


def test_interval_eval_constants_at_full_precision(pool):
    # 1/3 as a Rational and π as a ball: both at the context's precision.
    b = vx.interval_eval(pool.rational(1, 3) * 3 - 1, {}, prec=300)
    assert b.lo <= 0.0 <= b.hi and b.rad < 2.0**-290
    # A 53-bit Float constant is taken exactly, whatever the context's precision.
    f = vx.interval_eval(pool.float(0.1, 53) * 10 - 1, {}, prec=300)
    exact = float(mpmath.mpf(0.1) * 10 - 1)
    assert f.lo <= exact <= f.hi and f.rad < 2.0**-280
    # At 8 bits the same constant is rounded, and the ball still holds it.
    g = vx.interval_eval(pool.float(0.1, 53), {}, prec=8)
    assert g.contains(0.1) and not g.is_exact


def test_interval_eval_of_a_sum_of_primitives_against_mpmath(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    e = vx.sin(x) * vx.exp(y) + vx.log_integral(x + y) - vx.sqrt(x) / vx.gamma(y)
    b = vx.interval_eval(e, {x: vx.ArbBall(1.25, 0.0, 256), y: vx.ArbBall(0.75, 0.0, 256)},
                         prec=256)
    X, Y = mpmath.mpf(1.25), mpmath.mpf(0.75)
    v = mpmath.sin(X) * mpmath.exp(Y) + mpmath.li(X + Y) - mpmath.sqrt(X) / mpmath.gamma(Y)
    assert b.lo <= float(v) <= b.hi and b.rad < abs(float(v)) * 2.0**-240


# ------------------------------------------------------------------ registry


BALLLESS = {"EllipticK", "EllipticE", "EllipticF", "EllipticPi", "sign", "heaviside",
            "diracdelta", "round", "atan2", "min", "max", "conjugate", "re", "im", "arg",
            "polygamma"}


def test_registry_reports_ball_kernels():
    rows = vx.PrimitiveRegistry().coverage_report()
    with_ball = {r["name"] for r in rows if r["numeric_ball"]}
    assert with_ball == {r["name"] for r in rows} - BALLLESS
    assert len(with_ball) == 35
