"""solve and solve_side_conditions: every answer substituted back, and the
solution sets compared with SymPy's solve."""
import threading
from fractions import Fraction

import mpmath
import pytest
import sympy

import vortanix as vx

import sympy_bridge

mpmath.mp.dps = 50
SX, SY, SZ = sympy.symbols("x y z")
SYMS = {"x": SX, "y": SY, "z": SZ, "a": sympy.Symbol("a"), "b": sympy.Symbol("b")}


@pytest.fixture
def pool():
    p = vx.ExprPool()
    return p, {n: p.symbol(n) for n in "xyzab"}


def to_sympy(e):
    return sympy_bridge.to_sympy(e, SYMS)


def key(t):
    return [(z.real, z.imag) for z in t]


def numeric_tuples(solutions, names, digits=30):
    return sorted((tuple(complex(sympy.N(s[n], digits)) for n in names) for s in solutions), key=key)


def same_sets(ours, theirs, tol=1e-20):
    if len(ours) != len(theirs):
        return False
    left = list(theirs)
    for t in ours:
        hit = next((u for u in left if all(abs(a - b) <= tol * (1 + abs(b)) for a, b in zip(t, u))), None)
        if hit is None:
            return False
        left.remove(hit)
    return True


def rounded_sort(tuples):
    return sorted(tuples, key=lambda t: [round(v, 5) + 0.0 for v in t])


def flat(tuples):
    return [v for t in tuples for v in t]


def vx_eval(text):
    """Builds the vortanix expression of a text over the pool's symbols."""
    return eval(text, {"__builtins__": {}}, dict(vx.__dict__, **CURRENT))


CURRENT = {}

# Zero-dimensional systems whose back-substitution stays within degree 2
# (from SymPy's polynomial-system and solver tests).
SYSTEMS = [
    ("[x - 1, y - 2]", "xy"),
    ("[x*y - 2*y, 2*y**2 - x**2]", "xy"),
    ("[y - x**2, y + x**2]", "xy"),
    ("[2*x - 3, 3*y - 4*x, z - 5*y]", "xyz"),
    ("[x**2 + y**2 - 1, x - y]", "xy"),
    ("[x**2 - 2, y**2 - 3]", "xy"),
    ("[x*y - 1, x - y]", "xy"),
    ("[x**2 - y**2, x + y - 2]", "xy"),
    ("[x + y + z - 6, x - y, z - 2*x]", "xyz"),
    ("[x**2 + y**2 + z**2 - 3, x - y, y - z]", "xyz"),
    ("[x + y - 2, x - y]", "xy"),
    ("[x**2 - 4]", "x"),
    ("[x**2 + 2*x + 1]", "x"),
    ("[x**2 - 3*x + 2]", "x"),
    ("[2*x**2 - 3]", "x"),
    ("[x**2 + 1]", "x"),
    ("[x**2 + x + 1]", "x"),
    ("[x**2 + y**2 - 2, x**2 - y**2]", "xy"),
    ("[x*y, x + y - 1]", "xy"),
    ("[x - y**2, y - 3]", "xy"),
    ("[x + 2*y - 1, 3*x - y - 4]", "xy"),
    ("[x**2 - 5*x + 6, y - x]", "xy"),
    ("[x**2*y - 1, y - 4]", "xy"),
    ("[x - 2*y + z, y**2 - z, z - 4]", "xyz"),
    ("[x*y - 6, x + y - 5]", "xy"),
    ("[x**2 + y**2 - 25, x - y - 1]", "xy"),
    ("[x**2 + y**2 - 1, x**2 - y]", "xy"),
    ("[x**2 - 1, x - 1]", "x"),
    ("[x + y - 1, x - y - 3]", "xy"),
    ("[x**2 - 2*x*y + y**2 - 1, x + y - 3]", "xy"),
    ("[x**2 + 4*x + 5, y - x]", "xy"),
    ("[3*x**2 - 2*x - 1, y**2 - x]", "xy"),
    ("[x*z - 1, y - z, z**2 - 2]", "xyz"),
    ("[x**2 - 3*y, y**2 - 9]", "xy"),
    ("[x - y - z, y**2 - 2, z**2 - 8]", "xyz"),
    ("[x**2 + y - 2, y - 1]", "xy"),
    ("[x*y + x - 3, y - 2]", "xy"),
    ("[x**2 - x, y**2 - y]", "xy"),
    ("[x - 1, x - 2]", "x"),
    ("[x**2 + y**2 + 1, x - y]", "xy"),
]


