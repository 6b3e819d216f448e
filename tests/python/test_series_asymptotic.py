"""asymptotic_expand: the terms against SymPy's expansion at infinity and the
partial sums against mpmath at large x."""
import mpmath
import pytest
import sympy

import vortanix as vx

SX = sympy.Symbol("x", positive=True)


def _sym(e):
    return sympy.sympify(str(e).replace("^", "**"), locals={"x": SX})


# (f, n_terms, whether SymPy's expansion at oo is in powers of x alone)
CASES = [
    (lambda m, x: 1 / (x - 1), 4, True),
    (lambda m, x: m.sqrt(x**2 + x), 4, True),
    (lambda m, x: (2 * x**2 + 1) / (x + 3), 4, True),
    (lambda m, x: m.exp(1 / x), 3, True),
    (lambda m, x: x * m.exp(-x), 2, False),
    (lambda m, x: m.log(x**2 + 1), 2, False),
]


@pytest.mark.parametrize("case", range(len(CASES)))
def test_terms_match_sympy_and_approach_f(pool, case):
    make, n, powers = CASES[case]
    x = pool.symbol("x")
    terms = vx.asymptotic_expand(make(vx, x), x, n)
    assert 1 <= len(terms) <= n
    f = make(sympy, SX)
    got = [_sym(t) for t in terms]
    if powers:
        # The terms are the leading terms of SymPy's expansion, in order.
        truth = sympy.Add.make_args(sympy.expand(sympy.series(f, SX, sympy.oo, 12).removeO()))
        truth = sorted(truth, key=lambda t: -sympy.limit(sympy.log(abs(t)) / sympy.log(SX), SX, sympy.oo))
        assert [sympy.simplify(g - t) for g, t in zip(got, truth)] == [0] * len(got)
    mpmath.mp.dps = 50
    fn = sympy.lambdify(SX, f, "mpmath")
    partial = sympy.lambdify(SX, sum(got), "mpmath")
    last = sympy.lambdify(SX, got[-1], "mpmath")
    for big in (mpmath.mpf(10) ** 3, mpmath.mpf(10) ** 5):
        assert abs(fn(big) - partial(big)) <= 8 * abs(last(big))


def test_refusals(pool):
    x = pool.symbol("x")
    with pytest.raises(ValueError, match="^n_terms must be >= 1$"):
        vx.asymptotic_expand(x, x, 0)
    with pytest.raises(ValueError, match="^asymptotic scale not supported by current rules$"):
        vx.asymptotic_expand(x * vx.exp(x), x, 3)
    deep = x
    for _ in range(2100):
        deep = vx.sin(deep)
    with pytest.raises(vx.DepthLimitError):
        vx.asymptotic_expand(deep, x, 2)
    with pytest.raises(ValueError, match="__asy_t"):
        vx.asymptotic_expand(pool.symbol("__asy_t") + x, x, 2)


def test_budget_stops_the_expansion(pool):
    x = pool.symbol("x")
    vx.push_budget(max_steps=3)
    try:
        with pytest.raises(vx.BudgetExceededError):
            vx.asymptotic_expand(vx.exp(1 / x) * vx.sin(1 / x), x, 8)
    finally:
        vx.pop_budget()
