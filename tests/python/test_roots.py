"""real_roots and RootInterval, subresultant_prs and resultant. Intervals are
checked with exact rational sign evaluation, subresultant sequences against
Sylvester determinants computed here."""
import random
from fractions import Fraction

import pytest

import vortanix as vx


@pytest.fixture
def x(pool):
    return pool.symbol("x")


@pytest.fixture
def y(pool):
    return pool.symbol("y")


def poly_expr(pool, x, coeffs):
    return pool.add([pool.integer(c) * x**i for i, c in enumerate(coeffs)] + [pool.integer(0)])


def value(coeffs, t):
    acc = Fraction(0)
    for c in reversed(coeffs):
        acc = acc * t + c
    return acc


def exact_end(parts):
    n, d = parts
    assert isinstance(n, str) and isinstance(d, str) and int(d) > 0
    return Fraction(int(n), int(d))


def check_isolation(coeffs, intervals):
    """Ascending, each holding exactly one root: a sign change of the
    square-free polynomial (so no end is a root), or an exact zero. Neighbours
    may share an end that is not a root."""
    ends = [(exact_end(iv.lo_exact()), exact_end(iv.hi_exact())) for iv in intervals]
    for (lo, hi), (lo2, _) in zip(ends, ends[1:]):
        assert hi <= lo2
    for lo, hi in ends:
        assert lo <= hi
        if lo == hi:
            assert value(coeffs, lo) == 0
        else:
            assert value(coeffs, lo) * value(coeffs, hi) < 0
    return ends


def test_roots_of_x2_minus_4_and_texts(pool, x):
    ivs = vx.real_roots(x**2 - 4, x)
    assert [repr(iv) for iv in ivs] == ["RootInterval(-2)", "RootInterval(2)"]
    assert str(ivs[1]) == repr(ivs[1]) and (ivs[1].lo, ivs[1].hi) == (2.0, 2.0)
    assert ivs[0].lo_exact() == ("-2", "1")
    with pytest.raises(TypeError, match="No constructor defined"):
        vx.RootInterval()


def test_roots_of_x2_minus_2(pool, x):
    ivs = vx.real_roots(x**2 - 2, x)
    lo0, hi0 = exact_end(ivs[0].lo_exact()), exact_end(ivs[0].hi_exact())
    lo1, hi1 = exact_end(ivs[1].lo_exact()), exact_end(ivs[1].hi_exact())
    assert lo0 < hi0 < 0 < lo1 < hi1
    assert lo1**2 < 2 < hi1**2 and lo0**2 > 2 > hi0**2
    assert repr(ivs[1]).startswith("RootInterval(") and ", " in repr(ivs[1])


@pytest.mark.parametrize(
    "coeffs, expected",
    [
        ([1, 0, 1], 0),  # x^2 + 1
        ([1, -2, 1], 1),  # (x - 1)^2, one distinct root
        ([0, 0, 0, 1], 1),  # x^3
        ([-6, 11, -6, 1], 3),  # (x-1)(x-2)(x-3)
        ([2, 0, -3, 0, 1], 4),  # (x^2-1)(x^2-2)
        ([-1, 0, 0, 0, 0, 1], 1),
        # x(x - 1)(3x - 1)(x^2 - 2): rational roots next to irrational ones, so
        # an isolating interval may first end on a neighbouring root.
        ([0, -2, 8, -5, -4, 3], 5),
    ],
)
def test_root_counts_and_isolation(pool, x, coeffs, expected):
    ivs = vx.real_roots(poly_expr(pool, x, coeffs), x)
    assert len(ivs) == expected
    square_free_coeffs = coeffs if coeffs != [1, -2, 1] else [-1, 1]
    if coeffs == [0, 0, 0, 1]:
        square_free_coeffs = [0, 1]
    check_isolation(square_free_coeffs, ivs)


def test_rational_coefficients_are_scaled(pool, x):
    ivs = vx.real_roots(x**2 - pool.rational(1, 4), x)
    assert [(exact_end(iv.lo_exact()), exact_end(iv.hi_exact())) for iv in ivs] == [
        (Fraction(-1, 2), Fraction(-1, 2)),
        (Fraction(1, 2), Fraction(1, 2)),
    ]


