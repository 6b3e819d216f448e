import random
from fractions import Fraction

import pytest
import sympy

import vortanix as vx

import sympy_bridge


def to_sympy(e, names):
    return sympy_bridge.to_sympy(e, names)


X = sympy.Symbol("x")


def build(pool, x, num, factors):
    """num(x) / Π (x - a)^k as a vortanix expression and as SymPy's; `a` Gaussian."""
    f = pool.add([c * x**i for i, c in enumerate(num)]) if any(num) else pool.integer(0)
    g = sympy.Add(*(c * X**i for i, c in enumerate(num)))
    for (re, im), k in factors:
        # A Gaussian root enters through its real quadratic, so the input stays over Q.
        if im == 0:
            f = f * (x - pool.rational(re.numerator, re.denominator)) ** -k
            g = g / (X - sympy.Rational(re.numerator, re.denominator)) ** k
        else:
            r, s = sympy.Rational(re.numerator, re.denominator), sympy.Rational(im.numerator, im.denominator)
            q = (x - pool.rational(re.numerator, re.denominator)) ** 2 + pool.rational(
                (im * im).numerator, (im * im).denominator)
            f = f * q**-k
            g = g / ((X - r) ** 2 + s**2) ** k
    return f, g


def test_residues_agree_with_sympy_on_random_rational_functions(pool):
    rng = random.Random(11)
    x = pool.symbol("x")
    checked = 0
    for trial in range(16):
        roots = []
        for _ in range(rng.randint(1, 3)):
            re = Fraction(rng.randint(-6, 6), rng.randint(1, 4))
            im = Fraction(rng.choice([0, 0, 1, 2, -3]), rng.randint(1, 3))
            if all(r != (re, im) and r != (re, -im) for r, _ in roots):
                roots.append(((re, im), rng.randint(1, 4)))
        num = [rng.randint(-5, 5) for _ in range(rng.randint(1, 6))]
        f, g = build(pool, x, num, roots)
        (re, im), k = rng.choice(roots)
        point = (re, im) if im else re
        got = to_sympy(vx.residue(f, x, point), {"x": X})
        want = sympy.residue(g, X, sympy.Rational(re.numerator, re.denominator)
                             + sympy.I * sympy.Rational(im.numerator, im.denominator))
        assert sympy.simplify(got - want) == 0, (trial, g, point)
        checked += 1
    assert checked == 16


@pytest.mark.parametrize("order", [1, 2, 5, 9, 17, 32])
def test_high_order_poles_against_sympy(pool, order):
    x = pool.symbol("x")
    f = (x**3 + 2 * x + 7) / ((x - 1) ** order * (x + 2))
    g = (X**3 + 2 * X + 7) / ((X - 1) ** order * (X + 2))
    assert to_sympy(vx.residue(f, x, 1), {"x": X}) == sympy.residue(g, X, 1)


def test_the_edge_cases_of_the_residue(pool):
    x = pool.symbol("x")
    assert vx.residue(1 / x, x, 0) == pool.integer(1)
    assert vx.residue(1 / x, x, 1) == pool.integer(0)
    r = vx.residue(1 / (x**2 + 1), x, 1j)
    assert r.node()[0] == "mul"
    assert to_sympy(r, {}) == -sympy.I / 2
    assert vx.residue(1 / x**2, x, 0) == pool.integer(0)
    assert vx.residue((x - 1) / (x - 1) ** 2, x, 1) == pool.integer(1)
    assert vx.residue(x**3, x, 5) == pool.integer(0)
    assert vx.residue(1 / x**32, x, 0) == pool.integer(0)


@pytest.mark.parametrize("point", [2, (2, 0), 2 + 0j, Fraction(2), (Fraction(4, 2), 0), 2**70 - 2**70 + 2])
def test_every_exact_point_form_is_accepted(pool, point):
    x = pool.symbol("x")
    assert vx.residue(1 / (x - 2), x, point) == pool.integer(1)


def test_gaussian_point_forms(pool):
    x = pool.symbol("x")
    f = 1 / ((x - 1) ** 2 + 4)  # poles 1 ± 2i
    want = -sympy.I / 4
    for point in [(1, 2), 1 + 2j, (Fraction(1), Fraction(2))]:
        assert to_sympy(vx.residue(f, x, point), {}) == want


def test_a_large_integral_complex_part_converts_exactly(pool):
    x = pool.symbol("x")
    big = 2.0**70  # beyond 64 bits: exact, not saturated
    f = 1 / (x - pool.integer(2**70))
    assert vx.residue(f, x, complex(big, 0)) == pool.integer(1)
    assert vx.residue(f, x, complex(2.0**63 + 2**12, 0)) == pool.integer(0)


@pytest.mark.parametrize(
    "point, type_name",
    [(0.5, "builtins.float"), (0.5 + 1j, "builtins.complex"), ((1, 2, 3), "builtins.tuple"),
     ("1", "builtins.str"), (None, "builtins.NoneType"), ((0.5, 1), "builtins.tuple")],
)
def test_points_that_are_not_exact_are_refused(pool, point, type_name):
    x = pool.symbol("x")
    with pytest.raises(vx.VortanixError) as err:
        vx.residue(1 / x, x, point)
    assert err.value.code == "E-RESIDUE-005"
    assert str(err.value).startswith(
        f"[E-RESIDUE-005] residue: the point must be an exact constant in ℚ(i), got {type_name}\n"
        "Remediation: pass an int, a fractions.Fraction")


def test_an_expr_point_is_refused(pool):
    x = pool.symbol("x")
    with pytest.raises(vx.VortanixError) as err:
        vx.residue(1 / x, x, pool.integer(0))
    assert err.value.code == "E-RESIDUE-005"
    assert "got vortanix.Expr" in str(err.value)


@pytest.mark.parametrize(
    "build, code, text",
    [(lambda p, x: vx.sin(x) / x, "E-RESIDUE-001", "residue: not a rational function of the variable"),
     (lambda p, x: vx.exp(x) / x, "E-RESIDUE-001", "residue: not a rational function of the variable"),
     (lambda p, x: p.symbol("y") / x, "E-RESIDUE-001", "residue: not a rational function of the variable"),
     (lambda p, x: 1 / x**33, "E-RESIDUE-003", "residue: pole order 33 too high"),
     # Degrees no dense expansion should be asked for.
     (lambda p, x: 1 / (x**4294967295 + 1), "E-RESIDUE-001",
      "residue: not a rational function of the variable"),
     (lambda p, x: 1 / (x**60000) ** 60000, "E-RESIDUE-001",
      "residue: not a rational function of the variable")],
)
def test_residue_failures(pool, build, code, text):
    x = pool.symbol("x")
    with pytest.raises(vx.VortanixError) as err:
        vx.residue(build(pool, x), x, 0)
    assert type(err.value) is vx.VortanixError
    assert err.value.code == code
    assert str(err.value).startswith(f"[{code}] {text}\nRemediation: ")


def test_a_variable_of_another_pool_is_a_pool_error(pool):
    x = pool.symbol("x")
    other = vx.ExprPool().symbol("x")
    with pytest.raises(vx.PoolError):
        vx.residue(1 / x, other, 0)
