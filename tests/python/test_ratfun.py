"""RationalFunction and the rational normal forms (cancel, together,
poly_normal, apart, horner). Results are checked against an exact evaluator of
the expression tree written here, which shares nothing with the engine."""
from fractions import Fraction

import pytest

import vortanix as vx


@pytest.fixture
def x(pool):
    return pool.symbol("x")


@pytest.fixture
def y(pool):
    return pool.symbol("y")


def exact(e, env):
    """The exact value of an expression of +, *, integer powers and numbers."""
    node = e.node()
    tag = node[0]
    if tag == "symbol":
        return env[node[1]]
    if tag == "integer":
        return Fraction(int(node[1]))
    if tag == "rational":
        return Fraction(int(node[1]), int(node[2]))
    if tag == "add":
        return sum((exact(t, env) for t in node[1]), Fraction(0))
    if tag == "mul":
        out = Fraction(1)
        for f in node[1]:
            out *= exact(f, env)
        return out
    if tag == "pow":
        n = exact(node[2], env)
        assert n.denominator == 1
        return exact(node[1], env) ** int(n)
    raise AssertionError(f"unexpected node {tag}")


POINTS = [Fraction(3, 7), Fraction(-5, 2), Fraction(11), Fraction(2, 9)]


def same_function(a, b, names):
    for i, p in enumerate(POINTS):
        env = {n: p + k * Fraction(1, 3) + i for k, n in enumerate(names)}
        assert exact(a, env) == exact(b, env)


# ---------------------------------------------------------------- RationalFunction


def uni(coeffs, var):
    return vx.UniPoly.from_coefficients(coeffs, var)


def test_constructor_cancels(x):
    r = vx.RationalFunction(uni([-1, 0, 1], x), uni([-1, 1], x))
    assert (str(r), repr(r)) == ("1 + x0", "RationalFunction(1 + x0)")
    assert str(r.denom()) == "1" and str(r.numer()) == "1 + x0"
    with pytest.raises(vx.ConversionError) as info:
        vx.RationalFunction(uni([1], x), uni([], x))
    assert info.value.code == "E-POLY-007" and info.value.remediation is None
    with pytest.raises(TypeError, match="argument 'denom'"):
        vx.RationalFunction(uni([1], x), 2)


def test_constructor_refuses_two_variables(pool, x):
    with pytest.raises(ValueError, match="same variable"):
        vx.RationalFunction(uni([0, 1], x), uni([0, 1], pool.symbol("t")))


def test_from_symbolic_texts_and_sign(pool, x, y):
    half = vx.RationalFunction.from_symbolic(x, 2 * x, [x])
    assert str(half) == "(1) / (2)"
    r = vx.RationalFunction.from_symbolic(x * y - y, -(x**2) + 1, [x, y])
    # Denominator's greatest term positive: -(x - 1) y / ((x - 1)(x + 1)) -> -y / (1 + x).
    assert str(r) == "(-y) / (1 + x)" and repr(r) == "RationalFunction((-x1) / (1 + x0))"
    for denom in (pool.integer(0), x - x):
        with pytest.raises(vx.ConversionError) as info:
            vx.RationalFunction.from_symbolic(x, denom, [x])
        assert info.value.code == "E-POLY-007"
    with pytest.raises(TypeError, match="argument 'vars'"):
        vx.RationalFunction.from_symbolic(x, y, "xy")


def test_field_operations(pool, x, y):
    rf = lambda n, d: vx.RationalFunction.from_symbolic(n, d, [x, y])  # noqa: E731
    a, b = rf(pool.integer(1), x), rf(pool.integer(1), x + 1)
    assert str(a + b) == "(1 + 2x) / (x + x^2)"
    assert str(a - b) == "(1) / (x + x^2)"
    assert str(a * b) == "(1) / (x + x^2)"
    assert str(a / b) == "(1 + x) / (x)"
    n = -a
    assert str(n) == "(-1) / (x)" and str(-n) == str(a) and str(n.denom()) == "x"
    zero = rf(pool.integer(0), y)
    assert zero.is_zero and (zero / a).is_zero
    with pytest.raises(vx.ConversionError) as info:
        a / zero
    assert info.value.code == "E-POLY-007"
    with pytest.raises(TypeError):
        a + 1
    swapped = vx.RationalFunction.from_symbolic(x, y, [y, x])
    with pytest.raises(BaseException, match="same variable list"):
        a + swapped


# ---------------------------------------------------------------- normal forms


def test_cancel_and_together(pool, x, y):
    e = (x**2 - 1) / (x - 1)
    assert vx.cancel(e, [x]) == vx.cancel(e) == vx.cancel(e, None)
    assert vx.cancel(e).node()[0] == "add"
    same_function(vx.cancel(e), x + 1, ["x"])
    assert vx.cancel(x / x) == pool.integer(1)
    s = 1 / x + 1 / (x + 1)
    c = vx.cancel(s, [x])
    same_function(c, s, ["x"])
    assert vx.together(s, [x]) == c
    for expr in (e, s, (x * y - y) / (x**2 * y - y), x / (x * y + x)):
        assert vx.together(expr) == vx.cancel(expr)
        same_function(vx.cancel(expr), expr, ["x", "y"])
    with pytest.raises(TypeError, match="argument 'vars'"):
        vx.cancel(e, "x")