def is_real_tuple(t):
    return all(abs(complex(sympy.N(v, 30)).imag) < 1e-25 for v in t.values())


@pytest.mark.parametrize("domain", [vx.Domain.Real, vx.Domain.Complex])
@pytest.mark.parametrize("text,names", SYSTEMS)
def test_agrees_with_sympy_and_substitutes_back(text, names, domain):
    """Over the default domain Real the answer is SymPy's real solutions; over
    Complex it is all of them."""
    p = vx.ExprPool()
    s = {n: p.symbol(n, domain) for n in "xyzab"}
    CURRENT.clear()
    CURRENT.update(s)
    syms = [SYMS[n] for n in names]
    eqs = sympy.sympify(text, locals=SYMS)
    theirs = sympy.solve(eqs, syms, dict=True)
    if domain == vx.Domain.Real:
        theirs = [t for t in theirs if is_real_tuple(t)]
    try:
        ours = vx.solve(vx_eval(text), [s[n] for n in names])
    except vx.SolverError as e:
        # A univariate beyond degree 2: the homotopy fallback gives the real ones.
        assert e.code == "E-SOLVE-002"
        if domain == vx.Domain.Complex:
            return
        floats = vx.solve(vx_eval(text), [s[n] for n in names], numeric=True)
        assert flat(rounded_sort(tuple(d[s[n]] for n in names) for d in floats)) == pytest.approx(
            flat(rounded_sort(tuple(float(t[SYMS[n]]) for n in names) for t in theirs)), abs=1e-6)
        return
    assert isinstance(ours, list)
    converted = [{n: to_sympy(sol[s[n]]) for n in names} for sol in ours]
    assert same_sets(
        numeric_tuples(converted, names),
        sorted((tuple(complex(sympy.N(t.get(SYMS[n], SYMS[n]), 30)) for n in names) for t in theirs),
               key=key),
    ), (converted, theirs)
    for sol in converted:
        point = {SYMS[n]: sympy.N(sol[n], 50) for n in names}
        for eq in eqs:
            assert abs(complex(sympy.N(eq.subs(point), 50))) < 1e-40


def test_cubic_refused_symbolically_and_answered_numerically(pool):
    _, s = pool
    x = s["x"]
    with pytest.raises(vx.SolverError) as info:
        vx.solve([x**3 - 2], [x])
    assert info.value.code == "E-SOLVE-002"
    (only,) = vx.solve([x**3 - 2], [x], numeric=True)
    assert only[x] == pytest.approx(2 ** (1 / 3), rel=1e-12)
    # Factorable quartic systems beyond degree 2: the real roots of SymPy's answer.
    y = s["y"]
    got = vx.solve([x**2 + y**2 - 4, x * y - 1], [x, y], numeric=True)
    theirs = sympy.solve([SX**2 + SY**2 - 4, SX * SY - 1], [SX, SY], dict=True)
    real = sorted((float(t[SX]), float(t[SY])) for t in theirs)
    assert flat(sorted((d[x], d[y]) for d in got)) == pytest.approx(flat(real), rel=1e-10)


