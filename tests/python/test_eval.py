"""eval_expr (the double sampler) and refine_root."""
import math

import mpmath
import pytest

import vortanix as vx



@pytest.fixture(autouse=True)
def _digits():
    # Set per test: other modules pick their own precision.
    with mpmath.workdps(50):
        yield


@pytest.fixture
def xy(pool):
    return pool.symbol("x"), pool.symbol("y")


def test_eval_expr_against_mpmath(pool, xy):
    x, y = xy
    cases = [
        (vx.sin(x) * vx.exp(y) + x**2, lambda a, b: mpmath.sin(a) * mpmath.exp(b) + a**2),
        (vx.log_integral(x + y) - vx.gamma(y), lambda a, b: mpmath.li(a + b) - mpmath.gamma(b)),
        (vx.fresnels(x) / vx.sqrt(y), lambda a, b: mpmath.fresnels(a) / mpmath.sqrt(b)),
        (vx.dilog(-x) + vx.atan(y), lambda a, b: mpmath.polylog(2, -a) + mpmath.atan(b)),
        (pool.rational(1, 3) * x - y ** pool.rational(1, 2), lambda a, b: a / 3 - mpmath.sqrt(b)),
    ]
    for expr, oracle in cases:
        for a, b in [(0.5, 1.5), (1.75, 0.25), (3.0, 2.0)]:
            got = vx.eval_expr(expr, {x: a, y: b})
            want = float(oracle(mpmath.mpf(a), mpmath.mpf(b)))
            assert type(got) is float and math.isclose(got, want, rel_tol=1e-12, abs_tol=1e-14)


def test_eval_expr_sampler_rules(pool, xy):
    x, y = xy
    assert vx.eval_expr(x + 1, {x: 2.0}) == 3.0
    assert vx.eval_expr(pool.rational(1, 3), {}) == 1.0 / 3.0
    assert vx.eval_expr(vx.sin(x), {x: 0}) == 0.0  # an int binding is a double
    # A negative base under a non-integral exponent is NaN, not the real cube root.
    with pytest.raises(vx.DomainError):
        vx.eval_expr(pool.integer(-8) ** pool.rational(1, 3), {})
    # Piecewise: an unknown first condition makes the whole value absent.
    pw = pool.func("__unused", [x])  # an unregistered function has no value
    with pytest.raises(ValueError, match="could not be evaluated"):
        vx.eval_expr(pw, {x: 1.0})
    with pytest.raises(ValueError, match="could not be evaluated"):
        vx.eval_expr(vx.dirac_delta(x), {x: 1.0})
    lt = pool.lt(x, pool.integer(1))
    assert vx.eval_expr(lt, {x: 0.0}) == 1.0 and vx.eval_expr(lt, {x: 2.0}) == 0.0
    # A binding of a non-symbol changes nothing.
    with pytest.raises(ValueError, match="unbound variable"):
        vx.eval_expr(x + y, {x + y: 1.0})


def test_eval_expr_non_finite_is_a_domain_error(pool, xy):
    x, _ = xy
    with pytest.raises(vx.DomainError) as info:
        vx.eval_expr(1 / x, {x: 0.0})
    e = info.value
    assert e.code == "E-EVAL-009" and e.remediation == "result is not finite" and e.span is None
    assert str(e) == (
        "[E-EVAL-009] expression is undefined at this point: substituting the bindings produced "
        "a non-finite result (e.g. division by zero). This is not the same as a removable- "
        "singularity limit — if you want the limiting value, call cancel() first and evaluate "
        "the simplified expression.\nRemediation: result is not finite")


def test_eval_expr_arguments(pool, xy):
    x, y = xy
    with pytest.raises(ValueError, match=r"^expression could not be evaluated \(unbound"):
        vx.eval_expr(x * y, {x: 1.0})
    with pytest.raises(TypeError, match="argument 'bindings'"):
        vx.eval_expr(x, [(x, 1.0)])
    with pytest.raises(TypeError):
        vx.eval_expr(x, {x: "1.0"})
    with pytest.raises(TypeError, match="cannot be converted to 'Expr'"):
        vx.eval_expr(x, {"x": 1.0})
    with pytest.raises(TypeError, match="cannot be converted to 'Expr'"):
        vx.eval_expr(2.0, {})
    with pytest.raises(OverflowError):
        vx.eval_expr(x, {x: 10**400})


