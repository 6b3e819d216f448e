"""DAEs, Pantelides reduction, Rosenfeld–Gröbner elimination and acausal
circuits. Differentiated equations are checked against SymPy's diff of the
same equations written with functions of t."""

import math

import pytest
import sympy

import vortanix as vx
from ode_helpers import from_sympy, to_sympy

T = sympy.Symbol("t", real=True)


def as_functions(e, base_names):
    """A vortanix expression over x, dx/dt, ddx/dt/dt ... as SymPy over x(t)."""
    s = to_sympy(e)
    subs = {}
    for name in base_names:
        f = sympy.Function(name)(T)
        label = name
        for k in range(6):
            subs[sympy.Symbol(label, real=True)] = f.diff(T, k) if k else f
            label = "d" + label + "/dt"
    return s.subs(subs)


@pytest.fixture
def jets(pool):
    t = pool.symbol("t")
    names = ["x", "y", "z"]
    vs = [pool.symbol(n) for n in names]
    ds = [pool.symbol(f"d{n}/dt") for n in names]
    return t, vs, ds


def test_model_accessors_and_text(pool, jets):
    t, (x, y, _), (dx, dy, _) = jets
    d = vx.DAE.new([dx - x], [x], [dx], t)
    assert (d.n_equations, d.n_variables, d.index, d.time_var) == (1, 1, None, t)
    assert repr(d) == f"DAE(\n  {dx - x} = 0\n)"
    empty = vx.DAE.new([], [], [], t)
    assert (empty.n_equations, empty.equations(), repr(empty)) == (0, [], "DAE(\n\n)")
    with pytest.raises(ValueError, match="one derivative symbol per variable"):
        vx.DAE.new([dx - x], [x, y], [dx], t)
    with pytest.raises(vx.PoolError):
        vx.DAE.new([vx.ExprPool().symbol("x")], [x], [dx], t)


def test_pantelides_on_matched_and_unmatchable_systems(pool, jets):
    t, (x, *_), (dx, *_) = jets
    d = vx.pantelides(vx.DAE.new([dx - x], [x], [dx], t))
    assert (d.index, d.equations()) == (0, [dx - x])
    assert vx.pantelides(vx.DAE.new([], [], [], t)).index == 0
    for eqs in ([x - 1, x - 2], [t - 1]):
        with pytest.raises(ValueError) as e:
            vx.pantelides(vx.DAE.new(eqs, [x], [dx], t))
        assert str(e.value) == "DAE structural index too high (> 10)"
    # Two variables declared with one derivative symbol cannot both be raised.
    z, w = pool.symbol("z"), pool.symbol("w")
    with pytest.raises(ValueError, match="^DAE is structurally inconsistent$"):
        vx.pantelides(vx.DAE.new([x - 1, z - x, x * z], [x, z], [w, w], t))
    with pytest.raises(ValueError) as e:
        vx.pantelides(vx.DAE.new([x - 1, pool.func("f", [x])], [x], [dx], t))
    assert str(e.value).startswith("differentiation error: cannot differentiate")


def jet_symbols(pool, names):
    return [pool.symbol(n) for n in names], [pool.symbol(f"d{n}/dt") for n in names]


def pendulum(pool, t):
    (x, y, u, v, lam), ds = jet_symbols(pool, ["x", "y", "u", "v", "lam"])
    dx, dy, du, dv, _ = ds
    g = pool.symbol("g")
    eqs = [dx - u, dy - v, du - lam * x, dv - lam * y + g, x * x + y * y - 1]
    return eqs, [x, y, u, v, lam], ds


def index_two_linked(pool, t):
    (x, y, z), ds = jet_symbols(pool, ["x", "y", "z"])
    dx, dy, _ = ds
    return [dx - y - z, dy - x * z, x + y - t], [x, y, z], ds


def index_two_square_root(pool, t):
    (x, z), ds = jet_symbols(pool, ["x", "z"])
    return [ds[0] - z, x * x - t], [x, z], ds


def index_one(pool, t):
    (x, z), ds = jet_symbols(pool, ["x", "z"])
    return [ds[0] + x - z, z - x * x], [x, z], ds


