"""The exit checks' records on the results that are not a DerivedResult: a
Series, the multilimit dict, and the lists of asymptotic_expand and solve.
Each keeps its plain form (a list or dict subclass, equal to the plain one)
and carries `verification` with the keys of DerivedResult.verification; every
result recorded as checked is also checked here against SymPy or mpmath."""
import copy

import mpmath
import pytest
import sympy

import vortanix as vx

import sympy_bridge

KEYS = ["status", "evidence", "externally_verified", "artifact_format", "side_conditions", "method"]
SX, SY, SA, SB = sympy.symbols("x y a b")
SYMS = {"x": SX, "y": SY, "a": SA, "b": SB}


@pytest.fixture
def syms():
    p = vx.ExprPool()
    return p, {n: p.symbol(n) for n in "xyab"}


def record_shape(v, status):
    assert list(v)[: len(KEYS)] == KEYS
    assert v["status"] == status
    assert v["externally_verified"] is False and v["artifact_format"] is None
    assert (v["evidence"] == "none") == (status == "unverified")


def to_sympy(e):
    return sympy_bridge.to_sympy(e, SYMS)


def series_terms(r):
    """(the expansion without its O(.) term, the remainder's exponent) as SymPy,
    from the printed form."""
    big = sympy.Function("BigO")
    parsed = sympy.sympify(str(r.expr).replace("^", "**"),
                           locals={"O": big, **{str(k): k for k in SYMS.values()}})
    (rest,) = [t for t in sympy.Add.make_args(parsed) if t.has(big)]
    return parsed - rest, rest.args[0].as_base_exp()[1]


def test_series_records_its_check_and_the_expansion_matches_sympy(syms):
    pool, s = syms
    x, a = s["x"], s["a"]
    cases = [
        (vx.sin(x), 0, 6),
        (vx.tan(vx.sin(x)) - vx.sin(vx.tan(x)), 0, 12),
        (vx.log(1 + x), 0, 20),  # past the orders doubles can read: balls decide
        (1 / vx.sin(x), 0, 5),  # Laurent
        (vx.exp(a * x), 1, 4),  # a parameter, about 1
        (vx.exp(x) / (1 - x), 0, 8),
    ]
    for f, at, order in cases:
        r = vx.series(f, x, pool.integer(at), order)
        record_shape(r.verification, "numerically_checked")
        assert r.verification["evidence"] == "series_remainder_samples"
        assert r.verification is not r.verification  # a new dict each time
        got, e = series_terms(r)
        want = sympy.series(to_sympy(f), SX, at, e).removeO()
        assert sympy.simplify(sympy.expand(got - want)) == 0, (f, got, want)


def test_series_at_infinity_is_recorded_too(syms):
    pool, s = syms
    x = s["x"]
    for point in (pool.pos_infinity(), -pool.pos_infinity()):
        r = vx.series(1 / (x + 1), x, point, 4)
        record_shape(r.verification, "numerically_checked")
        got, _ = series_terms(r)
        for t in (1e3, -1e3):
            if (t > 0) == (point == pool.pos_infinity()):
                # 1/(x+1) − (1/x − 1/x² + 1/x³) is about 1/x⁴
                assert abs(float(got.subs(SX, t)) - 1 / (t + 1)) < 2 / t**4


def test_asymptotic_expand_is_a_list_with_its_record(syms):
    pool, s = syms
    x = s["x"]
    f = x / (x**2 + 1)
    r = vx.asymptotic_expand(f, x, 3)
    assert isinstance(r, list) and type(copy.copy(r)) is list
    assert [str(t) for t in r] == [str(t) for t in list(r)]
    assert repr(r) == repr(list(r))
    record_shape(r.verification, "numerically_checked")
    # the terms against the function at a large point: the error is below the last term
    mpmath.mp.dps = 30
    X = mpmath.mpf(10) ** 4
    terms = [to_sympy(t) for t in r]
    value = sum(mpmath.mpf(str(sympy.N(t.subs(SX, 10**4), 40))) for t in terms)
    assert abs(X / (X**2 + 1) - value) < abs(mpmath.mpf(str(sympy.N(terms[-1].subs(SX, 10**4), 40))))


