"""rsolve and the homogeneous solver: every solution substituted back into its
recurrence, fitted solutions against the recurrence run exactly and against
SymPy's rsolve."""
from fractions import Fraction
import random

import pytest
import sympy

import vortanix as vx

from test_sums import to_sympy

SN = sympy.Symbol("n")
SF = sympy.Function("f")

# (a_0, a_1, …) of a_0·f(n) + a_1·f(n−1) + … = rhs(n), rhs as SymPy text.
RECURRENCES = [
    ((1, -2), "0"), ((1, -2), "1"), ((1, 1), "0"), ((2, -1), "0"), ((1, -1), "n"),
    ((1, -1), "1/2"), ((1, -3), "n**2 + 1"), ((3, 1), "n"), ((1, -1), "n**3 - n"),
    ((1, Fraction(1, 2)), "2*n + 5"), ((1, -1, -1), "0"), ((1, -5, 6), "0"), ((1, -5, 6), "n"),
    ((1, -4, 4), "0"), ((1, -4, 4), "n**2"), ((1, 0, -4), "0"), ((1, 0, -2), "0"),
    ((2, -3, 1), "0"), ((1, -2, -1), "0"), ((1, 1, -6), "3"), ((4, -4, 1), "1"),
    ((1, -6, 11, -6), "0"), ((1, -3, 3, -1), "0"), ((1, 0, -5, 0, 4), "0"),
    ((1, -2, -1, 2), "0"), ((1, -7, 16, -12), "0"), ((1, 3, 3, 1), "0"), ((1, -1, -4, 4), "0"),
    ((1, -Fraction(5, 2), 1), "0"), ((6, -5, 1), "n + 1"),
]


def vx_equation(pool, coeffs, rhs_text):
    n = pool.symbol("n")
    f = lambda e: pool.func("f", [e])  # noqa: E731
    eq = pool.integer(0)
    for i, a in enumerate(coeffs):
        c = pool.rational(a.numerator, a.denominator) if isinstance(a, Fraction) else pool.integer(a)
        eq = eq + c * f(n - pool.integer(i))
    rhs = sympy.sympify(rhs_text)
    poly = sympy.Poly(rhs, SN)
    for (m,), c in poly.terms():
        c = sympy.Rational(c)
        eq = eq - pool.rational(int(c.p), int(c.q)) * n ** pool.integer(m)
    return eq, n


def sympy_equation(coeffs, rhs_text):
    return sum(sympy.Rational(a) * SF(SN - i) for i, a in enumerate(coeffs)) - sympy.sympify(rhs_text)


def run_exact(coeffs, rhs_text, init, count):
    """f(0..count-1) from f(0..d-1) by the recurrence in exact rationals."""
    rhs = sympy.lambdify(SN, sympy.sympify(rhs_text), modules=[{"Rational": Fraction}])
    d = len(coeffs) - 1
    vals = list(init)
    for m in range(d, count):
        acc = Fraction(sympy.Rational(rhs(m)).p, sympy.Rational(rhs(m)).q) if d >= 0 else 0
        for i in range(1, d + 1):
            acc -= Fraction(coeffs[i]) * vals[m - i]
        vals.append(acc / Fraction(coeffs[0]))
    return vals


def constants_of(e):
    return sorted(s.name for s in e.free_symbols if s.name.startswith("C"))


@pytest.mark.parametrize("coeffs,rhs", RECURRENCES)
def test_solution_substitutes_back_and_matches_sympy(pool, coeffs, rhs):
    eq, n = vx_equation(pool, coeffs, rhs)
    general = to_sympy(vx.rsolve(eq, n, "f"))
    d = len(coeffs) - 1
    assert len(constants_of(general)) == d
    residual = sympy_equation(coeffs, rhs).replace(SF, sympy.Lambda(SN, general))
    assert sympy.simplify(sympy.expand(residual)) == 0

    rng = random.Random(hash((coeffs, rhs)) & 0xFFFF)
    init = [Fraction(rng.randint(-9, 9), rng.randint(1, 4)) for _ in range(d)]
    if d > 2:  # initial values are fitted for orders 1 and 2 only
        return
    fitted = to_sympy(vx.rsolve(eq, n, "f", {i: pool.rational(v.numerator, v.denominator)
                                             for i, v in enumerate(init)}))
    assert not constants_of(fitted)
    want = run_exact(coeffs, rhs, init, 12)
    for m, w in enumerate(want):
        assert sympy.simplify(sympy.expand(fitted.subs(SN, m)) - sympy.Rational(w.numerator, w.denominator)) == 0
    theirs = sympy.rsolve(sympy_equation(coeffs, rhs), SF(SN),
                          {SF(i): sympy.Rational(v.numerator, v.denominator) for i, v in enumerate(init)})
    assert sympy.simplify(theirs - fitted) == 0