# (system, differentiation index, equations appended by the reduction). The
# pendulum's constraint is differentiated twice and its velocity equations
# once; the multiplier then needs one more derivative, hence index 3.
REDUCTIONS = [
    (pendulum, 3, 4),
    (index_two_linked, 2, 1),
    (index_two_square_root, 2, 1),
    (index_one, 1, 0),
]


@pytest.mark.parametrize("build,index,appended", REDUCTIONS)
def test_pantelides_index_and_differentiated_equations(pool, build, index, appended):
    t = pool.symbol("t")
    eqs, vs, ds = build(pool, t)
    dae = vx.DAE.new(eqs, vs, ds, t)
    r = vx.pantelides(dae)
    assert r.index == index
    got = r.equations()
    assert got[: len(eqs)] == eqs and len(got) == len(eqs) + appended
    assert repr(vx.dae_index_reduce(dae)).endswith(f"differentiation_steps={appended})")
    names = [str(v) for v in vs]
    out = [as_functions(e, names) for e in got]
    # Each appended equation is d/dt of an earlier one, by SymPy.
    for k in range(len(eqs), len(out)):
        assert any(sympy.expand(sympy.diff(out[j], T) - out[k]) == 0 for j in range(k)), k
    assert len(r.variables()) == len(r.derivatives())


def test_pendulum_constraint_is_differentiated_twice(pool):
    t = pool.symbol("t")
    eqs, vs, ds = pendulum(pool, t)
    r = vx.pantelides(vx.DAE.new(eqs, vs, ds, t))
    out = [sympy.expand(as_functions(e, ["x", "y", "u", "v", "lam"])) for e in r.equations()]
    c = as_functions(eqs[4], ["x", "y"])
    for k in (1, 2):
        assert sympy.expand(sympy.diff(c, T, k)) in out
    assert sympy.expand(sympy.diff(c, T, 3)) not in out
    ddx, ddy = pool.symbol("ddx/dt/dt"), pool.symbol("ddy/dt/dt")
    assert {ddx, ddy} <= set(r.variables())


def test_rosenfeld_groebner_prolongs_and_saturates(pool, jets):
    t, (x, *_), (dx, *_) = jets
    k = pool.symbol("k")
    ddx = pool.symbol("ddx/dt/dt")
    r = vx.rosenfeld_groebner(vx.DAE.new([dx - x], [x], [dx], t), max_prolong_rounds=1)
    assert (r.consistent, r.truncated, r.prolongation_rounds) == (True, True, 1)
    assert r.variables() == [t, x, dx, ddx]
    assert repr(r) == "RosenfeldGroebnerResult(consistent=true, truncated=true)"
    ideal = sympy.groebner([to_sympy(e) for e in r.final_basis().to_exprs()],
                           *[to_sympy(v) for v in r.variables()], order="grevlex")
    expected = [to_sympy(dx - x), to_sympy(ddx - dx)]
    assert all(ideal.contains(e) for e in expected)
    assert len(r.working_dae().variables()) == 2
    zero = vx.rosenfeld_groebner(vx.DAE.new([dx - x], [x], [dx], t), max_prolong_rounds=0)
    assert (zero.truncated, zero.prolongation_rounds) == (True, 0)
    bad = vx.rosenfeld_groebner(vx.DAE.new([x - 1, x - 2], [x], [dx], t))
    assert (bad.consistent, bad.truncated, bad.prolongation_rounds, bad.final_basis()) == (
        False, False, 0, None)
    assert repr(bad) == "RosenfeldGroebnerResult(consistent=false, truncated=false)"
    free = vx.rosenfeld_groebner(vx.DAE.new([k - 1], [x], [dx], t))
    assert (free.consistent, free.truncated, free.prolongation_rounds) == (True, False, 0)