def test_a_key_of_another_pool_is_refused(pool, xy):
    # The other pool's x has the same id as this pool's x: bound silently, it
    # would give this x a value it was never given.
    x, _ = xy
    other = vx.ExprPool().symbol("x")
    with pytest.raises(vx.PoolError):
        vx.eval_expr(x, {other: 1.0})
    with pytest.raises(vx.PoolError):
        vx.interval_eval(x, {other: vx.ArbBall(1.0)})


def test_eval_expr_of_a_derived_result(pool, xy):
    x, _ = xy
    d = vx.diff(vx.sin(x) * x, x)
    assert math.isclose(vx.eval_expr(d, {x: 0.3}), math.cos(0.3) * 0.3 + math.sin(0.3))


# ------------------------------------------------------------------ refine_root


with mpmath.workdps(50):
    CUBIC_ROOTS = [float(2 * mpmath.cos(2 * mpmath.pi * k / 9)) for k in (1, 2, 4)]


@pytest.mark.parametrize("poly,roots", [
    (lambda x: x**2 - 2, [-math.sqrt(2), math.sqrt(2)]),
    (lambda x: x**3 - 3 * x + 1, CUBIC_ROOTS),
    (lambda x: (x - 1) ** 2 * (x**2 - 3), [-math.sqrt(3), 1.0, math.sqrt(3)]),
    (lambda x: 1000 * x**2 - 1, [-math.sqrt(1e-3), math.sqrt(1e-3)]),
])
def test_refine_root_shrinks_and_contains_the_root(pool, poly, roots):
    x = pool.symbol("x")
    p = poly(x)
    ivs = vx.real_roots(p, x)
    assert len(ivs) == len(roots)
    for iv, r in zip(ivs, sorted(roots)):
        b = vx.refine_root(p, iv, x)
        assert isinstance(b, vx.ArbBall) and b.lo <= r <= b.hi
        assert b.hi - b.lo <= abs(r) * 2.0**-48
        assert b.hi - b.lo <= iv.hi - iv.lo or iv.lo == iv.hi


def test_refine_root_exact_and_rational_roots(pool):
    x = pool.symbol("x")
    ivs = vx.real_roots(x**2 - 4, x)
    b = vx.refine_root(x**2 - 4, ivs[1], x)
    assert b.lo <= 2.0 <= b.hi and b.hi - b.lo < 1e-15
    # A rational root that is no double: the ball covers it with a radius.
    p = 3 * x - 1
    (iv,) = vx.real_roots(p, x)
    third = vx.refine_root(p, iv, x)
    assert third.lo <= 1 / 3 <= third.hi and not third.is_exact
    assert mpmath.mpf(third.lo) <= mpmath.mpf(1) / 3 <= mpmath.mpf(third.hi)


def test_refine_root_errors(pool):
    x = pool.symbol("x")
    ivs = vx.real_roots(x**2 - pool.rational(1, 4), x)
    assert len(ivs) == 2
    with pytest.raises(vx.RealRootError, match="non-integer coefficient") as info:
        vx.refine_root(x**2 - pool.rational(1, 4), ivs[0], x)
    assert info.value.code == "E-ROOT-001"
    with pytest.raises(TypeError):
        vx.refine_root(x**2 - 2, ivs[0], x, 100)
    with pytest.raises(TypeError, match="argument 'interval'"):
        vx.refine_root(x**2 - 2, (1, 2), x)
    # The interval is read after var: a bad var is the error reported.
    with pytest.raises(TypeError, match="argument 'var'"):
        vx.refine_root(x**2 - 2, (1, 2), 3)
    with pytest.raises(TypeError, match="argument 'interval'"):
        vx.refine_root(vx.sin(x), (1, 2), x)


def test_refine_root_refuses_an_interval_without_a_root(pool):
    # The bisection would narrow these to a ball around no root of the polynomial.
    x = pool.symbol("x")
    sqrt2 = vx.real_roots(x**2 - 2, x)[1]          # [1, 2]
    two = vx.real_roots(x**2 - 4, x)[1]            # the point 2
    for poly, iv in [(x**2 - 9, sqrt2), (x**2 - 9, two), (pool.integer(5), sqrt2)]:
        with pytest.raises(ValueError, match="isolates no root"):
            vx.refine_root(poly, iv, x)
    # An end that is a root, a sign change, and a double root's point still refine.
    for poly, iv, root in [(x - 1, sqrt2, 1.0), (x**2 - 3, sqrt2, math.sqrt(3)),
                           ((x - 2)**2, two, 2.0)]:
        b = vx.refine_root(poly, iv, x)
        assert b.lo <= root <= b.hi and b.hi - b.lo < 1e-12
