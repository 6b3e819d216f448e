"""Modular tools: images modulo primes and their CRT lift, rational
reconstruction, the Mignotte bound, lucky primes, factoring modulo a prime
and cyclotomic polynomials, checked against independent computations."""

import itertools
import random
from fractions import Fraction

import pytest

import vortanix as vx

try:
    import sympy
except ImportError:  # pragma: no cover
    sympy = None

needs_fp = pytest.mark.skipif(
    not hasattr(vx, "MultiPolyFp"), reason="MultiPolyFp is not part of this build"
)


def is_prime(n):
    if sympy:
        return sympy.isprime(n)
    return n >= 2 and all(n % d for d in range(2, int(n**0.5) + 1))


@pytest.fixture
def xy(pool):
    return pool, pool.symbol("x"), pool.symbol("y")


def mpoly(expr, vars_):
    return vx.MultiPoly.from_symbolic(expr, vars_)


def coefficient_dict(expr_poly, p):
    """terms of a MultiPolyFp as {trimmed exponents: residue}."""
    out = {}
    for k, v in expr_poly.terms.items():
        k = tuple(k)
        while k and k[-1] == 0:
            k = k[:-1]
        out[k] = v
    return out


# ------------------------------------------------------------ reduce and lift


@needs_fp
def test_reduce_then_lift_reproduces_the_polynomial(xy):
    pool, x, y = xy
    f = mpoly(123456 * x**3 * y - 98765 * x * y**2 + 7 * y - 424242, [x, y])
    primes = [1009, 1013, 1019]
    images = [vx.modular_reduce(f, p) for p in primes]
    for im, p in zip(images, primes):
        assert im.modulus == p
        assert all(0 < c < p for c in im.terms.values())
    lifted = vx.modular_lift_crt(images, primes)
    assert str(lifted) == str(f)
    # The lift reduces back to each image.
    for im, p in zip(images, primes):
        assert vx.modular_reduce(lifted, p).terms == im.terms


@needs_fp
def test_reduce_drops_vanishing_terms(xy):
    pool, x, y = xy
    f = mpoly(3 * x + 5, [x])
    im = vx.modular_reduce(f, 5)
    assert im.terms == {(1,): 3}
    g = mpoly(7 * x**2 - 3, [x])
    assert coefficient_dict(vx.modular_reduce(g, 5), 5) == {(2,): 2, (): 2}
    assert coefficient_dict(vx.modular_reduce(g, 7), 7) == {(): 4}
    assert str(vx.modular_reduce(mpoly(7 * x, [x]), 7)) == "0 (mod 7)"
    assert vx.modular_reduce(g, 2).modulus == 2


@needs_fp
@pytest.mark.parametrize("p", [0, 1, 4, 9, 2**64 - 1])
def test_reduce_refuses_non_primes(xy, p):
    pool, x, y = xy
    with pytest.raises(vx.ModularError) as e:
        vx.modular_reduce(mpoly(x + 1, [x]), p)
    assert e.value.code == "E-MOD-001"
    assert str(e.value) == (
        f"[E-MOD-001] invalid modulus {p}: must be prime ≥ 2\n"
        "Remediation: use a prime modulus p ≥ 2, e.g. 101, 1009, 32749"
    )


@needs_fp
def test_lift_of_small_images(xy):
    pool, x, y = xy
    two = vx.modular_reduce(mpoly(pool.integer(2), [x]), 3)
    three = vx.modular_reduce(mpoly(pool.integer(3), [x]), 5)
    assert str(vx.modular_lift_crt([two, three], [3, 5])) == "-7"
    a = vx.modular_reduce(mpoly(pool.integer(1), [x]), 3)
    b = vx.modular_reduce(mpoly(pool.integer(2), [x]), 5)
    assert str(vx.modular_lift_crt([a, b], [3, 5])) == "7"
    six = vx.modular_reduce(mpoly(6 * x, [x]), 7)
    assert str(vx.modular_lift_crt([six], [7])) == str(mpoly(-x, [x]))


