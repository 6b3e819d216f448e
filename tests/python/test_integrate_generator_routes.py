"""Integrals over transcendental generators that the driver answers last:
the dilogarithm of log(a + b·xⁿ)/x, polynomials times a Gaussian, integrands
split over the monomials of their generators, the logarithmic derivative of
a denominator factor, and the substitutions t = erf(v), t = W(e^(a·x+b)),
t = W(c·x) and t = log(x)^(1/q). Every answer is differentiated back by
SymPy and compared with the integrand at sample points (the answers may be
complex there, the comparison is of the complex values); each class has a
case at its edge that stays declined."""
import pytest

import vortanix as vx
from vortanix import cos, dilog, erf, exp, lambert_w, log, sin, sqrt
from test_integrate_sympy_suite_gaps import assert_differentiates_back


def answer(f, x):
    r = vx.integrate(f, x)
    assert_differentiates_back(r.value, f)
    return r


def declines(f, x):
    with pytest.raises(vx.IntegrationError):
        vx.integrate(f, x)


def names(e, out=None):
    """The function names that occur in e."""
    out = set() if out is None else out
    node = e.node()
    if node[0] == "func":
        out.add(node[1])
        for a in node[2]:
            names(a, out)
    elif node[0] in ("add", "mul"):
        for a in node[1]:
            names(a, out)
    elif node[0] == "pow":
        names(node[1], out)
        names(node[2], out)
    return out


@pytest.fixture
def x(pool):
    return pool.symbol("x", domain="real")


# ------------------------------------------------------------ dilogarithm

@pytest.mark.parametrize("build", [
    lambda x, p: log(1 + x ** 2) / x,
    lambda x, p: log(1 - 1 / x) / x,
    lambda x, p: log(2 + 3 * x ** 3) / x,          # log(2)·log(x) − Li₂(−3x³/2)/3
    lambda x, p: 5 * log(1 + p.rational(1, 2) * sqrt(x)) / x,
    lambda x, p: log(x) * vx.atan(x),              # by parts, then ∫log(1 + x²)/x
])
def test_log_of_a_binomial_over_x_is_a_dilogarithm(x, pool, build):
    r = answer(build(x, pool), x)
    assert "dilog" in names(r.value)


def test_a_dilogarithm_over_x_stays_declined(x, pool):
    # Its antiderivative is the trilogarithm, which is not a registered function.
    declines(dilog(5 * x) / x, x)


# ------------------------------------------------------------ Gaussian moments

@pytest.mark.parametrize("build", [
    lambda x, p: x ** 2 * exp(-x ** 2),
    lambda x, p: x ** 4 * exp(-x ** 2),
    lambda x, p: (x ** 3 + 2 * x + 1) * exp(-2 * x ** 2 + x),
    lambda x, p: 3 * (x - 1) ** 2 * exp(-x ** 2 / 3),
])
def test_polynomial_times_a_gaussian_reduces_to_erf(x, pool, build):
    r = answer(build(x, pool), x)
    assert "erf" in names(r.value)


def test_polynomial_times_a_growing_gaussian_stays_declined(x):
    # Needs erfi, which is not a registered function.
    declines(x ** 2 * exp(x ** 2), x)


# ------------------------------------------------------------ generator monomials

@pytest.mark.parametrize("build,rule", [
    # e^(−x²) + 2x³e^(x²)/(x²+1)² over one denominator.
    (lambda x, p: (x ** 4 + 2 * x ** 3 * exp(2 * x ** 2) + 2 * x ** 2 + 1)
     / (x ** 4 * exp(x ** 2) + 2 * x ** 2 * exp(x ** 2) + exp(x ** 2)), "generator_monomial_split"),
    (lambda x, p: (x * exp(2 * x) + log(x) * exp(x) + 1) / (x * exp(x)), None),
    (lambda x, p: 1 / (x * exp(x)), "generator_normal_form"),
    (lambda x, p: (log(-1 / x) / 2 - log(1 / x) / 2) / x
     - (log(1 - 1 / x) / 2 - log(1 + 1 / x) / 2) / x, None),
])
def test_a_sum_over_generator_monomials_is_integrated_term_by_term(x, pool, build, rule):
    r = answer(build(x, pool), x)
    if rule is not None:
        assert r.steps[0]["rule"] == rule


