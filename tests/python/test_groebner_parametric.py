"""Parametric Gröbner bases from Python: the defined basis and conditions,
specialisation against SymPy's groebner of the specialised system at random
regular points, the refusals on the degeneracy locus, and the classes'
surface."""

import random
from fractions import Fraction

import pytest
import sympy

import vortanix as vx
from groebner_helpers import assert_releases_lock_and_stops_on_cancel, sympy_monic_set, vx_set

PGB = vx.ParametricGroebnerBasis


@pytest.fixture
def syms(pool):
    return pool, {n: pool.symbol(n) for n in ("a", "b", "x", "y", "z")}


def texts(b):
    return [str(e).replace(" ", "") for e in b]


# (polynomials as text, ring variables, parameters, order)
SYSTEMS = [
    ("a*x - y, x + y - 1", "x y", "a", "lex"),
    ("x**2 + a*y - 1, b*x - y", "x y", "a b", "lex"),
    ("a*x*y - 1, x + b*y**2", "x y", "a b", "grevlex"),
    ("x**2 - a*y, x*y - b, y**2 - x", "x y", "a b", "grlex"),
    ("a*x + y + z - 1, x + b*y - z, x - y + a*b*z - 2", "x y z", "a b", "lex"),
    ("x**3 - a*x + 1, a*x**2*y - y + b", "x y", "a b", "lex"),
    # Quotients of dimension 8 and 16 (found by the fuzzer), which go from
    # the grevlex basis to lex or grlex by linear algebra over Q(a): the
    # pivots of that change of order are conditions of their own.
    ("-3*z*a - 3*y**2*a - 2*x*y*z, -3 + 4*x*y - 5*x*y*z + 3*x**2*z*a, 4 + 4*z*a + x*a + 4*x*y",
     "x y z", "a", "lex"),
    ("3*a + 2*y*a + 5*y*z + 5*x**3, -5*a - y**2*z, 1 + 4*z**2 - 5*x*y - 3*x**2", "x y z", "a",
     "grlex"),
]


@pytest.mark.parametrize("text,vs,ps,order", SYSTEMS)
def test_specialisation_matches_sympy_at_regular_points(syms, text, vs, ps, order):
    pool, s = syms
    vvars = [s[n] for n in vs.split()]
    pvars = [s[n] for n in ps.split()]
    polys = [eval(t, {}, s) for t in text.split(", ")]
    b = PGB.compute(polys, vvars, pvars, order=order)
    assert b.order == order and b.n_params == len(pvars)
    sp = {n: sympy.Symbol(n) for n in ("a", "b", "x", "y", "z")}
    sp_polys = [eval(t, {}, sp) for t in text.split(", ")]
    gens = [sp[n] for n in vs.split()]
    rng = random.Random(hash(text) & 0xFFFF)
    checked = 0
    while checked < 10:
        point = [Fraction(rng.randint(-9, 9), rng.randint(1, 4)) for _ in pvars]
        if not b.is_regular_at(point):
            continue
        got = b.specialize(point)
        assert got.order == order and got.variables() == vvars
        subs = {sp[n]: sympy.Rational(v.numerator, v.denominator)
                for n, v in zip(ps.split(), point)}
        want = sympy.groebner([p.subs(subs) for p in sp_polys], *gens, order=order)
        assert vx_set(got) == sympy_monic_set(list(want.exprs), gens, order), point
        checked += 1
    # On each condition's zero set the basis refuses.
    for cond in b.conditions():
        roots = sympy.solve(sympy.sympify(str(cond).replace("^", "**"), locals=sp),
                            sp[ps.split()[0]], dict=True)
        rational = [r for r in roots if r[sp[ps.split()[0]]].is_rational]
        if not rational:
            continue
        point = [Fraction(str(rational[0][sp[ps.split()[0]]]))] + [Fraction(2)] * (len(pvars) - 1)
        if b.is_regular_at(point):
            continue  # the root depends on another parameter
        assert b.vanishing_conditions(point)
        with pytest.raises(vx.ParamGroebnerError) as e:
            b.specialize(point)
        assert e.value.code == "E-PARAMGB-004"


