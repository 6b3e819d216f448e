"""A step limit or a cancellation request stops every polling kernel with
BudgetExceededError (a VortanixError with the budget's code), never with an
internal fault, and leaves the pool usable: the same call succeeds afterwards
with the result it gave before the stop."""
import operator

import pytest

import vortanix as vx


@pytest.fixture(autouse=True)
def clean_state():
    yield
    while True:
        try:
            vx.pop_budget()
        except RuntimeError:
            break
    vx.clear_cancel()


def black_box(point):
    """3 + 5·x0·x1² + x0³ over the integers; the prime reduces it."""
    if not isinstance(point, (list, tuple)):
        return 3 + 5 * point**2
    a, b = point
    return 3 + 5 * a * b**2 + a**3


def matrix(pool, rows):
    return vx.Matrix([[pool.integer(v) for v in row] for row in rows])


JORDAN = [[2, 1, 0], [0, 2, 0], [0, 0, 3]]


def method(name, make, *args):
    """The call of obj.name(*args), obj built once by make(pool, x, y)."""
    def build(pool, x, y):
        obj = make(pool, x, y)
        return lambda: getattr(obj, name)(*args)
    return build


def binary(op, make_a, make_b):
    """The call of op(a, b), a and b built once."""
    def build(pool, x, y):
        a, b = make_a(pool, x, y), make_b(pool, x, y)
        return lambda: op(a, b)
    return build


def uni(expr):
    return lambda pool, x, y: vx.UniPoly.from_symbolic(expr(x), x)


def multi(expr):
    return lambda pool, x, y: vx.MultiPoly.from_symbolic(expr(x, y), [x, y])


def ratfun(numer, denom):
    return lambda pool, x, y: vx.RationalFunction.from_symbolic(numer(x), denom(x), [x])


def jordan(pool, x, y):
    return matrix(pool, JORDAN)


# name, builder: the builder receives (pool, x, y) and returns the call; its
# inputs are built before the stop is armed.
CASES = [
    # polynomials
    ("UniPoly.from_symbolic", lambda pool, x, y: lambda: vx.UniPoly.from_symbolic(
        x**3 + 2 * x + 1, x)),
    ("UniPoly.__pow__", method("__pow__", uni(lambda x: x + 1), 5)),
    ("MultiPoly.from_symbolic", lambda pool, x, y: lambda: vx.MultiPoly.from_symbolic(
        (x + y) ** 3, [x, y])),
    ("MultiPoly.__mul__", binary(operator.mul, multi(lambda x, y: x**2 + y + 1),
                                 multi(lambda x, y: x + y**2 + 3))),
    ("real_roots", lambda pool, x, y: lambda: vx.real_roots(x**3 - 2 * x, x)),
    ("refine_root", lambda pool, x, y: (lambda r: lambda: vx.refine_root(x**2 - 2, r, x))(
        vx.real_roots(x**2 - 2, x)[1])),
    ("horner", lambda pool, x, y: lambda: vx.horner(x**3 + 2 * x**2 + 3 * x + 4, x)),
    ("resultant", lambda pool, x, y: lambda: vx.resultant(x**3 + y, x**2 - y * x + 1, x)),
    ("subresultant_prs", lambda pool, x, y: lambda: vx.subresultant_prs(
        x**4 + x + 1, x**3 - x + 2, x)),
    # rational functions
    ("cancel", lambda pool, x, y: lambda: vx.cancel((x**2 - 1) / (x - 1))),
    ("cancel of a power", lambda pool, x, y: lambda: vx.cancel(((x + 1) / (x - 1)) ** 5)),
    ("together", lambda pool, x, y: lambda: vx.together(1 / x + 1 / (x + 1))),
    ("poly_normal", lambda pool, x, y: lambda: vx.poly_normal((x + y) ** 3, [x, y])),
    ("RationalFunction.from_symbolic", lambda pool, x, y: lambda: vx.RationalFunction.from_symbolic(
        x**3 - 1, x**2 - 1, [x])),
    *[(f"RationalFunction.__{op.__name__}__", binary(op, ratfun(lambda x: x, lambda x: x - 1),
                                                     ratfun(lambda x: x + 1, lambda x: x + 2)))
      for op in (operator.add, operator.sub, operator.mul, operator.truediv)],
    # calculus over the polynomial kernels
    ("diff", lambda pool, x, y: lambda: vx.diff(vx.sin(x) * x**3, x)),
    # matrices and their normal forms
    ("Matrix.rational_canonical_form", method("rational_canonical_form", jordan)),
    ("Matrix.det", method("det", jordan)),
    ("Matrix.inverse", method("inverse", jordan)),
    ("Matrix.rank", method("rank", jordan)),
    ("Matrix.rref", method("rref", jordan)),
    ("Matrix.characteristic_polynomial_lambda_minus_m",
     method("characteristic_polynomial_lambda_minus_m", jordan)),
    ("Matrix.eigenvals", method("eigenvals", jordan)),
    ("Matrix.jordan_form", method("jordan_form", jordan)),
    ("Matrix.minimal_polynomial", method("minimal_polynomial", jordan)),
    ("Matrix.matrix_exp", method("matrix_exp", lambda pool, x, y: matrix(pool, [[2, 1], [0, 2]]))),
    # number theory and modular arithmetic
    ("nt_discrete_log", lambda pool, x, y: lambda: vx.nt_discrete_log(3, 2, 1_000_003)),
    ("factor_univariate_mod_p", lambda pool, x, y: lambda: vx.factor_univariate_mod_p(
        [-1, 0, 0, 1], 7)),
    ("binomial_mod", lambda pool, x, y: lambda: vx.binomial_mod(10**7, 12345, 1_000_003, 1)),
    # sparse interpolation
    ("sparse_interp_univariate", lambda pool, x, y: lambda: vx.sparse_interp_univariate(
        black_box, 4, 1009)),
    ("sparse_interp", lambda pool, x, y: lambda: vx.sparse_interp(black_box, [x, y], 4, 4, 1009)),
    ("gcd_sparse", lambda pool, x, y: (lambda a, b: lambda: vx.gcd_sparse(a, b, 4, 4))(
        vx.MultiPoly.from_symbolic((x + y + 1) * (x - y), [x, y]),
        vx.MultiPoly.from_symbolic((x + y + 1) * (x + 2), [x, y]))),
    # lattices
    ("lat_lll_reduce_rows", lambda pool, x, y: lambda: vx.lat_lll_reduce_rows(
        [[1, 0, 0, 31], [0, 1, 0, 17], [0, 0, 1, 29]])),
    ("guess_relation", lambda pool, x, y: lambda: vx.guess_relation(
        ["1.4142135623730950488016887242096980785696718753769", "2"], 128)),
]


