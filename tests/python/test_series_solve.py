"""series_solve against SymPy's power-series solutions, residuals of the
truncated series computed by SymPy, Frobenius exponents against the indicial
equation, and the Bessel log case against mpmath."""

from fractions import Fraction

import mpmath
import pytest
import sympy

import vortanix as vx
from ode_helpers import from_sympy, to_sympy

X = sympy.Symbol("x", real=True)


def call(pool, p, q, r, x0=0, order=8):
    s = {"x": pool.symbol("x")}
    conv = lambda e: from_sympy(pool, sympy.sympify(e), s)
    return vx.series_solve(s["x"], conv(p), conv(q), conv(r), conv(x0), order)


ORDINARY = [
    (1, 0, 1, 0),               # y'' + y
    (1, X, 1, 0),               # y'' + x y' + y
    (1, 0, -X, 0),              # Airy
    (1 - X**2, -2 * X, 6, 0),   # Legendre, n = 2
    (1, 0, 1, 1),               # about x0 = 1
    (X, 0, 1, 1),               # p = x about 1
    (1 + X**2, X, -1, 0),
]


@pytest.mark.parametrize("p, q, r, x0", ORDINARY)
def test_ordinary_points_match_sympy_power_series(pool, p, q, r, x0):
    order = 8
    res = call(pool, p, q, r, x0, order)
    assert (res["kind"], res["order"]) == ("ordinary", order)
    assert [s["log_coeff"] for s in res["solutions"]] == [None, None]
    assert all(s["exponent"] == 0 for s in res["solutions"])
    t = sympy.Symbol("t")
    g = sympy.Function("g")
    ode_t = (sympy.sympify(p).subs(X, t + x0) * g(t).diff(t, 2)
             + sympy.sympify(q).subs(X, t + x0) * g(t).diff(t)
             + sympy.sympify(r).subs(X, t + x0) * g(t))
    theirs = sympy.dsolve(ode_t, g(t), hint="2nd_power_series_ordinary", n=order + 2).rhs.removeO()
    c1, c2 = sorted(theirs.free_symbols - {t}, key=str)
    first = sympy.expand(theirs.coeff(c2))   # the solution with y(0) = 1, y'(0) = 0
    second = sympy.expand(theirs.coeff(c1))  # y(0) = 0, y'(0) = 1
    for ours, ref in zip(res["solutions"], (first, second)):
        mine = [sympy.Rational(str(c)) for c in ours["coeffs"]]
        ref_c = [ref.coeff(t, n) for n in range(order)]
        assert mine[: len(ref_c)] == ref_c


def residual_orders_vanish(p, q, r, sol, order, first=None):
    """t^(2-ρ)·L[y] of the truncated solution has no term below t^order."""
    t = X
    L = sympy.Symbol("L")
    rho = sympy.Rational(str(sol["exponent"]))
    y = t**rho * sum(sympy.Rational(str(c)) * t**n for n, c in enumerate(sol["coeffs"]))
    if sol["log_coeff"] is not None:
        rb = sympy.Rational(str(first["exponent"]))
        y1 = t**rb * sum(sympy.Rational(str(c)) * t**n for n, c in enumerate(first["coeffs"]))
        y = y + sympy.Rational(str(sol["log_coeff"])) * sympy.log(t) * y1
    res = sympy.sympify(p) * y.diff(t, 2) + sympy.sympify(q) * y.diff(t) + sympy.sympify(r) * y
    res = sympy.expand(res * t ** (2 - rho)).subs(sympy.log(t), L)
    poly = sympy.Poly(sympy.expand(res * t**4), t, L)  # clear any small negative power
    for (et, el), c in poly.terms():
        if c != 0:
            assert et - 4 >= order, (et - 4, el, c)


SINGULAR = [
    (X**2, X, X**2),                      # Bessel 0: double root, log
    (X**2, X, X**2 - sympy.Rational(1, 4)),  # Bessel 1/2: gap 1, no log
    (X**2, 0, -2),                        # gap 3
    (X**2, X, X**2 - 1),                  # Bessel 1: gap 2 with log
    (X**2, 2 * X, 0),                     # gap 1
    (2 * X**2, X, -1),                    # gap 3/2
    (X, 1, 1),                            # x y'' + y' + y: double root 0
]


@pytest.mark.parametrize("p, q, r", SINGULAR)
def test_frobenius_solutions_and_exponents(pool, p, q, r):
    order = 10
    res = call(pool, p, q, r, 0, order)
    assert res["kind"] == "regular_singular"
    first, second = res["solutions"]
    p0 = sympy.limit(X * sympy.sympify(q) / sympy.sympify(p), X, 0)
    q0 = sympy.limit(X**2 * sympy.sympify(r) / sympy.sympify(p), X, 0)
    s = sympy.Symbol("s")
    roots = sympy.roots(s * (s - 1) + p0 * s + q0, s)
    expected = sorted(roots, reverse=True)
    if len(expected) == 1:
        expected = expected * 2
    assert [sympy.Rational(str(first["exponent"])), sympy.Rational(str(second["exponent"]))] == expected
    assert first["log_coeff"] is None and first["coeffs"][0] == 1
    for sol in (first, second):
        assert len(sol["coeffs"]) == order
        residual_orders_vanish(p, q, r, sol, order, first)


