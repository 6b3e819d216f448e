import random
from fractions import Fraction

import pytest

import vortanix as vx

try:
    import sympy

    import sympy_bridge
except ImportError:  # pragma: no cover - the oracle is optional
    sympy = None

POOL_ERROR = (
    "expressions belong to different ExprPool instances; combine only symbols and values "
    "created from the same pool"
)


@pytest.fixture
def pool():
    return vx.ExprPool()


@pytest.fixture
def xy(pool):
    return pool.symbol("x"), pool.symbol("y")


def mat(pool, rows):
    """A Matrix of pool from rows of ints and Fractions (at least one Expr entry is needed)."""
    conv = [[pool.rational(v.numerator, v.denominator) if isinstance(v, Fraction)
             else pool.integer(v) for v in row] for row in rows]
    return vx.Matrix(conv)


def frac(e):
    return Fraction(str(e).strip("()"))


def values(m):
    return [[frac(e) for e in row] for row in m.to_list()]


def fmul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(len(b))) for j in range(len(b[0]))]
            for i in range(len(a))]


def eye(n):
    return [[Fraction(int(i == j)) for j in range(n)] for i in range(n)]


def random_rows(rng, n, m, lo=-9, hi=9, rational=False):
    def entry():
        v = Fraction(rng.randint(lo, hi))
        return v / rng.randint(1, 5) if rational else v
    return [[entry() for _ in range(m)] for _ in range(n)]


def to_sympy(e):
    return sympy_bridge.to_sympy(e)


def assert_equal_entries(a, want):
    """Entry-wise equality up to simplification, decided by SymPy (skipped without it)."""
    if sympy is None:
        pytest.skip("SymPy is not importable")
    got = [[to_sympy(e) for e in row] for row in a.to_list()]
    assert len(got) == len(want)
    for g, w in zip(got, want):
        assert [sympy.simplify(u - sympy.sympify(v)) for u, v in zip(g, w)] == [0] * len(w)


# ------------------------------------------------------------ construction and reading

def test_construction_reading_and_repr(pool, xy):
    x, y = xy
    m = vx.Matrix([[1, x], [y, 2]])
    assert (m.rows, m.cols, m.shape()) == (2, 2, (2, 2))
    assert repr(m) == "[[1, x], [y, 2]]"
    assert str(m.get(0, 1)) == "x"
    assert [[str(e) for e in r] for r in m.to_list()] == [["1", "x"], ["y", "2"]]
    assert repr(vx.Matrix.from_rows([[x, 2.5]])) == repr(vx.Matrix([[x, 2.5]]))
    assert repr(m.transpose()) == "[[1, y], [x, 2]]"
    with pytest.raises(IndexError, match=r"matrix index \(2, 0\) out of range for a 2x2 matrix"):
        m.get(2, 0)


@pytest.mark.parametrize("rows, exc, text", [
    ([], ValueError, "Matrix must have at least one row"),
    ([[1, 2]], TypeError, "could not determine an ExprPool"),
    ("ab", TypeError, "rows"),
])
def test_construction_refusals(rows, exc, text):
    with pytest.raises(exc, match=text):
        vx.Matrix(rows)


def test_ragged_rows_and_foreign_pool(pool, xy):
    x, _ = xy
    with pytest.raises(vx.MatrixError) as e:
        vx.Matrix([[x, 1], [1, 2, 3]])
    assert e.value.code == "E-MAT-001"
    assert str(e.value) == ("[E-MAT-001] dimension mismatch: expected 2 columns, got 3\n"
                            "Remediation: ensure all rows have the same column count and operand "
                            "dimensions match")
    other = vx.ExprPool().symbol("z")
    with pytest.raises(vx.PoolError, match=POOL_ERROR):
        vx.Matrix([[x, other]])


def test_trace_is_an_unsimplified_sum(pool, xy):
    x, y = xy
    assert str(vx.Matrix([[x, 1], [2, y]]).trace()).strip("()") in ("x + y", "y + x")
    with pytest.raises(ValueError, match=r"trace\(\) requires a square matrix"):
        vx.Matrix([[x, 1]]).trace()