def test_documented_examples(pool):
    n = pool.symbol("n")
    f = lambda e: pool.func("f", [e])  # noqa: E731
    two_n = vx.rsolve(f(n) - 2 * f(n - 1) - 1, n, "f", {0: pool.integer(0)})
    assert sympy.simplify(to_sympy(two_n) - (2**SN - 1)) == 0
    roots = to_sympy(vx.rsolve(f(n) - 6 * f(n - 1) + 11 * f(n - 2) - 6 * f(n - 3), n, "f"))
    assert sympy.simplify(roots - (sympy.Symbol("C0") + sympy.Symbol("C1") * 2**SN
                                   + sympy.Symbol("C2") * 3**SN)) == 0


def test_refusals(pool):
    n, x = pool.symbol("n"), pool.symbol("x")
    f = lambda e: pool.func("f", [e])  # noqa: E731
    cases = [
        (n * f(n), "E-RSOLVE-002", "multiplied by a non-constant factor"),
        (f(n) * f(n - 1), "E-RSOLVE-002", "multiplied by a non-constant factor"),
        (f(n) + f(n - 1) ** pool.integer(2), "E-RSOLVE-001",
         "right-hand side still references the sequence"),
        (f(2 * n), "E-RSOLVE-001", "coefficient 1"),
        (f(n + pool.rational(1, 2)), "E-RSOLVE-001", "index shift must be an integer"),
        (f(n) - x, "E-RSOLVE-003", "'x'"),
        (n + 1, "E-RSOLVE-001", "no sequence term"),
        (f(n) + f(n - 2), "E-RSOLVE-004", "complex roots"),
        (f(n) - 2 * f(n - 1) + f(n - 2) - 1, "E-RSOLVE-004", "particular solution (order 2) failed"),
        (f(n) - f(n - 1) - f(n - 2) - f(n - 3) - n, "E-RSOLVE-004", "non-homogeneous order > 2"),
        (f(n + 5000) - f(n), "E-RSOLVE-004", "exceeds the limit 1024"),
        (f(n + 10**15) - f(n), "E-RSOLVE-004", "too large"),
    ]
    for eq, code, text in cases:
        with pytest.raises(vx.RsolveError) as err:
            vx.rsolve(eq, n, "f")
        assert err.value.code == code and text in str(err.value), str(err.value)


def test_initial_value_refusals(pool):
    n = pool.symbol("n")
    f = lambda e: pool.func("f", [e])  # noqa: E731
    one = pool.integer(1)
    cases = [
        (f(n) - 2 * f(n - 1), {0: one, 1: one}, "need 1 initial values for order 1, got 2"),
        (f(n) - 2 * f(n - 1), {}, "need 1 initial values for order 1, got 0"),
        (f(n) - 6 * f(n - 1) + 11 * f(n - 2) - 6 * f(n - 3), {0: one, 1: one, 2: one},
         "initial values for order > 2 not implemented"),
        # roots ±2: values two steps apart leave a constant free
        (f(n) - 4 * f(n - 2), {0: one, 2: one}, "n = 0, 2 do not determine"),
    ]
    for eq, init, text in cases:
        with pytest.raises(vx.RsolveError) as err:
            vx.rsolve(eq, n, "f", init)
        assert err.value.code == "E-RSOLVE-005" and text in str(err.value), str(err.value)
    # An odd gap does determine them.
    v = to_sympy(vx.rsolve(f(n) - 4 * f(n - 2), n, "f", {0: one, 1: one}))
    assert [sympy.simplify(v.subs(SN, m)) for m in range(4)] == [1, 1, 4, 4]


def test_constants_avoid_user_symbols(pool):
    # The variable itself is named C0: the free constant must be another node.
    c0 = pool.symbol("C0")
    f = lambda e: pool.func("f", [e])  # noqa: E731
    v = to_sympy(vx.rsolve(f(c0) - 2 * f(c0 - 1), c0, "f"))
    assert sympy.simplify(v - sympy.Symbol("C1") * 2 ** sympy.Symbol("C0")) == 0
    # Initial values in user symbols C0, C1 come through unchanged.
    n, c1 = pool.symbol("n"), pool.symbol("C1")
    v = to_sympy(vx.rsolve(f(n) - 3 * f(n - 1) + 2 * f(n - 2), n, "f", {0: c0, 1: c1}))
    sc0, sc1 = sympy.symbols("C0 C1")
    assert [sympy.simplify(v.subs(SN, m)) for m in range(3)] == [sc0, sc1, sympy.expand(3 * sc1 - 2 * sc0)]


