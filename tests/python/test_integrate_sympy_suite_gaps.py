"""Integrand classes of SymPy's own integration tests that integrate answers
through its rewrite stage and its newer rules: hyperbolic functions,
exponentials of other bases, trigonometric multiple angles and powers,
constant coefficients that are not rational, step functions, special
functions, substitutions x = exp(u). Every answer is differentiated back by
SymPy and compared with the integrand at sample points; each class has a
case at its edge that stays declined."""
import mpmath
import pytest
import sympy

import vortanix as vx
from vortanix import cos, cosh, exp, log, sin, sinh, sqrt, tan, tanh

import sympy_bridge

X = sympy.Symbol("x", real=True)
_NUMERIC = [{"DiracDelta": lambda t, *k: 0 if t != 0 else mpmath.inf,
             "Heaviside": lambda t, *h: 1 if t > 0 else (0 if t < 0 else mpmath.mpf(1) / 2)},
            "mpmath"]
POINTS = [0.3141, 0.7719, 1.4331, 2.2718, 2.9182, -0.6123, -1.8311, -2.7473, 4.1373]


def to_sympy(e):
    return sympy_bridge.to_sympy(e, {"x": X})


def assert_differentiates_back(F, f):
    """SymPy's derivative of F equals f at every sample point where f is real
    and finite (at least three)."""
    Fs, fs = to_sympy(F), to_sympy(f)
    residual = sympy.lambdify(X, sympy.diff(Fs, X) - fs, _NUMERIC)
    want = sympy.lambdify(X, fs, _NUMERIC)
    checked = 0
    with mpmath.workdps(30):
        for p in POINTS:
            t = mpmath.mpf(p)
            try:
                w = mpmath.mpmathify(want(t))
            except (ZeroDivisionError, ValueError):
                continue
            if not mpmath.isfinite(w) or abs(mpmath.im(w)) > 1e-25:
                continue
            r = mpmath.mpmathify(residual(t))
            assert abs(r) <= 1e-10 * max(1, abs(w)), (p, Fs, r)
            checked += 1
    assert checked >= 3, (Fs, checked)


def answer(f, x):
    r = vx.integrate(f, x)
    assert_differentiates_back(r.value, f)
    return r


def declines(f, x):
    with pytest.raises(vx.IntegrationError):
        vx.integrate(f, x)


@pytest.fixture
def x(pool):
    return pool.symbol("x")


# ------------------------------------------------------------ hyperbolic

@pytest.mark.parametrize("build,rule", [
    (lambda x, p: sinh(x), "int_sinh"),
    (lambda x, p: cosh(2 * x + 1), "int_cosh"),
    (lambda x, p: tanh(3 * x), "int_tanh"),
    (lambda x, p: x * sinh(x), None),
    (lambda x, p: x * cosh(x ** 2), None),
    (lambda x, p: cosh(x) ** -1, "rewrite_hyperbolic_as_exp"),
    (lambda x, p: sinh(x) ** -1, "rewrite_hyperbolic_as_exp"),
    (lambda x, p: cosh(x) ** -2, "rewrite_hyperbolic_as_exp"),
    (lambda x, p: tanh(x) ** 2, None),
    (lambda x, p: sinh(x) ** 2 * cosh(x), None),
])
def test_hyperbolic_functions(x, pool, build, rule):
    r = answer(build(x, pool), x)
    if rule is not None:
        assert r.steps[0]["rule"] == rule


def test_hyperbolic_of_a_square_stays_declined(x):
    # exp(x²) has no elementary antiderivative, and erfi is not a registered function.
    declines(sinh(x ** 2), x)


# ------------------------------------------------------------ other bases

@pytest.mark.parametrize("build", [
    lambda x, p: p.integer(2) ** x,
    lambda x, p: x * p.integer(2) ** x,
    lambda x, p: p.integer(2) ** x + p.integer(3) ** x,
    lambda x, p: p.integer(2) ** x - 2 * x,
    lambda x, p: p.rational(1, 3) ** (2 * x + 1),
    lambda x, p: x ** x * (log(x) + 1),
])
def test_powers_with_x_in_the_exponent(x, pool, build):
    answer(build(x, pool), x)


@pytest.mark.parametrize("build", [
    lambda x, p: p.integer(2) ** x / sqrt(p.integer(4) ** x + 1),
    lambda x, p: p.integer(8) ** x / (p.integer(4) ** x + p.integer(2) ** x),
])
def test_powers_of_bases_that_are_powers_of_one_integer(x, pool, build):
    answer(build(x, pool), x)