def test_cancel_keeps_opaque_generators(pool, x):
    s = pool.func("sin", [x])
    r = vx.cancel((s**2 - 1) / (s - 1), [x])
    # sin(x) + 1, with sin(x) kept whole.
    assert r.node()[0] == "add" and s in r.node()[1]


def test_poly_normal(pool, x, y):
    r = vx.poly_normal((x + 1) * (x - 1), [x])
    assert r == vx.poly_normal(x**2 - 1, [x])
    same_function(r, (x + 1) * (x - 1), ["x"])
    same_function(vx.poly_normal((x + y) ** 5 - (x - y) ** 5, [x, y]), (x + y) ** 5 - (x - y) ** 5, ["x", "y"])
    with pytest.raises(vx.ConversionError) as info:
        vx.poly_normal((x + 1) * (x - 1), [])
    assert info.value.code == "E-POLY-001" and "'x'" in str(info.value)
    assert info.value.remediation == "pass all free variables in the `vars` argument to poly_normal"
    with pytest.raises(TypeError):
        vx.poly_normal(x)


@pytest.mark.parametrize(
    "make",
    [
        lambda x: 1 / (x**2 - 1),
        lambda x: (x**4 + 1) / ((x - 1) ** 3 * (x**2 + 1)),
        lambda x: (3 * x**5 - x + 2) / (x**2 + x - 2),
        lambda x: (x + 2) / (2 * x**2 - 2) ** 2,
    ],
)
def test_apart_sums_back(x, make):
    e = make(x)
    same_function(vx.apart(e, x), e, ["x"])


def test_apart_errors_are_plain(pool, x):
    with pytest.raises(ValueError, match="^apart: input is not a rational function of the variable$") as info:
        vx.apart(pool.func("sin", [x]), x)
    assert not hasattr(info.value, "code") and type(info.value) is ValueError
    with pytest.raises(TypeError, match="argument 'expr'"):
        vx.apart("2", x)


@pytest.mark.parametrize(
    "make, node_of",
    [
        (lambda p, x: 3 * x**2 - 2 * x + 1, lambda p, x: p.add([p.integer(1), p.mul([x, p.add([p.integer(-2), p.mul([x, p.integer(3)])])])])),
        (lambda p, x: x, lambda p, x: p.add([p.integer(0), p.mul([x, p.integer(1)])])),
        (lambda p, x: x**2 + 1, lambda p, x: p.add([p.integer(1), p.mul([x, p.add([p.integer(0), p.mul([x, p.integer(1)])])])])),
        (lambda p, x: p.integer(5), lambda p, x: p.integer(5)),
        (lambda p, x: x - x, lambda p, x: p.integer(0)),
    ],
)
def test_horner_shapes(pool, x, make, node_of):
    assert vx.horner(make(pool, x), x) == node_of(pool, x)


def test_horner_keeps_big_coefficients_exact(pool, x):
    e = (2**70 + 3) * x**3 - (2**65) * x + 7
    h = vx.horner(e, x)
    same_function(h, e, ["x"])
    assert pool.integer(2**70 + 3) in [n for n in _leaves(h)]


def _leaves(e):
    node = e.node()
    if node[0] in ("add", "mul"):
        for c in node[1]:
            yield from _leaves(c)
    else:
        yield e


@pytest.mark.parametrize(
    "make, text",
    [
        (lambda p, x, y: x + y, "unexpected free symbol 'y' in polynomial expression"),
        (lambda p, x, y: p.rational(1, 2) * x, "non-integer coefficient (rational or float) in polynomial"),
        (lambda p, x, y: p.func("sin", [x]), "function 'sin' cannot appear in a polynomial"),
    ],
)
def test_horner_errors_are_plain(pool, x, y, make, text):
    with pytest.raises(ValueError) as info:
        vx.horner(make(pool, x, y), x)
    assert str(info.value) == text and type(info.value) is ValueError


def test_depth_is_checked_first(pool, x):
    deep = x
    for i in range(2100):
        deep = pool.func("sin", [deep]) if i % 2 else deep + 1
    for call in (lambda: vx.cancel(deep), lambda: vx.horner(deep, x), lambda: vx.apart(deep, x),
                 lambda: vx.poly_normal(deep, [x]), lambda: vx.MultiPoly.from_symbolic(deep)):
        with pytest.raises(vx.DepthLimitError) as info:
            call()
        assert info.value.code == "E-DEPTH-001"


def test_cancellation_request_stops_cancel(pool, x, y):
    e = sum((x + k * y) ** 3 / (x**2 + k) for k in range(1, 30))
    vx.request_cancel()
    try:
        with pytest.raises(vx.BudgetExceededError) as info:
            vx.cancel(e, [x, y])
    finally:
        vx.clear_cancel()
    assert info.value.code == "E-BUDGET-003"
    same_function(vx.cancel(e, [x, y]), e, ["x", "y"])


def test_docstrings_lead_with_signatures():
    for fn, sig in [
        (vx.cancel, "cancel(expr, vars=None)"),
        (vx.together, "together(expr, vars=None)"),
        (vx.poly_normal, "poly_normal(expr, vars)"),
        (vx.apart, "apart(expr, var)"),
        (vx.horner, "horner(expr, var)"),
    ]:
        assert fn.__text_signature__ == sig[sig.index("("):]
    assert "Cancel common polynomial factors" in vx.cancel.__doc__
    assert "Convert a polynomial expression to Horner form." in vx.horner.__doc__