def test_multilimit_dict_keeps_its_keys_and_records_the_check(syms):
    pool, s = syms
    x, y = s["x"], s["y"]
    z, one = pool.integer(0), pool.integer(1)
    cases = [
        (x * y + 3, one, one, "value", "numerically_checked"),
        (x**2 * y / (x**2 + y**2), z, z, "value", "numerically_checked"),
        (x * y / (x**2 + y**2), z, z, "dne", "unverified"),
        (vx.sin(x * y) / (x * y), z, z, "undecided", "unverified"),
    ]
    for f, a, b, status, recorded in cases:
        r = vx.multilimit(f, x, y, a, b)
        assert r["status"] == status
        assert isinstance(r, dict) and type(copy.copy(r)) is dict
        assert set(r) == {"value": {"status", "value"}, "dne": {"status", "path_a", "path_b"},
                          "undecided": {"status"}}[status]
        record_shape(r.verification, recorded)
        if status == "value":
            sa, sb = sympy.Integer(vx.eval_expr(a, {})), sympy.Integer(vx.eval_expr(b, {}))
            want = sympy.limit(sympy.limit(to_sympy(f).subs(SY, sb + SX - sa), SX, sa), SX, sa)
            assert float(want) == pytest.approx(vx.eval_expr(r["value"], {}))


def residuals(eqs, sol, params=None):
    """|equation| at the solution, in 40 digits, parameters at a sample."""
    sub = {to_sympy(k): to_sympy(v) if not isinstance(v, (int, float, complex)) else v
           for k, v in sol.items()}
    return [abs(complex(sympy.N(to_sympy(e).subs(sub).subs(params or {}), 40))) for e in eqs]


def test_solve_lists_record_every_solution(syms):
    pool, s = syms
    x, y, a, b = s["x"], s["y"], s["a"], s["b"]
    cases = [
        ([x + y - 3, x - y - 1], [x, y], {}),
        ([x**2 - 2, y**2 - 3], [x, y], {}),
        ([x**2 + y**2 - 25, x - y - 1], [x, y], {}),
        ([x**2 - a], [x], {SA: sympy.Rational(17, 13)}),
        ([x**2 - x - b**2 - b, 2 * x * y - 2 * y, y**2], [x, y], {SB: sympy.Rational(5, 7)}),
        ([vx.exp(x) - 3], [x], {}),
    ]
    for eqs, vs, params in cases:
        r = vx.solve(eqs, vs)
        assert isinstance(r, list) and type(copy.copy(r)) is list and len(r) > 0
        v = r.verification
        record_shape(v, "numerically_checked")
        assert v["method"] == "complex_ball_substitution"
        assert v["solutions"] == ["numerically_checked"] * len(r)
        assert v["side_conditions"] == vx.solve_side_conditions()
        for sol in r:
            assert max(residuals(eqs, sol, params)) < 1e-30, (eqs, sol)


def test_solve_records_numeric_and_empty_answers(syms):
    pool, s = syms
    x, y = s["x"], s["y"]
    r = vx.solve([x**2 - 2], [x], numeric=True)
    record_shape(r.verification, "numerically_checked")
    assert sorted(round(v[x], 12) for v in r) == [round(-2**0.5, 12), round(2**0.5, 12)]
    r = vx.solve([x**2 + y**2 - 4, x - y], [x, y], method="homotopy")
    record_shape(r.verification, "numerically_checked")
    assert r.verification["method"] == "ball_residuals_at_float_points"
    assert r.verification["solutions"] == ["numerically_checked"] * len(r) and len(r) == 2
    for sol in r:
        assert abs(sol[x] ** 2 + sol[y] ** 2 - 4) < 1e-9 and abs(sol[x] - sol[y]) < 1e-9
    # nothing substituted: no solution (x² + 1 over the reals, an inconsistent system)
    for eqs in ([x**2 + 1], [x - 1, x - 2]):
        r = vx.solve(eqs, [x])
        assert r == []
        record_shape(r.verification, "unverified")
        assert r.verification["solutions"] == []