def test_parameters_carry_side_conditions(pool):
    _, s = pool
    x, a, b = s["x"], s["a"], s["b"]
    (sol,) = vx.solve([a * x - b], [x])
    value = to_sympy(sol[x])
    assert sympy.simplify(value - SYMS["b"] / SYMS["a"]) == 0
    assert vx.solve_side_conditions() == ["a ≠ 0"]
    assert vx.solve_side_conditions() == ["a ≠ 0"]
    # numeric=True: the parameter has no value, so the root stays exact (not nan).
    (sol,) = vx.solve([a * x - b], [x], numeric=True)
    assert isinstance(sol[x], vx.Expr)
    assert sympy.simplify(to_sympy(sol[x]) - SYMS["b"] / SYMS["a"]) == 0
    # An unknown method (case matters) is refused after the list was emptied.
    with pytest.raises(ValueError, match="unknown solve method: Groebner"):
        vx.solve([a * x - b], [x], method="Groebner")
    assert vx.solve_side_conditions() == []


def test_side_conditions_are_per_thread(pool):
    _, s = pool
    x, a, b = s["x"], s["a"], s["b"]
    vx.solve([a * x - b], [x])
    seen = []
    t = threading.Thread(target=lambda: seen.append(vx.solve_side_conditions()))
    t.start()
    t.join()
    assert seen == [[]] and vx.solve_side_conditions() == ["a ≠ 0"]


def test_basis_and_no_solution_and_argument_errors(pool):
    p, s = pool
    x, y, a = s["x"], s["y"], s["a"]
    basis = vx.solve([x - y], [x, y])
    assert isinstance(basis, vx.GroebnerBasis) and basis.order == "lex"
    basis = vx.solve([x - a * y], [x, y])
    assert [str(v) for v in basis.variables()] == ["x", "y", "a"]
    assert vx.solve([p.integer(1)], [x]) == []
    with pytest.raises(ValueError, match="at least one equation and one variable"):
        vx.solve([], [x])
    with pytest.raises(TypeError, match="numeric"):
        vx.solve([x], [x], numeric=None)
    with pytest.raises(vx.PoolError):
        vx.solve([x - 1], [vx.ExprPool().symbol("x")])
    with pytest.raises(vx.SolverError) as info:
        vx.solve([x - 1, y], [x, y, a], method="homotopy")
    assert info.value.code == "E-SOLVE-003"
    with pytest.raises(vx.SolverError) as info:
        vx.solve([x * vx.sin(x) - 1, y], [x, y])
    assert info.value.code == "E-SOLVE-001"


# (equation, expected values as SymPy texts; None: every value solves it)
INVERSIONS = [
    ("2*sin(3*x + 1) - 1", ["(asin(1/2) - 1)/3"]),
    ("cos(x) - 2", []),
    ("tan(x) - 3", ["atan(3)"]),
    ("3*cos(2*x) - 1", ["acos(1/3)/2"]),
    ("x*exp(x) - 1", ["LambertW(1)"]),
    ("x*exp(2*x) - 1", ["LambertW(2)/2"]),
    ("x*exp(x) + 1", []),
    ("x*exp(x)", ["0"]),
    ("exp(x)**2 - 3*exp(x) + 2", ["log(2)", "0"]),
    ("exp(x) + 1", []),
    ("log(2*x - 1) - 3", ["(exp(3) + 1)/2"]),
]


@pytest.mark.parametrize("text,expected", INVERSIONS)
def test_inversion_values_substitute_back(pool, text, expected):
    _, s = pool
    CURRENT.clear()
    CURRENT.update(s)
    x = s["x"]
    got = [to_sympy(d[x]) for d in vx.solve([vx_eval(text)], [x])]
    assert [complex(sympy.N(g, 30)) for g in got] == pytest.approx(
        [complex(sympy.N(sympy.sympify(e), 30)) for e in expected], rel=1e-25)
    eq = sympy.sympify(text, locals=SYMS)
    for g in got:
        assert abs(complex(sympy.N(eq.subs(SX, sympy.N(g, 50)), 50))) < 1e-40
    assert vx.solve_side_conditions() == []


def test_identity_is_not_reported_as_no_solution(pool):
    p, s = pool
    x = s["x"]
    e = vx.exp(x)
    answer = vx.solve([e - e], [x])
    # Every value solves it: the zero ideal, not the empty list.
    assert isinstance(answer, vx.GroebnerBasis) and len(answer) == 0