def test_defined_basis_conditions_and_points(syms):
    pool, s = syms
    a, x, y = s["a"], s["x"], s["y"]
    b = PGB.compute([a * x - y, x + y - 1], [x, y], [a])
    assert texts(b.to_exprs()) == ["(x+(-1*(a+1)^-1))", "(y+(a*-1*(a+1)^-1))"]
    assert texts(b.conditions()) == ["(a+1)", "a"]
    assert repr(b) == "ParametricGroebnerBasis(n_generators=2, n_params=1, n_conditions=2)"
    assert texts(b.specialize([3]).to_exprs()) == ["(x+-1/4)", "(y+-3/4)"]
    assert b.specialize([Fraction(1, 2)]).order == "lex"
    for point, vanishing in (([0], ["a"]), ([-1], ["(a+1)"])):
        assert not b.is_regular_at(point)
        assert texts(b.vanishing_conditions(point)) == vanishing
        with pytest.raises(vx.ParamGroebnerError) as e:
            b.specialize(point)
        assert e.value.code == "E-PARAMGB-004" and "1 of the basis's conditions" in str(e.value)
    assert b.is_regular_at([3]) and b.vanishing_conditions([3]) == []
    for bad in ([], [1, 2]):
        with pytest.raises(vx.ParamGroebnerError) as e:
            b.specialize(bad)
        assert e.value.code == "E-PARAMGB-003"
    with pytest.raises(TypeError):
        b.specialize(["q"])
    with pytest.raises(TypeError):
        b.specialize("1")
    # The same basis through GroebnerBasis.compute with params.
    g = vx.GroebnerBasis.compute([a * x - y, x + y - 1], [x, y], params=[a])
    assert isinstance(g, PGB) and texts(g.to_exprs()) == texts(b.to_exprs())


def test_polynomial_surface_and_pole(syms):
    pool, s = syms
    a, x, y = s["a"], s["x"], s["y"]
    b = PGB.compute([a * x - y, x + y - 1], [x, y], [a])
    g = b[0]
    assert (g.n_vars, g.n_params, g.n_terms, g.is_zero) == (2, 1, 2, False)
    assert g.variables() == [x, y] and g.parameters() == [a]
    (e0, c0), (e1, c1) = g.terms()
    assert (e0, e1) == ((0, 0), (1, 0))
    assert str(c0).replace(" ", "") == "(-1*(a+1)^-1)" and str(c1) == "1"
    assert repr(g) == "ParametricGbPoly(n_terms=2, n_params=1)"
    assert g.specialize([1]).variables() == [x, y]
    assert g.specialize([1]).terms() == [((0, 0), Fraction(-1, 2)), ((1, 0), 1)]
    with pytest.raises(vx.ParamGroebnerError) as e:
        g.specialize([-1])
    assert e.value.code == "E-PARAMGB-004" and "pole of a coefficient" in str(e.value)
    with pytest.raises(vx.ParamGroebnerError) as e:
        g.specialize([1, 2])
    assert e.value.code == "E-PARAMGB-003"
    z = b.reduce(g)
    assert z.is_zero and z.n_terms == 0 and z.terms() == [] and str(z.to_expr()) == "0"
    assert b.contains(g) and b.contains(a * x - y) and not b.contains(x)
    assert b.contains(pool.integer(0))
    with pytest.raises(TypeError, match="expected a ParametricGbPoly or an Expr"):
        b.reduce(3)
    assert [repr(p) for p in b] == [repr(p) for p in b.polynomials()]
    assert repr(b[-1]) == repr(b.polynomials()[-1])
    with pytest.raises(IndexError, match="ParametricGroebnerBasis index out of range"):
        b[len(b)]
    with pytest.raises(TypeError):
        b["0"]


