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
        args = ("2", x) if lhs_bad else (x, "2")
        with pytest.raises(TypeError, match="lhs" if lhs_bad else "rhs"):
            vx.make_rule(*args)

    def test_make_rule_sides_of_two_pools(self, pool):
        with pytest.raises(vx.PoolError, match="^expressions belong to different ExprPool"):
            vx.make_rule(pool.symbol("x"), vx.ExprPool().symbol("x"))


def preorder(e):
    """Every visited occurrence of `e` in the matcher's pre-order."""
    out = [e]
    node = e.node()
    if node[0] in ("add", "mul"):
        kids = node[1]
    elif node[0] == "pow":
        kids = node[1:3]
    elif node[0] == "func":
        kids = node[2]
    else:
        kids = []
    for k in kids:
        out.extend(preorder(k))
    return out


class TestMatchPattern:
    def test_signature(self):
        assert vx.match_pattern.__text_signature__ == "(pattern_expr, expr, *, wildcards=True)"
        assert vx.match_pattern.__doc__.split("\n")[0] == (
            "`vortanix.match_pattern(pattern_expr, expr) -> list[dict[str, Expr]]`"
        )

    def test_wildcard_matches_every_occurrence(self, pool, syms):
        *_, x, y, z = syms
        e = pool.func("f", [x, y ** 2]) + x * pool.func("sin", [z])
        got = vx.match_pattern(x, e)
        assert got == [{"x": s} for s in preorder(e)]
        assert got[0]["x"] == e

    def test_literal_symbols(self, pool, syms):
        *_, x, y, z = syms
        e = pool.func("f", [x, y ** 2]) + x * pool.func("sin", [x])
        n = sum(1 for s in preorder(e) if s == x)
        assert vx.match_pattern(x, e, wildcards=False) == [{}] * n
        X = pool.symbol("X")
        assert vx.match_pattern(X, e) == []
        assert vx.match_pattern(X, e + X * 2) == [{}]

    def test_repeated_wildcard_binds_one_subexpression(self, pool, syms):
        a, *_, y, z = syms
        f = lambda *args: pool.func("f", list(args))  # noqa: E731
        assert vx.match_pattern(f(a, a), f(y, y)) == [{"a": y}]
        assert vx.match_pattern(f(a, a), f(y, z)) == []

    def test_products_match_in_any_order(self, pool, syms):
        a, b, *_ = syms
        X, Y = pool.symbol("X"), pool.symbol("Y")
        f, g = (lambda e: pool.func("f", [e])), (lambda e: pool.func("g", [e]))
        assert vx.match_pattern(f(a) * g(b), g(Y) * f(X)) == [{"a": X, "b": Y}]

    def test_bindings_are_exprs_of_the_pool(self, pool, syms):
        a, *_, x, _, _ = syms
        (match,) = vx.match_pattern(pool.func("sin", [a]), pool.func("sin", [x + 1]))
        assert match["a"] == x + 1 and isinstance(match["a"], vx.Expr)

    def test_argument_errors(self, pool, syms):
        *_, x, y, _ = syms
        with pytest.raises(TypeError, match="wildcards"):
            vx.match_pattern(x, y, wildcards=None)
        with pytest.raises(TypeError, match="wildcards"):
            vx.match_pattern(x, y, wildcards=1)
        with pytest.raises(TypeError):
            vx.match_pattern(x, y, True)
        with pytest.raises(TypeError, match="pattern_expr"):
            vx.match_pattern("1", y)
        with pytest.raises(TypeError, match="expr"):
            vx.match_pattern(x, "1")
        with pytest.raises(vx.PoolError, match="^expressions belong to different ExprPool"):
            vx.match_pattern(x, vx.ExprPool().symbol("y"))

    @pytest.mark.parametrize("deep_first", [True, False])
    def test_depth_is_checked(self, pool, syms, deep_first):
        *_, x, y, _ = syms
        deep = x
        for _ in range(3000):
            deep = pool.func("f", [deep])
        args = (deep, y) if deep_first else (y, deep)
        with pytest.raises(vx.DepthLimitError):
            vx.match_pattern(*args)


class TestRulesInSimplifyWith:
    def test_identity_rule_never_fires(self, pool, syms):
        *_, x, y, _ = syms
        dr = vx.simplify_with(x * y + 1, [vx.make_rule(x, x)])
        assert dr.value == x * y + 1 and dr.steps == []

    def test_wildcards_bind_and_substitute(self, pool, syms):
        a, b, *_ = syms
        X, Y = pool.symbol("X"), pool.symbol("Y")
        swap = vx.make_rule(pool.func("f", [a, b]), pool.func("g", [b, a]) * 2)
        dr = vx.simplify_with(pool.func("f", [X, Y]), [swap])
        assert dr.value == pool.func("g", [Y, X]) * 2
        assert dr.steps == [{
            "rule": "pattern_rule",
            "before": str(pool.func("f", [X, Y])),
            "after": str(pool.func("g", [Y, X]) * 2),
            "side_conditions": [],
        }]
