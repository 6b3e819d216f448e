"""Special-function integrals past the plain shapes: Fresnel integrals of a
full quadratic (π in the coefficient included), exponential-integral kernels
of a monomial over x, log of a monomial over a linear polynomial (dilog),
and products of the Bessel functions J0 and J1 of one degree; piecewise
integrands with linear conditions (|L| < c of a linear L included), |L| or
sign(L) of a linear L, products of piecewise factors and piecewise, min or
max below a power, split at their break points; the square roots of
a + b·sin²(u) as incomplete elliptic integrals of amplitude u. Each answer is
differentiated back (SymPy, or mpmath for the piecewise and elliptic answers,
which must also be continuous at their break points and across the periods);
each class has a case at its edge that stays declined."""
import pytest

import vortanix as vx
from test_integrate_sympy_suite_gaps import answer, declines
from vortanix import cos, cosh, exp, log, sin, sinh


@pytest.fixture
def x(pool):
    return pool.symbol("x", domain="real")


def uses(result, name):
    return name in str(result.value)


@pytest.mark.parametrize("build", [
    lambda x, pi: sin(x ** 2 + 4 * x + 1),
    lambda x, pi: cos(2 * x ** 2 - x + 3),
    lambda x, pi: 3 * sin(x - x ** 2),
    lambda x, pi: sin(pi * x ** 2 / 2),
    lambda x, pi: cos(pi * x ** 2 / 2),
    lambda x, pi: cos(pi * x ** 2 + x),
])
def test_fresnel_integrals_of_a_quadratic(x, pool, build):
    r = answer(build(x, pool.symbol("pi", domain="real")), x)
    assert uses(r, "fresnel")


def test_fresnel_of_a_cubic_stays_declined(x):
    declines(sin(x ** 3 + x), x)


@pytest.mark.parametrize("build,name", [
    (lambda x, p: cos(x ** 2) / x, "Ci"),
    (lambda x, p: exp(x ** 3) / x, "Ei"),
    (lambda x, p: 5 * sin(2 * x ** 3 + 1) / x, "Si"),
    (lambda x, p: cosh(x ** -2) / (3 * x), "Chi"),
    (lambda x, p: sinh(x ** p.rational(1, 2) - 2) / x, "Shi"),
])
def test_kernels_of_a_monomial_over_x(x, pool, build, name):
    r = answer(build(x, pool), x)
    assert uses(r, name)


def test_a_kernel_of_a_monomial_over_a_shifted_x_stays_declined(x):
    declines(cos(x ** 2) / (x + 1), x)


@pytest.mark.parametrize("build", [
    lambda x: log(1 / x) / (x + 1),
    lambda x: log(3 * x ** 2) / (2 * x - 1),
    lambda x: 4 * log(x ** -3 / 2) / (5 - x),
])
def test_log_of_a_monomial_over_a_linear_polynomial(x, build):
    r = answer(build(x), x)
    assert uses(r, "dilog")


@pytest.mark.parametrize("build", [
    lambda x: log(x) / (x ** 2 * (1 - 1 / x)),
    lambda x: log(2 * x) / ((x + 1) * (x + 2)),
    lambda x: log(x) * (x + 1) / (x - 1) ** 2,
])
def test_log_times_a_rational_function_by_partial_fractions(x, build):
    answer(build(x), x)


def test_log_over_an_irreducible_quadratic_stays_declined(x):
    declines(log(x) / (x ** 2 + 1), x)


def test_log_of_a_binomial_over_a_linear_polynomial_stays_declined(x):
    declines(log(x ** 2 + 1) / (x + 2), x)


J0, J1 = vx.bessel_j0, vx.bessel_j1


@pytest.mark.parametrize("build", [
    lambda x: J1(x) ** 2 / x,
    lambda x: x ** 2 * J0(x) * J1(x),
    lambda x: x * J0(x) ** 2,
    lambda x: 3 * x * J1(x) ** 2 - 2 * J0(x) * J1(x),
    lambda x: x ** 3 * J0(x),
    lambda x: J0(x) / x ** 2 + J1(x) / x,
    lambda x: J0(x) * J1(x) / x,
    lambda x: J0(x) ** 2 / x ** 2,
])
def test_bessel_products_of_one_degree(x, build):
    answer(build(x), x)


@pytest.mark.parametrize("build", [
    lambda x: J1(x) ** 2,
    lambda x: J0(x) ** 2,
    lambda x: J0(x) * J1(x) + J0(x),
])
def test_bessel_products_outside_the_span_stay_declined(x, build):
    declines(build(x), x)


# ------------------------------------------------------------ piecewise