def test_compute_and_eliminate_refusals(syms):
    pool, s = syms
    a, x, y, z = s["a"], s["x"], s["y"], s["z"]
    for call, err, text in [
        (lambda: PGB.compute([], [x], [a]), ValueError, "at least one polynomial and one variable"),
        (lambda: PGB.compute([x - a], [], [a]), ValueError, "at least one polynomial and one"),
        (lambda: PGB.compute([x - a], [x, a], [a]), ValueError, "both a ring variable and"),
        (lambda: PGB.compute([x - z], [x], [a]), ValueError, "free symbol 'z' not in variable list"),
        (lambda: PGB.compute([x - a], [x], [a], order="grevlx"), ValueError, "order must be one of"),
        (lambda: PGB.compute([x - a], [x], [a], order=3), TypeError, "order"),
    ]:
        with pytest.raises(err, match=text):
            call()
    assert PGB.compute([x - a], [x], [a], order="LEX").order == "lex"
    assert PGB.compute([x - a], [x], [a], order="degrevlex").order == "grevlex"
    empty = PGB.compute([x - 1], [x], [])
    assert empty.n_params == 0 and empty.is_regular_at([]) and empty.conditions() == []
    other = vx.ExprPool().symbol("a")
    with pytest.raises(vx.PoolError):
        PGB.compute([x - a], [x], [other])
    b = PGB.compute([a * x - y, x + y - 1], [x, y], [a], order="lex")
    assert len(b.eliminate([])) == len(b)
    e = b.eliminate([x])
    assert e.variables() == [x, y] and texts(e.to_exprs()) == ["(y+(a*-1*(a+1)^-1))"]
    assert texts(e.conditions()) == ["(a+1)", "a"]
    with pytest.raises(ValueError, match="parameters cannot be eliminated"):
        b.eliminate([a])
    with pytest.raises(ValueError, match="needs a lex basis"):
        b.eliminate([y])
    with pytest.raises(ValueError, match="needs a lex basis"):
        PGB.compute([a * x - y, x + y - 1], [x, y], [a], order="grevlex").eliminate([x])


def test_zero_dimensional_lex_basis_over_q_a_holds_off_its_conditions(pool):
    # Quotient of dimension 17 (found by the fuzzer): the direct lex run over
    # Q(a) met a 30 s budget; the grevlex basis (0.1 s) goes to lex by a
    # change of order over Q(a) that records its pivots. Off the conditions,
    # the specialisation is the lex basis of the specialised system.
    x, y, z, w, a = (pool.symbol(n) for n in "xyzwa")
    vs = [x, y, z, w]
    polys = [-5 - 2 * z * w - 3 * y, 2 * a + 2 * z**2 * a - 4 * x + 2 * x * w,
             -2 - x * z * w * a - 4 * x**2 * w, y * w**2 - y * z * a + 2 * x * z - 5 * x * y**2]
    # The direct run did not finish in 30 s; this one takes about 16,000
    # steps. The step bound holds on a loaded machine, where a clock does not;
    # the clock only keeps a regression from hanging the suite.
    vx.push_budget(max_steps=400_000, wall_ms=300_000)
    try:
        b = PGB.compute(polys, vs, [a], order="lex")
    finally:
        vx.pop_budget()
    assert [max(sum(e) for e, _ in g.terms()) for g in b] == [17, 16, 16, 16]
    for point in (1, -2, Fraction(3, 7)):
        assert b.is_regular_at([point])
        at = [vx.subs(p, {a: pool.rational(Fraction(point).numerator,
                                           Fraction(point).denominator)}) for p in polys]
        want = vx.GroebnerBasis.compute(at, vs, order="lex")
        assert vx_set(b.specialize([point])) == vx_set(want), point
    # a = 0 is on the degeneracy locus (the grevlex run divides by a).
    assert not b.is_regular_at([0])


def test_compute_releases_the_lock_and_stops_on_cancel(pool):
    a, b = pool.symbol("a"), pool.symbol("b")
    vs = [pool.symbol(f"c{i}") for i in range(5)]
    polys = []
    for k in range(1, 5):
        s = 0
        for i in range(5):
            t = 1
            for j in range(k):
                t = t * vs[(i + j) % 5]
            s = s + t
        polys.append(s + (a if k == 1 else b))
    prod = 1
    for v in vs:
        prod = prod * v
    polys.append(prod - a * b - 1)
    assert_releases_lock_and_stops_on_cancel(
        lambda: PGB.compute(polys, vs, [a, b], order="grevlex"), spin_seconds=0.3
    )
