"""Eigen methods of Matrix, checked through their defining identities with SymPy
as the independent oracle (skipped without it)."""
import pytest

import vortanix as vx

sympy = pytest.importorskip("sympy")


@pytest.fixture
def pool():
    return vx.ExprPool()


def mat(pool, rows):
    return vx.Matrix([[pool.integer(v) if isinstance(v, int) else v for v in row] for row in rows])


def sy(e):
    return sympy.sympify(str(e).replace("^", "**"))


def sym_matrix(m):
    return sympy.Matrix([[sy(e) for e in row] for row in m.to_list()])


def assert_zero_matrix(a, digits=30):
    """Every entry vanishes: exactly when SymPy can tell, else numerically."""
    for e in a:
        if sympy.simplify(e) == 0:
            continue
        assert abs(sympy.N(e, digits)) < sympy.Float(10) ** (5 - digits), e


COMPANIONS = [  # λ³ + c2 λ² + c1 λ + c0 as (c0, c1, c2)
    (1, 1, 0),   # one real root, Cardano with n − r < 0
    (-2, 0, 0),  # p = 0
    (2, 0, 0),   # p = 0, q > 0
    (1, -3, 0),  # three real roots
    (3, 2, 5),
]


@pytest.mark.parametrize("c", COMPANIONS)
def test_cubic_eigenvalues_are_roots(pool, c):
    m = mat(pool, [[0, 0, -c[0]], [1, 0, -c[1]], [0, 1, -c[2]]])
    vals = m.eigenvals()
    assert sum(vals.values()) == 3
    lam = sympy.Symbol("t")
    p = lam**3 + c[2] * lam**2 + c[1] * lam + c[0]
    for v in vals:
        assert abs(sympy.N(p.subs(lam, sy(v)), 40)) < 1e-30, v


@pytest.mark.parametrize("rows", [
    [[2, 0], [0, 3]], [[1, 2], [3, 4]], [[0, -1], [1, 0]], [[1, 1], [0, 1]],
    [[4, 1, 2], [0, 4, 0], [1, 0, 3]], [[5, 0, 0], [0, 5, 0], [0, 0, 5]],
])
def test_eigenvectors_and_characteristic_polynomial(pool, rows):
    m = mat(pool, rows)
    sm = sympy.Matrix(rows)
    poly, lam = m.characteristic_polynomial_lambda_minus_m()
    t = sy(lam)
    assert sympy.expand(sy(poly) - sm.charpoly(t).as_expr()) == 0
    for value, mult, basis in m.eigenvects():
        assert 1 <= len(basis) <= mult
        for v in basis:
            sv = sym_matrix(v)
            assert_zero_matrix(sm * sv - sy(value) * sv)
            assert any(sympy.N(e) != 0 for e in sv)


@pytest.mark.parametrize("rows", [[[1, 2], [2, 1]], [[0, 2], [1, 0]], [[2, 0, 0], [0, 3, 4], [0, 4, 9]]])
def test_diagonalize(pool, rows):
    p, d = mat(pool, rows).diagonalize()
    sp, sd, sm = sym_matrix(p), sym_matrix(d), sympy.Matrix(rows)
    assert sd.is_diagonal()
    assert_zero_matrix(sm * sp - sp * sd)
    assert sympy.simplify(sp.det()) != 0


@pytest.mark.parametrize("rows", [
    [[2, 1, 0], [0, 2, 1], [0, 0, 2]],
    [[4, 1, 0], [0, 4, 0], [0, 0, 4]],
    [[5, 4, 2, 1], [0, 1, -1, -1], [-1, -1, 3, 0], [1, 1, -1, 2]],
])
def test_jordan_form_against_its_identity_and_sympy(pool, rows):
    p, j = mat(pool, rows).jordan_form()
    sp, sj, sm = sym_matrix(p), sym_matrix(j), sympy.Matrix(rows)
    assert_zero_matrix(sm * sp - sp * sj)
    assert sympy.simplify(sp.det()) != 0
    _, want = sm.jordan_form()

    def shape(x):
        n = x.rows
        return sorted(zip([x[i, i] for i in range(n)], [x[i, i + 1] for i in range(n - 1)] + [0]),
                      key=str)
    assert shape(sj) == shape(want)


def test_minimal_polynomial_annihilates(pool):
    rows = [[2, 1, 0, 0], [0, 2, 0, 0], [0, 0, 2, 0], [0, 0, 0, 5]]
    mp = sy(mat(pool, rows).minimal_polynomial())
    (t,) = mp.free_symbols
    coeffs = sympy.Poly(mp, t).all_coeffs()
    assert len(coeffs) == 4
    sm = sympy.Matrix(rows)
    acc = sympy.zeros(4, 4)
    for c in coeffs:
        acc = acc * sm + c * sympy.eye(4)
    assert acc == sympy.zeros(4, 4)


@pytest.mark.parametrize("rows", [[[3], [4]], [[1, 2], [3, 4]], [[1, 2, 0], [0, 1, 1], [1, 0, 2], [2, 1, 1]]])
def test_qr(pool, rows):
    q, r = mat(pool, rows).qr()
    sq, sr = sym_matrix(q), sym_matrix(r)
    assert_zero_matrix(sq * sr - sympy.Matrix(rows))
    assert_zero_matrix(sq.T * sq - sympy.eye(sq.cols))
    assert sr.is_upper


@pytest.mark.parametrize("rows", [[[0, 1], [0, 0]], [[1, 2], [2, 1]], [[2, 1, 0], [0, 2, 1], [0, 0, 2]],
                                  [[0, -1], [1, 0]]])
def test_matrix_exp_against_sympy(pool, rows):
    got = sym_matrix(mat(pool, rows).matrix_exp())
    assert_zero_matrix(got - sympy.Matrix(rows).exp())


def test_errors(pool):
    x = pool.symbol("x")
    with pytest.raises(vx.EigenError) as e:
        mat(pool, [[1, 2, 3], [4, 5, 6]]).eigenvals()
    assert e.value.code == "E-EIGEN-001"
    with pytest.raises(vx.EigenError) as e:
        mat(pool, [[1, 1], [0, 1]]).diagonalize()
    assert e.value.code == "E-EIGEN-005"
    z = pool.integer(0)
    with pytest.raises(vx.EigenError) as e:
        vx.Matrix([[x, z, z, z], [z, x, z, z], [z, z, x, z], [z, z, z, x]]).eigenvals()
    assert e.value.code == "E-EIGEN-008"
    assert vx.Matrix([[x]]).eigenvals() == {x: 1}
    with pytest.raises(vx.LinearAlgebraError) as e:
        mat(pool, [[1, 2, 3], [4, 5, 6]]).matrix_exp()
    assert e.value.code == "E-LINALG-001"
    assert isinstance(e.value, vx.MatrixError)
