"""subs under quantifiers: a replacement that mentions a bound variable is not
captured by it. Each row substitutes y := r(x) into a formula with y free and
closes the result with ∀x; `decide` on it must agree with z3, whose
substitution works on de Bruijn indices and cannot capture."""
import pytest

import vortanix as vx

z3 = pytest.importorskip("z3")

# (formula in x (bound) and y (free), replacement for y in x), each built
# twice: for vortanix and for z3.
CASES = [
    (lambda q, x, y: vx.Exists(x, q.gt(x, y)), lambda X, Y: z3.Exists([X], X > Y),
     lambda x: x, lambda X: X),
    (lambda q, x, y: vx.Exists(x, q.lt(x * x, y)), lambda X, Y: z3.Exists([X], X * X < Y),
     lambda x: x, lambda X: X),
    (lambda q, x, y: vx.Forall(x, q.ge(x, y - 1)), lambda X, Y: z3.ForAll([X], X >= Y - 1),
     lambda x: x + 1, lambda X: X + 1),
    (lambda q, x, y: vx.Forall(x, q.gt(x * x + 1, y)), lambda X, Y: z3.ForAll([X], X * X + 1 > Y),
     lambda x: x, lambda X: X),
    (lambda q, x, y: vx.Exists(x, q.pred_eq(x + y, q.integer(0))),
     lambda X, Y: z3.Exists([X], X + Y == 0), lambda x: 2 * x, lambda X: 2 * X),
]


def z3_holds(sentence):
    s = z3.Solver()
    s.add(z3.Not(sentence))
    r = s.check()
    assert r != z3.unknown
    return r == z3.unsat


@pytest.mark.parametrize("ours,theirs,rep,rep3", CASES)
def test_substitution_is_capture_free(ours, theirs, rep, rep3):
    q = vx.ExprPool()
    x, y = q.symbol("x"), q.symbol("y")
    substituted = vx.subs(ours(q, x, y), {y: rep(x)})
    # The free x of the replacement stays free: the bound one was renamed.
    assert "x_1" in str(substituted)
    verdict, _ = vx.decide(vx.Forall(x, substituted))
    X, Y = z3.Reals("x y")
    expected = z3_holds(z3.ForAll([X], z3.substitute(theirs(X, Y), (Y, rep3(X)))))
    assert verdict is expected


def test_no_capture_no_renaming():
    q = vx.ExprPool()
    x, y, z = q.symbol("x"), q.symbol("y"), q.symbol("z")
    f = vx.Exists(x, q.gt(x, y))
    assert str(vx.subs(f, {z: x})) == str(f)
    assert str(vx.subs(f, {y: z})) == "∃ x . (x > z)"
