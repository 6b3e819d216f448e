"""Fps: identities to 200 terms, coefficients against SymPy, the snapshot
order of series from expressions, and the refusals."""
import os
import subprocess
import sys
import threading
from fractions import Fraction

import pytest
import sympy

import vortanix as vx

Fps = vx.Fps
N = 200
SX = sympy.Symbol("x")


def sympy_coeffs(e, n):
    s = sympy.series(e, SX, 0, n).removeO()
    return [sympy.Rational(s.coeff(SX, k)) for k in range(n)]


def as_sympy(values):
    return [sympy.Rational(v.numerator, v.denominator) if isinstance(v, Fraction) else sympy.Integer(v)
            for v in values]


SERIES = {
    "exp": (Fps.exp_series, sympy.exp(SX)),
    "sin": (Fps.sin_series, sympy.sin(SX)),
    "cos": (Fps.cos_series, sympy.cos(SX)),
    "log1p": (Fps.log1p_series, sympy.log(1 + SX)),
    "atan": (Fps.atan_series, sympy.atan(SX)),
    "binomial(-1/3)": (lambda: Fps.binomial_series(Fraction(-1, 3)), (1 + SX) ** sympy.Rational(-1, 3)),
    "rational": (lambda: Fps.from_rational([1, 2], [1, -1, -1]), (1 + 2 * SX) / (1 - SX - SX**2)),
    "poly": (lambda: Fps.from_poly([3, 0, Fraction(1, 2)]), 3 + SX**2 / 2),
}


@pytest.mark.parametrize("name", sorted(SERIES))
def test_coefficients_match_sympy(name):
    make, e = SERIES[name]
    assert as_sympy(make().coeffs(25)) == sympy_coeffs(e, 25)


def test_operations_match_sympy():
    e, s = Fps.exp_series(), Fps.sin_series()
    cases = [
        (e.mul(s), sympy.exp(SX) * sympy.sin(SX)),
        (e.add(s).sub(Fps.x()), sympy.exp(SX) + sympy.sin(SX) - SX),
        (e.scale(Fraction(-2, 3)), -sympy.Rational(2, 3) * sympy.exp(SX)),
        (s.div(e), sympy.sin(SX) / sympy.exp(SX)),
        (Fps.cos_series().inverse(), 1 / sympy.cos(SX)),
        (e.compose(s), sympy.exp(sympy.sin(SX))),
        (s.compose(Fps.from_poly([0, 1, 1])), sympy.sin(SX + SX**2)),
        (Fps.cos_series().compose(s), sympy.cos(sympy.sin(SX))),
        (Fps.log1p_series().compose(s), sympy.log(1 + sympy.sin(SX))),
        (Fps.atan_series().compose(s.scale(2)), sympy.atan(2 * sympy.sin(SX))),
        (s.revert(), sympy.asin(SX)),
        (Fps.atan_series().derivative(), 1 / (1 + SX**2)),
        (Fps.cos_series().integral(), sympy.sin(SX)),
    ]
    for f, expr in cases:
        assert as_sympy(f.coeffs(12)) == sympy_coeffs(expr, 12), expr


@pytest.mark.parametrize("make", [Fps.exp_series, Fps.cos_series,
                                  lambda: Fps.from_rational([2, 1], [1, -3])])
def test_inverse_identity_to_200_terms(make):
    f = make()
    assert f.mul(f.inverse()).coeffs(N) == [1] + [0] * (N - 1)


@pytest.mark.parametrize("make", [Fps.sin_series, Fps.atan_series,
                                  lambda: Fps.from_poly([0, 2, -1, 5])])
def test_reversion_identity_to_200_terms(make):
    f = make()
    assert f.revert().compose(f).coeffs(N) == [0, 1] + [0] * (N - 2)


def test_exp_of_log1p_and_integral_of_derivative():
    assert Fps.exp_series().compose(Fps.log1p_series()).coeffs(N) == [1, 1] + [0] * (N - 2)
    f = Fps.from_rational([5, 1], [1, 1, 1]).mul(Fps.exp_series())
    got = f.derivative().integral().coeffs(N)
    want = f.coeffs(N)
    assert got == [0] + want[1:]


def test_acceptance_values():
    assert Fps.from_rational([1], [1, -1, -1]).coeffs(7) == [1, 1, 2, 3, 5, 8, 13]
    assert Fps.sin_series().revert().coeffs(8) == [
        0, 1, 0, Fraction(1, 6), 0, Fraction(3, 40), 0, Fraction(5, 112)]
    c = Fps.exp_series().coeffs(4)
    assert c == [1, 1, Fraction(1, 2), Fraction(1, 6)] and type(c[0]) is int
    assert Fps.from_poly([1, 2]).coeff(5) == 0
    assert Fps.from_poly([]).coeffs(3) == [0, 0, 0]
    assert Fps.from_rational([1], [1, -1]).coeffs(3) == [1, 1, 1]
    assert repr(Fps.zero()) == "Fps(...)"
    for c in (Fraction(1, 2), (1, 2)):
        assert Fps.constant(c).coeff(0) == Fraction(1, 2)
    assert Fps.constant(3).coeff(0) == 3