@needs_fp
def test_lift_refuses_images_that_would_lift_wrongly(xy):
    pool, x, y = xy
    f7 = vx.modular_reduce(mpoly(x + 2, [x, y]), 7)
    f11 = vx.modular_reduce(mpoly(x + 2, [x, y]), 11)
    swapped = vx.modular_reduce(mpoly(x + 2, [y, x]), 11)
    for images, primes in [
        ([f7, f11], [7, 13]),  # prime is not the image's modulus
        ([f7, f7], [7, 7]),  # repeated
        ([f7, f11], [7, 0]),  # zero
        ([f7, swapped], [7, 11]),  # other variable order
    ]:
        with pytest.raises(vx.ModularError) as e:
            vx.modular_lift_crt(images, primes)
        assert e.value.code == "E-MOD-002"
        assert "polynomials have incompatible variable lists or moduli" in str(e.value)
    with pytest.raises(ValueError, match="polys and primes must have the same length"):
        vx.modular_lift_crt([f7, f11], [7])
    with pytest.raises(vx.ModularError) as e:
        vx.modular_lift_crt([], [])
    assert e.value.code == "E-MOD-003"
    with pytest.raises(TypeError):
        vx.modular_lift_crt([f7, "x"], [7, 11])


# ------------------------------------------------------------ reconstruction and bounds


def test_rational_reconstruction_recovers_small_fractions():
    rng = random.Random(3)
    m = 10**30 + 57  # prime
    for _ in range(200):
        q = Fraction(rng.randrange(-10**12, 10**12), rng.randrange(1, 10**12))
        n = q.numerator * pow(q.denominator, -1, m) % m
        a, b = vx.modular_rational_reconstruction(str(n), str(m))
        assert Fraction(int(a), int(b)) == q
    assert vx.modular_rational_reconstruction("0", "7") == ("0", "1")
    assert vx.modular_rational_reconstruction("51", "101") == ("1", "2")
    assert vx.modular_rational_reconstruction("50", "101") == ("-1", "2")
    assert vx.modular_rational_reconstruction("5", "1") is None


def test_rational_reconstruction_needs_a_unit_denominator():
    # 4 = -2/2 (mod 10), but 2 is not invertible modulo 10.
    assert vx.modular_rational_reconstruction("4", "10") is None
    for m in range(2, 60):
        for n in range(m):
            r = vx.modular_rational_reconstruction(str(n), str(m))
            if r is not None:
                a, b = map(int, r)
                assert b > 0 and (a - b * n) % m == 0 and pow(b, -1, m) is not None


def test_rational_reconstruction_parses_n_before_m():
    with pytest.raises(ValueError, match="invalid integer for n"):
        vx.modular_rational_reconstruction("x", "y")
    with pytest.raises(ValueError, match="invalid integer for m"):
        vx.modular_rational_reconstruction("3", "y")
    with pytest.raises(TypeError):
        vx.modular_rational_reconstruction(3, "7")


def test_mignotte_bound_bounds_the_factors(xy):
    pool, x, y = xy
    assert vx.modular_mignotte_bound(mpoly(pool.integer(0), [x])) == "1"
    assert vx.modular_mignotte_bound(mpoly(x**2 * y - 3, [x, y])) == "32"
    assert vx.modular_mignotte_bound(mpoly(3 * x**2 - 7, [x])) == "28"
    expr = (3 * x**2 - 70 * x + 11) * (5 * x**3 + 13 * x - 2) * (x + 17) ** 2
    bound = int(vx.modular_mignotte_bound(mpoly(expr, [x])))
    factors = vx.UniPoly.from_symbolic(expr, x).factor_z().factor_list()
    assert len(factors) == 3
    for factor, _ in factors:
        assert max(abs(c) for c in factor.coefficients()) <= bound


def divisor_coefficients(text, names):
    """The largest |coefficient| over every divisor of the polynomial over Z
    (every product of its irreducible factors and of divisors of its content)."""
    gens = sympy.symbols(names)
    content, factors = sympy.factor_list(sympy.sympify(text), *gens)
    best = 0
    choices = [range(m + 1) for _, m in factors]
    for exps in itertools.product(*choices):
        g = sympy.Integer(1)
        for (f, _), e in zip(factors, exps):
            g *= f**e
        coeffs = sympy.Poly(sympy.expand(g), *gens).coeffs()
        best = max(best, max(abs(int(c)) for c in coeffs))
    return best * abs(int(content))


