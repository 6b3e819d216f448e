"""Limits of antiderivatives that hold sums over the roots of a polynomial,
at -oo (where each root's logarithm keeps +-i*pi by the side it meets the
cut from) and at finite points (where the sum is continuous unless a root's
logarithm meets its cut or 0), and the definite integrals that rest on them.
Oracles: mpmath sums over the numeric roots, sampled approaching the point,
and mpmath quadrature of the integrand."""
import mpmath
import pytest

import vortanix as vx
from test_limit_values import close, mentions, mpv, samples_at


def antiderivative(build):
    pool = vx.ExprPool()
    x = pool.symbol("x")
    F = vx.integrate(build(x), x)
    return pool, x, getattr(F, "value", F)


def assert_limit_value(F, x, point_expr, point, want=None):
    got = vx.limit(F, x, point_expr).value
    assert not mentions(got, "x"), str(got)
    value = mpv(got, {})
    sides = [1] if point == mpmath.inf else [-1] if point == -mpmath.inf else [1, -1]
    for s in sides:
        _, near = samples_at(F, point, s)
        assert close(value, near, 1e-12), (str(F), str(got), value, near)
    if want is not None:
        assert close(value, want, 1e-20), (str(got), value, want)
    return got


# (integrand, the exact limit at -oo (a thunk, read at the working precision) or None): quartic root polynomials whose
# roots have radicals (biquadratic, reciprocal), the sum's log of degree 2.
AT_MINUS_INFINITY = [
    (lambda x: 1 / (x**4 + 1), lambda: -mpmath.pi / mpmath.sqrt(2)),
    (lambda x: x**2 / (x**4 + 1), None),
    (lambda x: (x**2 + 2) / (x**4 + x**2 + 3), None),
    (lambda x: (x**2 + 3) / (x**4 + 3 * x**2 + 1), None),
    (lambda x: (x**6 + 1) / (x**8 + 1), None),
    # a real pole at -1: log(x + 1)/5 leaves i*pi/5 at -oo, the quartic's
    # roots (a reciprocal quartic) a real constant
    (lambda x: 1 / (x**5 + 1), None),
    # root polynomials that are general quartics (Ferrari, the resolvent's
    # root by cosines): each log's argument x + g(r) keeps Im g(r) != 0
    (lambda x: 1 / (x**4 + x + 1), None),
    (lambda x: x**2 / (x**4 + x + 1), None),
    (lambda x: 1 / (x**4 + 2 * x + 3), None),
]
# Antiderivatives continuous on the whole line: F(+oo) - F(-oo) is the integral.
CONTINUOUS_ON_THE_LINE = (0, 1, 2, 3, 6, 7, 8)


def fractional_radicands(e):
    """The bases of the powers of a fraction in e: (1/32)^(1/2), not √2/8."""
    node = e.node()
    out = []
    if node[0] == "pow" and node[1].node()[0] == "rational" and node[2].node()[0] == "rational":
        out.append(str(e))
    for k in node[1:]:
        for a in (k if isinstance(k, (list, tuple)) else [k]):
            if isinstance(a, vx.Expr):
                out += fractional_radicands(a)
    return out


@pytest.mark.parametrize("case", range(len(AT_MINUS_INFINITY)))
def test_root_sum_limits_at_minus_infinity(case):
    build, want = AT_MINUS_INFINITY[case]
    pool, x, F = antiderivative(build)
    oo = pool.pos_infinity()
    with mpmath.workdps(40):
        got = assert_limit_value(F, x, -1 * oo, -mpmath.inf, want and want())
        assert not fractional_radicands(got), str(got)
        # F(+oo) - F(-oo) is the integral over the line where F has no jump
        if case in CONTINUOUS_ON_THE_LINE:
            top = mpv(vx.limit(F, x, oo).value, {})
            bottom = mpv(vx.limit(F, x, -1 * oo).value, {})
            whole = mpmath.quad(lambda t: _mp_integrand(build, t), [-mpmath.inf, 0, mpmath.inf])
            assert close(top - bottom, whole, 1e-20)


def _mp_integrand(build, t):
    pool = vx.ExprPool()
    return mpv(build(pool.symbol("x")), {"x": t})


