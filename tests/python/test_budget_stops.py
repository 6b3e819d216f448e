"""A step limit or a cancellation request stops every polling kernel with
BudgetExceededError (a VortanixError with the budget's code), never with an
internal fault, and leaves the pool usable: the same call succeeds afterwards
with the result it gave before the stop."""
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


def fp(pool, text_vars, expr, p=1009):
    return vx.modular_reduce(vx.MultiPoly.from_symbolic(expr, text_vars), p)


# name, builder: the builder receives (pool, x, y) and returns the call.
CASES = [
    # polynomials
    ("UniPoly.from_symbolic", lambda pool, x, y: lambda: vx.UniPoly.from_symbolic(x**3 + 2 * x + 1, x)),
    ("UniPoly.factor_z", lambda pool, x, y: (
        lambda p: lambda: p.factor_z())(vx.UniPoly.from_coefficients([-6, 11, -6, 1], x))),
    ("MultiPoly.from_symbolic", lambda pool, x, y: lambda: vx.MultiPoly.from_symbolic(
        (x + y) ** 3, [x, y])),
    ("MultiPoly.gcd", lambda pool, x, y: (lambda a, b: lambda: a.gcd(b))(
        vx.MultiPoly.from_symbolic((x + y) * (x - 1), [x, y]),
        vx.MultiPoly.from_symbolic((x + y) * (y + 2), [x, y]))),
    ("MultiPoly.__mul__", lambda pool, x, y: (lambda a, b: lambda: a * b)(
        vx.MultiPoly.from_symbolic(x**2 + y + 1, [x, y]),
        vx.MultiPoly.from_symbolic(x + y**2 + 3, [x, y]))),
    ("MultiPoly.factor_z", lambda pool, x, y: (lambda a: lambda: a.factor_z())(
        vx.MultiPoly.from_symbolic(x**2 - y**2, [x, y]))),
    ("real_roots", lambda pool, x, y: lambda: vx.real_roots(x**3 - 2 * x, x)),
    ("horner", lambda pool, x, y: lambda: vx.horner(x**3 + 2 * x**2 + 3 * x + 4, x)),
    ("resultant", lambda pool, x, y: lambda: vx.resultant(x**3 + y, x**2 - y * x + 1, x)),
    ("subresultant_prs", lambda pool, x, y: lambda: vx.subresultant_prs(
        x**4 + x + 1, x**3 - x + 2, x)),
    ("cyclotomic_polynomial", lambda pool, x, y: lambda: vx.cyclotomic_polynomial(pool, 12, x)),
    # rational functions
    ("cancel", lambda pool, x, y: lambda: vx.cancel((x**2 - 1) / (x - 1))),
    ("together", lambda pool, x, y: lambda: vx.together(1 / x + 1 / (x + 1))),
    ("poly_normal", lambda pool, x, y: lambda: vx.poly_normal((x + y) ** 3, [x, y])),
    ("apart", lambda pool, x, y: lambda: vx.apart(1 / (x**2 - 1), x)),
    ("RationalFunction.from_symbolic", lambda pool, x, y: lambda: vx.RationalFunction.from_symbolic(
        x**3 - 1, x**2 - 1, [x])),
    ("RationalFunction.__add__", lambda pool, x, y: (lambda a, b: lambda: a + b)(
        vx.RationalFunction.from_symbolic(pool.integer(1), x + 1, [x]),
        vx.RationalFunction.from_symbolic(x, x - 1, [x]))),
    # matrices and their normal forms
    ("Matrix.rational_canonical_form", lambda pool, x, y: (lambda m: lambda: m.rational_canonical_form())(
        vx.Matrix([[2, 1, 0], [0, 2, 0], [0, 0, 3]]))),
    # number theory and modular arithmetic
    ("nt_discrete_log", lambda pool, x, y: lambda: vx.nt_discrete_log(3, 2, 1_000_003)),
    ("factor_univariate_mod_p", lambda pool, x, y: lambda: vx.factor_univariate_mod_p(
        [-1, 0, 0, 1], 7)),
    ("binomial_mod", lambda pool, x, y: lambda: vx.binomial_mod(10**6, 12345, 3, 4)),
    ("modular_lift_crt", lambda pool, x, y: (lambda ims: lambda: vx.modular_lift_crt(ims, [101, 103]))(
        [fp(pool, [x, y], 150 * x * y - 7, p) for p in (101, 103)])),
    # sparse interpolation
    ("sparse_interp_univariate", lambda pool, x, y: lambda: vx.sparse_interp_univariate(
        black_box, 4, 1009)),
    ("sparse_interp", lambda pool, x, y: lambda: vx.sparse_interp(black_box, [x, y], 4, 4, 1009)),
    ("gcd_sparse", lambda pool, x, y: (lambda a, b: lambda: vx.gcd_sparse(a, b, 4, 4))(
        vx.MultiPoly.from_symbolic((x + y + 1) * (x - y), [x, y]),
        vx.MultiPoly.from_symbolic((x + y + 1) * (x + 2), [x, y]))),
]


def outcome(value):
    """A comparable form of a result: its repr, or a list of reprs."""
    if isinstance(value, (list, tuple)):
        return [outcome(v) for v in value]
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


def test_a_degree_past_the_size_cap_stays_a_conversion_error(pool):
    # Without a budget frame the conversion refuses the degree itself.
    x = pool.symbol("x")
    with pytest.raises(vx.ConversionError) as info:
        vx.UniPoly.from_symbolic(x ** (2**27), x)
    assert info.value.code == "E-POLY-004"