# ------------------------------------------------------------ operators

def test_operators_and_their_shapes(pool, xy):
    x, y = xy
    a = vx.Matrix([[x, 1], [2, y]])
    b = mat(pool, [[1, 2], [3, 4]])
    assert values((b + b).simplify()) == [[2, 4], [6, 8]]
    assert values((b - b).simplify()) == [[0, 0], [0, 0]]
    assert values((b @ b).simplify()) == fmul(values(b), values(b))
    assert values((b * b).simplify()) == values((b @ b).simplify())
    assert values((2 * b).simplify()) == values((b * 2).simplify()) == [[2, 4], [6, 8]]
    assert repr(b.hadamard(b).simplify()) == "[[1, 4], [9, 16]]"
    assert repr((a * x).simplify()) == repr(a.scalar_mul(x).simplify())
    with pytest.raises(vx.MatrixError, match="2×2 vs 1×2"):
        a + vx.Matrix([[x, 1]])
    with pytest.raises(vx.MatrixError, match="cannot multiply 1×2 by 1×2"):
        vx.Matrix([[x, 1]]) @ vx.Matrix([[x, 1]])
    with pytest.raises(vx.MatrixError, match="cannot take Hadamard product of 2×2 and 1×2"):
        a.hadamard(vx.Matrix([[x, 1]]))
    with pytest.raises(TypeError, match="scalar_mul expects a scalar"):
        a.scalar_mul("s")
    with pytest.raises(TypeError):
        a + 1


def test_multiply_method_checks_its_operand(pool, xy):
    x, _ = xy
    a = vx.Matrix([[x, 1], [2, 3]])
    assert repr(a.multiply(other=a).simplify()) == repr((a @ a).simplify())
    with pytest.raises(vx.MatrixError, match="cannot multiply 1×2 by 1×2"):
        vx.Matrix([[x, 1]]).multiply(vx.Matrix([[x, 1]]))
    foreign = vx.Matrix([[vx.ExprPool().symbol("x")]])
    with pytest.raises(vx.PoolError, match=POOL_ERROR):
        a.multiply(foreign)
    # A non-matrix is refused by type before any pool or shape is looked at.
    with pytest.raises(TypeError, match="argument 'other'.*'Matrix'"):
        a.multiply(x)


def test_power(pool, xy):
    x, _ = xy
    fib = mat(pool, [[1, 1], [1, 0]])
    for n in (0, 1, 2, 7, 30):
        want = eye(2)
        for _ in range(n):
            want = fmul(want, values(fib))
        assert values((fib ** n).simplify()) == want
    with pytest.raises(TypeError, match="non-negative integer exponent"):
        fib ** -1
    with pytest.raises(vx.MatrixError, match="cannot raise a non-square 1×2 matrix to a power"):
        vx.Matrix([[x, 1]]) ** 0
    with pytest.raises(TypeError):
        pow(fib, 2, 5)


# ------------------------------------------------------------ determinant and inverse

@pytest.mark.parametrize("rows, want", [
    ([[1, 2, 3], [4, 5, 6], [7, 8, 9]], 0),
    ([[0, 1, 0], [1, 0, 0], [0, 0, 1]], -1),
    ([[Fraction(1, 2), 0, 0], [0, 1, 0], [0, 0, 1]], Fraction(1, 2)),
    ([[2, 0, 0], [0, 3, 0], [0, 0, 4]], 24),
])
def test_det_exact(pool, rows, want):
    assert frac(mat(pool, rows).det()) == want


