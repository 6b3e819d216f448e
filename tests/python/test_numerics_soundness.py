"""Answers that must be complete or refused: certified homotopy lists, numeric
solve values, Routh tables after cancelling leading terms, adaptive RK45 at a
singularity, input lists of the ODE and compiled code, and definite products
whose gamma form meets a pole."""
import math

import mpmath
import numpy
import pytest
import sympy

import vortanix as vx

import sympy_bridge


@pytest.fixture
def s(pool):
    return {n: pool.symbol(n) for n in ("x", "y", "t", "k", "n", "a")}


# ---------------------------------------------------------------- solve_numerical

def close_root_systems(pool, x, y):
    """Systems with simple real roots closer than the tracker's tolerances."""
    one = pool.integer(1)
    eps = pool.rational(1, 10**9)
    return [
        ([(x - one) * (x - one - eps), y], [(1.0, 0.0), (1.0 + 1e-9, 0.0)]),
        ([(x - one) * (x - one - pool.rational(1, 10**7)), y - x], [(1.0, 1.0), (1.0 + 1e-7, 1.0 + 1e-7)]),
        ([(x - pool.integer(2)) * (x - pool.integer(2) - eps) * (x + one), y * y - one],
         [(a, b) for a in (-1.0, 2.0, 2.0 + 1e-9) for b in (-1.0, 1.0)]),
    ]


def test_certified_list_is_complete_or_refused(pool, s):
    x, y = s["x"], s["y"]
    for eqs, roots in close_root_systems(pool, x, y):
        try:
            sols = vx.solve_numerical(eqs, [x, y])
        except vx.HomotopyError as e:
            assert e.code == "E-HOMOTOPY-004"
            continue
        certified = [q for q in sols if q.smale_certified]
        if certified:
            # A certified answer lists every real root, each once.
            assert len(sols) == len(roots), [q.coordinates for q in sols]
            got = sorted(tuple(q.coordinates) for q in sols)
            for (gx, gy), (rx, ry) in zip(got, sorted(roots)):
                assert abs(gx - rx) < 1e-12 and abs(gy - ry) < 1e-12
            for q in certified:
                for ball, c in zip(q.enclosures(), q.coordinates):
                    assert ball.lo <= c <= ball.hi


def test_solve_numeric_evaluates_radical_roots(pool, s):
    x = s["x"]
    i = pool.integer
    cases = [
        x**2 + i(1),                    # ±i
        x**2 + i(2) * x + i(5),         # −1 ± 2i
        x**2 - i(2) * x + i(3),         # 1 ± i·√2
        i(3) * x**2 + x + i(7),
    ]
    for eq in cases:
        exact = vx.solve([eq], [x])
        got = vx.solve([eq], [x], numeric=True)
        assert len(got) == len(exact)
        p = sympy.Poly(sympy.sympify(str(eq).replace("^", "**")), sympy.Symbol("x"))
        theirs = [complex(r) for r in p.nroots(n=30)]
        for d in got:
            v = complex(d[x])
            assert v == v  # never nan
            assert min(abs(v - r) for r in theirs) < 1e-12, (str(eq), v)


# ---------------------------------------------------------------- routh_hurwitz

def test_routh_uses_degree_after_cancelling_leading_terms(pool, s):
    x = s["x"]  # the analysis variable
    i = pool.integer
    c3 = x.pow_expr(i(3))
    c2 = x.pow_expr(i(2))
    # (polynomial, coefficients of the polynomial it equals, highest first)
    cases = [
        (pool.add([c3, pool.mul([i(-1), c3]), c2, pool.mul([i(2), x]), i(1)]), [1, 2, 1]),
        (pool.add([pool.mul([i(0), c2]), x, i(1)]), [1, 1]),
        (pool.add([c3, pool.mul([i(-1), c3]), c2, pool.mul([i(-3), x]), i(1)]), [1, -3, 1]),
        (pool.add([pool.mul([i(2), c3]), pool.mul([i(-2), c3]), pool.mul([i(0), c2]), x, i(-1)]),
         [1, -1]),
    ]
    for p, coeffs in cases:
        r = vx.routh_hurwitz(p, x)
        assert r["degree"] == len(coeffs) - 1
        stable = all(z.real < 0 for z in numpy.roots(coeffs))
        text = str(r["condition"]).replace("∧", " and ").replace("∨", " or ")
        assert bool(eval(text, {"True": True, "False": False})) == stable, (str(p), text)


def test_routh_refuses_the_zero_polynomial(pool, s):
    x = s["x"]
    i = pool.integer
    zero = pool.add([x.pow_expr(i(2)), pool.mul([i(-1), x.pow_expr(i(2))])])
    with pytest.raises(vx.CadError):
        vx.routh_hurwitz(zero, x)


# ---------------------------------------------------------------- ode_integrate_rk45

def test_rk45_stops_at_a_singularity(pool, s):
    t, y = s["t"], s["y"]
    half = pool.rational(1, 2)
    cases = [
        (vx.ODE([y], [(t - half).pow_expr(pool.integer(-1))], t), 0.5),
        (vx.ODE([y], [vx.tan(pool.integer(3) * t)], t), math.pi / 6),
        (vx.ODE([y], [y * y], t), 1.0),  # y = 1/(1 − t)
    ]
    for ode, pole in cases:
        with pytest.raises(vx.OdeError) as e:
            vx.ode_integrate_rk45(ode, [1.0 if pole == 1.0 else 0.0], 0.0, 2.0)
        assert e.value.code in ("E-ODE-021", "E-ODE-023")
        if e.value.code == "E-ODE-021":
            tr = e.value.trajectory
            assert e.value.t_stop == tr.t_final
            assert abs(tr.t_final - pole) < 1e-3
            assert all(ti < pole + 1e-5 for ti in tr.t)