def test_rosenfeld_groebner_refusals_and_orders(pool, jets):
    t, (x, *_), (dx, *_) = jets
    d = vx.DAE.new([dx - x], [x], [dx], t)
    with pytest.raises(ValueError, match="^empty equation system$"):
        vx.rosenfeld_groebner(vx.DAE.new([], [x], [dx], t))
    with pytest.raises(ValueError) as e:
        vx.rosenfeld_groebner(vx.DAE.new([vx.sin(x) - dx], [x], [dx], t))
    assert str(e.value) == "not a polynomial: function 'sin' is not a polynomial"
    for name in ("LEX", "grlex", "degrevlex", None):
        assert vx.rosenfeld_groebner(d, order=name, max_prolong_rounds=1).consistent
    assert vx.rosenfeld_groebner(d, "LEX", 1).final_basis().order == "lex"
    for call in (lambda: vx.rosenfeld_groebner(d, order="bogus"),
                 lambda: vx.dae_index_reduce(d, order="bogus")):
        with pytest.raises(ValueError, match="order"):
            call()
    # The order is refused before the system is looked at, and after the
    # other arguments are converted.
    overflow = vx.DAE.new([dx - x ** (2**32)], [x], [dx], t)
    with pytest.raises(ValueError, match="exponent 4294967296 exceeds"):
        vx.rosenfeld_groebner(overflow, max_prolong_rounds=1)
    with pytest.raises(ValueError, match="^order must be one of"):
        vx.rosenfeld_groebner(overflow, "bogus", 1)
    with pytest.raises(TypeError, match="max_prolong_rounds"):
        vx.rosenfeld_groebner(overflow, "bogus", "s")
    with pytest.raises(TypeError, match="argument 'dae'"):
        vx.dae_index_reduce(3, "bogus")


def test_final_basis_vanishes_on_an_exact_solution(pool, jets):
    # x' = y, y' = -x on the unit circle: x = cos t, y = -sin t.
    t, (x, y, _), (dx, dy, _) = jets
    d = vx.DAE.new([dx - y, dy + x, x * x + y * y - 1], [x, y], [dx, dy], t)
    r = vx.rosenfeld_groebner(d, max_prolong_rounds=3)
    assert r.consistent
    sol = {"x": sympy.cos(T), "y": -sympy.sin(T)}
    for rel in r.final_basis().to_exprs():
        s = as_functions(rel, ["x", "y"])
        s = s.subs({sympy.Function(n)(T): f for n, f in sol.items()}).doit()
        for tv in (0.3, 1.1, 2.5):
            assert abs(float(s.subs(T, tv))) < 1e-12


def test_index_reduce_falls_back_to_elimination(pool, jets):
    t, (x, *_), (dx, *_) = jets
    ok = vx.dae_index_reduce(vx.DAE.new([dx - x], [x], [dx], t))
    assert (ok.used_pantelides, ok.used_rosenfeld_groebner, ok.rosenfeld_groebner_result()) == (
        True, False, None)
    assert repr(ok) == "DaeIndexReduction(pantelides, differentiation_steps=0)"
    fb = vx.dae_index_reduce(vx.DAE.new([t - 1], [x], [dx], t), order="lex")
    assert fb.used_rosenfeld_groebner and repr(fb) == "DaeIndexReduction(rosenfeld_groebner)"
    assert fb.rosenfeld_groebner_result().consistent is False


def rc_circuit(pool):
    V, R, C = pool.symbol("V"), pool.symbol("R"), pool.symbol("C")
    system = vx.AcausalSystem(pool)
    src = vx.voltage_source("V1", V)["component"]
    res = vx.resistor("R1", R)["component"]
    cap = vx.capacitor("C1", C)["component"]
    for c in (src, res, cap):
        system.add_component(c)
    system.connect(src.port("V1.p"), res.port("R1.p"))
    system.connect(res.port("R1.n"), cap.port("C1.p"))
    system.connect(cap.port("C1.n"), src.port("V1.n"))
    return system


def test_components_and_ports(pool):
    R = pool.symbol("R")
    rec = vx.resistor("R1", R)
    assert list(rec) == ["name", "n_equations", "n_ports", "component"]
    assert (rec["name"], rec["n_equations"], rec["n_ports"]) == ("R1", 1, 2)
    comp = rec["component"]
    p = comp.port("R1.p")
    assert (p.name, str(p.potential), str(p.flow)) == ("R1.p", "R1.p.v", "R1.p.i")
    assert comp.port("p") is None and comp.port("R1.x") is None
    assert repr(comp) == 'Component(name="R1", n_ports=2, n_equations=1)'
    cap = vx.capacitor("C1", pool.symbol("C"))
    assert (cap["n_equations"], cap["n_ports"]) == (2, 2)


