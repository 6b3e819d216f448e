"""bound_on_box, verified_sign, verified_no_roots, verified_integral and
bounds_supported against mpmath: every enclosure holds the true range or
integral, every definite verdict is backed by a point or a root."""
import math
import random

import mpmath
import pytest

import vortanix as vx


@pytest.fixture(autouse=True)
def _digits():
    with mpmath.workdps(40):
        yield


@pytest.fixture
def xyz(pool):
    return pool.symbol("x"), pool.symbol("y"), pool.symbol("z")


def _range_1d(f, lo, hi):
    """min and max of f on [lo, hi] from a grid refined by findroot on f'."""
    n = 400
    pts = [mpmath.mpf(lo) + (mpmath.mpf(hi) - lo) * i / n for i in range(n + 1)]
    vals = [f(t) for t in pts]
    best = [min(vals), max(vals)]
    for i in range(1, n):
        if (vals[i] - vals[i - 1]) * (vals[i + 1] - vals[i]) <= 0:
            try:
                r = mpmath.findroot(lambda t: mpmath.diff(f, t), pts[i])
            except (ValueError, ZeroDivisionError):
                continue
            if lo <= r <= hi:
                v = f(r)
                best = [min(best[0], v), max(best[1], v)]
    return best


def _range_nd(f, box, n=24):
    import itertools
    grids = [[mpmath.mpf(lo) + (mpmath.mpf(hi) - lo) * i / n for i in range(n + 1)] for lo, hi in box]
    vals = [f(*p) for p in itertools.product(*grids)]
    return [min(vals), max(vals)]


ONE_VAR = [
    (lambda x: x**2 - 2 * x, lambda t: t**2 - 2 * t, (-1, 3)),
    (lambda x: vx.sin(x) * vx.exp(x), lambda t: mpmath.sin(t) * mpmath.exp(t), (0, 1)),
    (lambda x: vx.cos(3 * x) + x, lambda t: mpmath.cos(3 * t) + t, (-2, 2)),
    (lambda x: vx.tan(x), mpmath.tan, (-1, 1.2)),
    (lambda x: vx.sinh(x) - vx.cosh(x / 2), lambda t: mpmath.sinh(t) - mpmath.cosh(t / 2), (-3, 2)),
    (lambda x: vx.tanh(3 * x) * x, lambda t: mpmath.tanh(3 * t) * t, (-1, 1)),
    (lambda x: vx.log(1 + x**2), lambda t: mpmath.log(1 + t**2), (-2, 2)),
    (lambda x: 1 / (1 + x**2), lambda t: 1 / (1 + t**2), (-5, 5)),
    (lambda x: vx.exp(-x**2) * vx.sin(5 * x), lambda t: mpmath.exp(-t**2) * mpmath.sin(5 * t), (-2, 2)),
    (lambda x: x**5 - 3 * x**3 + x, lambda t: t**5 - 3 * t**3 + t, (-2, 2)),
    (lambda x: vx.sin(x) / x, lambda t: mpmath.sin(t) / t, (0.5, 4)),
    (lambda x: vx.cos(x) ** 3 - vx.sin(2 * x), lambda t: mpmath.cos(t)**3 - mpmath.sin(2 * t), (0, 6)),
    (lambda x: vx.exp(vx.sin(x)), lambda t: mpmath.exp(mpmath.sin(t)), (-3, 3)),
    (lambda x: x**3, lambda t: t**3, (-1, 1e-3)),
    (lambda x: vx.log(x) * x, lambda t: mpmath.log(t) * t, (0.01, 2)),
    (lambda x: (x - 0.3)**2, lambda t: (t - mpmath.mpf(0.3))**2, (0, 1)),
    (lambda x: vx.cosh(x) / (2 + vx.sin(x)), lambda t: mpmath.cosh(t) / (2 + mpmath.sin(t)), (-2, 2)),
    (lambda x: vx.sin(x)**2 + vx.cos(x)**2, lambda t: mpmath.mpf(1), (-4, 4)),
    (lambda x: x * vx.exp(-x), lambda t: t * mpmath.exp(-t), (0, 10)),
    (lambda x: vx.tan(x / 2) - x, lambda t: mpmath.tan(t / 2) - t, (-2, 2)),
]


@pytest.mark.parametrize("case", range(len(ONE_VAR)))
def test_bound_on_box_contains_the_range(pool, case):
    x = pool.symbol("x")
    make, ref, (lo, hi) = ONE_VAR[case]
    e = make(x)
    rmin, rmax = _range_1d(ref, lo, hi)
    for prec, tol in [(128, 1e-9), (40, 1e-6), (24, 1e-3)]:
        enc = vx.bound_on_box(e, [(x, lo, hi)], prec=prec, tol=tol)
        assert enc.lower <= rmin and rmax <= enc.upper, (prec, enc, rmin, rmax)
        if not enc.budget_exhausted and prec == 128:
            # The tolerance is on each side's bound; the true range sits inside.
            assert float(rmin) - enc.lower <= 2 * tol + 1e-12
            assert enc.upper - float(rmax) <= 2 * tol + 1e-12


MULTI = [
    (lambda x, y, z: x * y - vx.sin(x + y), lambda a, b, c: a * b - mpmath.sin(a + b),
     [(-1, 1), (0, 2)]),
    (lambda x, y, z: vx.exp(x) * vx.cos(y) + x * x, lambda a, b, c: mpmath.exp(a) * mpmath.cos(b) + a * a,
     [(-1, 0.5), (-2, 2)]),
    (lambda x, y, z: x * y * z - x**2 + vx.sin(z), lambda a, b, c: a * b * c - a**2 + mpmath.sin(c),
     [(-1, 1), (-1, 1), (0, 1)]),
    (lambda x, y, z: 1 / (1 + x * x + y * y), lambda a, b, c: 1 / (1 + a * a + b * b),
     [(-2, 2), (-1, 3)]),
]