@pytest.mark.skipif(sympy is None, reason="needs sympy")
@pytest.mark.parametrize("text, names, expected", [
    ("3*x**2 - 7", "x", 28),
    ("(x + 1)**6 * (x - 1)**5", "x", 2**11 * 10),
    ("(x**2 - 2*x - 1)**3 * (x**3 + 4*x + 2) * 6", "x", None),
    ("x**12 - 1", "x", 2**12),
    ("x**2*y + x*y**2 - 3", "x y", 2**4 * 5),
    ("(x + y)**3 * (x - y)**3", "x y", 2**12 * 8),
    ("(x*y - 2*z + 1) * (x + y*z)**2", "x y z", None),
])
def test_mignotte_bound_holds_for_every_divisor(pool, text, names, expected):
    syms = [pool.symbol(n) for n in names.split()]
    env = dict(zip(names.split(), syms))
    expr = eval(text, {}, env)
    bound = int(vx.modular_mignotte_bound(mpoly(expr, syms)))
    if expected is not None:
        assert bound == expected
    assert divisor_coefficients(text, names.split()) <= bound


def test_select_lucky_prime():
    assert vx.modular_select_lucky_prime("0", []) == 2
    assert vx.modular_select_lucky_prime("6", []) == 5
    assert vx.modular_select_lucky_prime("0", [2, 3]) == 5
    assert vx.modular_select_lucky_prime("-10", (3,)) == 7
    primorial = 2 * 3 * 5 * 7 * 11 * 13 * 17 * 19 * 23
    p = vx.modular_select_lucky_prime(str(primorial), [29])
    assert p == 31 and is_prime(p)
    with pytest.raises(ValueError, match="invalid integer for avoid_divisor"):
        vx.modular_select_lucky_prime("abc", [])
    with pytest.raises(OverflowError):
        vx.modular_select_lucky_prime("0", [-1])


# ------------------------------------------------------------ factoring modulo p


def poly_mul(a, b, p):
    c = [0] * (len(a) + len(b) - 1)
    for i, u in enumerate(a):
        for j, v in enumerate(b):
            c[i + j] = (c[i + j] + u * v) % p
    return c


def is_irreducible_mod_p(f, p):
    if sympy:
        return sympy.Poly(list(reversed(f)), sympy.Symbol("x"), modulus=p).is_irreducible
    return True  # the product check still holds


def test_factors_multiply_back_and_are_irreducible():
    rng = random.Random(9)
    for p in [2, 3, 5, 7, 101, 65537, 2**61 - 1]:
        for _ in range(8):
            coeffs = [rng.randrange(-10**6, 10**6) for _ in range(rng.randrange(2, 9))]
            if coeffs[-1] % p == 0:
                coeffs[-1] = 1
            f = vx.factor_univariate_mod_p(coeffs, p)
            assert f.modulus == p
            product = [1]
            for factor, mult in f.factor_list():
                assert factor[-1] == 1 and all(0 <= c < p for c in factor)
                assert len(factor) >= 2 and is_irreducible_mod_p(factor, p)
                for _ in range(mult):
                    product = poly_mul(product, factor, p)
            lc_inv = pow(coeffs[-1] % p, -1, p)
            assert product == [c * lc_inv % p for c in coeffs]


@pytest.mark.parametrize(
    "coeffs, p, want",
    [([-1, 0, 1], 5, [([1, 1], 1), ([4, 1], 1)]), ([4, 2], 7, [([2, 1], 1)]),
     ([1, 2, 1], 3, [([1, 1], 2)]), ([1, 0, 1], 2, [([1, 1], 2)]), ([5], 7, [])],
)
def test_factor_examples(coeffs, p, want):
    f = vx.factor_univariate_mod_p(coeffs, p)
    assert sorted(f.factor_list()) == sorted(want)
    assert f.factor_list() is not f.factor_list()