def test_bessel_order_one_against_mpmath(pool):
    order = 30
    res = call(pool, X**2, X, X**2 - 1, 0, order)
    first, second = res["solutions"]
    assert (first["exponent"], second["exponent"], second["log_coeff"]) == (1, -1, Fraction(-1, 2))
    saved = mpmath.mp.dps
    mpmath.mp.dps = 40

    def y1(xv):
        return sum(mpmath.mpf(c.numerator) / c.denominator * xv ** (n + 1)
                   for n, c in enumerate(map(Fraction, first["coeffs"])))

    def y2(xv):
        main = sum(mpmath.mpf(c.numerator) / c.denominator * xv ** (n - 1)
                   for n, c in enumerate(map(Fraction, second["coeffs"])))
        return main - mpmath.log(xv) * y1(xv) / 2

    try:
        for xv in (mpmath.mpf("0.2"), mpmath.mpf("0.5"), mpmath.mpf("0.9")):
            assert abs(y1(xv) - 2 * mpmath.besselj(1, xv)) < mpmath.mpf(10) ** -25
        # y2 = a·Y1 + b·J1 with a = −π/2 from the log coefficient; fit b at
        # one point and check it at the others.
        a = -mpmath.pi / 2
        b = (y2(mpmath.mpf("0.3")) - a * mpmath.bessely(1, mpmath.mpf("0.3"))) / mpmath.besselj(1, mpmath.mpf("0.3"))
        for xv in (mpmath.mpf("0.15"), mpmath.mpf("0.6"), mpmath.mpf("0.8")):
            ref = a * mpmath.bessely(1, xv) + b * mpmath.besselj(1, xv)
            assert abs(y2(xv) - ref) < mpmath.mpf(10) ** -20
    finally:
        mpmath.mp.dps = saved


def test_expressions_and_small_orders(pool):
    res = call(pool, 1, 0, 1, 0, 6)
    assert [s["coeffs"] for s in res["solutions"]] == [
        [1, 0, Fraction(-1, 2), 0, Fraction(1, 24), 0], [0, 1, 0, Fraction(-1, 6), 0, Fraction(1, 120)]]
    e = res["solutions"][0]["expr"]
    assert "O(x^6)" in str(e)
    low = call(pool, 1, 0, 1, 0, 0)
    assert low["order"] == 2 and [s["coeffs"] for s in low["solutions"]] == [[1, 0], [0, 1]]
    shifted = call(pool, X, 0, 1, 1, 4)
    assert shifted["kind"] == "ordinary" and str(shifted["x0"]) == "1"
    assert "ln(x)" in str(call(pool, X**2, X, X**2, 0, 4)["solutions"][1]["expr"])


@pytest.mark.parametrize("p, q, r, text", [
    (0, 0, 1, "series_solve: leading coefficient p(x) is identically zero"),
    (1, 1 / X, 1, "series_solve: not analytic at x₀: expression is not analytic at x = 0"),
    (X**2, X, 1, "series_solve: irrational indicial roots are not handled"),
    (X**2, X, -2, "series_solve: irrational indicial roots are not handled"),
    (X**3, 0, 1, "series_solve: irregular singular point (no Frobenius series)"),
    (X**2, 1, 0, "series_solve: irregular singular point (no Frobenius series)"),
])
def test_refusals(pool, p, q, r, text):
    with pytest.raises(ValueError) as e:
        call(pool, p, q, r, 0, 6)
    assert str(e.value) == text


def test_a_coefficient_failing_past_the_first_orders_is_not_read_as_zero(pool):
    # x²·e^(√2·x) has rational coefficients up to x² and an irrational one at
    # x³: the solver must not take that one for 0.
    x = pool.symbol("x")
    r = x**2 * vx.exp(vx.sqrt(pool.integer(2)) * x)
    with pytest.raises(ValueError, match="^series_solve: not analytic at x₀: "):
        vx.series_solve(x, pool.integer(1), pool.integer(0), r, pool.integer(0), 6)


def test_argument_limits(pool):
    x = pool.symbol("x")
    one, zero = pool.integer(1), pool.integer(0)
    with pytest.raises(ValueError, match="at most 1048576"):
        vx.series_solve(x, one, zero, one, zero, 1048577)
    with pytest.raises(ValueError, match="reserved"):
        vx.series_solve(x, one, zero, pool.symbol("·t_series·"), zero, 4)
    with pytest.raises(vx.PoolError):
        vx.series_solve(x, one, zero, vx.ExprPool().symbol("x"), zero, 4)
    vx.request_cancel()
    try:
        with pytest.raises(vx.BudgetExceededError):
            vx.series_solve(x, x**2, x, x**2 - 1, zero, 40)
    finally:
        vx.clear_cancel()
