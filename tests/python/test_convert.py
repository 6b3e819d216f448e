"""Argument conversions as users meet them: integers, precisions, domains and
operands of the arithmetic operators."""
import pytest
import vortanix

POOL_MISMATCH = (
    "expressions belong to different ExprPool instances; "
    "combine only symbols and values created from the same pool"
)


class Indexy:
    def __index__(self):
        return 9


class BigIndex:
    def __index__(self):
        return 2**100 + 1


class IndexRaises:
    def __index__(self):
        raise KeyboardInterrupt


@pytest.mark.parametrize(
    "value, text",
    [
        (5, "5"),
        (-7, "-7"),
        (-(2**63), str(-(2**63))),
        (2**64, str(2**64)),
        (2**100, str(2**100)),
        (-(2**100), str(-(2**100))),
        (-(3**200), str(-(3**200))),
        (True, "1"),
        ("12", "12"),
        (Indexy(), "9"),
        (BigIndex(), str(2**100 + 1)),
    ],
)
def test_integers_convert_exactly(pool, value, text):
    assert pool.integer(value).node() == ["integer", text]


@pytest.mark.parametrize("value", [1.5, 3.0, "1e5", " 7", "0x10", "12a", None])
def test_non_integers_are_refused_with_their_text(pool, value):
    with pytest.raises(OverflowError) as err:
        pool.integer(value)
    assert str(err.value) == f"integer literal out of range or invalid: {value}"


def test_an_integer_index_that_raises_passes_its_error_on(pool):
    with pytest.raises(KeyboardInterrupt):
        pool.integer(IndexRaises())


@pytest.mark.parametrize("bits", [1, 53, 64, 16_777_216])
def test_precision_bounds_accept(pool, bits):
    e = pool.float(0.25, bits)
    assert e == pool.float(0.25, prec=bits)
    assert (e == pool.float(0.25)) == (bits == 53)
    if bits <= 64:  # rendering 2^24 bits is not the point here
        assert e.node()[0] == "float"


@pytest.mark.parametrize("bits", [0, 16_777_217])
def test_precision_bounds_refuse(pool, bits):
    with pytest.raises(ValueError) as err:
        pool.float(0.25, bits)
    assert str(err.value) == f"precision must be between 1 and 16777216 bits (got {bits})"


def test_domain_argument_type(pool):
    with pytest.raises(TypeError) as err:
        pool.symbol("bad", domain=3)
    assert str(err.value) == "domain must be a str (e.g. 'real') or vortanix.Domain"


def test_operands_become_nodes_of_the_expression_pool(pool):
    x = pool.symbol("x")
    big = (x + 2**70).node()
    assert big[0] == "add" and any(str(t) == str(2**70) for t in big[1])
    assert pool.integer(2**70) in big[1]  # an exact Integer node, not a float
    half = (x + 0.5).node()
    assert pool.float(0.5, 53) in half[1]
    assert pool.integer(9) in (x * Indexy()).node()[1]


def test_unconvertible_operands_give_not_implemented(pool):
    x = pool.symbol("x")
    for other in ["a", None, {1: 2}, object()]:
        with pytest.raises(TypeError, match="unsupported operand"):
            x + other
        with pytest.raises(TypeError):
            other - x


def _other_pool_calls():
    # (call, exception type): operators and Expr methods raise PoolError; an
    # ExprPool method refuses an expression of another pool with ValueError.
    pool_error = vortanix.PoolError
    return [
        ("x + y", pool_error),
        ("y + x", pool_error),
        ("y * x", pool_error),
        ("x - y", pool_error),
        ("x / y", pool_error),
        ("x ** y", pool_error),
        ("y ** x", pool_error),
        ("x.pow_expr(y)", pool_error),
        ("pool.add([x, y])", ValueError),
        ("pool.lt(x, y)", ValueError),
        ("pool.func('f', [y])", ValueError),
        ("pool.pred_not(y)", ValueError),
        ("pool.forall(x, y)", ValueError),
    ]


@pytest.mark.parametrize("call, exc", _other_pool_calls(), ids=[c for c, _ in _other_pool_calls()])
def test_expressions_of_another_pool_are_refused(pool, node_count, call, exc):
    x = pool.symbol("x")
    y = vortanix.ExprPool().symbol("y")
    before = node_count(pool)
    with pytest.raises(exc) as err:
        eval(call, {"pool": pool, "x": x, "y": y})
    assert type(err.value) is exc
    if exc is ValueError:
        assert str(err.value) == "expressions must belong to the same ExprPool"
    else:
        assert str(err.value) == POOL_MISMATCH
        assert isinstance(err.value, vortanix.VortanixError)
        assert not hasattr(err.value, "code")
    assert node_count(pool) == before


class FloatRaises:
    def __float__(self):
        raise ValueError("no float today")


class FloatWrongType:
    def __float__(self):
        return "1.0"


def test_errors_of_an_operands_own_float_conversion_pass_through(pool):
    x = pool.symbol("x")
    with pytest.raises(ValueError, match="no float today"):
        x + FloatRaises()
    with pytest.raises(ValueError, match="no float today"):
        FloatRaises() * x
    # A conversion that is not a float conversion at all still means NotImplemented.
    with pytest.raises(TypeError, match="unsupported operand"):
        x + FloatWrongType()


class LengthlessSequence:
    """Indexable until IndexError, with no __len__."""

    def __init__(self, *items):
        self.items = items

    def __getitem__(self, i):
        return self.items[i]


def test_sequence_arguments_are_read_by_iteration(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    assert pool.func("f", LengthlessSequence(x, y)) == pool.func("f", [x, y])
    assert pool.add(LengthlessSequence(y, x)) == pool.add((x, y))
    with pytest.raises(TypeError) as err:
        pool.add(LengthlessSequence(x, "3"))
    assert str(err.value) == "argument 'args': 'str' object cannot be converted to 'Expr'"
