"""Exact zeros the simplifier and the matrix zero test decide: one-operand sums and
products, integer powers of square roots, constants with imaginary parts, and the eigen
methods on matrices whose eigenvalues are radicals, all checked with mpmath."""
import mpmath as mp
import pytest

import vortanix as vx

mp.mp.dps = 40
TOL = mp.mpf(10) ** -25
FUNCS = {"sqrt": mp.sqrt, "exp": mp.exp, "cos": mp.cos, "acos": mp.acos}


def num(e, memo=None):
    """The complex value of a constant expression, each shared node once."""
    memo = {} if memo is None else memo
    if e in memo:
        return memo[e]
    node = e.node()
    kind = node[0]
    if kind == "integer":
        v = mp.mpf(int(node[1]))
    elif kind == "rational":
        v = mp.mpf(int(node[1])) / int(node[2])
    elif kind == "symbol":
        v = {"I": mp.mpc(0, 1), "pi": mp.pi}[node[1]]
    elif kind == "add":
        v = mp.fsum(num(t, memo) for t in node[1])
    elif kind == "mul":
        v = mp.fprod(num(f, memo) for f in node[1])
    elif kind == "pow":
        v = mp.power(num(node[1], memo), num(node[2], memo))
    elif kind == "func":
        v = FUNCS[node[1]](*[num(a, memo) for a in node[2]])
    else:
        raise ValueError(kind)
    memo[e] = v
    return v


def nmat(m):
    memo = {}
    return mp.matrix([[num(e, memo) for e in row] for row in m.to_list()])


def small(a):
    return all(abs(a[i, j]) < TOL for i in range(a.rows) for j in range(a.cols))


def mat(pool, rows):
    return vx.Matrix([[pool.integer(v) for v in r] for r in rows])


# ------------------------------------------------------------------ simplifier


def test_one_operand_sums_and_products_collapse(pool):
    x = pool.symbol("x")
    s2 = pool.func("sqrt", [pool.integer(2)])
    for leaf in (x, pool.integer(3), s2):
        assert vx.simplify(pool.add([leaf])).value == leaf
        assert vx.simplify(pool.mul([leaf])).value == leaf
        assert vx.simplify(pool.add([pool.mul([pool.add([leaf])])])).value == leaf


@pytest.mark.parametrize("radicand, exponent, want", [
    ((5, 1), 2, "5"), ((5, 1), -2, "1/5"), ((5, 1), 4, "25"), ((5, 1), -4, "1/25"),
    ((-3, 1), 2, "-3"), ((-3, 1), -2, "-1/3"), ((2, 3), 2, "2/3"), ((2, 3), -6, "27/8"),
])
def test_even_powers_of_square_roots_fold(pool, radicand, exponent, want):
    c = pool.rational(*radicand) if radicand[1] != 1 else pool.integer(radicand[0])
    for root in (pool.func("sqrt", [c]), c ** pool.rational(1, 2)):
        r = vx.simplify(root ** pool.integer(exponent))
        assert str(r.value) == want
        assert [s["rule"] for s in r.steps] == ["sqrt_of_even_power"]


@pytest.mark.parametrize("radicand, exponent", [(5, 3), (5, -3), (-3, 3), (-7, -5), (2, 7)])
def test_odd_powers_of_square_roots_keep_one_root(pool, radicand, exponent):
    root = pool.func("sqrt", [pool.integer(radicand)])
    got = vx.simplify(root ** pool.integer(exponent)).value
    assert str(got).count("sqrt") == 1 and "^" not in str(got)
    want = mp.power(mp.sqrt(mp.mpf(radicand)), exponent)
    assert abs(num(got) - want) < TOL * abs(want)


def test_products_of_a_root_with_itself(pool):
    s5 = pool.func("sqrt", [pool.integer(5)])
    assert vx.simplify(s5 * s5).value == pool.integer(5)
    assert vx.simplify(pool.integer(5) * s5 ** pool.integer(-2) - 1).value == pool.integer(0)


# ------------------------------------------------------------------ matrices


def test_one_by_one_diagonalizes(pool):
    x = pool.symbol("x")
    for c in (pool.integer(3), x, pool.func("sqrt", [pool.integer(2)])):
        p, d = vx.Matrix([[c]]).diagonalize()
        assert p.to_list() == [[pool.integer(1)]]
        assert d.to_list() == [[c]]


@pytest.mark.parametrize("rows, zero_col", [
    ([[1, 2], [2, 4]], 1), ([[1, 1], [1, 1]], 1), ([[1, 2, 3], [4, 5, 6]], 2),
])
def test_qr_of_dependent_columns(pool, rows, zero_col):
    q, r = mat(pool, rows).qr()
    nq, nr = nmat(q), nmat(r)
    assert small(nq * nr - mp.matrix(rows))
    assert all(abs(nq[i, zero_col]) < TOL for i in range(nq.rows))
    assert abs(nr[zero_col, zero_col]) < TOL
    for i in range(nr.rows):
        for k in range(i):
            assert abs(nr[i, k]) < TOL
    for a in range(zero_col):
        for b in range(zero_col):
            d = sum(nq[i, a] * nq[i, b] for i in range(nq.rows))
            assert abs(d - (1 if a == b else 0)) < TOL


# Eigenvalues that are square roots of negative numbers, quadratic irrationals inside
# 3x3 matrices, and a cubic's closed form with a cube root of a negative real: each of
# these was refused before the complex probe and the exact zero test.
RADICAL_MATRICES = [
    [[2, 1, 0], [1, 3, 1], [0, 1, 4]],
    [[3, 2, -1], [-2, 3, -3], [-1, -2, -2]],
    [[0, -2, 0], [3, 3, 3], [0, 0, 0]],
    [[3, -2, 0], [1, -2, 0], [0, -3, 1]],
    [[3, 1, 0], [2, -1, -3], [2, 2, 3]],
    [[-2, -3, 0], [2, -1, -3], [1, 1, -3]],
]


@pytest.mark.parametrize("rows", RADICAL_MATRICES)
def test_eigen_methods_on_radical_eigenvalues(pool, rows):
    m = mat(pool, rows)
    nm = mp.matrix(rows)
    total = 0
    for lam, mult, basis in m.eigenvects():
        total += mult
        lv = num(lam)
        for v in basis:
            nv = nmat(v)
            assert mp.norm(nv) > TOL and small(nm * nv - lv * nv)
    assert total == len(rows)
    for op in ("diagonalize", "jordan_form"):
        p, d = getattr(m, op)()
        np_, nd = nmat(p), nmat(d)
        assert abs(mp.det(np_)) > TOL and small(nm * np_ - np_ * nd), op
        for i in range(nd.rows):
            for k in range(nd.cols):
                if i != k:
                    assert abs(nd[i, k]) < TOL, op
    assert small(nmat(m.matrix_exp()) - mp.expm(nm))


def test_a_zero_no_method_proves_stays_a_refusal(pool):
    """A pivot whose value is 0 but which only a trigonometric identity shows to be 0:
    the ball holds 0, which proves nothing, so the eigen methods refuse."""
    m = mat(pool, [[1, -3, 2], [0, -1, 3], [-1, 3, 0]])
    with pytest.raises(vx.VortanixError) as e:
        m.eigenvects()
    assert "E-LINALG-010" in str(e.value)
