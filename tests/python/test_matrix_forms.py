"""Matrix.rational_canonical_form: C = P⁻¹·M·P checked with exact fractions."""
from fractions import Fraction

import pytest

import vortanix as vx


def matrix(pool, rows):
    # The first entry is an Expr so that the matrix knows its pool.
    rows = [list(r) for r in rows]
    rows[0][0] = pool.integer(rows[0][0])
    return vx.Matrix(rows)


def fractions(m):
    return [[Fraction(str(e)) for e in row] for row in m.to_list()]


def product(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(len(b))) for j in range(len(b[0]))]
            for i in range(len(a))]


def det(a):
    a = [row[:] for row in a]
    n, d = len(a), Fraction(1)
    for c in range(n):
        p = next((r for r in range(c, n) if a[r][c] != 0), None)
        if p is None:
            return Fraction(0)
        if p != c:
            a[c], a[p], d = a[p], a[c], -d
        d *= a[c][c]
        for r in range(c + 1, n):
            f = a[r][c] / a[c][c]
            a[r] = [x - f * y for x, y in zip(a[r], a[c])]
    return d


@pytest.mark.parametrize("rows", [
    [[2]],
    [[0, 1], [0, 0]],
    [[1, 1], [0, 1]],
    [[1, 0], [0, 2]],
    [[2, 0, 0], [0, 1, 0], [0, 0, 1]],
    [[0, 1, 0], [0, 0, 0], [0, 0, 0]],
    [[1, 2, 3], [4, 5, 6], [7, 8, 10]],
])
def test_similarity_with_invertible_transform(pool, rows):
    m = matrix(pool, rows)
    p, c = m.rational_canonical_form()
    mv, pv, cv = fractions(m), fractions(p), fractions(c)
    assert product(mv, pv) == product(pv, cv)
    assert det(pv) != 0


def test_companion_blocks(pool):
    p, c = matrix(pool, [[1, 1], [0, 1]]).rational_canonical_form()
    assert fractions(c) == [[0, -1], [1, 2]]
    assert fractions(p) == [[0, 1], [1, 1]]


@pytest.mark.parametrize("rows,code", [
    ([[1, 2, 3], [4, 5, 6]], "E-LINALG-001"),
])
def test_errors(pool, rows, code):
    with pytest.raises(vx.LinearAlgebraError) as info:
        matrix(pool, rows).rational_canonical_form()
    assert info.value.code == code


def test_symbolic_entry_is_refused(pool):
    x = pool.symbol("x")
    with pytest.raises(vx.LinearAlgebraError) as info:
        vx.Matrix([[x, 1], [0, 1]]).rational_canonical_form()
    assert info.value.code == "E-LINALG-009"
    assert str(info.value).startswith("[E-LINALG-009] ")