@pytest.mark.skipif(sympy is None, reason="SymPy is not importable")
@pytest.mark.parametrize("n", [3, 4])
def test_det_symbolic_against_sympy(pool, n):
    syms = [[pool.symbol(f"a{i}{j}") for j in range(n)] for i in range(n)]
    rows = [[syms[i][j] if (i + j) % 2 == 0 else i * n + j + 1 for j in range(n)]
            for i in range(n)]
    ours = to_sympy(vx.Matrix(rows).det())
    theirs = sympy.Matrix([[to_sympy(e) if not isinstance(e, int) else e for e in r]
                           for r in rows]).det()
    assert sympy.expand(ours - theirs) == 0


@pytest.mark.skipif(sympy is None, reason="SymPy is not importable")
def test_det_rational_against_sympy(pool):
    rng = random.Random(4)
    rows = random_rows(rng, 8, 8, rational=True)
    assert frac(mat(pool, rows).det()) == Fraction(str(sympy.Matrix(rows).det()))


def test_inverse_times_matrix_is_identity(pool):
    rng = random.Random(7)
    for n in (1, 2, 5, 9):
        rows = random_rows(rng, n, n, rational=True)
        try:
            inv = mat(pool, rows).inverse()
        except vx.MatrixError as e:
            assert e.code == "E-MAT-003"
            continue
        assert fmul(rows, values(inv)) == eye(n)
    assert values(mat(pool, [[1, 2], [3, 4]]).inverse()) == [[-2, 1], [Fraction(3, 2),
                                                                Fraction(-1, 2)]]


def fraction_rref(rows):
    """Plain Gauss-Jordan over Fractions: the reduced form and its pivot columns."""
    a = [list(r) for r in rows]
    pivots, pos = [], 0
    for c in range(len(a[0]) if a else 0):
        r = next((r for r in range(pos, len(a)) if a[r][c] != 0), None)
        if r is None:
            continue
        a[pos], a[r] = a[r], a[pos]
        a[pos] = [v / a[pos][c] for v in a[pos]]
        for k in range(len(a)):
            if k != pos and a[k][c] != 0:
                a[k] = [v - a[k][c] * w for v, w in zip(a[k], a[pos])]
        pivots.append(c)
        pos += 1
    return a, pivots


def lowest_terms(m):
    """The entries as Fractions, checking each prints in lowest terms."""
    out = values(m)
    for row, vals in zip(m.to_list(), out):
        for e, v in zip(row, vals):
            assert str(e).strip("()") == str(v)
    return out


def exact_cases():
    """Random rational matrices of several shapes, with zero rows, repeated rows
    (rank-deficient), shared denominators and large primes in the determinant."""
    rng = random.Random(11)
    big = 1000003
    cases = [[[Fraction(5)]], [[Fraction(0)]], [[big, 1, 0, 0], [0, 1, 0, 0], [0, 0, big, 7],
                                                   [0, 0, 0, 1]]]
    # Determinants that are primes just above 2^59 and their product, as a
    # word-size modular image may meet them.
    for d in (576460752303423619, 576460752303423619 * 576460752303423649):
        cases.append([[d, 1, 0, 0, 0], [0, 1, 0, 0, 0], [0, 0, 1, Fraction(1, 3), 0],
                      [0, 0, 0, 1, 0], [2, 0, 0, 0, 1]])
    for n, m in [(2, 3), (3, 2), (4, 4), (5, 5), (6, 6), (7, 7), (8, 8), (5, 7), (7, 5)]:
        for _ in range(3):
            rows = random_rows(rng, n, m, rational=True)
            cases.append(rows)
            cases.append(rows[:-1] + [[2 * v for v in rows[0]]])
            cases.append([[0] * m] + rows[1:])
        rows = random_rows(rng, n, m, lo=-3, hi=3)
        rows[0] = [v * big for v in rows[0]]
        cases.append([[v / 6 for v in r] for r in rows])
    return cases