@pytest.mark.parametrize("p", [0, 1])
def test_factor_modulus_too_small(p):
    with pytest.raises(vx.FactorError) as e:
        vx.factor_univariate_mod_p([1, 1], p)
    assert e.value.code == "E-POLY-009"
    assert str(e.value).startswith("[E-POLY-009] modulus must be at least 2\n")


@pytest.mark.parametrize("p", [4, 9, 15, 2**64 - 1])
def test_factor_composite_modulus_is_refused_before_flint(p):
    with pytest.raises(vx.ModularError) as e:
        vx.factor_univariate_mod_p([1, 0, 1], p)
    assert e.value.code == "E-MOD-001"


@pytest.mark.parametrize("coeffs", [[], [0], [7, 14, 21]])
def test_factor_zero_polynomial(coeffs):
    with pytest.raises(vx.FactorError) as e:
        vx.factor_univariate_mod_p(coeffs, 7)
    assert e.value.code == "E-POLY-008"
    assert "cannot factor the zero polynomial" in str(e.value)


def test_factor_argument_checks():
    with pytest.raises(TypeError):
        vx.factor_univariate_mod_p("12", 7)
    with pytest.raises(OverflowError):
        vx.factor_univariate_mod_p([2**63], 7)
    with pytest.raises(OverflowError):
        vx.factor_univariate_mod_p([1, 1], -7)
    # The modulus is read before the coefficients: its error comes first.
    with pytest.raises(OverflowError, match="negative int"):
        vx.factor_univariate_mod_p(["a"], -7)
    with pytest.raises(TypeError, match="No constructor defined"):
        vx.UniPolyFactorModP()


# ------------------------------------------------------------ cyclotomic polynomials


def test_cyclotomic_polynomials(pool):
    q = pool.symbol("q")
    phi1 = vx.cyclotomic_polynomial(pool, 1)
    assert phi1 == pool.add([q, pool.integer(-1)])
    x = pool.symbol("x")
    assert vx.cyclotomic_polynomial(pool, 6, x) == x**2 - x + 1
    # x^n - 1 is the product of the Phi_d over the divisors d of n.
    n = 12
    product = vx.cyclotomic_polynomial(pool, 1, x)
    for d in range(2, n + 1):
        if n % d == 0:
            product = product * vx.cyclotomic_polynomial(pool, d, x)
    lhs = vx.MultiPoly.from_symbolic(product, [x])
    assert str(lhs) == str(vx.MultiPoly.from_symbolic(x**n - 1, [x]))
    assert vx.cyclotomic_polynomial(pool, 512) is not None
    for bad, message in [(0, "at least 1"), (513, "the order must be at most 512, got 513")]:
        with pytest.raises(ValueError, match=message):
            vx.cyclotomic_polynomial(pool, bad)


def test_factor_error_texts():
    with pytest.raises(vx.FactorError) as e:
        vx.factor_univariate_mod_p([0, 0], 5)
    assert str(e.value) == (
        "[E-POLY-008] cannot factor the zero polynomial\n"
        "Remediation: factorization is only defined for non-zero polynomials"
    )
    with pytest.raises(vx.FactorError) as e:
        vx.factor_univariate_mod_p([1], 1)
    assert str(e.value) == (
        "[E-POLY-009] modulus must be at least 2\n"
        "Remediation: use a modulus ≥ 2 that fits in 64 bits"
    )


@needs_fp
def test_lift_error_texts(xy):
    pool, x, y = xy
    with pytest.raises(vx.ModularError) as e:
        vx.modular_lift_crt([], [])
    assert str(e.value) == (
        "[E-MOD-003] CRT lifting requires at least one modular image\n"
        "Remediation: provide at least one (MultiPolyFp, prime) pair"
    )
    f7 = vx.modular_reduce(mpoly(x + 2, [x]), 7)
    with pytest.raises(vx.ModularError) as e:
        vx.modular_lift_crt([f7], [11])
    assert str(e.value) == (
        "[E-MOD-002] polynomials have incompatible variable lists or moduli\n"
        "Remediation: ensure all images share the same variable ordering and modulus"
    )