def test_variable_hidden_in_piecewise_blocks_inversion(pool):
    p, s = pool
    x = s["x"]
    pw = vx.piecewise([(p.lt(x, p.integer(0)), x)], p.integer(1))
    with pytest.raises(vx.SolverError) as info:
        vx.solve([vx.sin(x) - pw], [x])
    assert info.value.code == "E-SOLVE-001"


@pytest.mark.parametrize("num,den,solvable", [
    # 1/e = 0.36787944117144232159...: both doubles round to the same value.
    (367879441171442321, 10**18, True),
    (367879441171442322, 10**18, False),
])
def test_lambert_domain_decided_exactly(pool, num, den, solvable):
    p, s = pool
    x = s["x"]
    got = vx.solve([x * vx.exp(x) - p.rational(-num, den)], [x])
    assert (len(got) == 1) == solvable
    if solvable:
        w = mpmath.lambertw(mpmath.mpf(-num) / den)
        assert abs(complex(sympy.N(to_sympy(got[0][x]), 40)) - complex(w)) < 1e-12


def test_lambert_argument_beyond_doubles(pool):
    """x·eˣ = 10^400 has the real solution W(10^400) ≈ 915.7; the domain test
    once took a value past the doubles for one below -1/e and said none."""
    p, s = pool
    x = s["x"]
    big = p.integer(10**400)
    got = vx.solve([x * vx.exp(x) - big], [x])
    assert len(got) == 1
    assert abs(complex(sympy.N(to_sympy(got[0][x]), 40)) - complex(mpmath.lambertw(mpmath.mpf(10) ** 400))) < 1e-12
    assert vx.solve([x * vx.exp(x) + big], [x]) == []


@pytest.mark.parametrize("build", [
    lambda z, p: vx.sin(z) - 2, lambda z, p: vx.cos(z) - 2, lambda z, p: vx.exp(z) + 1,
    lambda z, p: z * vx.exp(z) + 1, lambda z, p: vx.exp(z) ** 2 + vx.exp(z) - 6,
    lambda z, p: vx.log(z + 1) ** 2 - 3 * vx.log(z + 1) + 3, lambda z, p: vx.exp(z) ** 2 + vx.exp(z) + 1,
])
def test_complex_variable_is_not_told_no_solution(pool, build):
    """Outside the real range of sin, exp or z·eᶻ a complex variable still has
    solutions (e.g. z = iπ for eᶻ = -1): declined with a code, never []."""
    p, _ = pool
    z = p.symbol("z", vx.Domain.Complex)
    with pytest.raises(vx.SolverError) as info:
        vx.solve([build(z, p)], [z])
    assert info.value.code == "E-SOLVE-001"
    # Inside the real range the principal value stands, as for a real variable.
    assert len(vx.solve([vx.sin(z) - p.rational(1, 2)], [z])) == 1


def test_huge_power_of_a_constant_stops_on_the_budget(pool):
    p, s = pool
    x = s["x"]
    k = vx.exp(x)
    big = p.integer(3) ** p.integer(2**32 - 1)
    with pytest.raises(vx.BudgetExceededError):
        vx.solve([big * k**2 - 1], [x])


def test_root_order_and_depth_check(pool):
    p, s = pool
    x = s["x"]
    first, second = vx.solve([x**2 - 2], [x], numeric=True)
    assert first[x] == pytest.approx(2**0.5) and second[x] == pytest.approx(-(2**0.5))
    deep = x
    for _ in range(3000):
        deep = vx.sin(deep)
    with pytest.raises(vx.DepthLimitError):
        vx.solve([deep], [x])


# Systems with parameters: every tuple substituted back simplifies to 0, and a
# division by a symbolic leading coefficient leaves its hypothesis.
PARAMETRIC = [
    ("[a*x - b]", "x", ["a ≠ 0"]),
    ("[x**2 - a]", "x", []),
    ("[a*x**2 + b*x + 1]", "x", ["a ≠ 0"]),
    ("[x + y - a, x - y - b]", "xy", []),
    ("[a*x + b*y - 1, x - y]", "xy", ["(a + b) ≠ 0"]),
]