def fresh_symbol_coefficients(e):
    """The coefficients of e in its one symbol: the eigen routines name a fresh
    symbol on every call, so their results are compared as polynomials."""
    stack = [e]
    while stack:
        top = stack.pop()
        node = top.node()
        if node[0] == "symbol":
            return vx.UniPoly.from_symbolic(e, top).coefficients()
        for part in node[1:]:
            stack.extend(p for p in (part if isinstance(part, list) else [part])
                         if isinstance(p, vx.Expr))
    raise AssertionError(f"no symbol in {e!r}")


def outcome(value):
    """A comparable form of a result, built from reprs."""
    if isinstance(value, vx.Expr) and "__eigen_lambda_" in repr(value):
        return fresh_symbol_coefficients(value)
    if isinstance(value, (list, tuple)):
        return [outcome(v) for v in value]
    if isinstance(value, dict):
        return {k: outcome(v) for k, v in value.items()}
    if isinstance(value, vx.UniPolyFactorModP):
        return outcome(value.factor_list())
    return repr(value)


@pytest.fixture(params=["steps", "cancel"])
def stop(request):
    def enter():
        if request.param == "steps":
            vx.push_budget(max_steps=2)
        else:
            vx.request_cancel()

    def leave():
        if request.param == "steps":
            vx.pop_budget()
        else:
            vx.clear_cancel()

    code = "E-BUDGET-002" if request.param == "steps" else "E-BUDGET-003"
    return enter, leave, code


@pytest.mark.parametrize("name, build", CASES, ids=[c[0] for c in CASES])
def test_a_stop_raises_the_budget_error(pool, stop, name, build):
    enter, leave, code = stop
    x, y = pool.symbol("x"), pool.symbol("y")
    call = build(pool, x, y)
    before = outcome(call())
    enter()
    try:
        with pytest.raises(vx.BudgetExceededError) as info:
            call()
    finally:
        leave()
    assert isinstance(info.value, vx.VortanixError)
    assert info.value.code == code
    assert "[[budget]]" not in str(info.value)
    assert outcome(call()) == before


# Results past the size cap are refused with an error of the module, not a
# fault: the degree at the cap needs one coefficient more than it allows.
SIZE_REFUSALS = [
    ("UniPoly.from_symbolic", lambda x: vx.UniPoly.from_symbolic(x ** (2**26), x),
     vx.ConversionError, "E-POLY-004"),
    ("horner", lambda x: vx.horner(x ** (2**26) + 1, x), ValueError, None),
    ("modular_mignotte_bound", lambda x: vx.modular_mignotte_bound(
        vx.MultiPoly.from_symbolic(x ** (2**26 + 1) + 1, [x])), vx.BudgetExceededError,
     "E-BUDGET-002"),
]


@pytest.mark.parametrize("name, call, error, code", SIZE_REFUSALS,
                         ids=[c[0] for c in SIZE_REFUSALS])
def test_a_result_past_the_size_cap_is_refused(pool, name, call, error, code):
    x = pool.symbol("x")
    with pytest.raises(error) as info:
        call(x)
    if code is not None:
        assert info.value.code == code
    assert vx.UniPoly.from_symbolic(x ** (2**26 - 1), x).degree == 2**26 - 1
