"""ODE models, hybrid models, order lowering, sensitivity and adjoint systems."""

import math

import pytest
import sympy

import vortanix as vx
from ode_helpers import to_sympy


@pytest.fixture
def sym(pool):
    return lambda name: pool.symbol(name)


def test_model_text_symbols_and_initial_conditions(pool, sym):
    x, v, t, s = sym("x"), sym("v"), sym("t"), sym("s")
    ode = vx.ODE([x, v], [v, -x], t)
    assert [str(d) for d in ode.derivatives()] == ["dx/dt", "dv/dt"]
    assert repr(ode) == f"ODE(\n  dx/dt = v\n  dv/dt = {-x}\n)"
    # The suffix does not follow the time variable's name.
    assert str(vx.ODE([x], [x], s).derivatives()[0]) == "dx/dt"
    # A state that is no symbol has no slot of its own: refused, naming it.
    with pytest.raises(vx.OdeError, match="E-ODE-004"):
        vx.ODE([x + 1], [x], t)
    with_ic = ode.with_ic(x, pool.integer(1)).with_ic(x, pool.integer(1))
    assert repr(ode).count("(0)") == 0
    assert repr(with_ic).count("  x(0) = 1") == 2
    empty = vx.ODE([], [], t)
    assert (empty.order, empty.state_vars(), empty.is_autonomous(), repr(empty)) == (
        0, [], True, "ODE(\n\n)")


def test_count_mismatch_and_order_zero_raise_coded_errors(sym):
    x, y, t = sym("x"), sym("y"), sym("t")
    with pytest.raises(vx.OdeError) as e:
        vx.ODE([x, y], [x], t)
    assert "[E-ODE-001] variable and RHS count mismatch" in str(e.value)
    assert e.value.code == "E-ODE-001"
    with pytest.raises(vx.OdeError) as e:
        vx.lower_to_first_order(x, x, 0, t)
    assert e.value.code == "E-ODE-002"


def test_autonomy_sees_time_under_every_node_kind(pool, sym):
    x, y, t = sym("x"), sym("y"), sym("t")
    cases = [
        ([vx.sin(t)], False),
        ([t], False),
        ([x * y], True),
        ([x, x + t**2], False),
        # A dependence on t inside a piecewise condition is a dependence on t.
        ([vx.piecewise([(pool.lt(t, pool.integer(1)), x)], y)], False),
        ([vx.piecewise([(pool.lt(x, pool.integer(1)), x)], y)], True),
    ]
    for rhs, expected in cases:
        assert vx.ODE([x, y][: len(rhs)], rhs, t).is_autonomous() is expected, rhs


def test_simplify_rhs_keeps_everything_else(pool, sym):
    x, t = sym("x"), sym("t")
    ode = vx.ODE([x], [x + x], t).with_ic(x, pool.integer(2))
    s = ode.simplify_rhs()
    assert sympy.simplify(to_sympy(s.rhs()[0]) - 2 * sympy.Symbol("x", real=True)) == 0
    assert s.derivatives() == ode.derivatives()
    assert "x(0) = 2" in repr(s)


def test_lower_to_first_order(pool, sym):
    x, t = sym("x"), sym("t")
    low = vx.lower_to_first_order(x, -4 * x, 2, t)
    assert [str(s) for s in low.state_vars()] == ["x", "x_1"]
    assert [str(d) for d in low.derivatives()] == ["dx/dt", "dx_1/dt"]
    assert low.rhs()[0] == low.state_vars()[1] and low.rhs()[1] == -4 * x
    one = vx.lower_to_first_order(x, -x, 1, t)
    assert one.state_vars() == [x] and one.rhs() == [-x]
    f = pool.func("f", [t])
    assert [str(s) for s in vx.lower_to_first_order(f, x, 3, t).state_vars()] == ["x", "x_1", "x_2"]
    # The lowered oscillator integrates to cos(2t).
    tr = vx.ode_integrate_rk45(low, [1.0, 0.0], 0.0, 1.0, rtol=1e-10, atol=1e-12)
    assert abs(tr.y_final()[0] - math.cos(2.0)) < 1e-8