@pytest.mark.parametrize("case", range(len(MULTI)))
def test_bound_on_box_several_variables(pool, xyz, case):
    make, ref, box = MULTI[case]
    syms = xyz[:len(box)]
    e = make(*xyz)
    rmin, rmax = _range_nd(lambda *p: ref(*p, *([0] * (3 - len(p)))), box)
    enc = vx.bound_on_box(e, [(s, lo, hi) for s, (lo, hi) in zip(syms, box)], tol=1e-6,
                          max_subdivisions=400)
    assert enc.lower <= rmin and rmax <= enc.upper


def test_low_precision_box_ends_round_outward(pool):
    x = pool.symbol("x")
    # 0.1 and 0.7 are not representable in 8 bits: to nearest, the box would
    # shrink and the range of x itself would be missed at an end.
    for prec in (2, 4, 8, 12):
        enc = vx.bound_on_box(x, [(x, 0.1, 0.7)], prec=prec, max_subdivisions=0)
        assert enc.lower <= 0.1 and 0.7 <= enc.upper, prec
    e = vx.verified_integral(pool.integer(1), x, 0.1, 0.7, prec=6)
    assert e.contains(0.6)


def test_bound_on_box_budget_and_errors(pool, xyz):
    x, y, _ = xyz
    enc = vx.bound_on_box(vx.sin(x) * vx.cos(x), [(x, -3, 3)], max_subdivisions=0)
    assert enc.subdivisions == 0 and enc.budget_exhausted
    assert enc.lower <= -0.5 and enc.upper >= 0.5
    assert enc.width == enc.upper - enc.lower and not enc.contains(math.nan)
    assert enc.contains(enc.lower) and enc.contains(enc.upper)
    point = vx.bound_on_box(x, [(x, 0.5, 0.5)])
    assert point.width < 1e-15 and point.contains(0.5)
    assert repr(point) == "Enclosure([{}, {}], budget_exhausted=false, subdivisions=0)".format(
        repr(point.lower), repr(point.upper))
    with pytest.raises(vx.ValidatedError) as info:
        vx.bound_on_box(x**4294967296, [(x, 0, 1)])
    assert info.value.code == "E-VALIDATED-001"
    with pytest.raises(vx.ValidatedError) as info:
        vx.bound_on_box(x + y, [(x, 0, 1)])
    assert info.value.code == "E-VALIDATED-002"
    with pytest.raises(vx.ValidatedError) as info:
        vx.bound_on_box(vx.log(x), [(x, 0, 1)], max_subdivisions=100)
    assert info.value.code in ("E-VALIDATED-003", "E-VALIDATED-004")
    with pytest.raises(vx.ValidatedError) as info:
        vx.bound_on_box(x, [(x, 1, 0)])
    assert info.value.code == "E-VALIDATED-005"
    with pytest.raises(vx.ValidatedError, match="Taylor order must be between 1 and 24"):
        vx.bound_on_box(x, [(x, 0, 1)], order=25)
    with pytest.raises(ValueError, match="^bound_on_box: the box must constrain at least one variable$"):
        vx.bound_on_box(x, [], prec=0)
    with pytest.raises(ValueError, match=r"^precision must be between 1 and 16777216 bits \(got 0\)$"):
        vx.bound_on_box(x, [(x, 0, 1)], prec=0)
    with pytest.raises(ValueError, match="^expected tuple of length 3, but got tuple of length 2$"):
        vx.bound_on_box(x, [(x, 0)])
    with pytest.raises(TypeError, match="box"):
        vx.bound_on_box(x, [[x, 0, 1]])
    with pytest.raises(vx.PoolError):
        vx.bound_on_box(x, [(vx.ExprPool().symbol("x"), 0, 1)])


def test_entry_points_check_depth(pool):
    x = pool.symbol("x")
    e = x
    for _ in range(2100):
        e = vx.sin(e)
    for call in (lambda: vx.bound_on_box(e, [(x, 0, 1)]),
                 lambda: vx.verified_sign(e, [(x, 0, 1)], "positive"),
                 lambda: vx.verified_no_roots(e, [(x, 0, 1)]),
                 lambda: vx.verified_integral(e, x, 0, 1),
                 lambda: vx.bounds_supported(e)):
        with pytest.raises(vx.DepthLimitError):
            call()


def test_verified_sign_cases(pool):
    x = pool.symbol("x")
    g = vx.sin(x) - x / 2
    assert vx.verified_sign(g, [(x, 0, 1)], "nonnegative") == "true"
    assert vx.verified_sign(g, [(x, 0, 1)], "positive") == "false"
    assert vx.verified_sign((x - 0.3)**2, [(x, 0, 1)], "nonnegative") == "undecided"
    assert vx.verified_sign(-g, [(x, 0, 1)], "nonpositive") == "true"
    assert vx.verified_sign(x**2 + 1, [(x, -3, 3)], "positive") == "true"
    assert vx.verified_sign(x - 2, [(x, 0, 3)], "negative") == "false"
    with pytest.raises(ValueError, match=r"predicate must be one of .*, got \"Positive\"$"):
        vx.verified_sign(x, [(x, 0, 1)], "Positive")
    with pytest.raises(ValueError, match=r"got \"a\\\"b\\n\"$"):
        vx.verified_sign(x, [(x, 0, 1)], 'a"b\n')


