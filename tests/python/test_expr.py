import pytest

import vortanix as vx

def siphash13_zero_keys(data: bytes) -> int:
    """Reference SipHash-1-3 with both keys zero."""
    mask = (1 << 64) - 1

    def rotl(x, b):
        return ((x << b) | (x >> (64 - b))) & mask

    v0, v1, v2, v3 = 0x736F6D6570736575, 0x646F72616E646F6D, 0x6C7967656E657261, 0x7465646279746573

    def rnd(v0, v1, v2, v3):
        v0 = (v0 + v1) & mask; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32)
        v2 = (v2 + v3) & mask; v3 = rotl(v3, 16); v3 ^= v2
        v0 = (v0 + v3) & mask; v3 = rotl(v3, 21); v3 ^= v0
        v2 = (v2 + v1) & mask; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32)
        return v0, v1, v2, v3

    n = len(data)
    tail = data[n - n % 8:]
    for i in range(0, n - n % 8, 8):
        m = int.from_bytes(data[i:i + 8], "little")
        v3 ^= m
        v0, v1, v2, v3 = rnd(v0, v1, v2, v3)
        v0 ^= m
    b = ((n & 0xFF) << 56) | int.from_bytes(tail, "little")
    v3 ^= b
    v0, v1, v2, v3 = rnd(v0, v1, v2, v3)
    v0 ^= b
    v2 ^= 0xFF
    for _ in range(3):
        v0, v1, v2, v3 = rnd(v0, v1, v2, v3)
    return v0 ^ v1 ^ v2 ^ v3


def expected_hash(node_id: int) -> int:
    h = siphash13_zero_keys(node_id.to_bytes(4, "little"))
    if h >= 1 << 63:
        h -= 1 << 64
    return -2 if h == -1 else h


def test_no_constructor_and_no_docstring():
    with pytest.raises(TypeError, match="^No constructor defined$"):
        vx.Expr()
    assert vx.Expr.__doc__ is None


class TestNode:
    def test_atoms(self, pool):
        assert pool.symbol("x", "positive", False).node() == ["symbol", "x"]
        assert pool.integer(-7).node() == ["integer", "-7"]
        assert pool.rational(2, -4).node() == ["rational", "-1", "2"]
        assert pool.float(1.5).node() == ["float", "1.5000000000000000"]
        assert pool.pred_true().node() == ["predicate", "true", []]
        assert pool.imaginary_unit().node() == ["symbol", "I"]
        assert pool.pos_infinity().node() == ["symbol", "∞"]

    def test_sum_operands_same_whatever_the_order(self, pool):
        a, b = pool.symbol("a"), pool.symbol("b")
        assert (a + b).node() == ["add", [a, b]]
        assert (b + a).node() == ["add", [a, b]]

    def test_children_are_new_equal_objects(self, pool):
        x = pool.symbol("x")
        tag, base, exp = (x ** 3).node()
        assert tag == "pow"
        assert base == x and base is not x and hash(base) == hash(x)
        assert exp == pool.integer(3)

    def test_compound_kinds(self, pool):
        x, y = pool.symbol("x"), pool.symbol("y")
        f = pool.func("f", [y, x])
        assert f.node() == ["func", "f", [y, x]]
        assert pool.mul([x, y]).node() == ["mul", [x, y]]
        assert pool.pred_ne(x, y).node() == ["predicate", "ne", [x, y]]

    def test_piecewise_branches_are_tuples(self, pool):
        if not hasattr(vx, "piecewise"):
            pytest.skip("piecewise constructor is not in this build")
        x = pool.symbol("x")
        c = pool.lt(x, pool.integer(0))
        pw = vx.piecewise([(c, x)], pool.integer(1))
        assert pw.node() == ["piecewise", [(c, x)], pool.integer(1)]

    def test_negation_of_a_number_folds_nothing(self, pool):
        neg = -pool.integer(2)
        tag, factors = neg.node()
        assert tag == "mul"
        assert sorted(f.node()[1] for f in factors) == ["-1", "2"]

    @pytest.mark.parametrize(
        "make,tag",
        [
            (lambda p: p.symbol("x"), "symbol"),
            (lambda p: p.integer(2**70), "integer"),
            (lambda p: p.rational(1, 2), "other"),
            (lambda p: p.rational(4, 2), "other"),
            (lambda p: p.float(2.0), "other"),
            (lambda p: p.pred_true(), "other"),
            (lambda p: p.symbol("x") + 1, "other"),
        ],
    )
    def test_node_tag(self, pool, make, tag):
        assert make(pool).node_tag() == tag


