"""UniPoly, MultiPoly and their factorisations: construction, arithmetic, text
forms, errors, and factorisations checked by multiplying back and, where SymPy
is importable, by its own irreducibility verdict."""
import pytest

import vortanix as vx


@pytest.fixture
def x(pool):
    return pool.symbol("x")


@pytest.fixture
def y(pool):
    return pool.symbol("y")


def uni(coeffs, var):
    return vx.UniPoly.from_coefficients(coeffs, var)


# ---------------------------------------------------------------- UniPoly


def test_coefficients_degree_and_text(x):
    p = uni([-1, 0, 1], x)
    assert (p.degree, p.coefficients(), p.leading_coeff, p.is_zero) == (2, [-1, 0, 1], 1, False)
    assert str(p) == "x^2-1" and repr(p) == "UniPoly(x^2-1)"
    for zero in (uni([], x), uni([0, 0], x)):
        assert (zero.degree, zero.leading_coeff, zero.coefficients(), zero.is_zero) == (-1, 0, [], True)
        assert str(zero) == "0"
        assert zero  # no truth slot: every object is true
    assert uni([1, 0, 0], x).coefficients() == [1]


def test_text_ignores_the_variable(pool, x):
    t = pool.symbol("t")
    assert str(uni([0, 1], t)) == str(uni([0, 1], x)) == "x"


@pytest.mark.parametrize(
    "coeffs, exc, message",
    [
        ([1, 2**63], TypeError, "coefficient at index 1 must be int or integer Expr"),
        ([1.0], TypeError, "coefficient at index 0 must be int or integer Expr"),
        (["3"], TypeError, "coefficient at index 0 must be int or integer Expr"),
    ],
)
def test_from_coefficients_refusals(x, coeffs, exc, message):
    with pytest.raises(exc, match=message):
        uni(coeffs, x)


def test_from_coefficients_expressions_and_64_bit_edges(pool, x):
    assert uni([True, 2], x).coefficients() == [1, 2]
    assert uni([-(2**63)], x).coefficients() == [-(2**63)]
    assert uni([pool.integer(-(2**63)), pool.integer(5)], x).coefficients() == [-(2**63), 5]
    with pytest.raises(OverflowError, match="coefficient at index 1 overflows i64"):
        uni([1, pool.integer(2**63)], x)
    with pytest.raises(TypeError, match="coefficient at index 0 is not an integer expression"):
        uni([pool.rational(1, 2)], x)
    with pytest.raises(TypeError, match="coefficient at index 0 is not an integer expression"):
        uni([x], x)
    with pytest.raises(TypeError):
        vx.UniPoly.from_coefficients("12", x)
    # An integer Expr of another pool is refused rather than read by id here.
    with pytest.raises(vx.PoolError):
        uni([vx.ExprPool().integer(3)], x)


def test_from_symbolic_and_its_conversion_errors(pool, x, y):
    p = vx.UniPoly.from_symbolic((x + 1) ** 3, x)
    assert p.coefficients() == [1, 3, 3, 1]
    cases = [
        (x + y, "E-POLY-001", "unexpected free symbol 'y' in polynomial expression"),
        (pool.rational(1, 2) * x, "E-POLY-002", "non-integer coefficient"),
        (x ** -1, "E-POLY-003", "negative exponent"),
        (x ** y, "E-POLY-005", "exponent is not a constant integer"),
        (pool.func("sin", [x]), "E-POLY-006", "function 'sin' cannot appear in a polynomial"),
    ]
    for expr, code, text in cases:
        with pytest.raises(vx.ConversionError) as info:
            vx.UniPoly.from_symbolic(expr, x)
        assert info.value.code == code and text in str(info.value)
        assert str(info.value).startswith(f"[{code}] ")
    with pytest.raises(TypeError, match="argument 'var'"):
        vx.UniPoly.from_symbolic(x, "x")


def horner(coeffs, t):
    v = 0
    for c in reversed(coeffs):
        v = v * t + c
    return v