def test_series_from_expressions(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    f = Fps.from_expr(vx.exp(x) * vx.cos(x), x, 64)
    assert as_sympy(f.coeffs(41)) == sympy_coeffs(sympy.exp(SX) * sympy.cos(SX), 41)
    g = Fps.from_expr(vx.exp(x) * vx.cos(x), x)
    assert g.coeffs(32) == f.coeffs(32)
    # Past the order there is no coefficient, never a false zero, also
    # through series built on it.
    for s in (g, g.mul(Fps.exp_series()), Fps.sin_series().compose(g.sub(Fps.constant(1)))):
        with pytest.raises(ValueError, match="pass a larger order"):
            s.coeff(40)
    # A coefficient that is not a rational number is refused.
    with pytest.raises(ValueError, match="series coefficient is not a rational number"):
        Fps.from_expr(1 + x + y * x**5, x)
    with pytest.raises(ValueError, match="expression is not analytic at x = 0"):
        Fps.from_expr(1 / x, x)
    with pytest.raises(ValueError, match="Fps order must be at most 1048576 \\(got 1048577\\)"):
        Fps.from_expr(x, x, 1048577)
    with pytest.raises(ValueError, match="__sxp"):
        Fps.from_expr(pool.symbol("__sxp") + x, x)
    assert "Fps.from_expr" in Fps.__doc__ and "read as 0" not in Fps.__doc__
    e = Fps.from_poly([1, 2]).to_expr(x, 4)
    assert "O(x^4)" in str(e)


def test_refusals():
    cases = [
        (lambda: Fps.constant(0.5), TypeError, "invalid numerator: 0.5"),
        (lambda: Fps.constant((1, 0)), ZeroDivisionError, "Fps coefficient denominator is zero"),
        (lambda: Fps.x().inverse(), ValueError, "operation requires f\\(0\\) != 0"),
        (lambda: Fps.exp_series().revert(), ValueError, "operation requires f\\(0\\) = 0"),
        (lambda: Fps.from_poly([0, 0, 1]).revert(), ValueError,
         "operation requires f'\\(0\\) != 0 \\(the coefficient of x\\)"),
        (lambda: Fps.x().mul(Fps.x()).revert(), ValueError, "requires f'\\(0\\) != 0"),
        (lambda: Fps.sin_series().compose(Fps.exp_series()), ValueError, "operation requires f\\(0\\) = 0"),
        (lambda: Fps.from_rational([1], [0, 1]), ValueError, "denominator vanishes at x = 0"),
        (lambda: Fps.from_rational([1], []), ValueError, "denominator vanishes at x = 0"),
        (lambda: Fps.zero().coeff(1048577), ValueError, "Fps coefficient index must be at most 1048576"),
        (lambda: Fps.zero().coeffs(1048577), ValueError, "Fps coefficient count must be at most"),
        (lambda: Fps.zero().add(3), TypeError, "other"),
        (lambda: Fps(), TypeError, "constructor"),
    ]
    for call, exc, text in cases:
        with pytest.raises(exc, match=text):
            call()
    assert Fps.zero().coeff(1048576) == 0


def test_series_stays_on_its_thread():
    f = Fps.exp_series()
    errors = []

    def use():
        try:
            f.coeff(3)
        except BaseException as e:  # an internal fault, raised in Python
            errors.append(str(e))

    t = threading.Thread(target=use)
    t.start()
    t.join()
    assert errors and "unsendable" in errors[0]
    assert f.coeff(3) == Fraction(1, 6)


def test_a_series_dropped_on_another_thread_is_reported_and_the_interpreter_lives():
    """The last reference goes on another thread (as when a collection there
    frees a cycle holding it): the series is left allocated and reported as
    unraisable. Reporting it by name once recursed until the stack overflowed."""
    code = ("import threading, vortanix as vx\n"
            "held = [vx.Fps.exp_series()]\n"
            "t = threading.Thread(target=held.clear)\n"
            "t.start(); t.join()\n"
            "print('alive')\n")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(vx.__file__))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env,
                         timeout=60)
    assert out.returncode == 0 and out.stdout.strip() == "alive", out.stderr[-500:]
    assert "unsendable" in out.stderr