class TestText:
    def test_str_and_repr_agree(self, pool):
        x, two, y = pool.symbol("x"), pool.integer(2), pool.symbol("y")
        e = x + two * y  # operands print in interning order
        assert str(e) == repr(e) == "(x + (2 * y))"
        assert str(pool.rational(2, 1)) == "2"
        assert str(pool.rational(1, 2) ** x) == "(1/2)^x"

    def test_depth_limit_on_text_only(self, pool):
        e = pool.symbol("x")
        for _ in range(2047):
            e = pool.func("f", [e])
        assert str(e).startswith("f(f(")  # depth 2048 still renders
        deep = pool.func("f", [e])  # depth 2049
        with pytest.raises(vx.DepthLimitError) as info:
            str(deep)
        assert info.value.code == "E-DEPTH-001"
        with pytest.raises(vx.DepthLimitError):
            repr(deep)
        assert deep.node() == ["func", "f", [e]]
        assert deep.node_tag() == "other"
        assert (-deep).node()[0] == "mul"
        assert deep.pow_expr(e).node()[0] == "pow"

    def test_shared_tower_too_large_to_print(self, pool):
        # 41 nodes whose printed tree has 2**41 - 1: refused by size, not by depth.
        e = pool.symbol("x")
        for _ in range(40):
            e = e ** e
        for text in (str, repr):
            with pytest.raises(vx.DepthLimitError) as info:
                text(e)
            assert info.value.code == "E-DEPTH-001"
            assert "too large to display" in str(info.value)
            assert str(2**41 - 1) in str(info.value)
            assert info.value.remediation
        # A small tower prints every shared copy.
        small = pool.symbol("x")
        for _ in range(3):
            small = small ** small
        assert str(small) == "((x^x)^(x^x))^((x^x)^(x^x))"
        assert e.node()[0] == "pow"


class TestPowExpr:
    def test_builds_power(self, pool):
        x = pool.symbol("x")
        two = pool.integer(2)
        assert x.pow_expr(two) == x ** 2
        assert x.pow_expr(exp=two) == x ** 2

    def test_argument_errors(self, pool):
        x = pool.symbol("x")
        with pytest.raises(TypeError, match="^argument 'exp': "):
            x.pow_expr("2")
        assert x.pow_expr(2) == x ** pool.integer(2)  # a number is made in x's pool
        with pytest.raises(TypeError, match="'exp'$"):
            x.pow_expr()

class TestHash:
    def test_hash_is_siphash_of_the_id(self, pool):
        # Ids are dense and start at 0: the first node interned gets id 0.
        exprs = [pool.symbol(f"s{i}") for i in range(50)]
        assert [hash(e) for e in exprs] == [expected_hash(i) for i in range(50)]

    def test_hash_ignores_the_pool_but_equality_does_not(self):
        p, q = vx.ExprPool(), vx.ExprPool()
        x, y = p.symbol("x"), q.symbol("x")
        assert hash(x) == hash(y)
        assert x != y
        assert len({x, y}) == 2
        assert {x: 1}[p.symbol("x")] == 1


class TestExactOperands:
    """A Python rational is an exact operand: operators, subs and the
    functions that read operands make it a Rational, never a float."""

    @pytest.mark.parametrize("value, text", [
        ("Fraction(1, 3)", "1/3"),
        ("Fraction(-4, 6)", "-2/3"),
        ("Fraction(8, 2)", "4"),
        ("Fraction(10**40 + 1, 3)", "(10000000000000000000000000000000000000001/3)"),
    ])
    def test_fractions_stay_exact(self, pool, value, text):
        from fractions import Fraction  # noqa: F401 (used by eval)
        x = pool.symbol("x")
        q = eval(value)
        exact = pool.integer(q.numerator) if q.denominator == 1 else pool.rational(q.numerator, q.denominator)
        assert (x + q) == x + exact, text
        assert "e-" not in str(x * q) and "e+" not in str(x * q)
        assert vx.subs(x, {x: q}) == exact

    def test_floats_stay_floats(self, pool):
        x = pool.symbol("x")
        assert str(x + 0.5) == "(x + 5.0000000000000000e-1)"
