import math

import pytest

import vortanix as vx

@pytest.fixture
def x(pool):
    return pool.symbol("x")


def test_sum_is_order_independent_and_keeps_the_pool(pool, x):
    assert x + 1 == 1 + x
    assert (x + 1).node() == ["add", [x, pool.integer(1)]]
    # Nothing folds: adding 1 twice keeps both operands.
    assert ((x + 1) + 1).node() == ["add", [x, pool.integer(1), pool.integer(1)]]
    # The result belongs to x's pool: the pool accepts it without complaint.
    assert pool.lt(x + 1, x).node()[0] == "predicate"


def test_node_shapes(pool, x):
    y = pool.symbol("y")
    m1 = pool.integer(-1)
    assert (x - x).node() == ["add", [x, pool.mul([m1, x])]]
    assert (x * y).node() == ["mul", [x, y]]
    assert (x / 2).node() == ["mul", [x, pool.integer(2).pow_expr(m1)]]
    assert (x / 2).node_tag() == "other"
    assert (3 / x) == pool.mul([pool.integer(3), x.pow_expr(m1)])
    assert (1 / (x - x)) == pool.mul([pool.integer(1), (x - x).pow_expr(m1)])
    assert (x ** y).node() == ["pow", x, y]
    assert (-x) == pool.mul([m1, x])
    assert (2 - x) == pool.add([pool.integer(2), pool.mul([m1, x])])


def test_non_commutative_products_keep_source_order(pool):
    a = pool.symbol("A", commutative=False)
    b = pool.symbol("B", commutative=False)
    assert (a * b).node() == ["mul", [a, b]]
    assert (b * a).node() == ["mul", [b, a]]
    assert (b * a) != (a * b)


@pytest.mark.parametrize("zero", [0, 0.0, -0.0, False])
def test_division_by_numeric_zero(pool, x, zero):
    with pytest.raises(ZeroDivisionError, match="^division by zero$"):
        x / zero


def test_division_by_zero_nodes(pool, x):
    for zero in (pool.integer(0), pool.rational(0, 5), pool.float(0.0), pool.float(-0.0, 80)):
        with pytest.raises(ZeroDivisionError):
            x / zero
        with pytest.raises(ZeroDivisionError):
            1 / zero
    # NaN and symbols are not numeric zeros.
    assert (x / pool.float(math.nan)).node_tag() == "other"
    assert (1 / x).node_tag() == "other"


def test_operand_conversion(pool, x):
    assert (x + 2.5).node()[1][1].node() == ["float", "2.5000000000000000"]
    assert x + True == x + 1
    # Ints beyond 64 bits stay exact.
    assert (x + 2**70).node()[1][1].node() == ["integer", str(2**70)]
    assert (x + 10**400).node()[1][1].node() == ["integer", str(10**400)]
    # A power keeps an exact exponent too: as a double, 2**64 + 1 would lose its last bit.
    for big in (2**70, 2**64 + 1, -(2**63) - 1, 3**700):
        assert (x ** big).node()[2].node() == ["integer", str(big)]

    class Floaty:
        def __float__(self):
            return 0.25

    assert (x * Floaty()).node()[1][1].node()[0] == "float"


@pytest.mark.parametrize("op", ["+", "-", "*", "/"])
def test_unsupported_operands(x, op):
    with pytest.raises(TypeError):
        eval(f"x {op} 'a'", {"x": x})
    with pytest.raises(TypeError):
        eval(f"[] {op} x", {"x": x})


def test_power_forms(pool, x):
    assert pow(x, 2, 7) == x ** 2
    assert (x ** 0.5).node()[2].node()[0] == "float"
    with pytest.raises(TypeError):
        2 ** x
    with pytest.raises(TypeError):
        x ** "a"


class TestComparison:
    def test_equality_is_id_in_the_same_pool(self, pool, x):
        assert x == pool.symbol("x")
        other = vx.ExprPool()
        assert other.symbol("x") != x
        assert not (other.symbol("x") == x)

    def test_not_equal_to_numbers(self, pool, x):
        assert x != 3
        assert not (x == 3)
        assert pool.integer(3) != 3

    @pytest.mark.parametrize("op", ["<", "<=", ">", ">="])
    def test_ordering_is_refused(self, pool, x, op):
        y = pool.symbol("y")
        with pytest.raises(TypeError):
            eval(f"x {op} y", {"x": x, "y": y})
        with pytest.raises(TypeError):
            eval(f"x {op} 1", {"x": x})