def test_verified_no_roots_cases(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    assert vx.verified_no_roots(x * x - 2, [(x, -2, 2)]) == "false"
    assert vx.verified_no_roots((x - 1)**2, [(x, 0, 2)]) == "false"
    assert vx.verified_no_roots((x - 1)**2, [(x, 0, 3)]) == "undecided"
    assert vx.verified_no_roots(x * x + y * y + 1, [(x, -1, 1), (y, -1, 1)]) == "true"
    assert vx.verified_no_roots(x - 5, [(x, 0, 1)], max_subdivisions=0) == "true"


def test_verdicts_against_mpmath(pool):
    """A "true" is never contradicted at 10^4 points; a "false" comes with a
    point of the wrong sign (sign) or a root (no roots)."""
    x = pool.symbol("x")
    rng = random.Random(3)
    cases = [
        (vx.sin(3 * x) + 0.5, lambda t: mpmath.sin(3 * t) + 0.5),
        (vx.exp(x) - 1 - x, lambda t: mpmath.exp(t) - 1 - t),
        (x**3 - x + 0.1, lambda t: t**3 - t + mpmath.mpf(0.1)),
        (vx.cos(x) - 0.2, lambda t: mpmath.cos(t) - mpmath.mpf(0.2)),
        (vx.log(2 + x) * x, lambda t: mpmath.log(2 + t) * t),
        (vx.tanh(x) - x / 3, lambda t: mpmath.tanh(t) - t / 3),
    ]
    preds = {"positive": lambda v: v > 0, "negative": lambda v: v < 0,
             "nonnegative": lambda v: v >= 0, "nonpositive": lambda v: v <= 0}
    seen = set()
    for e, f in cases:
        for _ in range(4):
            lo = rng.uniform(-1.5, 1.0)
            hi = lo + rng.choice([0.01, 0.3, 1.0, 2.0])
            pts = [mpmath.mpf(lo) + (mpmath.mpf(hi) - lo) * i / 9999 for i in range(10000)]
            vals = [f(t) for t in pts]
            for name, ok in preds.items():
                v = vx.verified_sign(e, [(x, lo, hi)], name)
                seen.add(v)
                if v == "true":
                    assert all(ok(w) for w in vals), (e, lo, hi, name)
                elif v == "false":
                    assert not all(ok(w) for w in vals) or not ok(f(mpmath.mpf(lo))) or not ok(f(mpmath.mpf(hi)))
            r = vx.verified_no_roots(e, [(x, lo, hi)])
            if r == "true":
                assert all(w > 0 for w in vals) or all(w < 0 for w in vals)
            elif r == "false":
                if not any(a * b <= 0 for a, b in zip(vals, vals[1:])):
                    # A root of even multiplicity: the minimum of |f| is 0.
                    t0 = pts[min(range(len(vals)), key=lambda i: abs(vals[i]))]
                    root = mpmath.findroot(lambda t: mpmath.diff(f, t), t0)
                    assert lo <= root <= hi and abs(f(root)) < 1e-25, (e, lo, hi)
    assert {"true", "false"} <= seen


INTEGRALS = [
    (lambda p, x: vx.sin(x) / x, lambda t: mpmath.sin(t) / t, -1, 1),
    (lambda p, x: vx.log(1 + x) / x, lambda t: mpmath.log(1 + t) / t, 0, 1),
    (lambda p, x: vx.exp(-x**2), lambda t: mpmath.exp(-t**2), 0, 1),
    (lambda p, x: 1 / (1 + x**2), lambda t: 1 / (1 + t**2), 0, 1),
    (lambda p, x: vx.cos(x) * vx.exp(x), lambda t: mpmath.cos(t) * mpmath.exp(t), -2, 3),
    (lambda p, x: x**7 - 3 * x**2, lambda t: t**7 - 3 * t**2, -1, 2),
    (lambda p, x: vx.tanh(x), mpmath.tanh, -1, 4),
    (lambda p, x: (1 + x**2) ** p.rational(1, 2), lambda t: mpmath.sqrt(1 + t**2), 0, 2),
    (lambda p, x: vx.sin(x)**2, lambda t: mpmath.sin(t)**2, 0, 10),
    (lambda p, x: vx.log(x), mpmath.log, 0.5, 3),
    (lambda p, x: vx.tan(x), mpmath.tan, -1, 1.3),
    (lambda p, x: vx.exp(vx.sin(x)), lambda t: mpmath.exp(mpmath.sin(t)), 0, 6),
    (lambda p, x: x / (vx.exp(x) - 1), lambda t: t / mpmath.expm1(t), -2, 1),
    (lambda p, x: vx.sinh(x) / x, lambda t: mpmath.sinh(t) / t, 0, 1),
    (lambda p, x: x * vx.cosh(x), lambda t: t * mpmath.cosh(t), -1, 1),
    (lambda p, x: 1 / (2 + vx.cos(x)), lambda t: 1 / (2 + mpmath.cos(t)), 0, 7),
    (lambda p, x: vx.exp(-x) * x**3, lambda t: mpmath.exp(-t) * t**3, 0, 5),
    (lambda p, x: p.integer(3), lambda t: mpmath.mpf(3), -1, 1),
    (lambda p, x: vx.sin(10 * x), lambda t: mpmath.sin(10 * t), 0, 1),
    (lambda p, x: vx.log(1 + x * x), lambda t: mpmath.log(1 + t * t), -3, 1),
    (lambda p, x: vx.tan(x) / x, lambda t: mpmath.tan(t) / t, 0, 1),
    (lambda p, x: vx.exp(x) / (1 + vx.exp(x)), lambda t: mpmath.exp(t) / (1 + mpmath.exp(t)), -4, 4),
    (lambda p, x: x / vx.sin(x), lambda t: t / mpmath.sin(t), 0, 1),
    (lambda p, x: (vx.exp(x) - 1) / x, lambda t: mpmath.expm1(t) / t, -1, 1),
    (lambda p, x: x**2 * vx.sin(x), lambda t: t**2 * mpmath.sin(t), 0, 3),
    (lambda p, x: vx.cos(x)**4, lambda t: mpmath.cos(t)**4, 0, 2),
    (lambda p, x: 1 / x, lambda t: 1 / t, 1, 5),
    (lambda p, x: vx.sinh(x)**2, lambda t: mpmath.sinh(t)**2, -1, 2),
    (lambda p, x: x * x * x / (1 + x**4), lambda t: t**3 / (1 + t**4), -1, 2),
    (lambda p, x: vx.log(1 + x) / x, lambda t: mpmath.log1p(t) / t, -0.5, 0.5),
]


@pytest.mark.parametrize("case", range(len(INTEGRALS)))
def test_verified_integral_contains_quad(pool, case):
    x = pool.symbol("x")
    make, f, a, b = INTEGRALS[case]
    with mpmath.workdps(50):
        want = mpmath.quad(f, [a, (a + b) / 2, b])
    enc = vx.verified_integral(make(pool, x), x, a, b)
    assert mpmath.mpf(enc.lower) <= want <= mpmath.mpf(enc.upper), (enc, want)
    assert enc.budget_exhausted or enc.width <= 1e-9 + 4e-16 * abs(float(want)) * 8


def test_integrals_of_inverse_functions(pool):
    x = pool.symbol("x")
    for e, f, a, b in [(vx.atan(x), mpmath.atan, -3, 2), (vx.erf(x) * x, lambda t: mpmath.erf(t) * t, -2, 2),
                       (vx.sqrt(1 + x * x), lambda t: mpmath.sqrt(1 + t * t), 0, 3),
                       (vx.asin(x / 2), lambda t: mpmath.asin(t / 2), -1, 1)]:
        with mpmath.workdps(50):
            want = mpmath.quad(f, [a, b])
        enc = vx.verified_integral(e, x, a, b)
        assert mpmath.mpf(enc.lower) <= want <= mpmath.mpf(enc.upper)


def test_verified_integral_refusals(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    enc = vx.verified_integral(vx.sin(x) / x, x, -1, 1)
    assert enc.contains(1.892166140734366)
    with pytest.raises(vx.ValidatedError) as info:
        vx.verified_integral(-vx.log(x), x, 0, 1)
    assert info.value.code == "E-VALIDATED-003"
    assert "the integrand is singular at the left endpoint x ≈ " in str(info.value)
    # Only N/D with D'(p) != 0 is taken as removable: (1 - cos x)/x**2 is refused.
    with pytest.raises(vx.ValidatedError, match="the left endpoint"):
        vx.verified_integral((1 - vx.cos(x)) / x**2, x, 0, 2)
    with pytest.raises(vx.ValidatedError, match="the right endpoint"):
        vx.verified_integral((1 - x * x) ** pool.rational(-1, 2), x, 0, 1)
    with pytest.raises(vx.ValidatedError) as info:
        vx.verified_integral(x + y, x, 0, 1)
    assert info.value.code == "E-VALIDATED-002"
    zero = vx.verified_integral(vx.sin(x), x, 2, 2)
    assert zero.lower == zero.upper == 0.0 and zero.subdivisions == 0
    with pytest.raises(vx.ValidatedError, match="must be finite"):
        vx.verified_integral(x, x, math.inf, 0)
    with pytest.raises(vx.ValidatedError, match="requires a <= b"):
        vx.verified_integral(x, x, 1, 0)
    one = vx.verified_integral(vx.exp(x), x, 0, 1, max_subdivisions=0)
    assert one.subdivisions == 0 and one.contains(math.e - 1)


def test_bounds_supported(pool):
    x = pool.symbol("x")
    s = vx.bounds_supported(vx.sin(x) * vx.exp(x))
    assert s and s.supported and s.blocker is None and s.functions == []
    assert list(s.as_dict()) == ["supported", "blocker", "functions", "detail"]
    assert repr(s) == "BoundsSupport(supported=True)"
    b = vx.bounds_supported(pool.func("heaviside", [x]) + pool.func("zzz", [x]) + vx.sin(x))
    assert not b and b.blocker.startswith("function `")
    assert b.functions == ["heaviside", "zzz"]
    assert repr(b).startswith('BoundsSupport(supported=False, blocker="function `')
    with pytest.raises(TypeError, match="No constructor"):
        type(s)()


RULES = [
    ("sin", vx.sin, mpmath.sin, (-8, 8)),
    ("cos", vx.cos, mpmath.cos, (-8, 8)),
    ("tan", vx.tan, mpmath.tan, (-1.4, 1.4)),
    ("sinh", vx.sinh, mpmath.sinh, (-6, 6)),
    ("cosh", vx.cosh, mpmath.cosh, (-6, 6)),
    ("tanh", vx.tanh, mpmath.tanh, (-3, 3)),
    ("sqrt", vx.sqrt, mpmath.sqrt, (0.01, 9)),
    ("atan", vx.atan, mpmath.atan, (-6, 6)),
    ("asin", vx.asin, mpmath.asin, (-0.999, 0.999)),
    ("acos", vx.acos, mpmath.acos, (-0.999, 0.999)),
    ("erf", vx.erf, mpmath.erf, (-5, 5)),
    ("erfc", vx.erfc, mpmath.erfc, (-3, 12)),
    ("acosh", vx.acosh, mpmath.acosh, (1.001, 30)),
    ("asinh", vx.asinh, mpmath.asinh, (-20, 20)),
    ("atanh", vx.atanh, mpmath.atanh, (-0.999, 0.999)),
    ("lambert_w", vx.lambert_w, lambda t: mpmath.lambertw(t).real, (-0.36, 40)),
    ("bessel_j0", vx.bessel_j0, lambda t: mpmath.besselj(0, t), (-30, 30)),
    ("bessel_j1", vx.bessel_j1, lambda t: mpmath.besselj(1, t), (-30, 30)),
    ("fresnels", vx.fresnels, mpmath.fresnels, (-6, 6)),
    ("fresnelc", vx.fresnelc, mpmath.fresnelc, (-6, 6)),
    ("gamma", vx.gamma, mpmath.gamma, (0.05, 12)),
    ("digamma", vx.digamma, mpmath.digamma, (0.05, 30)),
    ("trigamma", vx.trigamma, lambda t: mpmath.psi(1, t), (0.05, 30)),
    ("dilog", vx.dilog, lambda t: mpmath.polylog(2, t), (-6, 0.97)),
]


@pytest.mark.parametrize("name, fn, ref, span", RULES, ids=[r[0] for r in RULES])
def test_function_rule_models_contain_the_function(pool, name, fn, ref, span):
    """One Taylor model (no subdivision) of f(x) over random boxes, narrow,
    wide and at the edge of the span, at orders 1 to 24: its enclosure holds
    f at 200 points and at the interior extrema."""
    x = pool.symbol("x")
    rng = random.Random(hash(name) & 0xFFFF)
    e = fn(x)
    with mpmath.workdps(60):
        for order in range(1, 25):
            width = rng.choice([1e-12, 1e-4, 0.1, 0.7, 1.5])
            lo = rng.uniform(span[0], span[1] - width) if order % 5 else span[1] - width
            hi = lo + width
            try:
                enc = vx.bound_on_box(e, [(x, lo, hi)], order=order, max_subdivisions=0)
            except vx.ValidatedError as err:
                assert err.code in ("E-VALIDATED-003", "E-VALIDATED-004"), err
                continue
            pts = [mpmath.mpf(lo) + (mpmath.mpf(hi) - lo) * i / 199 for i in range(200)]
            vals = [ref(t) for t in pts]
            # Interior extrema: refine each turn of the sampled values with
            # findroot on the derivative.
            for i in range(1, 199):
                if (vals[i] - vals[i - 1]) * (vals[i + 1] - vals[i]) <= 0:
                    try:
                        r = mpmath.findroot(lambda s: mpmath.diff(ref, s), pts[i])
                    except (ValueError, ZeroDivisionError):
                        continue
                    if lo <= r <= hi:
                        vals.append(ref(r))
            for v in vals:
                assert mpmath.mpf(enc.lower) <= v <= mpmath.mpf(enc.upper), (order, lo, hi, v)


@pytest.mark.parametrize("fn, ref, lo, hi, order, factor", [
    (vx.acosh, mpmath.acosh, 1.2, 3.0, 12, 1.5),
    (vx.acosh, mpmath.acosh, 1.01, 3.0, 24, 6.0),
    (vx.asinh, mpmath.asinh, 2.0, 6.0, 12, 1.5),
    (vx.atanh, mpmath.atanh, 0.5, 0.9, 12, 1.5),
    (vx.atanh, mpmath.atanh, -0.95, -0.2, 16, 2.0),
    (vx.dilog, lambda t: mpmath.polylog(2, t), 0.0, 0.95, 24, 20.0),
    (vx.dilog, lambda t: mpmath.polylog(2, t), -1.0, 0.8, 16, 6.0),
    (vx.gamma, mpmath.gamma, 0.5, 2.0, 12, 2.0),
    (vx.gamma, mpmath.gamma, 0.2, 4.0, 24, 30.0),
    (vx.digamma, mpmath.digamma, 0.3, 3.0, 12, 2.0),
    (vx.fresnels, mpmath.fresnels, -1.1076, 0.8159, 21, 3.0),
], ids=["acosh", "acosh-near-1", "asinh", "atanh", "atanh-near-minus-1", "dilog-near-1", "dilog",
        "gamma", "gamma-near-0", "digamma", "fresnels"])
def test_models_of_wide_boxes_near_a_singularity_stay_tight(pool, fn, ref, lo, hi, order, factor):
    """Wide boxes that come close to a singularity (or, for the Fresnel
    integral, reach far from the expansion point): one model, no subdivision,
    contains f and is at most `factor` times wider than the true range. The
    derivative bound over the whole range alone is orders of magnitude wider
    there; the series tail bound from the expansion point is not."""
    x = pool.symbol("x")
    enc = vx.bound_on_box(fn(x), [(x, lo, hi)], order=order, max_subdivisions=0)
    with mpmath.workdps(40):
        vals = [ref(mpmath.mpf(lo) + (mpmath.mpf(hi) - lo) * i / 64) for i in range(65)]
        assert mpmath.mpf(enc.lower) <= min(vals) and max(vals) <= mpmath.mpf(enc.upper)
        assert enc.upper - enc.lower <= factor * float(max(vals) - min(vals))


def test_function_rule_refusals(pool):
    x = pool.symbol("x")
    with pytest.raises(vx.ValidatedError) as info:
        vx.bound_on_box(vx.tan(x), [(x, 1.0, 2.0)], max_subdivisions=100)
    assert info.value.code in ("E-VALIDATED-003", "E-VALIDATED-004")
    with pytest.raises(vx.ValidatedError, match="pole in the box"):
        vx.bound_on_box(vx.tan(x), [(x, 1.5, 1.6)], max_subdivisions=100)
    # A wide tanh box: the cosh model's remainder reaches below zero.
    with pytest.raises(vx.ValidatedError) as info:
        vx.bound_on_box(vx.tanh(x), [(x, -10, 10)], max_subdivisions=0)
    assert info.value.code == "E-VALIDATED-004"
    assert vx.bounds_supported(vx.tan(vx.sinh(x)) * vx.cosh(x)).supported
    for f, lo, hi, code in [(vx.sqrt, -1.0, 1.0, "E-VALIDATED-003"), (vx.asin, 0.5, 1.5, "E-VALIDATED-003"),
                            (vx.acos, -2.0, -0.5, "E-VALIDATED-003"),
                            (vx.acosh, 0.5, 2.0, "E-VALIDATED-003"), (vx.atanh, -1.0, 0.5, "E-VALIDATED-003"),
                            (vx.lambert_w, -0.5, 1.0, "E-VALIDATED-003"),
                            (vx.gamma, 0.0, 1.0, "E-VALIDATED-003"), (vx.digamma, -1.0, 1.0, "E-VALIDATED-003"),
                            (vx.trigamma, 0.0, 2.0, "E-VALIDATED-003"), (vx.dilog, 0.0, 1.0, "E-VALIDATED-003")]:
        with pytest.raises(vx.ValidatedError) as info:
            vx.bound_on_box(f(x), [(x, lo, hi)], max_subdivisions=200)
        assert info.value.code in (code, "E-VALIDATED-004")
    # A large Fresnel argument: small Cauchy radii keep the remainder finite.
    far = vx.bound_on_box(vx.fresnels(x), [(x, 100.0, 100.5)], max_subdivisions=50)
    for t in (100.0, 100.2, 100.5):
        assert far.contains(float(mpmath.fresnels(t)))
    # At the edge of the domain the model keeps its guarantee.
    enc = vx.bound_on_box(vx.sqrt(x), [(x, 1e-12, 1.0)], max_subdivisions=200)
    assert enc.lower <= 1e-6 and enc.upper >= 1.0


@pytest.mark.parametrize("fn, ref", [(vx.gamma, mpmath.gamma), (vx.digamma, mpmath.digamma)],
                         ids=["gamma", "digamma"])
def test_gamma_on_narrow_boxes_at_high_precision(pool, fn, ref):
    """f(x)·2^k − N for gamma and digamma at 120 to 700 bits, from tiny to
    large arguments: bound_on_box on the point box [t, t], on boxes one ulp
    and 1e-12 wide, and interval_eval on balls of radius 2^-(prec+8) and
    1e-20 relative each hold the scaled values of f at their ends and centre
    (mpmath at 250 digits). 2^k puts f, or its spread over a wider box, near
    2^(prec-18), resp. 2^10, so an error beyond the enclosure's own few ulps
    shows as a miss."""
    x = pool.symbol("x")
    rng = random.Random(2026)
    pts = ([rng.uniform(0.01, 3) for _ in range(8)] + [rng.uniform(3, 300) for _ in range(6)]
           + [1e-9, 5000.5, 123456.7])
    mp = mpmath.mpf

    def scaled(prec, ends):
        vals = [ref(v) for v in ends]
        k = prec - 18 - int(mpmath.floor(mpmath.log(abs(vals[0]), 2)))
        spread = max(vals) - min(vals)
        if spread:
            k = min(k, 10 - int(mpmath.floor(mpmath.log(spread, 2))))
        n = int(mpmath.nint(vals[0] * mp(2) ** k))
        two_k = pool.integer(2**k) if k >= 0 else pool.integer(2) ** pool.integer(k)
        return fn(x) * two_k - pool.integer(n), [v * mp(2) ** k - n for v in vals]

    with mpmath.workdps(250):
        for i, t in enumerate(pts):
            prec = (120, 170, 300, 700)[i % 4]
            for t2 in (t, math.nextafter(t, math.inf), t * (1 + 1e-12)):
                e, offs = scaled(prec, [mp(t), (mp(t) + mp(t2)) / 2, mp(t2)])
                enc = vx.bound_on_box(e, [(x, t, t2)], prec=prec + 64, max_subdivisions=0)
                for o in offs:
                    assert mp(enc.lower) <= o <= mp(enc.upper), (t, t2, prec, enc, o)
            for r in (t * 2.0 ** -(prec + 8), t * 1e-20):
                e, offs = scaled(prec, [mp(t), mp(t) - mp(r), mp(t) + mp(r)])
                b = vx.interval_eval(e, {x: vx.ArbBall(t, r, prec + 64)}, prec=prec + 64)
                for o in offs:
                    assert mp(b.lo) <= o <= mp(b.hi), (t, r, prec, b, o)


@pytest.mark.parametrize("prec", [53, 113, 170, 171, 236, 300])
def test_gamma_series_holds_at_and_between_its_log_nodes(pool, prec):
    """The shifted argument's logarithm is read off a grid of sixteenths; the
    fractional parts below put it on a node, halfway between two, just off
    one, and beyond the grid (arguments past the shift). Exact balls at prec
    are within two ulps and, scaled (f·2^k − N at prec + 64 bits), hold
    mpmath's value at 250 digits; bound_on_box on the point box and on boxes
    one ulp and 1e-12 wide holds the scaled values at the ends and centre."""
    x = pool.symbol("x")
    mp = mpmath.mpf
    fracs = [0.0, 1 / 32, 1 / 16, 3 / 32 - 2.0**-45, 0.5, 0.5 + 1 / 32, 31 / 32, 1 - 2.0**-40]
    pts = [b + f for b in (0, 1, 7, 20) for f in fracs if b + f > 0] + [36.3, 64.03125, 100.5, 160.03]

    def scaled(ends):
        vals = [mpmath.gamma(v) for v in ends]
        k = prec - 18 - int(mpmath.floor(mpmath.log(vals[0], 2)))
        spread = max(vals) - min(vals)
        if spread:
            k = min(k, 10 - int(mpmath.floor(mpmath.log(spread, 2))))
        n = int(mpmath.nint(vals[0] * mp(2) ** k))
        two_k = pool.integer(2**k) if k >= 0 else pool.integer(2) ** pool.integer(k)
        return vx.gamma(x) * two_k - pool.integer(n), [v * mp(2) ** k - n for v in vals]

    with mpmath.workdps(250):
        for t in pts:
            value = mpmath.gamma(mp(t))
            b = vx.interval_eval(vx.gamma(x), {x: vx.ArbBall(t, 0.0, prec)}, prec=prec)
            assert b.lo <= float(value) <= b.hi, (t, prec, b)
            assert b.rad <= 2.0 ** (math.frexp(float(value))[1] + 1 - prec), (t, prec, b)  # two ulps
            e, offs = scaled([mp(t)])
            d = vx.interval_eval(e, {x: vx.ArbBall(t, 0.0, prec + 64)}, prec=prec + 64)
            assert mp(d.lo) <= offs[0] <= mp(d.hi), (t, prec, d, offs[0])
            for t2 in (t, math.nextafter(t, math.inf), t * (1 + 1e-12)):
                e, offs = scaled([mp(t), (mp(t) + mp(t2)) / 2, mp(t2)])
                enc = vx.bound_on_box(e, [(x, t, t2)], prec=prec + 64, max_subdivisions=0)
                for o in offs:
                    assert mp(enc.lower) <= o <= mp(enc.upper), (t, t2, prec, enc, o)


# Functions whose ball kernels carry their own series, at points chosen across
# every transform of the series (reflection, inversion, tiny and huge
# arguments) and near the edges of the domain.
KERNELS = [
    ("dilog", vx.dilog, lambda t: mpmath.polylog(2, t),
     [0.7, 0.5, 0.5000001, 0.3, 0.999999, -0.5, -1.0, -0.9999, -1.0001, -3.7, -1e10, -1e300, 1e-300,
      -1e-20, 2.0**-60], (-40, 0.995)),
    ("gamma", vx.gamma, mpmath.gamma, [0.7, 1e-9, 1.0, 2.0, 1.4616321, 171.5, 5000.5], (0.01, 40)),
    ("lambert_w", vx.lambert_w, lambda t: mpmath.lambertw(t).real,
     [0.7, -0.3678, -0.1, 1e-30, 2.718281828459045, 1e10, 1e300], (-0.36, 60)),
    ("erf", vx.erf, mpmath.erf, [0.7, 1e-30, 2.0, 5.5, 9.0, -2.2, 27.0], (-6, 6)),
    ("bessel_j0", vx.bessel_j0, lambda t: mpmath.besselj(0, t), [0.7, 2.404825557695773, 1e-20, 60.0],
     (-30, 30)),
]


@pytest.mark.parametrize("name, fn, ref, fixed, span", KERNELS, ids=[k[0] for k in KERNELS])
def test_kernels_hold_their_values_at_every_precision(pool, name, fn, ref, fixed, span):
    """f(x)·2^k − N (as in the gamma test above) through bound_on_box on the
    point box and on boxes one ulp and 1e-12 wide, and through interval_eval
    on balls of radius 2^-(prec+8) and 1e-12 relative, at 30 to 700 bits:
    each holds the scaled values of f at the ends and the centre (mpmath at
    250 digits), so an error beyond the enclosure's own few ulps shows."""
    x = pool.symbol("x")
    rng = random.Random(hash(name) & 0xFFFF)
    pts = fixed + [rng.uniform(*span) for _ in range(6)]
    mp = mpmath.mpf

    def scaled(prec, ends):
        vals = [ref(v) for v in ends]
        k = prec - 18 - (int(mpmath.floor(mpmath.log(abs(vals[0]), 2))) if vals[0] else 0)
        spread = max(vals) - min(vals)
        if spread:
            k = min(k, 10 - int(mpmath.floor(mpmath.log(spread, 2))))
        n = int(mpmath.nint(vals[0] * mp(2) ** k))
        two_k = pool.integer(2**k) if k >= 0 else pool.integer(2) ** pool.integer(k)
        return fn(x) * two_k - pool.integer(n), [v * mp(2) ** k - n for v in vals]

    with mpmath.workdps(250):
        for i, t in enumerate(pts):
            for prec in ((30, 53, 170, 300, 700)[i % 5], 170):
                for t2 in (t, math.nextafter(t, math.inf), t + abs(t) * 1e-12):
                    e, offs = scaled(prec, [mp(t), (mp(t) + mp(t2)) / 2, mp(t2)])
                    enc = vx.bound_on_box(e, [(x, t, t2)], prec=prec + 64, max_subdivisions=0)
                    for o in offs:
                        assert mp(enc.lower) <= o <= mp(enc.upper), (t, t2, prec, enc, o)
                for r in (abs(t) * 2.0 ** -(prec + 8), abs(t) * 1e-12):
                    e, offs = scaled(prec, [mp(t), mp(t) - mp(r), mp(t) + mp(r)])
                    b = vx.interval_eval(e, {x: vx.ArbBall(t, r, prec + 64)}, prec=prec + 64)
                    for o in offs:
                        assert mp(b.lo) <= o <= mp(b.hi), (t, r, prec, b, o)


@pytest.mark.parametrize("name, fn, ref, fixed, span", KERNELS, ids=[k[0] for k in KERNELS])
def test_kernels_on_wide_balls_and_boxes(pool, name, fn, ref, fixed, span):
    """Balls and boxes a tenth to three units wide, at 24, 53 and 200 bits:
    interval_eval and bound_on_box (with subdivision) hold f at 40 points of
    the box each."""
    x = pool.symbol("x")
    rng = random.Random(7 + (hash(name) & 0xFF))
    with mpmath.workdps(60):
        for prec in (24, 53, 200):
            for _ in range(4):
                w = rng.choice([0.1, 0.5, 3.0])
                lo = rng.uniform(span[0], span[1] - w)
                hi, mid = lo + w, lo + w / 2
                b = vx.interval_eval(fn(x), {x: vx.ArbBall(mid, w / 2, prec)}, prec=prec)
                enc = vx.bound_on_box(fn(x), [(x, lo, hi)], prec=prec, tol=1e-3, max_subdivisions=64)
                for j in range(40):
                    v = ref(mpmath.mpf(mid) + mpmath.mpf(w / 2) * (2 * j - 39) / 39)
                    assert mpmath.mpf(b.lo) <= v <= mpmath.mpf(b.hi), (prec, lo, w, b, v)
                    v = ref(mpmath.mpf(lo) + (mpmath.mpf(hi) - lo) * j / 39)
                    assert mpmath.mpf(enc.lower) <= v <= mpmath.mpf(enc.upper), (prec, lo, w, enc, v)


def test_point_boxes_keep_the_refusals_of_the_models(pool):
    """A point box is enclosed by ball arithmetic only strictly inside every
    rule's domain: at a domain edge, for a function without a rule or an
    unbound symbol the models' own error comes back."""
    x, y = pool.symbol("x"), pool.symbol("y")
    cases = [(vx.sqrt(x), 0.0, "E-VALIDATED-003"), (vx.log(x), 0.0, "E-VALIDATED-003"),
             (1 / x, 0.0, "E-VALIDATED-003"), (x ** pool.rational(1, 3), 0.0, "E-VALIDATED-003"),
             (vx.gamma(x), -0.5, "E-VALIDATED-003"), (vx.dilog(x), 1.0, "E-VALIDATED-003"),
             (vx.lambert_w(x), -0.36787944117144233, "E-VALIDATED-003"),
             (vx.floor(x), 0.5, "E-VALIDATED-001"), (vx.asin(x), 1.0, "E-VALIDATED-003"),
             (x * y, 0.5, "E-VALIDATED-002"), (x ** pool.integer(2**40), 0.5, "E-VALIDATED-001")]
    for e, t, code in cases:
        with pytest.raises(vx.ValidatedError) as info:
            vx.bound_on_box(e, [(x, t, t)])
        assert info.value.code == code, (e, t, info.value)
    # Inside the domains the point box answers, with the search's report.
    enc = vx.bound_on_box(vx.sqrt(x) * vx.gamma(x) + x ** pool.rational(1, 3), [(x, 0.5, 0.5)], tol=0.0)
    want = mpmath.sqrt(0.5) * mpmath.gamma(0.5) + mpmath.cbrt(0.5)
    assert enc.lower <= want <= enc.upper and enc.upper - enc.lower < 1e-15
    assert enc.budget_exhausted and enc.subdivisions == 0
    assert not vx.bound_on_box(vx.exp(x), [(x, 1.0, 1.0)]).budget_exhausted


def _sinc(t):
    return mpmath.sin(t) / t if t else mpmath.mpf(1)


@pytest.mark.parametrize("lo, hi, prec", [(0, 1, 128), (-1, 1, 53), (-2, 3, 128), (-7.5, 0.25, 200),
                                          (0, 1e-9, 64), (-0.5, 0, 24), (-12, 12, 128)])
def test_sin_over_its_argument_on_boxes_holding_zero(pool, lo, hi, prec):
    """sin(x)/x, and the product with further factors, where x^-1 alone is
    refused: bound_on_box holds the range (a grid refined by findroot) and
    verified_integral holds mpmath.quad."""
    x = pool.symbol("x")
    for e, ref in [(vx.sin(x) / x, _sinc),
                   (vx.sin(x) * vx.exp(x) / x, lambda t: _sinc(t) * mpmath.exp(t))]:
        enc = vx.bound_on_box(e, [(x, lo, hi)], prec=prec, tol=1e-6)
        want = _range_1d(ref, lo, hi)
        assert enc.lower <= want[0] and want[1] <= enc.upper, (enc, want)
        assert enc.upper - enc.lower <= (want[1] - want[0]) + 1e-5
        integral = vx.verified_integral(e, x, lo, hi, prec=prec, tol=1e-8)
        q = mpmath.quad(ref, [lo, 0, hi] if lo < 0 < hi else [lo, hi])
        assert integral.lower <= q <= integral.upper, (integral, q)
        assert integral.budget_exhausted or integral.upper - integral.lower <= 1e-7 * max(1, abs(q))