def test_events_and_hybrid_text(pool, sym):
    x, y, v, t = sym("x"), sym("y"), sym("v"), sym("t")
    bounce = vx.Event.new("bounce", y, [(v, pool.rational(-4, 5) * v)])
    assert repr(bounce) == "Event(name='bounce', direction=0)"
    assert bounce.falling() is None
    assert repr(bounce) == "Event(name='bounce', direction=-1)"
    hit = vx.Event.new("hit", x, [])
    ode = vx.ODE([y, v], [v, pool.integer(-10)], t)
    h0 = vx.HybridODE.new(ode)
    assert repr(h0) == "Continuous dynamics:\n" + repr(ode)[len("ODE(\n"):-2]
    h1 = h0.add_event(bounce)
    h2 = h1.add_event(hit).add_event(hit)
    assert (h0.n_events, h1.n_events, h2.n_events) == (0, 1, 3)
    lines = repr(h2).split("\n")
    assert lines[3] == "Events:"
    assert lines[4] == f"  event 'bounce' ↓ [y]: v := {pool.rational(-4, 5) * v}"
    assert lines[5] == "  event 'hit' ↕ [x]: no reset"
    assert h2.guards() == [y, x, x]
    bounce.rising()  # the hybrid system kept a copy
    assert "↓" in repr(h2)
    assert repr(vx.HybridODE.new(vx.ODE([], [], t))) == "Continuous dynamics:\n"


def _rk45_final(ode, y0, t1, **kw):
    return vx.ode_integrate_rk45(ode, y0, 0.0, t1, rtol=1e-11, atol=1e-13, h_max=0.05, **kw).y_final()


def test_sensitivity_against_finite_differences(pool, sym):
    x, v, k, c, t = sym("x"), sym("v"), sym("k"), sym("c"), sym("t")
    # A damped nonlinear oscillator with two parameters.
    rhs = [v, -k * x - c * v * x**2]
    sens = vx.sensitivity_system(vx.ODE([x, v], rhs, t), [k, c])
    assert (sens.original_dim, sens.n_params, repr(sens)) == (2, 2, "SensitivitySystem(dim=2, n_params=2)")
    ext = sens.extended_ode
    assert [str(s) for s in ext.state_vars()] == ["x", "v", "dS_x_k", "dS_v_k", "dS_x_c", "dS_v_c"]
    assert str(ext.derivatives()[2]) == "ddS_x_k/dt"
    assert ext is not sens.extended_ode and repr(ext) == repr(sens.extended_ode)
    kv, cv, t1 = 2.0, 0.5, 2.0

    def at(kk, cc):
        params = {k: pool.float(kk), c: pool.float(cc)}
        rs = [vx.subs(r, params) for r in ext.rhs()]
        return _rk45_final(vx.ODE(ext.state_vars(), rs, t), [1.0, 0.0, 0, 0, 0, 0], t1)

    base = at(kv, cv)
    eps = 1e-5
    dk = [(a - b) / (2 * eps) for a, b in zip(at(kv + eps, cv), at(kv - eps, cv))]
    dc = [(a - b) / (2 * eps) for a, b in zip(at(kv, cv + eps), at(kv, cv - eps))]
    assert base[2] == pytest.approx(dk[0], rel=1e-5) and base[3] == pytest.approx(dk[1], rel=1e-5)
    assert base[4] == pytest.approx(dc[0], rel=1e-5) and base[5] == pytest.approx(dc[1], rel=1e-5)
    assert vx.sensitivity_system(vx.ODE([x], [x], t), []).n_params == 0


def test_adjoint_gradient_of_a_quadratic_objective(pool, sym):
    # Linear system y' = A y; J(y0) = |y(T)|^2 / 2. The adjoint run backwards
    # from λ(T) = y(T) gives ∇J = λ(0); in forward time with s = T − τ the
    # adjoint system dλ/dτ = −Aᵀλ becomes dλ/ds = Aᵀλ, so integrating the
    # built system's negation is checked against finite differences of J.
    x, y, t = sym("x"), sym("y"), sym("t")
    a = [[pool.rational(-1, 2), pool.integer(1)], [pool.integer(-1), pool.rational(-1, 3)]]
    ode = vx.ODE([x, y], [a[0][0] * x + a[0][1] * y, a[1][0] * x + a[1][1] * y], t)
    T, y0 = 1.5, [0.7, -0.2]
    yT = _rk45_final(ode, y0, T)
    adj = vx.adjoint_system(ode, [pool.float(yT[0]), pool.float(yT[1])])
    assert isinstance(adj, vx.ODE)
    assert [str(s) for s in adj.state_vars()] == ["lambda_x", "lambda_y"]
    back = vx.ODE(adj.state_vars(), [-r for r in adj.rhs()], t)
    grad = _rk45_final(back, yT, T)

    def J(p):
        e = _rk45_final(ode, p, T)
        return (e[0] ** 2 + e[1] ** 2) / 2

    eps = 1e-6
    for i in range(2):
        up = list(y0); up[i] += eps
        dn = list(y0); dn[i] -= eps
        assert grad[i] == pytest.approx((J(up) - J(dn)) / (2 * eps), rel=1e-6)