def test_powers_of_unrelated_bases_in_one_fraction_stay_declined(x, pool):
    declines(pool.integer(2) ** x / (pool.integer(3) ** x + 1), x)


def test_a_negative_base_is_not_rewritten(x, pool):
    # (−2)^x would need the complex logarithm of −2.
    declines(pool.integer(-2) ** x, x)


# ------------------------------------------------------------ trigonometric

@pytest.mark.parametrize("build", [
    lambda x: sin(2 * x) / sin(x),
    lambda x: cos(3 * x) * cos(x) ** -1,
    lambda x: sin(3 * x) * cos(x) ** -1,
    lambda x: sin(2 * x) * cos(x) / (cos(x) + 1),
    lambda x: tan(x) ** -1 * sin(x) ** -1,
    lambda x: tan(x) ** 3 * cos(x) ** -1,
    lambda x: tan(x) ** -5 * sin(x) ** -1,
    lambda x: tan(x) ** -2 * sin(x) ** -6,
    lambda x: sin(x) ** 3 * cos(x) ** -4,
    lambda x: cos(2 * x + 1) ** 5 * sin(2 * x + 1) ** -6,
    lambda x: cos(x) ** 2 * sin(x) ** -8,
    lambda x: sin(x / 2) * cos(3 * x / 2) / sin(x),
])
def test_trigonometric_multiple_angles_and_powers(x, build):
    answer(build(x), x)


@pytest.mark.parametrize("build", [
    lambda x: 2 * sin(x) * cos(x) / (sin(x) ** 4 + 1),
    lambda x: sin(2 * x + 1) ** 3 / (cos(2 * x + 1) ** 2 + 1),
])
def test_odd_trigonometric_substitutions(x, build):
    r = answer(build(x), x)
    assert r.steps[0]["rule"] in ("int_trig_sin_substitution", "int_trig_cos_substitution")


def test_incommensurable_angles_stay_declined(x, pool):
    declines(sin(sqrt(pool.integer(2)) * x) / sin(x), x)


# ------------------------------------------------------------ constants

@pytest.mark.parametrize("build", [
    lambda x, n: x ** 5 / (x + exp(n(1))),
    lambda x, n: x ** 2 / (2 * x + sinh(n(2))),
    lambda x, n: x ** 4 / (x + exp(n(5))) ** 2 + x,
    lambda x, n: (x + exp(n(3))) / (2 * x ** 2 + 2 * x),
    lambda x, n: log(x) * log(4 * x) + log(3 * x + exp(n(2))),
    lambda x, n: x + x / (5 * x + sinh(n(3))),
])
def test_rational_functions_with_transcendental_constants(x, pool, build):
    answer(build(x, pool.integer), x)


@pytest.mark.parametrize("build", [
    lambda x, n: x ** 3 / (x ** 2 + exp(n(1))),
    lambda x, n: (x ** 2 - exp(n(5))) / (x ** 2 + exp(n(5))),
    lambda x, n: 1 / (x ** 2 - exp(n(1))),
    lambda x, n: 1 / (x ** 2 + x - exp(n(1))) ** 2,
    lambda x, n: x ** 2 / (x ** 2 + exp(n(1))) ** 2,
    lambda x, n: log(x + exp(n(5)) / x),
])
def test_quadratic_denominators_with_transcendental_constants(x, pool, build):
    answer(build(x, pool.integer), x)


def test_a_cubic_denominator_with_a_transcendental_constant_stays_declined(x, pool):
    declines(1 / (x ** 3 + exp(pool.integer(1))), x)


@pytest.mark.parametrize("build", [
    lambda x, p: 1 / (1 + exp(x - p.rational(1, 2)) / (exp(x) + 1)),
    lambda x, p: 1 / (exp(x) + exp(-x) + exp(p.integer(1))),
    lambda x, p: exp(x) / (exp(2 * x) + exp(x + 1)),
])
def test_rational_functions_of_exponentials(x, pool, build):
    answer(build(x, pool), x)


def test_an_exponential_beside_a_bare_x_stays_declined(x):
    # ∫ x/(eˣ + 1) needs the dilogarithm.
    declines(x / (exp(x) + 1), x)


# ------------------------------------------------------------ Abs, sign, steps