def test_argument_checks(pool):
    n = pool.symbol("n")
    f = lambda e: pool.func("f", [e])  # noqa: E731
    with pytest.raises(TypeError, match="initials must be dict"):
        vx.rsolve(f(n) - f(n - 1), n, "f", [1, 1])
    with pytest.raises(TypeError):
        vx.rsolve(f(n) - f(n - 1), n, "f", {"0": pool.integer(1)})
    with pytest.raises(vx.PoolError):
        vx.rsolve(f(n) - f(n - 1), n, "f", {0: vx.ExprPool().integer(1)})
    deep = n
    for _ in range(2100):
        deep = vx.sin(deep)
    with pytest.raises(vx.DepthLimitError):
        vx.rsolve(f(n) - deep, n, "f")


def test_values_read_last_are_refused_after_the_other_arguments(pool):
    # rsolve's initials and the homogeneous solver's coeffs are converted
    # after every other argument: another bad argument is the one reported.
    n = pool.symbol("n")
    f = lambda e: pool.func("f", [e])  # noqa: E731
    with pytest.raises(TypeError, match="argument 'n'"):
        vx.rsolve(f(n) - f(n - 1), 5, "f", [1])
    with pytest.raises(TypeError, match="argument 'seq_name'"):
        vx.rsolve(f(n) - f(n - 1), n, 5, [1])
    with pytest.raises(TypeError, match="argument 'initials'"):
        vx.solve_linear_recurrence_homogeneous(n, "ab", [3.5j])
    deep = n
    for _ in range(2100):
        deep = vx.sin(deep)
    with pytest.raises(vx.DepthLimitError):
        vx.solve_linear_recurrence_homogeneous(n, [(1, 0)], [deep])
    with pytest.raises(ValueError, match="denominator 0"):
        vx.solve_linear_recurrence_homogeneous(n, [(1, 0)], [pool.integer(1)])


SN_A = [sympy.Symbol("a0"), sympy.Symbol("a1")]


@pytest.mark.parametrize("coeffs,count", [
    ([(-2, 1), (1, 1)], 1), ([(1, 1), (1, 1)], 1), ([(1, 1), (-2, 1)], 1),
    ([(2, 1), (-3, 1), (1, 1)], 2), ([(-1, 1), (-1, 1), (1, 1)], 2), ([(1, 1), (3, 1), (2, 1)], 2),
    ([(1, 1), (-2, 1), (1, 1)], 2), ([(1, 4), (-1, 1), (1, 1)], 2),
])
def test_homogeneous_solver_runs_its_recurrence(pool, coeffs, count):
    n = pool.symbol("n")
    init = [pool.symbol(f"a{i}") for i in range(count)]
    v = to_sympy(vx.solve_linear_recurrence_homogeneous(n, coeffs, init))
    c = [sympy.Rational(p, q) for p, q in coeffs]
    seq = [sympy.simplify(v.subs(SN, m)) for m in range(6)]
    assert seq[:count] == SN_A[:count]
    for m in range(6 - count):
        assert sympy.simplify(sum(c[i] * seq[m + i] for i in range(count + 1))) == 0


def test_homogeneous_solver_refusals_name_the_cause(pool):
    n = pool.symbol("n")
    one = pool.integer(1)
    cases = [
        ([(1, 1), (0, 1), (1, 1)], [one, one], "E-REC-001", "complex"),
        ([(1, 1), (1, 1), (0, 1)], [one, one], "E-REC-001", "leading coefficient"),
        ([(0, 1), (0, 1), (1, 1)], [one, one], "E-REC-001", "root 0 is repeated"),
        ([(1, 1), (0, 1)], [one], "E-REC-001", "leading coefficient"),
        ([(1, 1)] * 4, [one] * 3, "E-REC-001", "recurrence order 3 is not supported (max 2)"),
        ([(1, 1)], [], "E-REC-001", "recurrence order 0 is not supported"),
        ([(-1, 1), (-1, 1), (1, 1)], [one], "E-REC-002", "expected 2 initial value(s), got 1"),
    ]
    for coeffs, init, code, text in cases:
        with pytest.raises(vx.LinearRecurrenceError) as err:
            vx.solve_linear_recurrence_homogeneous(n, coeffs, init)
        assert err.value.code == code and text in str(err.value), str(err.value)
    with pytest.raises(ValueError, match="denominator 0"):
        vx.solve_linear_recurrence_homogeneous(n, [(1, 0), (1, 1)], [one])