def test_rref_and_inverse_against_fraction_elimination(pool):
    for rows in exact_cases():
        rows = [[Fraction(v) for v in r] for r in rows]
        m = mat(pool, rows)
        want, pivots = fraction_rref(rows)
        assert (lowest_terms(m.rref()), m.rank()) == (want, len(pivots))
        if len(rows) != len(rows[0]):
            continue
        if len(pivots) < len(rows):
            with pytest.raises(vx.MatrixError) as e:
                m.inverse()
            assert e.value.code == "E-MAT-003"
            continue
        inv = lowest_terms(m.inverse())
        n = len(rows)
        assert fmul(rows, inv) == eye(n) and fmul(inv, rows) == eye(n)


def test_inverse_symbolic_and_singular(pool, xy):
    x, y = xy
    inv = vx.Matrix([[x, 1], [0, y]]).inverse()
    assert_equal_entries(vx.Matrix([[x, 1], [0, y]]) @ inv, [[1, 0], [0, 1]])
    with pytest.raises(vx.MatrixError) as e:
        mat(pool, [[1, 2], [2, 4]]).inverse()
    assert e.value.code == "E-MAT-003"
    with pytest.raises(vx.MatrixError) as e:
        vx.Matrix([[x, x], [1, 1]]).inverse()
    assert e.value.code == "E-MAT-003"
    with pytest.raises(vx.MatrixError) as e:
        vx.Matrix([[x, 3]]).det()
    assert e.value.code == "E-MAT-002"
    assert "matrix is not square" in str(e.value)


def undecidable(pool, tag):
    # 17 distinct symbols: beyond probing, and no simplifier pass reduces it to 0.
    total = pool.symbol(f"{tag}0")
    for i in range(1, 17):
        total = total + pool.symbol(f"{tag}{i}")
    return total


def test_undecided_determinant_names_it(pool):
    u = undecidable(pool, "s")
    with pytest.raises(vx.MatrixError) as e:
        vx.Matrix([[u]]).inverse()
    assert e.value.code == "E-MAT-004"
    assert "cannot decide whether the determinant" in str(e.value)
    # A later plain failure is not dressed up with the old record.
    with pytest.raises(vx.MatrixError) as e:
        mat(pool, [[1, 2], [2, 4]]).inverse()
    assert e.value.code == "E-MAT-003"


def test_stale_record_does_not_leak_into_a_later_call(pool):
    u = undecidable(pool, "r")
    with pytest.raises(vx.LinearAlgebraError) as e:
        vx.Matrix([[u, 1], [u, 2], [0, 3]]).rank()
    assert e.value.code == "E-LINALG-010"
    assert mat(pool, [[1, 2], [3, 4]]).rank() == 2
    with pytest.raises(vx.MatrixError) as e:
        mat(pool, [[0, 0], [0, 0]]).inverse()
    assert e.value.code == "E-MAT-003"


# ------------------------------------------------------------ elimination

def test_rref_rank_and_spaces(pool):
    m = mat(pool, [[1, 2], [2, 4], [0, 1]])
    assert values(m.rref()) == [[1, 0], [0, 1], [0, 0]]
    assert m.rank() == 2
    assert [values(v) for v in m.row_space()] == [[[1, 0]], [[0, 1]]]
    assert [repr(v) for v in m.column_space()] == ["[[1], [2], [0]]", "[[2], [4], [1]]"]
    zero = mat(pool, [[0, 0], [0, 0]])
    assert (zero.rank(), zero.row_space(), zero.column_space()) == (0, [], [])


def test_rref_matches_sympy_on_random_rationals(pool):
    if sympy is None:
        pytest.skip("SymPy is not importable")
    rng = random.Random(11)
    for shape in ((3, 5), (5, 3), (6, 6)):
        rows = random_rows(rng, *shape, lo=-3, hi=3, rational=True)
        rows[-1] = [a + b for a, b in zip(rows[0], rows[1])]  # force a dependency
        ref, _ = sympy.Matrix(rows).rref()
        assert values(mat(pool, rows).rref()) == [[Fraction(str(v)) for v in ref.row(i)]
                                                    for i in range(ref.rows)]


