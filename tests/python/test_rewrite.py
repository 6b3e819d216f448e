import pytest

import vortanix as vx


@pytest.fixture
def syms(pool):
    return [pool.symbol(n) for n in ("a", "b", "c", "x", "y", "z")]


class TestRewriteRule:
    def test_class_shape(self):
        with pytest.raises(TypeError, match="^No constructor defined$"):
            vx.RewriteRule()
        assert vx.RewriteRule.__doc__ is None
        assert vx.make_rule.__text_signature__ == "(lhs, rhs)"

    def test_make_rule(self, pool, syms):
        a, b, c, *_ = syms
        assert isinstance(vx.make_rule(a * b + a * c, a * (b + c)), vx.RewriteRule)
        assert isinstance(vx.make_rule(rhs=a, lhs=pool.integer(2)), vx.RewriteRule)

    @pytest.mark.parametrize("lhs_bad", [True, False])
    def test_make_rule_argument_errors(self, pool, lhs_bad):
        x = pool.symbol("x")
        args = (2, x) if lhs_bad else (x, 2)
        with pytest.raises(TypeError, match="lhs" if lhs_bad else "rhs"):
            vx.make_rule(*args)

    def test_make_rule_sides_of_two_pools(self, pool):
        with pytest.raises(vx.PoolError, match="^expressions belong to different ExprPool"):
            vx.make_rule(pool.symbol("x"), vx.ExprPool().symbol("x"))