def test_rc_flattening_layout(pool):
    t = pool.symbol("t")
    d = rc_circuit(pool).flatten(t)
    assert (d.n_equations, d.n_variables, len(d.derivatives()), d.index) == (10, 13, 13, None)
    names = [f"{c}.{s}.{q}" for c in ("V1", "R1", "C1") for s in "pn" for q in "vi"]
    assert [str(v) for v in d.variables()] == names + ["C1.vc"]
    assert [str(v) for v in d.derivatives()] == [f"d{n}/dt" for n in names + ["C1.vc"]]
    assert repr(d) == repr(rc_circuit(pool).flatten(t))
    assert vx.AcausalSystem(pool).flatten(t).n_equations == 0


def test_rc_circuit_reduced_and_integrated_matches_the_charging_curve(pool):
    t = pool.symbol("t")
    d = rc_circuit(pool).flatten(t)
    red = vx.dae_index_reduce(d)
    # The port potentials and flows are algebraic: index 1, nothing differentiated.
    assert red.used_pantelides and red.dae().index == 1
    assert red.dae().equations() == d.equations()
    # The components state no balance of their own two port flows, and the
    # network has no ground: add both, then solve the linear equations for
    # the capacitor's derivative in terms of its voltage.
    S = lambda n: sympy.Symbol(n, real=True)
    closing = [S("V1.n.v")] + [S(f"{c}.p.i") + S(f"{c}.n.i") for c in ("V1", "R1", "C1")]
    eqs = [to_sympy(e) for e in red.dae().equations()] + closing
    vc = sympy.Symbol("C1.vc", real=True)
    dvc = sympy.Symbol("dC1.vc/dt", real=True)
    unknowns = [to_sympy(v) for v in d.variables() if str(v) != "C1.vc"] + [dvc]
    sol = sympy.solve(eqs, unknowns, dict=True)[0]
    values = {"V": 2.0, "R": 3.0, "C": 0.5}
    rate = sol[dvc].subs({sympy.Symbol(k, real=True): v for k, v in values.items()})
    rhs = from_sympy(pool, sympy.nsimplify(rate), {"C1.vc": pool.symbol("C1.vc")})
    ode = vx.ODE([pool.symbol("C1.vc")], [rhs], t)
    tr = vx.ode_integrate_rk4(ode, [0.0], 0.0, 4.0, h=0.01)
    rc = values["R"] * values["C"]
    for ti, yi in zip(tr.t, tr.y):
        assert yi[0] == pytest.approx(values["V"] * (1 - math.exp(-ti / rc)), abs=1e-8)


def test_circuits_refuse_other_pools(pool):
    other = vx.ExprPool()
    system = vx.AcausalSystem(pool)
    foreign = vx.resistor("R9", other.symbol("R"))["component"]
    for call in (lambda: system.add_component(foreign),
                 lambda: system.connect(foreign.port("R9.p"), foreign.port("R9.n")),
                 lambda: system.flatten(other.symbol("t"))):
        with pytest.raises(vx.PoolError):
            call()


def test_parameters_keep_their_exponents_when_jets_are_added(pool, jets):
    # Each round adds jets before the parameter k in the slot list; the carried
    # relations must still read dx − k·x, not a relation in the new jet.
    t, (x, *_), (dx, *_) = jets
    k = pool.symbol("k")
    r = vx.rosenfeld_groebner(vx.DAE.new([dx - k * x], [x], [dx], t), max_prolong_rounds=2)
    assert r.variables()[-1] == k
    kv = 0.7
    for rel in r.final_basis().to_exprs():
        s = as_functions(rel, ["x"]).subs(sympy.Function("x")(T), sympy.exp(kv * T)).doit()
        s = s.subs(sympy.Symbol("k", real=True), kv)
        for tv in (0.2, 1.3):
            assert abs(float(s.subs(T, tv))) < 1e-12


def _hidden_constraint(pool, t):
    (x, y), (dx, dy) = jet_symbols(pool, ["x", "y"])
    return [dx + dy - t, dx + dy + y - 1], [x, y], [dx, dy]