# Mixed real and complex roots in one irreducible factor (a cubic, a quintic)
# have no radicals here: refused, not guessed.
@pytest.mark.parametrize("build", [lambda x: 1 / (x**3 + x + 1), lambda x: 1 / (x**5 + x + 3)])
def test_root_sums_without_radicals_are_refused_at_minus_infinity(build):
    pool, x, F = antiderivative(build)
    with pytest.raises(vx.LimitError):
        vx.limit(F, x, -1 * pool.pos_infinity())


# (integrand, point): the sum is continuous there, and its value is the sum
# with the point substituted.
AT_POINTS = [
    (lambda x: 1 / (x**4 + 1), (0, 1)),
    (lambda x: 1 / (x**4 + 1), (1, 2)),
    (lambda x: 1 / (x**3 + x + 1), (0, 1)),
    (lambda x: 1 / (x**3 + x + 1), (3, 1)),
    (lambda x: x / (x**5 + 3), (-1, 2)),
    (lambda x: (x**2 + 1) / (x**6 + 2), (2, 1)),
    (lambda x: 1 / (x**5 + 1), (1, 2)),
]


@pytest.mark.parametrize("case", range(len(AT_POINTS)))
def test_root_sum_limits_at_finite_points(case):
    build, (p, q) = AT_POINTS[case]
    pool, x, F = antiderivative(build)
    with mpmath.workdps(40):
        assert_limit_value(F, x, pool.rational(p, q), mpmath.mpf(p) / q)


def test_a_root_sum_at_its_cut_is_not_substituted():
    # log(x^2 - 1 + 8*r*x) meets its cut at x = 0 for every root: the sum
    # jumps there (by 4.1047), so there is no two-sided value to substitute
    pool, x, F = antiderivative(lambda x: (x**6 + 1) / (x**8 + 1))
    with pytest.raises(vx.LimitError):
        vx.limit(F, x, pool.integer(0))
    with mpmath.workdps(30):
        left = samples_at(F, mpmath.mpf(0), -1)[1]
        right = samples_at(F, mpmath.mpf(0), 1)[1]
    assert abs(left - right) > 1


# Definite integrals over ranges where the antiderivative jumps (a quartic
# root polynomial whose logs meet their cut at 0) or that reach -oo.
DEFINITE = [
    (lambda x: (x**6 + 1) / (x**8 + 1), -1, 2),
    (lambda x: (x**6 + 1) / (x**8 + 1), -3, 0),
    (lambda x: (x**6 + 1) / (x**8 + 1), 0, "oo"),
    (lambda x: (x**6 + 1) / (x**8 + 1), "-oo", "oo"),
    (lambda x: (x**6 + x**2 + 1) / (x**8 + 1), -1, 2),
    (lambda x: (x**6 + 1) / (x**8 + 3), -1, 2),
    (lambda x: 1 / (x**4 + 1), "-oo", 0),
    (lambda x: (x**2 + 2) / (x**4 + x**2 + 3), "-oo", 1),
]


@pytest.mark.parametrize("case", range(len(DEFINITE)))
def test_definite_integrals_across_root_sum_cuts(case):
    build, a, b = DEFINITE[case]
    pool = vx.ExprPool()
    x = pool.symbol("x")
    oo = pool.pos_infinity()
    bound = lambda e: oo if e == "oo" else -1 * oo if e == "-oo" else pool.integer(e)  # noqa: E731
    r = vx.integrate_definite(build(x), x, bound(a), bound(b))
    mp_end = {"oo": mpmath.inf, "-oo": -mpmath.inf}
    with mpmath.workdps(30):
        lo, hi = mp_end.get(a, a), mp_end.get(b, b)
        want = mpmath.quad(lambda t: _mp_integrand(build, t), [lo, 0, hi] if lo < 0 < hi else [lo, hi])
        got = mpv(r.value, {})
        assert close(got, want, 1e-20), (str(r.value), got, want)