def test_adjoint_conditions_follow_the_gradient_length(pool, sym):
    x, v, t = sym("x"), sym("v"), sym("t")
    ode = vx.ODE([x, v], [v, -x], t)
    one = pool.integer(1)
    adj = vx.adjoint_system(ode, [one, pool.integer(0)])
    lam_x, lam_v = adj.state_vars()
    assert adj.rhs() == [lam_v, -lam_x]
    assert repr(adj).endswith("lambda_x(0) = 1\n  lambda_v(0) = 0\n)")
    assert repr(vx.adjoint_system(ode, [one])).count("(0)") == 1
    assert repr(vx.adjoint_system(ode, [one, one, one])).count("(0)") == 2


def test_undifferentiable_rhs_fails_both_constructions(pool, sym):
    x, t = sym("x"), sym("t")
    ode = vx.ODE([x], [pool.func("f", [x])], t)
    for build in (lambda: vx.sensitivity_system(ode, [x]), lambda: vx.adjoint_system(ode, [x])):
        with pytest.raises(vx.OdeError) as e:
            build()
        assert e.value.code == "E-ODE-003"
        assert "differentiation error: " in str(e.value)


def test_mixed_pools_are_refused(pool, sym):
    other = vx.ExprPool()
    x, t = sym("x"), sym("t")
    ox = other.symbol("x")
    ode = vx.ODE([x], [x], t)
    for call in (
        lambda: vx.ODE([ox], [x], t),
        lambda: ode.with_ic(ox, pool.integer(1)),
        lambda: vx.sensitivity_system(ode, [ox]),
        lambda: vx.adjoint_system(ode, [ox]),
        lambda: vx.lower_to_first_order(x, ox, 2, t),
        lambda: vx.Event.new("e", x, [(ox, x)]),
        lambda: vx.HybridODE.new(ode).add_event(vx.Event.new("e", ox, [])),
    ):
        with pytest.raises(vx.PoolError):
            call()


def test_generated_names_never_capture_the_callers_symbols(pool, sym):
    """A new state, multiplier or sensitivity skips names the input uses: a
    parameter x_1 once became the state x′ (x″ = −x + c read as x″ = x′ − x),
    lambda_y and dS_y_c likewise. Each construction is checked against its
    own definition with SymPy, and the lowered equation by integration."""
    x, x1, y, c, t = sym("x"), sym("x_1"), sym("y"), sym("c"), sym("t")
    low = vx.lower_to_first_order(x, -x + x1, 2, t)
    names = [str(s) for s in low.state_vars()]
    assert "x_1" not in names and len(set(names)) == 2
    cv = 0.5
    lowered = vx.ODE(low.state_vars(), [vx.subs(r, {x1: pool.float(cv)}) for r in low.rhs()], t)
    end = _rk45_final(lowered, [1.0, 0.0], 1.0)
    # x″ = −x + c, x(0) = 1, x′(0) = 0: x = c + (1 − c) cos t.
    assert end[0] == pytest.approx(cv + (1 - cv) * math.cos(1.0), rel=1e-9)

    lam = sym("lambda_y")
    f = -lam * y + c
    adj = vx.adjoint_system(vx.ODE([y], [f], t), [pool.integer(1)])
    (state,) = adj.state_vars()
    assert str(state) not in ("lambda_y", "y", "c")
    F, S, Y = to_sympy(f), to_sympy(state), to_sympy(y)
    assert sympy.simplify(to_sympy(adj.rhs()[0]) + sympy.diff(F, Y) * S) == 0

    ds = sym("dS_y_c")
    g = -c * y + ds
    ext = vx.sensitivity_system(vx.ODE([y], [g], t), [c]).extended_ode
    s_state = ext.state_vars()[1]
    assert str(s_state) not in ("dS_y_c", "y", "c")
    G, S, Y, C = to_sympy(g), to_sympy(s_state), to_sympy(y), to_sympy(c)
    expected = sympy.diff(G, Y) * S + sympy.diff(G, C)
    assert sympy.simplify(to_sympy(ext.rhs()[1]) - expected) == 0