@pytest.mark.parametrize("text,names,conditions", PARAMETRIC)
def test_parametric_solutions_substitute_back(pool, text, names, conditions):
    _, s = pool
    CURRENT.clear()
    CURRENT.update(s)
    sols = vx.solve(vx_eval(text), [s[n] for n in names])
    eqs = sympy.sympify(text, locals=SYMS)
    assert sols
    for sol in sols:
        point = {SYMS[n]: to_sympy(sol[s[n]]) for n in names}
        for eq in eqs:
            assert sympy.simplify(eq.subs(point)) == 0
    assert vx.solve_side_conditions() == conditions


def test_cancel_from_another_thread_stops_the_path_loop(pool):
    p, s = pool
    x = s["x"]
    timer = threading.Timer(0.2, vx.request_cancel)
    timer.start()
    try:
        with pytest.raises(vx.BudgetExceededError):
            vx.solve_numerical([x**20000 - 2], [x])
    finally:
        timer.join()
        vx.clear_cancel()


def test_negative_powers_of_numbers_are_coefficients(pool):
    # Python's division builds y·3·2⁻¹; the reader takes 2⁻¹ as the number 1/2.
    p, s = pool
    x, y = s["x"], s["y"]

    def number(e):
        return Fraction(str(vx.simplify(e).value))

    got = vx.solve([3 * y / 2 - 1], [y])
    assert len(got) == 1 and number(got[0][y]) == Fraction(2, 3)
    got = vx.solve([x / 4 + y - 1, x - y / p.integer(-3) ** 2], [x, y])
    assert len(got) == 1
    gx, gy = number(got[0][x]), number(got[0][y])
    assert gx / 4 + gy == 1 and gx == gy / 9
    with pytest.raises(vx.SolverError, match="negative exponent"):
        vx.solve([x ** p.integer(-1) - 1], [x])
    with pytest.raises(vx.SolverError, match="negative exponent"):
        vx.solve([(x - x) ** p.integer(-1) + x], [x])


@pytest.mark.parametrize("domain,make,expected", [
    # SymPy's solveset over the same domain is the oracle for each row.
    (vx.Domain.Positive, lambda v, p: v**2 - 4, sympy.FiniteSet(2)),
    (vx.Domain.Positive, lambda v, p: v**2 - 2, sympy.FiniteSet(sympy.sqrt(2))),
    (vx.Domain.Positive, lambda v, p: v**2 + 1, sympy.EmptySet),
    (vx.Domain.NonNegative, lambda v, p: v**2 - 3 * v, sympy.FiniteSet(0, 3)),
    (vx.Domain.NonNegative, lambda v, p: v**2 + v, sympy.FiniteSet(0)),
    (vx.Domain.NonZero, lambda v, p: v**2 - v, sympy.FiniteSet(1)),
    (vx.Domain.Integer, lambda v, p: 4 * v**2 - 1, sympy.EmptySet),
    (vx.Domain.Integer, lambda v, p: v**2 + 1, sympy.EmptySet),
    (vx.Domain.Integer, lambda v, p: 2 * v**2 - 7 * v + 3, sympy.FiniteSet(3)),
])
def test_solutions_outside_the_variables_domain_are_dropped(pool, domain, make, expected):
    p, _ = pool
    v = p.symbol("v", domain)
    got = {sympy.nsimplify(sympy.sympify(str(s[v]).replace("^", "**")))
           for s in vx.solve([make(v, p)], [v])}
    assert sympy.FiniteSet(*got) == expected