def test_nullspace_vectors_are_annihilated(pool, xy):
    x, y = xy
    rng = random.Random(5)
    for shape in ((2, 4), (3, 3), (4, 6)):
        rows = random_rows(rng, *shape, lo=-2, hi=2)
        basis = mat(pool, rows).nullspace()
        assert len(basis) == shape[1] - mat(pool, rows).rank()
        for v in basis:
            assert fmul(rows, values(v)) == [[0]] * shape[0]
    assert [values(v) for v in mat(pool, [[1, 2], [2, 4]]).nullspace()] == [[[-2], [1]]]
    sym = vx.Matrix([[x, y], [2 * x, 2 * y]])
    for v in sym.nullspace():
        assert repr((sym @ v).simplify()) == "[[0], [0]]"


def test_lu_reassembles_the_permuted_rows(pool):
    rng = random.Random(3)
    for shape in ((3, 3), (4, 2), (2, 4), (5, 5)):
        rows = random_rows(rng, *shape)
        lower, upper, perm = mat(pool, rows).lu()
        assert fmul(values(lower), values(upper)) == [rows[p] for p in perm]
        assert sorted(perm) == list(range(shape[0]))
    lower, upper, perm = mat(pool, [[1, 2], [3, 4]]).lu()
    assert (perm, values(lower), values(upper)) == (
        [1, 0], [[1, 0], [Fraction(1, 3), 1]], [[3, 4], [0, Fraction(2, 3)]])


def test_lu_symbolic(pool, xy):
    x, _ = xy
    m = vx.Matrix([[x, 1], [1, 0]])
    lower, upper, perm = m.lu()
    assert perm == [0, 1]
    assert repr((lower @ upper).simplify()) == repr(m)


# ------------------------------------------------------------ Cholesky

def test_cholesky_exact(pool):
    for rows, want in [([[4, 2], [2, 2]], [[2, 0], [1, 1]]),
                       ([[9, 3], [3, 5]], [[3, 0], [1, 2]]),
                       ([[Fraction(1, 4)]], [[Fraction(1, 2)]])]:
        low = mat(pool, rows).cholesky()
        assert values(low) == want
        assert fmul(want, [list(c) for c in zip(*want)]) == [[Fraction(v) for v in r] for r in rows]


def test_cholesky_irrational_pivot_keeps_its_root(pool):
    low = mat(pool, [[2]]).cholesky()
    assert repr(low) == "[[sqrt(2)]]"
    low = mat(pool, [[4, 2], [2, 3]]).cholesky()
    assert_equal_entries(low @ low.transpose(), [[4, 2], [2, 3]])


@pytest.mark.parametrize("rows, code", [
    ([[1, 5], [2, 5]], "E-LINALG-003"),   # not symmetric
    ([[0]], "E-LINALG-003"),
    ([[-1]], "E-LINALG-003"),
    ([[1, 2], [2, 1]], "E-LINALG-003"),   # indefinite
    ([[1, 2]], "E-LINALG-001"),
])
def test_cholesky_refusals(pool, rows, code):
    with pytest.raises(vx.LinearAlgebraError) as e:
        mat(pool, rows).cholesky()
    assert e.value.code == code
    assert isinstance(e.value, vx.MatrixError)


def test_cholesky_symbolic(pool, xy):
    x, y = xy
    m = vx.Matrix([[x * x, x], [x, 1 + x * x]])
    low = m.cholesky()
    assert str(low.get(0, 1)) == "0"
    with pytest.raises(vx.LinearAlgebraError) as e:
        vx.Matrix([[x, y], [x, 1]]).cholesky()
    assert e.value.code == "E-LINALG-003"
    with pytest.raises(vx.LinearAlgebraError) as e:
        vx.Matrix([[undecidable(pool, "c")]]).cholesky()
    assert e.value.code == "E-LINALG-010"


def test_jacobian_still_returns_a_matrix(pool, xy):
    x, y = xy
    j = vx.jacobian([x * y], [x, y])
    assert isinstance(j, vx.Matrix)
    assert repr(j) == "[[y, x]]"
    assert j.rank() == 1