@pytest.mark.parametrize("build,rule", [
    (lambda x: vx.abs(x), "int_abs_linear"),
    (lambda x: vx.abs(2 * x - 6), "int_abs_linear"),
    (lambda x: vx.sign(2 * x - 6), "int_sign_linear"),
    (lambda x: vx.heaviside(x), "int_step_function"),
    (lambda x: x * vx.heaviside(x), "int_step_function"),
    (lambda x: x * vx.heaviside(-x), "int_step_function"),
    (lambda x: vx.heaviside(2 * x + 4), "int_step_function"),
    (lambda x: x ** 2 * vx.heaviside(1 - x) * vx.heaviside(x + 1), "int_step_function"),
    (lambda x: sin(x + 7) * vx.heaviside(3 * x - 7), "int_step_function"),
    (lambda x: exp(x) * vx.dirac_delta(3 * x + 2), "int_step_function"),
])
def test_abs_sign_and_steps_of_linear_arguments(x, build, rule):
    r = answer(build(x), x)
    assert r.steps[0]["rule"] == rule


def test_the_step_value_at_the_jump_is_the_antiderivative_there(x):
    # ∫ x·H(x − 2) = H(x − 2)·(x²/2 − 2): zero left of the jump, continuous at it.
    F = vx.integrate(x * vx.heaviside(x - 2), x).value
    for t, want in [(1.5, 0), (2, 0), (3, 2.5)]:
        assert float(mpmath.mpmathify(sympy.N(to_sympy(F).subs(X, t).subs(
            sympy.Heaviside(0), sympy.S.Half)))) == pytest.approx(want)


@pytest.mark.parametrize("build", [
    lambda x: x * vx.abs(x ** 2 - 9),
    lambda x: 2 * x * vx.sign(x ** 2 - 1),
    lambda x: (3 * x ** 2 - 1) * vx.abs(x ** 3 - x),
])
def test_abs_and_sign_of_a_polynomial_times_its_derivative(x, build):
    r = answer(build(x), x)
    assert r.steps[0]["rule"] == "int_abs_of_polynomial"


@pytest.mark.parametrize("build", [
    lambda x: vx.heaviside(x ** 2 - 1),
    lambda x: vx.abs(x ** 2 - 1),
    lambda x: x ** -1 * vx.heaviside(x),
])
def test_steps_of_nonlinear_arguments_or_at_a_pole_stay_declined(x, build):
    declines(build(x), x)


# ------------------------------------------------------------ special functions

@pytest.mark.parametrize("build", [
    lambda x: vx.sin_integral(x), lambda x: vx.cos_integral(2 * x),
    lambda x: vx.sinh_integral(x), lambda x: vx.cosh_integral(x),
    lambda x: vx.exp_integral_ei(x + 1), lambda x: vx.erf(3 * x), lambda x: vx.erfc(x),
    lambda x: vx.lambert_w(x), lambda x: vx.lambert_w(2 * x),
    lambda x: sin(3 * x + 2) / x, lambda x: sinh(3 * x - 2) / x,
    lambda x: 5 * cos(2 * x - 3) / x, lambda x: cosh(x + 1) / (2 * x - 1),
    lambda x: exp(x) / (x + 1) ** 2, lambda x: exp(-x) / x ** 2,
    lambda x: sin(x) / x ** 3,
])
def test_special_function_answers(x, build):
    answer(build(x), x)


@pytest.mark.parametrize("build", [
    lambda x: vx.bessel_j1(x), lambda x: vx.bessel_j1(x - 1), lambda x: x * vx.bessel_j1(x ** 2),
    lambda x: 3 * x * vx.bessel_j0(x), lambda x: x * vx.bessel_j0(2 * x),
])
def test_bessel_j1_and_x_times_j0(x, build):
    answer(build(x), x)


@pytest.mark.parametrize("build", [
    lambda x: x * vx.asinh(x / 2),
    lambda x: x ** 2 * vx.atan(2 * x + 1),
    lambda x: vx.acos(x / 4) ** 2,
])
def test_functions_of_one_linear_argument_by_substitution(x, build):
    answer(build(x), x)


def test_x_squared_times_bessel_j0_stays_declined(x):
    # ∫ x²·J₀(x) needs the Struve functions.
    declines(x ** 2 * vx.bessel_j0(x), x)


@pytest.mark.parametrize("build", [
    lambda x: vx.acos(x / 4) * vx.asin(x / 4),
    lambda x: x * vx.acos(x) * vx.asin(x),
])
def test_acos_beside_asin_of_one_argument(x, build):
    answer(build(x), x)


def test_acos_and_asin_of_different_arguments_stay_declined(x):
    declines(vx.acos(x / 4) * vx.asin(x / 2), x)


@pytest.mark.parametrize("build", [
    lambda x: x * exp(x) * log(x),
    lambda x: exp(-x) * log(x),
    lambda x: sin(x) * log(2 * x + 1),
])
def test_a_log_factor_by_parts_down_to_special_kernels(x, build):
    answer(build(x), x)