# Systems whose equations match structurally while their Jacobian in the
# highest derivatives is singular: the structural count (0) understates the
# differentiation index (1: the difference of the equations is a constraint).
SINGULAR = [
    lambda pool, t: ([pool.symbol("dx/dt") + pool.symbol("dy/dt") - vx.sin(t),
                      pool.symbol("dx/dt") + pool.symbol("dy/dt") + pool.symbol("y") - vx.cos(t)],
                     [pool.symbol("x"), pool.symbol("y")], [pool.symbol("dx/dt"), pool.symbol("dy/dt")]),
    _hidden_constraint,
    lambda pool, t: ([pool.symbol("dx/dt") + pool.symbol("dy/dt") - vx.sin(t),
                      2 * pool.symbol("dx/dt") + 2 * pool.symbol("dy/dt") + pool.symbol("x")],
                     [pool.symbol("x"), pool.symbol("y")], [pool.symbol("dx/dt"), pool.symbol("dy/dt")]),
]


@pytest.mark.parametrize("build", SINGULAR)
def test_pantelides_refuses_a_structural_index_its_jacobian_contradicts(pool, build):
    t = pool.symbol("t")
    eqs, vs, ds = build(pool, t)
    # SymPy: the Jacobian of the equations in the derivatives is singular.
    jac = sympy.Matrix([[sympy.diff(to_sympy(e), to_sympy(d)) for d in ds] for e in eqs])
    assert sympy.simplify(jac.det()) == 0
    with pytest.raises(ValueError, match=r"^DAE Jacobian in the highest derivatives is singular: "
                                         r"the structural index 0 is not its differentiation index$"):
        vx.pantelides(vx.DAE.new(eqs, vs, ds, t))


def test_index_reduce_eliminates_where_the_structure_misleads(pool):
    """dae_index_reduce answers the singular system by elimination, whose
    basis holds the hidden constraint y = 1 - t and vanishes on the exact
    solution x = t²/2 + t + c, y = 1 - t; a non-polynomial one keeps the
    refusal."""
    t = pool.symbol("t")
    eqs, vs, ds = _hidden_constraint(pool, t)
    red = vx.dae_index_reduce(vx.DAE.new(eqs, vs, ds, t))
    assert red.used_rosenfeld_groebner
    rg = red.rosenfeld_groebner_result()
    assert rg.consistent
    basis = [to_sympy(e) for e in rg.final_basis().to_exprs()]
    T_, Y = sympy.Symbol("t", real=True), sympy.Symbol("y", real=True)
    assert any(sympy.expand(b - (Y + T_ - 1)) == 0 or sympy.expand(b + (Y + T_ - 1)) == 0
               for b in basis)
    for c in (0, 3):
        tt = sympy.Rational(2, 7)
        values = {"t": tt, "x": tt**2 / 2 + tt + c, "dx/dt": tt + 1, "ddx/dt/dt": 1,
                  "y": 1 - tt, "dy/dt": -1}
        subs = {sympy.Symbol(str(v), real=True): values.get(str(v), 0) for v in rg.variables()}
        assert all(sympy.expand(b.subs(subs)) == 0 for b in basis), c
    with pytest.raises(ValueError, match="singular"):
        vx.dae_index_reduce(vx.DAE.new(*SINGULAR[0](pool, t), t))


@pytest.mark.parametrize("rounds", [2, 3, 5])
def test_rosenfeld_groebner_keeps_every_jet_across_rounds(pool, jets, rounds):
    """x' = 1 prolonged several rounds: every jet stays (x'' = 0, x''' = 0
    ... are relations), and the basis vanishes on x = t + c."""
    t, (x, *_), (dx, *_) = jets
    r = vx.rosenfeld_groebner(vx.DAE.new([dx - 1], [x], [dx], t), max_prolong_rounds=rounds)
    assert r.consistent
    names = [str(v) for v in r.variables()]
    assert "ddx/dt/dt" in names
    for c in (0, 5):
        values = {"t": sympy.Rational(1, 3), "x": sympy.Rational(1, 3) + c, "dx/dt": 1}
        subs = {sympy.Symbol(n, real=True): values.get(n, 0) for n in names}
        assert all(sympy.expand(to_sympy(b).subs(subs)) == 0 for b in r.final_basis().to_exprs())