def test_rk45_smooth_problems_still_integrate(pool, s):
    t, y = s["t"], s["y"]
    ode = vx.ODE([y], [(t + pool.integer(1)).pow_expr(pool.integer(-1))], t)
    tr = vx.ode_integrate_rk45(ode, [0.0], 0.0, 2.0, rtol=1e-10, atol=1e-12)
    assert abs(tr.y_final()[0] - math.log(3.0)) < 1e-8


# ---------------------------------------------------------------- input lists

def test_ode_states_must_be_distinct_symbols(pool, s):
    t, y, x = s["t"], s["y"], s["x"]
    cases = [
        (lambda: vx.ODE([y, y], [y, -y], t), "y"),
        (lambda: vx.ODE([y + pool.integer(1)], [y], t), "y + 1"),
        (lambda: vx.ODE([t, x], [x, t], t), "t"),
    ]
    for make, name in cases:
        with pytest.raises(ValueError) as e:
            make()
        assert e.value.code == "E-ODE-004" and name in str(e.value)


def test_compiled_inputs_must_fit_the_expression(pool, s):
    x, y = s["x"], s["y"]
    one = pool.integer(1)
    cases = [
        (x + y, [x], "E-JIT-001", "`y`"),
        (2 * x, [x + one], "E-JIT-002", "x + 1"),
        (2 * x, [x, x], "E-JIT-003", "`x`"),
    ]
    cache = vx.CompileCache()
    for expr, inputs, code, name in cases:
        calls = [lambda: vx.compile_expr(expr, inputs), lambda: cache.compile(expr, inputs)]
        if code != "E-JIT-001":  # to_stablehlo's own answer there is the empty text
            calls.append(lambda: vx.to_stablehlo(expr, inputs))
        for call in calls:
            with pytest.raises(ValueError) as e:
                call()
            assert e.value.code == code and name in str(e.value)
    for call in (lambda: vx.emit_c_expr(x + y, [x, x]), lambda: vx.emit_c_vec([x, y], [y, x, y])):
        with pytest.raises(ValueError) as e:
            call()
        assert e.value.code == "E-JIT-003"
    # What fits still compiles and agrees with mpmath.
    f = vx.compile_expr(vx.sin(x) * y, [y, x])
    assert f([2.0, 0.5]) == pytest.approx(float(2 * mpmath.sin(0.5)), rel=1e-15)


# ---------------------------------------------------------------- product_definite

def to_sympy(e):
    return sympy_bridge.to_sympy(e)


def direct_product(text, lo, hi):
    k = sympy.Symbol("k")
    e = sympy.sympify(text)
    out = sympy.Integer(1)
    for j in range(lo, hi + 1):
        out *= e.subs(k, j)
    return out


def test_products_over_gamma_poles_are_computed(pool, s):
    k = s["k"]
    i = pool.integer
    cases = [
        ("k - 5", k - i(5), 1, 3),
        ("k - 5", k - i(5), -2, 4),
        ("(k - 5)*(k + 1)", (k - i(5)) * (k + i(1)), 1, 4),
        ("1/(k - 7)", (k - i(7)).pow_expr(i(-1)), 0, 6),
        ("(2*k - 6)/(k + 3)", (i(2) * k - i(6)) / (k + i(3)), -2, 2),
        ("(k - 3)**2/(k - 10)", (k - i(3)) ** 2 / (k - i(10)), 4, 9),
        ("k + 2", k + i(2), -1, 3),
        ("(k - 5)", k - i(5), 6, 8),
    ]
    for text, term, lo, hi in cases:
        r = vx.product_definite(term, k, i(lo), i(hi))
        want = direct_product(text, lo, hi)
        got = sympy.sympify(str(r.value).replace("^", "**"))
        assert sympy.simplify(got - want) == 0, (text, lo, hi, str(r.value))


def test_products_with_symbolic_end_before_a_root(pool, s):
    """A numerator root after lo: the value before the root, 0 from it on. A
    denominator root there is refused."""
    k, n = s["k"], s["n"]
    i = pool.integer
    for text, term, lo in [("k - 5", k - i(5), 1), ("(k - 1)*(k + 4)", (k - i(1)) * (k + i(4)), -6)]:
        v = vx.product_definite(term, k, i(lo), n).value
        sv = to_sympy(v)
        for m in range(lo - 1, lo + 9):
            got = sympy.simplify(sv.subs(sympy.Symbol("n"), m))
            assert got == direct_product(text, lo, m), (text, m, str(v))
    with pytest.raises(vx.VortanixError) as e:
        vx.product_definite((k - i(5)).pow_expr(i(-1)), k, i(1), n)
    assert e.value.code == "E-PROD-004"


def test_long_product_stops_on_its_budget(pool, s):
    import time

    k, n = s["k"], s["n"]
    term = pool.mul([k + pool.integer(j) for j in range(1, 3000)])
    vx.push_budget(wall_ms=200)
    start = time.monotonic()
    try:
        with pytest.raises(vx.BudgetExceededError):
            vx.product_definite(term, k, pool.integer(1), n)
    finally:
        vx.pop_budget()
    assert time.monotonic() - start < 2.0