def test_domain_filter_keeps_what_it_cannot_decide(pool):
    """A value with a free parameter, or of a Complex variable, stays; the
    inverter's principal values are not filtered."""
    p, s = pool
    q, a, w = p.symbol("q", vx.Domain.Positive), s["x"], p.symbol("w", vx.Domain.Complex)
    assert len(vx.solve([q**2 - a], [q])) == 2
    assert len(vx.solve([w**2 + 1], [w])) == 2
    n, m = p.symbol("n", vx.Domain.Integer), p.symbol("m")
    got = [(str(t[n]), str(t[m])) for t in vx.solve([n**2 - 4, m - n], [n, m])]
    assert got == [("2", "2"), ("-2", "-2")]


# Parametric systems whose back-substitution once took a coefficient that is
# zero in disguise (0·(b + b²)⁻¹) as a pivot and answered x = 0·0⁻¹, or built
# on a sign-dependent one (a − √(a²)). Oracle: SymPy at sample parameter values.
PARAMETRIC_SYSTEMS = [
    ("[x**2 - x - b**2 - b, 2*x*y - 2*y, y**2]", "solved"),
    ("[b*x*y - y, y**2, x**2 - b]", "solved"),
    ("[x*y - a*y, y**2, x**2 - a**2]", "solved"),
    ("[x**2 - a*x, a*y - x*y, y**2 - y]", "declined"),
]


@pytest.mark.parametrize("text,outcome", PARAMETRIC_SYSTEMS)
def test_parametric_systems_hold_no_nan_and_match_sympy(pool, text, outcome):
    p, s = pool
    CURRENT.clear()
    CURRENT.update(s)
    x, y = s["x"], s["y"]
    if outcome == "declined":
        with pytest.raises(vx.SolverError) as info:
            vx.solve(vx_eval(text), [x, y])
        assert info.value.code == "E-SOLVE-005" and "substitution check" in str(info.value)
        return
    ours = vx.solve(vx_eval(text), [x, y])
    assert ours and all("nan" not in str(v) and "0^-1" not in str(v) for d in ours for v in d.values())
    eqs = sympy.sympify(text, locals=SYMS)
    for sample in (sympy.Rational(3, 7), sympy.Rational(-5, 3), sympy.Rational(11, 2)):
        at = {SYMS["a"]: sample, SYMS["b"]: sample}
        theirs = sympy.solve([e.subs(at) for e in eqs], [SX, SY], dict=True)
        got = [{n: to_sympy(d[s[n]]).subs(at) for n in "xy"} for d in ours]
        assert same_sets(numeric_tuples(got, "xy"),
                         numeric_tuples([{n: t.get(SYMS[n], SYMS[n]) for n in "xy"} for t in theirs], "xy"))


def test_domain_is_read_one_way_and_numeric_lists_are_complete(pool):
    """A symbol of no declared domain is Real on both routes; a Complex one
    keeps the non-real roots, and the numeric route, which finds real roots
    only, declines for it rather than drop the others silently."""
    p, s = pool
    x = s["x"]
    z = p.symbol("z", vx.Domain.Complex)
    for eq in (x**2 + 1, x**2 + x + 1, vx.exp(x) + 1):
        assert vx.solve([eq], [x]) == []
    assert vx.solve([x**2 + 1], [x], numeric=True) == []
    got = sorted((complex(d[z]) for d in vx.solve([z**2 + z + 1], [z], numeric=True)),
                 key=lambda c: c.imag)
    theirs = sorted((complex(r) for r in sympy.solve(SX**2 + SX + 1, SX)), key=lambda c: c.imag)
    assert got == pytest.approx(theirs, abs=1e-12)
    # Real x: the homotopy list holds every real root of x³ − 2 (SymPy's real roots).
    real = [float(r) for r in sympy.solve(SX**3 - 2, SX) if r.is_real]
    assert [d[x] for d in vx.solve([x**3 - 2], [x], numeric=True)] == pytest.approx(real)
    for call in (lambda: vx.solve([z**3 - 2], [z], numeric=True),
                 lambda: vx.solve([z**2 - 2], [z], method="homotopy")):
        with pytest.raises(vx.SolverError) as info:
            call()
        assert info.value.code == "E-SOLVE-005"