def test_threads_compute_their_own_series_side_by_side_and_cannot_share_one():
    """Coefficients are made without the interpreter lock: series of two
    threads are computed at once and agree with one computed alone, and a
    thread reaching for a series being computed on another is refused and
    leaves it intact."""
    n = 400

    def build():
        return Fps.from_rational([1, 2], [1, -1, -1]).mul(Fps.exp_series().compose(
            Fps.from_poly([0, 1, 1])))

    alone = build().coeffs(n)
    results, errors = {}, []
    shared = build()
    go = threading.Event()

    def own(i):
        go.wait()
        results[i] = build().coeffs(n)

    def intrude():
        go.wait()
        try:
            shared.coeff(n - 1)
        except BaseException as e:  # an internal fault, raised in Python
            errors.append(str(e))

    threads = [threading.Thread(target=own, args=(i,)) for i in range(2)]
    threads.append(threading.Thread(target=intrude))
    for t in threads:
        t.start()
    go.set()
    mine = shared.coeffs(n)
    for t in threads:
        t.join()
    assert results == {0: alone, 1: alone} and mine == alone
    assert errors and "unsendable" in errors[0]


def test_a_memo_past_the_size_cap_is_refused():
    """The coefficients of 1/(2 - x) have n bits: the first 2^20 of them would
    take 64 GB. The memo stops at the budget's size cap (the step cap when a
    frame sets one, 2^26 words otherwise) with the budget's error, and keeps
    what it made."""
    f = Fps.from_rational([1], [2, -1])
    # The wall clock only keeps a memo that ignores the cap from filling memory;
    # generous, as the capped run takes about a second alone and more on a
    # loaded machine.
    vx.push_budget(max_steps=10**6, wall_ms=30000)
    try:
        with pytest.raises(vx.BudgetExceededError) as info:
            f.coeffs(1 << 20)
    finally:
        vx.pop_budget()
    assert info.value.code == "E-BUDGET-002"
    assert f.coeff(5000) == Fraction(1, 2**5001)


def test_budget_stops_a_series_from_an_expression(pool):
    x = pool.symbol("x")
    vx.push_budget(max_steps=3)
    try:
        with pytest.raises(vx.BudgetExceededError):
            Fps.from_expr(vx.exp(vx.sin(x)), x, 40)
    finally:
        vx.pop_budget()
    vx.request_cancel()
    try:
        with pytest.raises(vx.BudgetExceededError):
            Fps.from_expr(vx.exp(vx.sin(x)), x, 40)
    finally:
        vx.clear_cancel()


def test_reversion_and_composition_at_length_400():
    # asin x = Σ C(2k, k)/(4^k (2k+1)) x^(2k+1), exactly; and atan(tan) = x.
    n = 400
    asin = [Fraction(0)] * n
    for k in range(n // 2):
        asin[2 * k + 1] = Fraction(sympy.binomial(2 * k, k), 4**k * (2 * k + 1))
    assert Fps.sin_series().revert().coeffs(n) == asin
    tan = Fps.sin_series().div(Fps.cos_series())
    assert Fps.atan_series().compose(tan).coeffs(n) == [0, 1] + [0] * (n - 2)
    # exp∘log1p, sin and cos of the same inner series: e^(log(1+x)) = 1 + x, sin² + cos² = 1.
    assert Fps.exp_series().compose(Fps.log1p_series()).coeffs(n) == [1, 1] + [0] * (n - 2)
    g = Fps.from_rational([0, 1, -3], [1, 5, 0, 7])
    s, c = Fps.sin_series().compose(g), Fps.cos_series().compose(g)
    assert s.mul(s).add(c.mul(c)).coeffs(n) == [1] + [0] * (n - 1)


def test_reversion_and_composition_stop_at_an_operand_order(pool):
    # Every coefficient below the order of a series from an expression is
    # there (and right); the one at the order is refused, never computed.
    x = pool.symbol("x")
    f = Fps.from_expr(vx.sin(x) + x**2, x, 9)
    e = sympy.sin(SX) + SX**2
    cases = [
        (Fps.exp_series().compose(f), sympy.exp(e)),
        (Fps.log1p_series().compose(f), sympy.log(1 + e)),
        (Fps.cos_series().compose(f), sympy.cos(e)),
        (Fps.atan_series().compose(f), sympy.atan(e)),
        (f.compose(Fps.sin_series()), sympy.sin(SX) ** 2 + sympy.sin(sympy.sin(SX))),
    ]
    for s, expected in cases:
        assert as_sympy(s.coeffs(9)) == sympy_coeffs(expected, 9)
        with pytest.raises(ValueError, match="pass a larger order"):
            s.coeff(9)
    # The reversion, checked by composing back.
    g = f.revert()
    assert f.compose(Fps.from_poly(g.coeffs(9))).coeffs(9) == [0, 1] + [0] * 7
    with pytest.raises(ValueError, match="pass a larger order"):
        g.coeff(9)