def test_from_symbolic_powers_agree_with_exact_evaluation(pool, x):
    # Oracle: the coefficients at integer points against Python's own powers.
    big = 2**3000
    long_base = pool.add([2**500 * x**40] + [(k - 20) * x**k for k in range(40)])
    long_value = lambda t: 2**500 * t**40 + sum((k - 20) * t**k for k in range(40))
    cases = [
        ((x + 1) ** 20000, lambda t: (t + 1) ** 20000),
        ((3 * x**3 - 2 * x + 5) ** 57 * (x**2 + 1), lambda t: (3 * t**3 - 2 * t + 5) ** 57 * (t**2 + 1)),
        ((big * x**2 + x - 5) ** 101 + x**7, lambda t: (big * t**2 + t - 5) ** 101 + t**7),
        ((x**3 + x + 1) ** 5001, lambda t: (t**3 + t + 1) ** 5001),
        # A long base: past one FLINT call, the power ends in squarings.
        (long_base**61, lambda t: long_value(t) ** 61),
    ]
    for expr, value in cases:
        c = vx.UniPoly.from_symbolic(expr, x).coefficients()
        for t in (2, -3, 1, -1, 7):
            assert horner(c, t) == value(t)


def test_oversized_powers_are_refused_not_faults(pool, x, y):
    # Coefficients past the size cap are refused before anything is allocated.
    with pytest.raises(vx.ConversionError) as info:
        vx.UniPoly.from_symbolic((x**2 + 2 * x + 1) ** 1234567 * (x**2 + 1), x)
    assert info.value.code == "E-POLY-004"
    # The rational conversion as well, which real_roots reads its input through.
    with pytest.raises(vx.RealRootError) as info:
        vx.real_roots((pool.rational(1, 2) * x + 1) ** 1234567 * x, x)
    assert info.value.code == "E-ROOT-001" and "exponent" in str(info.value)
    for expr in ((x**2 - y**2) ** 200000 * (x**7 + 1), (x + 3) ** 1000000, (3 * x) ** 100000000):
        with pytest.raises(vx.BudgetExceededError) as info:
            vx.MultiPoly.from_symbolic(expr, [x, y])
        assert isinstance(info.value, vx.VortanixError) and info.value.code == "E-BUDGET-002"


def test_cancellation_stops_a_univariate_power(pool, x):
    vx.request_cancel()
    try:
        with pytest.raises(vx.BudgetExceededError) as info:
            vx.UniPoly.from_symbolic((x**2 + x + 1) ** 50, x)
    finally:
        vx.clear_cancel()
    assert info.value.code == "E-BUDGET-003"
    assert vx.UniPoly.from_symbolic((x**2 + x + 1) ** 2, x).coefficients() == [1, 2, 3, 2, 1]


def test_no_constructor_and_identity_equality(x):
    with pytest.raises(TypeError, match="No constructor defined"):
        vx.UniPoly()
    a, b = uni([1, 1], x), uni([1, 1], x)
    assert a != b and a == a


def test_arithmetic_matches_coefficient_convolution(x):
    a, b = uni([2, -3, 0, 5], x), uni([-1, 7], x)
    conv = [0] * 5
    for i, u in enumerate(a.coefficients()):
        for j, v in enumerate(b.coefficients()):
            conv[i + j] += u * v
    assert (a * b).coefficients() == conv
    assert (a + b).coefficients() == [1, 4, 0, 5]
    assert (a - b).coefficients() == [3, -10, 0, 5]
    assert (a - a).is_zero