def _pw_cases(x, p):
    n = p.integer
    return [
        (vx.piecewise([(p.pred_and([p.ge(x, n(0)), p.le(x, n(1))]), x)], n(0)), [0, 1]),
        (vx.piecewise([(p.lt(x, n(0)), -x)], x), [0]),
        (vx.piecewise([(p.lt(x, n(1)), sin(x)), (p.lt(x, n(3)), exp(x))], x ** 2), [1, 3]),
        (vx.piecewise([(p.gt(2 * x, n(3)), 3 * x)], cos(x)), [1.5]),
        (vx.piecewise([(p.le(x, n(0)), -1 / x)], 1 / x), []),
        (exp(x) * vx.piecewise([(p.lt(x, n(2)), x)], n(4) - x), [2]),
        (exp(-vx.abs(x)), [0]),
        (exp(vx.abs(x - 2)), [2]),
        (sin(vx.abs(2 * x + 1)), [-0.5]),
        (exp(x) * vx.sign(x - 1), [1]),
        # several switches, and switches below a power or a function
        (vx.min(exp(x), exp(-x)) ** 2, [0]),
        (vx.piecewise([(p.gt(x, n(1)), n(4))], n(5))
         * vx.piecewise([(p.lt(vx.abs(x - 1), n(1)), n(1)), (p.lt(vx.abs(x - 2), n(2)), n(2))], n(3)),
         [0, 1, 2, 4]),
        (vx.piecewise([(p.lt(vx.abs(2 * x - 1) + vx.abs(x), n(2)), x)], n(1)), [-1 / 3, 1]),
        (x * vx.max(x, 1 - x), [0.5]),
        (x * vx.min(vx.atan(2 * x), vx.atan(3 - x)), [1]),
        (exp(vx.piecewise([(p.lt(x, n(1)), x)], 2 - x)) * vx.piecewise([(p.gt(x, n(0)), x)], n(0)),
         [0, 1]),
        (vx.min(x ** 2, x ** 2 + 1), []),
    ]


@pytest.mark.parametrize("case", range(17))
def test_piecewise_antiderivatives_are_continuous_and_differentiate_back(x, pool, case):
    import mpmath
    from test_integrate import MP, value
    MP.setdefault("abs", abs)
    MP.setdefault("sign", mpmath.sign)
    MP.setdefault("min", min)
    MP.setdefault("max", max)
    f, breaks = _pw_cases(x, pool)[case]
    F = vx.integrate(f, x).value
    at = lambda e, t: value(e, {"x": t})  # noqa: E731
    with mpmath.workdps(30):
        for t in (-2.7, -0.4, 0.3, 0.8, 1.9, 2.6, 3.4, 5.1):
            assert abs(mpmath.diff(lambda s: at(F, s), t) - at(f, t)) < 1e-15, t
        for b in breaks:
            b = mpmath.mpf(b)
            eps = mpmath.mpf(10) ** -20
            assert abs(at(F, b - eps) - at(F, b + eps)) < 1e-15, b


@pytest.mark.parametrize("build", [
    lambda x, p: vx.piecewise([(p.lt(x ** 2, p.integer(1)), p.integer(1))], x),
    lambda x, p: vx.piecewise([(p.lt(x, p.integer(0)), exp(x ** 2))], x),
    lambda x, p: exp(vx.abs(x ** 2 - 1)),
    # min/max whose comparison is not linear, |…| of a nonlinear argument in a condition
    lambda x, p: vx.min(x ** 2, x) ** 2,
    lambda x, p: vx.max(exp(x), x + 2) * x,
    lambda x, p: vx.piecewise([(p.lt(vx.abs(x ** 2 - 1), p.integer(1)), x)], p.integer(0)) * exp(x),
])
def test_piecewise_with_a_nonlinear_condition_or_branch_stays_declined(x, pool, build):
    declines(build(x, pool), x)


# ------------------------------------------------------------ elliptic

@pytest.mark.parametrize("build, name", [
    (lambda x, p: 5 * (3 - 2 * sin(x) ** 2) ** p.rational(-1, 2), "EllipticF"),
    (lambda x, p: (9 * sin(x) ** 2 + 4) ** p.rational(1, 2), "EllipticE"),
    (lambda x, p: (p.rational(1, 2) + p.rational(1, 3) * cos(2 * x + 1) ** 2) ** p.rational(-1, 2),
     "EllipticF"),
    (lambda x, p: (5 + 3 * cos(3 * x - 1) ** 2) ** p.rational(1, 2) / 7, "EllipticE"),
    (lambda x, p: (4 - 3 * sin(x / 2) ** 2 + cos(x / 2) ** 2) ** p.rational(1, 2), "EllipticE"),
])
def test_square_roots_of_a_plus_b_sine_squared_are_elliptic_integrals_of_amplitude_x(
        x, pool, build, name):
    import mpmath
    from test_integrate import value
    f = build(x, pool)
    F = vx.integrate(f, x).value
    assert name in str(F)
    at = lambda e, t: value(e, {"x": t})  # noqa: E731
    with mpmath.workdps(30):
        for t in (-6.1, -2.3, -0.4, 0.3, 1.6, 3.3, 7.9):
            assert abs(mpmath.diff(lambda s: at(F, s), t) - at(f, t)) < 1e-15, t
        # no jump across the periods: F(b) − F(a) is the definite integral
        for a, b in ((-1, 4), (0.5, 9.5)):
            assert abs(at(F, b) - at(F, a) - mpmath.quad(lambda s: at(f, s), mpmath.linspace(a, b, 12))) \
                < 1e-15


@pytest.mark.parametrize("build", [
    lambda x, p: (1 - 2 * sin(x) ** 2) ** p.rational(1, 2),  # radicand changes sign
    lambda x, p: (2 + sin(x) ** 2) ** p.rational(3, 2),
    lambda x, p: x * (2 + sin(x) ** 2) ** p.rational(-1, 2),
])
def test_elliptic_amplitude_edge_stays_declined(x, pool, build):
    declines(build(x, pool), x)