def test_text_of_narrow_and_tiny_ends(pool, x):
    # Roots ±1e-7 and an interval around a tiny irrational root.
    ivs = vx.real_roots(10**14 * x**2 - 1, x)
    assert [repr(iv) for iv in ivs] == ["RootInterval(-0.0000001)", "RootInterval(0.0000001)"]
    ivs = vx.real_roots(2 * x - 5, x)
    assert repr(ivs[0]) == "RootInterval(2.5)"


@pytest.mark.parametrize("degree", [40, 100])
def test_random_polynomials(pool, x, degree):
    rng = random.Random(20261215 + degree)
    coeffs = [rng.randint(-100, 100) for _ in range(degree)] + [1]
    ivs = vx.real_roots(poly_expr(pool, x, coeffs), x)
    check_isolation(coeffs, ivs)
    if degree > 40:
        return  # SymPy's count takes tens of seconds at degree 100
    sympy = pytest.importorskip("sympy", reason="SymPy counts the real roots independently")
    sx = sympy.Symbol("x")
    assert len(ivs) == sympy.Poly(list(reversed(coeffs)), sx).count_roots()


def test_real_root_errors(pool, x, y):
    with pytest.raises(vx.RealRootError) as info:
        vx.real_roots(pool.integer(0), x)
    assert info.value.code == "E-ROOT-002"
    assert str(info.value) == (
        "[E-ROOT-002] zero polynomial has infinitely many roots (E-ROOT-002)\n"
        "Remediation: real_roots is only defined for non-zero polynomials"
    )
    for expr, detail in [
        (pool.func("sin", [x]), "function 'sin' cannot appear in a polynomial"),
        (x + y, "unexpected free symbol 'y' in polynomial expression"),
    ]:
        with pytest.raises(vx.RealRootError) as info:
            vx.real_roots(expr, x)
        assert info.value.code == "E-ROOT-001" and f"not a polynomial: {detail}" in str(info.value)
    with pytest.raises(TypeError, match="argument 'var'"):
        vx.real_roots(x, "x")


# ---------------------------------------------------------------- resultants


def det(m):
    m = [[Fraction(v) for v in row] for row in m]
    n, sign, out = len(m), 1, Fraction(1)
    for c in range(n):
        p = next((r for r in range(c, n) if m[r][c] != 0), None)
        if p is None:
            return Fraction(0)
        if p != c:
            m[c], m[p] = m[p], m[c]
            sign = -sign
        out *= m[c][c]
        for r in range(c + 1, n):
            f = m[r][c] / m[c][c]
            m[r] = [a - f * b for a, b in zip(m[r], m[c])]
    return sign * out


def sylvester(a, b):
    """Resultant of two coefficient lists (constant term first)."""
    a, b = list(reversed(a)), list(reversed(b))
    m, n = len(a) - 1, len(b) - 1
    rows = [[0] * i + a + [0] * (n - 1 - i) for i in range(n)]
    rows += [[0] * i + b + [0] * (m - 1 - i) for i in range(m)]
    return det(rows)


def constant_of(e):
    node = e.node()
    assert node[0] == "integer", node
    return int(node[1])


@pytest.mark.parametrize(
    "a, b",
    [
        ([-2, 0, 0, 1], [1, 1, 1]),
        ([5, -4, 3, 0, 2], [-7, 0, 3]),
        ([1, 2, 3, 4, 5, 6], [6, -5, 4]),
        ([3, 1, 4, 1, 5, 9, 2, 6], [5, 3, 5, 8, 9, 7]),
    ],
)
def test_subresultant_sequence_ends_in_the_resultant(pool, x, a, b):
    p, q = poly_expr(pool, x, a), poly_expr(pool, x, b)
    seq = vx.subresultant_prs(p, q, x)
    assert isinstance(seq, list) and len(seq) >= 3
    # The inputs first, as polynomials: the same functions of x.
    assert vx.poly_normal(seq[0], [x]) == vx.poly_normal(p, [x])
    assert vx.poly_normal(seq[1], [x]) == vx.poly_normal(q, [x])
    assert abs(constant_of(seq[-1])) == abs(sylvester(a, b)) != 0


def test_subresultant_sequence_of_a_common_factor(pool, x):
    seq = vx.subresultant_prs(x**2 - 1, x - 1, x)
    assert vx.poly_normal(seq[0], [x]) == vx.poly_normal(x**2 - 1, [x])
    assert sylvester([-1, 0, 1], [-1, 1]) == 0