def test_pseudo_division_identity(x):
    a, b = uni([1, 2], x), uni([0, 3], x)  # (2x + 1) and 3x
    assert ((a // b).coefficients(), (a % b).coefficients()) == ([2], [3])
    a, b = uni([5, -4, 0, 3, 7], x), uni([1, 0, 6], x)
    q, r = a // b, a % b
    # lc(b)^d * a = q*b + r for some d up to deg a - deg b + 1 (FLINT may stop short).
    scaled = [[c * b.leading_coeff**d for c in a.coefficients()] for d in range(a.degree - b.degree + 2)]
    assert (q * b + r).coefficients() in scaled and r.degree < b.degree


def test_zero_divisor_and_variable_mismatches(pool, x, y):
    a = uni([1, 1], x)
    for op in ("%", "//"):
        with pytest.raises(ZeroDivisionError):
            eval(f"a {op} z", {"a": a, "z": uni([], x)})
        with pytest.raises(ValueError, match=f"^{op}: variable mismatch$"):
            eval(f"a {op} b", {"a": a, "b": uni([1, 1], y)})
    with pytest.raises(ValueError, match="gcd: variable mismatch"):
        a.gcd(uni([1], y))
    with pytest.raises(BaseException, match="UniPoly arithmetic requires both operands"):
        a + uni([1], y)


def test_powers_and_unsupported_operands(x):
    a = uni([1, 1], x)
    assert (a**0).coefficients() == [1] and (uni([], x) ** 0).coefficients() == [1]
    assert (a**10).coefficients() == [1, 10, 45, 120, 210, 252, 210, 120, 45, 10, 1]
    assert pow(a, 2, 7).coefficients() == [1, 2, 1]
    for bad in (-1, 2**32, 2.0, "2"):
        with pytest.raises(TypeError):
            a**bad
    for bad in (1, 1.5, x):
        with pytest.raises(TypeError):
            a + bad
        with pytest.raises(TypeError):
            bad * a


def test_exact_big_coefficients_and_the_size_cap(x):
    a = uni([2**40 + 1, 2**40 - 3], x)
    p = a**3
    c0, c1 = 2**40 + 1, 2**40 - 3
    assert p.coefficients() == [c0**3, 3 * c0**2 * c1, 3 * c0 * c1**2, c1**3]
    assert p.leading_coeff == c1**3 > 2**64
    with pytest.raises(vx.BudgetExceededError) as info:
        uni([1, 2**62], x) ** (2**31)
    assert info.value.code == "E-BUDGET-002"


def test_gcd(x):
    a = uni([-1, 0, 1], x) * uni([2, 1], x)
    b = uni([1, 2, 1], x) * uni([-2, 1], x)
    assert a.gcd(b).coefficients() == [1, 1]
    assert uni([], x).gcd(uni([], x)).is_zero
    assert uni([0, -6], x).gcd(uni([0, 4], x)).coefficients() == [0, 2]


# ---------------------------------------------------------------- factorisations


def product_of(f, var):
    acc = uni([int(f.unit)], var)
    for factor, mult in f.factor_list():
        acc = acc * factor**mult
    return acc


@pytest.mark.parametrize(
    "coeffs, unit, factors",
    [
        ([-2, 0, 2], "2", {((-1, 1), 1), ((1, 1), 1)}),
        ([0, -1], "-1", {((0, 1), 1)}),
        ([7], "7", set()),
        ([1, 3, 3, 1], "1", {((1, 1), 3)}),
    ],
)
def test_uni_factor_cases(x, coeffs, unit, factors):
    f = uni(coeffs, x).factor_z()
    assert f.unit == unit
    assert {(tuple(p.coefficients()), m) for p, m in f.factor_list()} == factors
    assert f.verification == {
        "status": "exactly_verified",
        "evidence": "factor_product",
        "method": "in_kernel_exact_reconstruction",
        "lean_checked": False,
    }
    assert list(f.verification) == ["status", "evidence", "method", "lean_checked"]


def test_factor_lists_are_fresh(x):
    f = uni([-1, 0, 1], x).factor_z()
    a, b = f.factor_list(), f.factor_list()
    assert a is not b and a[0][0] is not b[0][0]
    assert [p.coefficients() for p, _ in a] == [p.coefficients() for p, _ in b]


def test_zero_polynomial_does_not_factor(pool, x):
    with pytest.raises(vx.FactorError) as info:
        uni([], x).factor_z()
    assert info.value.code == "E-POLY-008"
    with pytest.raises(vx.FactorError) as info:
        vx.MultiPoly.from_symbolic(pool.integer(0), [x]).factor_z()
    assert info.value.code == "E-POLY-008"


def sympy_or_skip():
    return pytest.importorskip("sympy", reason="SymPy is the irreducibility oracle")


@pytest.mark.parametrize("case", ["x^360-1", "S_5", "dense"])
def test_uni_factors_multiply_back_and_are_irreducible(pool, x, case):
    if case == "x^360-1":
        p = uni([-1] + [0] * 359 + [1], x)
    elif case == "S_5":
        sympy = sympy_or_skip()
        sx = sympy.Symbol("x")
        sd = sympy.Poly(sympy.polys.specialpolys.swinnerton_dyer_poly(5, sx), sx)
        p = uni([int(c) for c in reversed(sd.all_coeffs())], x)
    else:
        p = uni([6, -5, 1], x) * uni([3, 0, 0, 1], x) ** 2 * uni([-12, 0, 4], x)
    f = p.factor_z()
    assert product_of(f, x).coefficients() == p.coefficients()
    assert f.verification["status"] == "exactly_verified"
    sympy = sympy_or_skip()
    sx = sympy.Symbol("x")
    for factor, _ in f.factor_list():
        sp = sympy.Poly(list(reversed(factor.coefficients())), sx)
        assert sp.is_irreducible and factor.degree >= 1
    if case == "S_5":
        assert len(f.factor_list()) == 1 and f.factor_list()[0][0].degree == 32


def sd_like(sympy, sx, primes):
    """The product of x + Σ ±sqrt(p) over all signs, by successive resultants."""
    sy = sympy.Symbol("y")
    s = sx
    for q in primes:
        s = sympy.resultant(s.subs(sx, sx - sy), sy**2 - q, sy)
    return sympy.Poly(s, sx)


# Every Swinnerton-Dyer-like input splits into many small factors modulo every
# prime; even inputs also take the route that proves g(x^2) irreducible from
# one prime, shifted ones after moving the mean of the roots to 0.
@pytest.mark.parametrize(
    "case",
    [
        "S_3",
        "S_4",
        "S_5",
        "S_4 * S_4'",
        "-2 S_4^2 (x^2 - 3)",
        "h(x) h(-x)",
        "S_5(x + 1)",
        "x^2 S_5(x - 2)",
        "-3 S_5(2x + 1)",
        "S_4(x + 3) S_4(x + 1)",
    ],
)
def test_hard_inputs_match_sympy(pool, x, case):
    sympy = sympy_or_skip()
    sx = sympy.Symbol("x")
    sd = {n: sd_like(sympy, sx, [2, 3, 5, 7, 11][:n]) for n in (3, 4, 5)}
    poly = {
        "S_3": sd[3],
        "S_4": sd[4],
        "S_5": sd[5],
        "S_4 * S_4'": sd[4] * sd_like(sympy, sx, [2, 3, 5, 11]),
        "-2 S_4^2 (x^2 - 3)": -2 * sd[4] ** 2 * sympy.Poly(sx**2 - 3, sx),
        "h(x) h(-x)": sympy.Poly((sx**16 + sx + 1) * (sx**16 - sx + 1), sx),
        "S_5(x + 1)": sympy.Poly(sd[5].as_expr().subs(sx, sx + 1), sx),
        "x^2 S_5(x - 2)": sympy.Poly(sx**2 * sd[5].as_expr().subs(sx, sx - 2), sx),
        "-3 S_5(2x + 1)": sympy.Poly(-3 * sd[5].as_expr().subs(sx, 2 * sx + 1), sx),
        "S_4(x + 3) S_4(x + 1)": sympy.Poly(sd[4].as_expr().subs(sx, sx + 3) * sd[4].as_expr().subs(sx, sx + 1), sx),
    }[case]
    # from_symbolic: some coefficients exceed 64 bits.
    terms = [pool.integer(int(c)) * x**i for i, c in enumerate(reversed(poly.all_coeffs())) if c]
    p = vx.UniPoly.from_symbolic(pool.add(terms), x)
    f = p.factor_z()
    assert product_of(f, x).coefficients() == p.coefficients()
    unit, expected = sympy.factor_list(poly.as_expr(), sx)
    assert int(f.unit) == int(unit)
    ours = sorted((tuple(g.coefficients()), m) for g, m in f.factor_list())
    theirs = sorted((tuple(int(c) for c in reversed(sympy.Poly(g, sx).all_coeffs())), m) for g, m in expected)
    assert ours == theirs


# ---------------------------------------------------------------- MultiPoly


def test_multipoly_texts_and_variable_order(pool, x, y):
    m = vx.MultiPoly.from_symbolic(x**2 * y - 3 * y + 1, [x, y])
    assert str(m) == "1 - 3y + x^2y"
    assert repr(m) == "MultiPoly(1 - 3x1 + x0^2x1)"
    # Without vars: free symbols in creation order, so y (made first) is x0.
    q = pool.symbol("q")
    p = pool.symbol("p")
    auto = vx.MultiPoly.from_symbolic(p * q + 1)
    assert repr(auto) == "MultiPoly(1 + x0x1)" and str(auto) == "1 + qp"
    assert str(vx.MultiPoly.from_symbolic(pool.integer(0), [x])) == "0"
    assert str(vx.MultiPoly.from_symbolic(-x - 2, [x])) == "-2 - x"


def test_multipoly_arguments(pool, x, y):
    with pytest.raises(TypeError, match="argument 'vars'"):
        vx.MultiPoly.from_symbolic(x * y, "xy")
    with pytest.raises(TypeError, match="argument 'vars'"):
        vx.MultiPoly.from_symbolic(x * y, [x, "y"])
    with pytest.raises(vx.ConversionError) as info:
        vx.MultiPoly.from_symbolic(x * y, [x])
    assert info.value.code == "E-POLY-001"
    with pytest.raises(TypeError, match="No constructor defined"):
        vx.MultiPoly()


def test_multipoly_content_degree_and_primitive_part(pool, x, y):
    mp = lambda e: vx.MultiPoly.from_symbolic(e, [x, y])  # noqa: E731
    assert mp(6 * x + 4 * y).integer_content() == "2"
    assert mp(pool.integer(0)).integer_content() == "0"
    assert repr(mp(-6 * x - 4).primitive_part()) == "MultiPoly(-2 - 3x0)"
    assert mp(pool.integer(0)).primitive_part().is_zero
    assert mp(x**2 * y + y).total_degree == 3 and mp(pool.integer(5)).total_degree == 0
    assert mp(pool.integer(0)).is_zero and not mp(x).is_zero


def test_multipoly_arithmetic_and_lists(pool, x, y):
    a = vx.MultiPoly.from_symbolic(x + y, [x, y])
    b = vx.MultiPoly.from_symbolic(x - y, [x, y])
    assert str(a * b) == "-y^2 + x^2"
    assert str(a + b) == "2x" and str(a - b) == "2y"
    swapped = vx.MultiPoly.from_symbolic(x - y, [y, x])
    for op in ("+", "-", "*"):
        with pytest.raises(ValueError, match="MultiPoly arithmetic requires matching variable lists"):
            eval(f"a {op} s", {"a": a, "s": swapped})
    with pytest.raises(TypeError):
        a + 1
    # A factor carries no pool; the left operand's pool wins over none.
    bare = (a * b).factor_z().factor_list()[0][0]
    assert "x0" in str(bare)
    assert "x" in str(a + bare) and "x0" not in str(a + bare)


def test_multipoly_gcd(pool, x, y):
    mp = lambda e, v=(x, y): vx.MultiPoly.from_symbolic(e, list(v))  # noqa: E731
    g = mp((x + y) * (x - 2 * y) ** 2).gcd(mp((x - 2 * y) * (x + 3)))
    assert str(g) == "-2y + x"
    for other in (mp(pool.integer(0)), mp(x, (y, x))):
        with pytest.raises(ValueError, match="gcd: incompatible variable lists or zero polynomial"):
            mp(x).gcd(other)


def test_multipoly_factorisation_multiplies_back(pool, x, y):
    z = pool.symbol("z")
    e = 6 * (x * y + z) ** 2 * (x - y) * (x**2 + y**2 + z)
    m = vx.MultiPoly.from_symbolic(e, [x, y, z])
    f = m.factor_z()
    assert f.unit == "6" and f.verification["status"] == "exactly_verified"
    product = vx.MultiPoly.from_symbolic(pool.integer(int(f.unit)), [x, y, z])
    for factor, mult in f.factor_list():
        for _ in range(mult):
            product = product * factor
    assert repr(product) == repr(m)
    assert sorted(mult for _, mult in f.factor_list()) == [1, 1, 2]
    sympy = sympy_or_skip()
    sx, sy, sz = sympy.symbols("x y z")
    _, expected = sympy.factor_list(6 * (sx * sy + sz) ** 2 * (sx - sy) * (sx**2 + sy**2 + sz))
    assert sorted(mult for _, mult in expected) == [1, 1, 2]


def test_oversized_products_stop_with_the_budget_error(pool, x, y):
    a = vx.MultiPoly.from_symbolic(vx.poly_normal((x + y + 1) ** 30, [x, y]), [x, y])
    vx.push_budget(max_steps=100)
    try:
        with pytest.raises(vx.BudgetExceededError) as info:
            a * a
    finally:
        vx.pop_budget()
    assert info.value.code == "E-BUDGET-002" and info.value.remediation
    assert (a * a).total_degree == 60  # the same product fits without the frame