def test_a_split_with_a_non_elementary_term_stays_declined(x):
    # x·e^(−x) beside sin(1/x)·e^(−x)/x², whose integral has no closed form here.
    declines((-x * exp(x) + sin(1 / x)) / (x * (x * exp(x) - sin(1 / x)) + x * sin(1 / x)), x)


# ------------------------------------------------------------ logarithms of denominators

@pytest.mark.parametrize("build", [
    # 2·√(x + log x) + 2·log(x + √(x + log x)): the coefficient 2 is read where x + √… vanishes.
    lambda x, p: (x ** 2 + 2 * x + sqrt(x + log(x)) * (3 * x + 1) + 1)
    / (x * (x + sqrt(x + log(x))) * sqrt(x + log(x))),
    lambda x, p: (1 + p.rational(1, 2) * (1 + 1 / x) / sqrt(x + log(x)))
    / (x + sqrt(x + log(x))),
    lambda x, p: 3 * (1 + lambert_w(exp(x)) / (1 + lambert_w(exp(x)))) / (x + lambert_w(exp(x))),
])
def test_the_logarithm_of_a_denominator_factor(x, pool, build):
    r = answer(build(x, pool), x)
    assert "log" in names(r.value)


def test_a_denominator_factor_without_a_logarithm_stays_declined(x):
    declines(1 / (x + sqrt(x + log(x))), x)


# ------------------------------------------------------------ substitutions

def test_erf_substitution_gives_a_rational_integral_in_erf(x):
    u = erf(x)
    r = answer(exp(-x ** 2) * u / (u ** 3 - u ** 2 - u + 1), x)
    assert r.steps[0]["rule"] == "erf_substitution"
    # erf(x) − 1 is written −erfc(x), which keeps its digits for large x.
    assert "erfc" in names(r.value)


@pytest.mark.parametrize("build", [
    lambda x, p: exp(-4 * x ** 2) * erf(2 * x) ** 2 / (erf(2 * x) ** 2 + 1),
    lambda x, p: x * exp(-x ** 4) / (erf(x ** 2) + 2),
])
def test_erf_substitution_of_other_arguments(x, pool, build):
    answer(build(x, pool), x)


def test_erf_substitution_without_its_derivative_stays_declined(x):
    declines(exp(-2 * x ** 2) / (erf(x) ** 2 + 1), x)


@pytest.mark.parametrize("build", [
    lambda x, p: (((x + lambert_w(exp(x))) * cos(lambert_w(exp(x))) + 2) * lambert_w(exp(x)) + 1)
    / ((x + lambert_w(exp(x))) * (lambert_w(exp(x)) + 1)),
    lambda x, p: lambert_w(exp(2 * x + 1)) ** 2,
    lambda x, p: cos(lambert_w(3 * x)),
])
def test_lambert_w_substitution_solves_for_x(x, pool, build):
    answer(build(x, pool), x)


def test_lambert_w_of_a_square_stays_declined(x):
    declines(cos(lambert_w(exp(x ** 2))), x)


@pytest.mark.parametrize("build", [
    lambda x, p: sqrt(log(x)) / x ** 2,
    lambda x, p: log(x) ** p.rational(3, 2) / x ** 3,
    lambda x, p: 1 / (x ** 2 * log(x) ** p.rational(1, 2)),
])
def test_log_root_substitution(x, pool, build):
    r = answer(build(x, pool), x)
    assert "erf" in names(r.value)


def test_log_root_with_a_growing_gaussian_stays_declined(x):
    # t = √log(x) gives 2t²·e^(2t²): erfi again.
    declines(sqrt(log(x)) * x, x)