@pytest.mark.parametrize(
    "make, code, detail",
    [
        (lambda p, x, y: (x + y, x - y), "E-RES-001", "unexpected free symbol 'y'"),
        (lambda p, x, y: (x**2 + p.rational(1, 2), x), "E-RES-001",
         "non-integer coefficient (rational or float) in polynomial"),
        (lambda p, x, y: (p.func("sin", [x]), x), "E-RES-001", "function 'sin' cannot appear in a polynomial"),
    ],
)
def test_subresultant_errors(pool, x, y, make, code, detail):
    p, q = make(pool, x, y)
    with pytest.raises(vx.ResultantError) as info:
        vx.subresultant_prs(p, q, x)
    assert info.value.code == code and f"not a polynomial: " in str(info.value) and detail in str(info.value)
    assert info.value.remediation.startswith("ensure both arguments are polynomial")


def test_subresultant_depth_check_comes_first(pool, x):
    deep = x
    for _ in range(2100):
        deep = deep + 1
        deep = pool.func("sin", [deep])
    with pytest.raises(vx.DepthLimitError):
        vx.subresultant_prs(deep, pool.func("sin", [x]), x)
    with pytest.raises(vx.ResultantError):
        vx.subresultant_prs(pool.func("sin", [x]), x, deep)  # a deep var is not tested


needs_resultant = pytest.mark.skipif(
    not hasattr(vx, "resultant"), reason="resultant returns a DerivedResult, absent from this build"
)


@needs_resultant
def test_resultant_eliminates_a_variable(pool, x, y):
    r = vx.resultant(x**2 + y**2 - 1, y - x, y)
    assert vx.poly_normal(r.value, [x]) == vx.poly_normal(2 * x**2 - 1, [x])
    assert [s["rule"] for s in r.steps] == ["Resultant"]
    assert constant_of(vx.resultant(x - 2, x - 3, x).value) == sylvester([-2, 1], [-3, 1])
    with pytest.raises(vx.ResultantError) as info:
        vx.resultant(x**2 + pool.rational(1, 2), x, x)
    assert "non-integer coefficient (rational or float) in polynomial" in str(info.value)


def test_roots_closer_than_a_word_near_zero(pool, x):
    """(x − 2⁻⁶⁰)(x − 2⁻⁶⁰ − 2⁻¹²⁰): after the reversal both roots lie near 2⁶⁰,
    and the root-free stretch before them is jumped in word-sized shifts (it
    once took 2¹⁹ per step and ran out of budget)."""
    a = pool.rational(1, 2**60)
    b = pool.rational(2**60 + 1, 2**120)
    ivs = vx.real_roots((x - a) * (x - b), x)
    assert len(ivs) == 2
    # 2¹⁸⁰·(x − a)(x − b) in integer coefficients.
    ends = check_isolation([2**60 + 1, -(2**121 + 2**60), 2**180], ivs)
    assert ends[0][0] <= Fraction(1, 2**60) <= ends[0][1] < Fraction(2**60 + 1, 2**120) <= ends[1][1]


def _far_root_cases():
    rng = random.Random(20261228)
    dense = [rng.randint(-9, 9) for _ in range(48)] + [1]
    # (x − 10^25)(x² − 2), (x − 10^40)(x² − 2), two neighbours at 10^100, and
    # a random degree-48 factor beside a root at −4.2·10^23.
    return [
        ([-(10**25), 1], [-2, 0, 1]),
        ([-(10**40), 1], [-2, 0, 1]),
        ([-(10**100), 1], [-(10**100) - 1, 1]),
        ([42 * 10**22, 1], dense),
    ]


def _times(a, b):
    out = [0] * (len(a) + len(b) - 1)
    for i, u in enumerate(a):
        for j, v in enumerate(b):
            out[i + j] += u * v
    return out


@pytest.mark.parametrize("f, g", _far_root_cases())
def test_roots_far_from_the_origin(pool, x, f, g):
    """A root of many digits is reached by shifts that double, not walked to in
    steps of a machine word: each isolates at once (they once ran into the
    500,000-box limit after seconds)."""
    coeffs = _times(f, g)
    ivs = vx.real_roots(poly_expr(pool, x, coeffs), x)
    ends = check_isolation(coeffs, ivs)
    far = Fraction(-f[0], f[1])
    assert (far, far) in ends
    sympy = pytest.importorskip("sympy", reason="SymPy counts the real roots independently")
    sx = sympy.Symbol("x")
    # The factors have no common root: the count is the sum of theirs.
    assert len(ivs) == sum(sympy.Poly(list(reversed(h)), sx).count_roots() for h in (f, g))