def _bench_module(name):
    import importlib.util
    import pathlib
    import sys
    bench = pathlib.Path(__file__).resolve().parents[2] / "bench"
    sys.path.insert(0, str(bench))
    spec = importlib.util.spec_from_file_location(name + "_rsb", bench / f"{name}.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_fixed_seed_sample_of_root_sum_branch_limits():
    """A sample of bench/fuzz_limit.py --root-sum-branches, judged against
    mpmath sums over the numeric roots approaching the point."""
    fuzz = _bench_module("fuzz_limit")
    cases = list(fuzz.root_sum_branch_problems(6502, 40))
    faults = [f"{c}: {f}" for c in cases if (f := fuzz.check_root_sum(*c))]
    assert not faults, "\n".join(faults)
    assert fuzz.ROOT_SUM_REFUSED[0] < len(cases) // 2, fuzz.ROOT_SUM_REFUSED


def test_fixed_seed_sample_of_root_sum_cut_integrals():
    """A sample of bench/fuzz_definite.py --cuts, judged by two quadratures."""
    import io
    import random
    from contextlib import redirect_stdout
    fuzz = _bench_module("fuzz_definite")
    rng = random.Random(6503)
    gen = fuzz.Gen(fuzz.vx.ExprPool(), rng)
    counts = dict(budget=0, faults=0, jump_inputs=0, jump_values=0, jump_judged=0,
                  jump_refusals=0)
    out = io.StringIO()
    with redirect_stdout(out):
        for _ in range(25):
            fuzz.jump_case(gen, rng, counts, set(), draw=fuzz.cut_draw)
    assert counts["faults"] == 0, out.getvalue()
    assert counts["jump_judged"] > 10, counts


# atan(c/P) jumps by c·π/|c| at each real root of P: the range is split there,
# the roots in closed form (binomials, a cubic with one real root by
# radicals, with three by cosines, quartics). P's coefficients, highest first, for the
# quadrature's break points.
ATAN_POLES = [
    ([1, 0, 0, -2], 1, 0, 2),
    ([1, 0, 1, -1], 1, 0, 2),
    ([1, 0, 0, 0, -2], 1, -2, 2),
    ([1, 0, 0, 0, 0, -3], 2, -1, 2),
    ([2, 0, -1, -3], 3, -2, 2),
    ([1, 0, -3, 1], 1, 0, 1),
    ([1, 0, -3, 1], 1, -2, 2),
    ([1, 0, -4, 1], -2, 3, -3),
    ([2, -3, -3, 1], 1, -1, 3),
    ([1, -3, 3, -3], 1, 0, 3),
    # quartics: biquadratic, biquadratic after a shift, reciprocal, general
    # (Ferrari's resolvent with a rational, a Cardano and a trigonometric root)
    ([1, 0, -4, 0, 1], 1, -3, 3),
    ([2, 0, -7, 0, 2], 3, -2, 2),
    ([1, -4, 2, 4, -2], 1, -2, 4),
    ([1, -3, 1, -3, 1], 1, 0, 4),
    ([1, 0, 0, 4, -1], 1, -2, 1),
    ([1, 0, 0, -4, 1], 1, 0, 2),
    ([1, 2, 0, -4, 1], 1, -4, 2),
    ([1, 0, -5, 1, 3], 1, -3, 3),
    ([3, -2, -7, 1, 1], 2, -2, 3),
]


@pytest.mark.parametrize("case", range(len(ATAN_POLES)))
def test_atan_poles_at_algebraic_points_split_the_range(case):
    coeffs, c, a, b = ATAN_POLES[case]
    pool = vx.ExprPool()
    x = pool.symbol("x")
    P = sum((k * x**(len(coeffs) - 1 - j) for j, k in enumerate(coeffs) if k), pool.integer(0))
    r = vx.integrate_definite(vx.atan(pool.integer(c) / P), x, pool.integer(a), pool.integer(b))
    with mpmath.workdps(40):
        breaks = sorted(mpmath.re(z) for z in mpmath.polyroots(coeffs, extraprec=100)
                        if abs(mpmath.im(z)) < 1e-20 and min(a, b) < mpmath.re(z) < max(a, b))
        assert breaks
        pts = [a] + breaks + [b] if a < b else [a] + breaks[::-1] + [b]
        want = mpmath.quad(lambda t: mpmath.atan(c / mpmath.polyval(coeffs, t)), pts)
        assert close(mpv(r.value, {}), want, 1e-30), (str(r.value), want)


def test_quintic_roots_are_not_guessed():
    # x⁵ − 5x + 1 has no closed form here: the range is not split at its
    # real root near 0.2, and the value is refused rather than F(b) − F(a)
    pool = vx.ExprPool()
    x = pool.symbol("x")
    with pytest.raises(vx.VortanixError):
        vx.integrate_definite(vx.atan(1 / (x**5 - 5 * x + 1)), x, pool.integer(0), pool.integer(1))
