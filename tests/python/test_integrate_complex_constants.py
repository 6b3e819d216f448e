"""Integrals whose answers are complex-valued on the real line: Gaussians with
a complex leading coefficient or complex linear part (erf at a complex argument), also
after the substitutions u = xⁿ and u = log(x) and times sin, cos, sinh or
cosh; rational functions with Gaussian-rational coefficients; radicals of a
complex shift of x; Ei of i·x by parts. Every answer is differentiated by
SymPy and compared with the integrand at real points, where both may be
complex; each class has a case at its edge that stays declined."""
import mpmath
import pytest
import sympy

import vortanix as vx
from test_integrate_sympy_suite_gaps import X, _NUMERIC, declines, to_sympy
from vortanix import cos, cosh, exp, log, sin, sinh, sqrt

POINTS = [0.3141, 0.7719, 1.4331, 2.2718, -0.6123, -1.8311, -2.7473]


@pytest.fixture
def x(pool):
    return pool.symbol("x", domain="real")


@pytest.fixture
def I(pool):  # noqa: E743 - the imaginary unit reads best as I
    return pool.imaginary_unit()


def answer(f, x):
    """The answer, with SymPy's derivative of it equal to f (complex values
    allowed) at every real point where f is finite, at least four."""
    r = vx.integrate(f, x)
    Fs, fs = to_sympy(r.value), to_sympy(f)
    residual = sympy.lambdify(X, sympy.diff(Fs, X) - fs, _NUMERIC)
    want = sympy.lambdify(X, fs, _NUMERIC)
    checked = 0
    with mpmath.workdps(30):
        for p in POINTS:
            try:
                w = mpmath.mpmathify(want(mpmath.mpf(p)))
            except (ZeroDivisionError, ValueError):
                continue
            if not mpmath.isfinite(w):
                continue
            res = mpmath.mpmathify(residual(mpmath.mpf(p)))
            assert abs(res) <= 1e-10 * max(1, abs(w)), (p, Fs, res)
            checked += 1
    assert checked >= 4, (Fs, checked)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    return r


# ------------------------------------------------------------ Gaussians

@pytest.mark.parametrize("build", [
    lambda x, I, p: exp(-I * x ** 2),
    lambda x, I, p: exp(-x ** 2 / (2 * (2 - I) ** 2)),
    lambda x, I, p: exp((1 + I) * x ** 2 + x),
    lambda x, I, p: x * exp(-I * x ** 4),
    lambda x, I, p: x ** 3 * exp(I * x ** 8 + x ** 4),
    lambda x, I, p: exp(I * log(x) ** 2),
    lambda x, I, p: exp(-log(x) ** 2 * (2 + I)) / x,
    lambda x, I, p: exp(-x ** 2) * sin(2 * x),
    lambda x, I, p: exp(-x ** 2) * cos(x + 1),
    lambda x, I, p: exp(-x ** 2) * cosh(x),
    lambda x, I, p: exp(x ** 2) * cos(x ** 2),
])
def test_gaussians_with_erf_at_complex_arguments(x, I, pool, build):
    assert "erf" in str(answer(build(x, I, pool), x).value)


@pytest.mark.parametrize("build", [
    # A real positive leading coefficient gives nothing, as in the float
    # Gaussian: erf would sit at i·x.
    lambda x, I, p: exp(x ** 2),
    lambda x, I, p: 3 * exp(4 * x ** 2),
    lambda x, I, p: exp((x + I) ** 2),
    lambda x, I, p: x * exp(x ** 4),
    lambda x, I, p: exp(log(x) ** 2),
    lambda x, I, p: exp(x ** 2) * cos(x),
    lambda x, I, p: x ** 2 * exp(-I * x ** 4),  # x^m beside exp(x^(2n)) with m ≠ n − 1
    lambda x, I, p: exp(log(x) ** 3),
    lambda x, I, p: exp(-x ** 2) * cos(x) ** 2,
    lambda x, I, p: exp(I * p.symbol("y") * x ** 2),  # a coefficient without a value
])
def test_gaussians_past_the_shapes_stay_declined(x, I, pool, build):
    declines(build(x, I, pool), x)


def test_a_real_negative_gaussian_after_substitution_is_exact_no_longer_a_float(x):
    # exp(−u² + …) wherever another method brings it: √π/2·e^(1/4)·erf(log x − 1/2),
    # its constants exact (they were Floats once).
    r = answer(exp(-log(x) ** 2), x)
    assert "I" not in str(r.value) and "e-" not in str(r.value) and "pi^(1/2)" in str(r.value)


# ------------------------------------------------------------ Ei of i·x

@pytest.mark.parametrize("build", [
    lambda x, I: exp(I * x) * log(x),
    lambda x, I: exp(I * x) / x,
    lambda x, I: exp(2 * I * x + 1) / x,
    lambda x, I: exp(I * x) / x ** 2,
])
def test_exponential_integrals_of_imaginary_arguments(x, I, build):
    assert "Ei" in str(answer(build(x, I), x).value)


def test_a_square_of_log_beside_an_imaginary_exponential_stays_declined(x, I):
    declines(exp(I * x) * log(x) ** 2, x)


# ------------------------------------------------------------ rational functions over Q(i)

@pytest.mark.parametrize("build", [
    lambda x, I: 1 / (I * x ** 2 + 1),
    lambda x, I: (-2 * x - 1) / (x ** 2 + x + I) ** 2,
    lambda x, I: 1 / (x + I) ** 2,
    lambda x, I: x / (x ** 2 + I),
])
def test_rational_functions_with_gaussian_rational_coefficients(x, I, build):
    answer(build(x, I), x)


def test_a_cubic_over_q_i_stays_declined(x, I):
    declines(1 / (x ** 3 + I), x)


# ------------------------------------------------------------ complex shifts of x

@pytest.mark.parametrize("build", [
    lambda x, I, p: 1 / sqrt((x - I) ** 2 - 1),
    lambda x, I, p: 1 / sqrt((x - I) ** 2 + 1),
    lambda x, I, p: sqrt(1 - (x + I) ** 2),
    lambda x, I, p: (x + I) ** p.rational(-1, 2),
])
def test_radicals_of_a_complex_shift(x, I, pool, build):
    answer(build(x, I, pool), x)


def test_a_shift_hidden_by_expansion_stays_declined(x, I):
    # (x − i)² − 1 multiplied out: no linear inner expression to name.
    declines(1 / sqrt(x ** 2 - 2 * I * x - 2), x)