def test_a_log_factor_beside_a_non_elementary_integral_stays_declined(x):
    declines(exp(x ** 2) * log(x), x)


def test_a_kernel_over_a_quadratic_stays_declined(x):
    declines(exp(x) / (x ** 2 + 1), x)


# ------------------------------------------------------------ x = exp(u)

@pytest.mark.parametrize("build", [
    lambda x, p: x / log(x),
    lambda x, p: x ** 3 / log(x) ** 2,
    lambda x, p: x ** 2 / log(x) ** 3,
    lambda x, p: log(x) * cos(log(x)) / x ** p.rational(3, 4),
    lambda x, p: exp(-log(x) ** 2),
])
def test_functions_of_log_x_by_x_as_exp(x, pool, build):
    answer(build(x, pool), x)


def test_a_square_of_log_in_an_exponential_stays_declined(x):
    # ∫ exp(log(x)²) dx = ∫ exp(u² + u) du: erfi again.
    declines(exp(log(x) ** 2), x)


# ------------------------------------------------------------ radicals

@pytest.mark.parametrize("build", [
    lambda x, p: 1 / sqrt(4 * x ** 2 - 4 * x + 1),
    lambda x, p: (x ** 2) ** p.rational(-1, 2),
    lambda x, p: x * (x ** -4) ** p.rational(1, 2),
    lambda x, p: sqrt(x ** 2 + x ** -2),
    lambda x, p: 1 / (x ** 2 * sqrt(x ** 2 - 2 * x + 1)),
    lambda x, p: 1 / sqrt((x ** 2 + 1) ** 2 * (x + 3)),
])
def test_square_factors_under_a_square_root(x, pool, build):
    r = answer(build(x, pool), x)
    assert r.steps[0]["rule"] == "int_square_factor_radical"


def test_a_square_factor_in_an_integrand_not_odd_in_the_root(x, pool):
    # 1 + √(x²) is 1 + x on one side and 1 − x on the other: both branches.
    answer(exp(x) * (1 + sqrt(x ** 2)), x)


def test_a_square_factor_with_one_non_elementary_branch_stays_declined(x, pool):
    # For x > −1 this is 2x·exp(x²); for x < −1 it is (2 − 2x)·exp(x²).
    declines((1 + sqrt(x ** 2 + 2 * x + 1) * (2 * x - 1) / (x + 1)) * exp(x ** 2), x)


@pytest.mark.parametrize("build", [
    lambda x, p: 1 / (sqrt(x) + x ** p.rational(1, 3)),
    lambda x, p: sqrt(sqrt(x) + x),
    lambda x, p: (2 * x + sqrt(4 * x + 5) + 3) ** p.rational(3, 2),
])
def test_radicals_of_one_linear_base(x, pool, build):
    answer(build(x, pool), x)


def test_radicals_of_two_linear_bases_stay_declined(x, pool):
    declines(sin(sqrt(x) + sqrt(x + 1)), x)


@pytest.mark.parametrize("build", [
    lambda x: exp(-vx.abs(x)),
    lambda x: exp(vx.abs(x - 2)),
    lambda x: 1 / (1 + vx.abs(2 * x + 1)),
])
def test_functions_of_the_absolute_value_of_a_linear_argument(x, build):
    answer(build(x), x)


def test_an_absolute_value_beside_a_bare_x_is_split_at_its_zero(x):
    # not of the form h(|L|), so the piecewise method answers it, interval by interval
    answer(x * exp(-vx.abs(x)), x)


def test_an_absolute_value_of_a_quadratic_stays_declined(x):
    declines(exp(-vx.abs(x ** 2 - 1)), x)


@pytest.mark.parametrize("build", [
    lambda x: x / tan(x) ** 2,
    lambda x: (x - tan(x)) / tan(x) ** 2 + tan(x),
])
def test_a_polynomial_times_a_square_of_tan_or_cot(x, build):
    answer(build(x), x)


def test_x_squared_times_a_square_of_cot_stays_declined(x):
    # ∫ x²·cot²x needs ∫ x·cot x, a Clausen function.
    declines(x ** 2 / tan(x) ** 2, x)


def test_a_product_of_two_square_roots_in_an_expanded_square(x):
    answer((sqrt(1 - x) + sqrt(x + 1)) ** 2 / x, x)


def test_two_square_roots_that_also_occur_alone_stay_declined(x):
    # √(1 − x) + √(1 + x) over x keeps both roots apart: no product to merge.
    declines((sqrt(1 - x) + sqrt(x + 1)) / x ** 2 * exp(x), x)
