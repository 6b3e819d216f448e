"""Runge–Kutta integration against closed forms and mpmath.odefun, and every
refusal of the integrators."""

import math

import mpmath
import pytest

import vortanix as vx

RK4 = vx.ode_integrate_rk4
RK45 = vx.ode_integrate_rk45


@pytest.fixture
def syms(pool):
    return {n: pool.symbol(n) for n in ("t", "x", "y", "z", "v", "a")}


def test_growth_and_oscillator_against_closed_forms(pool, syms):
    t, y, x, v = syms["t"], syms["y"], syms["x"], syms["v"]
    growth = vx.ODE([y], [y], t)
    assert abs(RK4(growth, [1.0], 0.0, 1.0, h=0.001).y_final()[0] - math.e) < 1e-6
    tr = RK45(growth, [1.0], 0.0, 1.0, rtol=1e-9, atol=1e-12)
    assert abs(tr.y_final()[0] - math.e) < 1e-8
    osc = vx.ODE([x, v], [v, -x], t)
    tr = RK4(osc, [1.0, 0.0], 0.0, 2.0, h=0.01)
    for ti, (xi, vi) in zip(tr.t, tr.y):
        assert xi == pytest.approx(math.cos(ti), abs=1e-8)
        assert vi == pytest.approx(-math.sin(ti), abs=1e-8)


def test_rk4_step_grid_ends_exactly_at_t_end(syms):
    t, y = syms["t"], syms["y"]
    ode = vx.ODE([y], [y], t)
    tr = RK4(ode, [1.0], 0.0, 1.0, h=0.3)
    assert len(tr) == 5 and tr.t[3] == 0.3 + 0.3 + 0.3 and tr.t_final == 1.0
    assert repr(tr) == "OdeTrajectory(steps=5, t_final=Some(1.0))"
    tr = RK4(ode, [1.0], 0.0, 1.0, h=0.1)
    assert len(tr) == 12 and tr.t[-1] == 1.0 and tr.t[-2] < 1.0


def test_nonlinear_systems_against_mpmath_odefun(pool, syms):
    t, x, y = syms["t"], syms["x"], syms["y"]
    # Lotka–Volterra with a time-dependent forcing, and a pendulum.
    cases = [
        (vx.ODE([x, y], [x - x * y + vx.sin(t) / 10, x * y - y], t),
         lambda tt, u: [u[0] - u[0] * u[1] + mpmath.sin(tt) / 10, u[0] * u[1] - u[1]],
         [1.5, 0.5]),
        (vx.ODE([x, y], [y, -vx.sin(x)], t), lambda tt, u: [u[1], -mpmath.sin(u[0])], [2.0, 0.0]),
    ]
    mpmath.mp.dps = 30
    try:
        for ode, f, y0 in cases:
            exact = mpmath.odefun(f, 0, y0)
            tr = RK45(ode, y0, 0.0, 3.0, rtol=1e-11, atol=1e-13)
            assert len(tr) > 10
            for ti, yi in list(zip(tr.t, tr.y))[:: max(1, len(tr) // 8)]:
                ref = exact(ti)
                for a, b in zip(yi, ref):
                    assert abs(a - float(b)) < 1e-8
    finally:
        mpmath.mp.dps = 15


def test_rk45_error_stays_within_its_tolerance(syms):
    t, y = syms["t"], syms["y"]
    # y' = -2ty, y = exp(-t^2).
    ode = vx.ODE([y], [-2 * t * y], t)
    for rtol in (1e-4, 1e-6, 1e-8):
        tr = RK45(ode, [1.0], 0.0, 2.0, rtol=rtol, atol=rtol * 1e-3)
        err = max(abs(yi[0] - math.exp(-ti * ti)) for ti, yi in zip(tr.t, tr.y))
        assert err < 20 * rtol


def test_rk45_step_limits(syms):
    t, y = syms["t"], syms["y"]
    ode = vx.ODE([y], [y], t)
    tr = RK45(ode, [1.0], 0.0, 3.0, h_init=0.5, h_max=0.05, rtol=1e-2, atol=1e-2)
    steps = [b - a for a, b in zip(tr.t, tr.t[1:])]
    assert steps[0] == 0.5 and max(steps[1:]) <= 0.05 + 1e-15
    with pytest.raises(vx.OdeError) as e:
        RK45(ode, [1.0], 0.0, 1.0, h_init=1e-13)
    assert e.value.code == "E-ODE-021"
    with pytest.raises(vx.OdeError) as e:
        RK45(ode, [1.0], 0.0, 1.0, h_init=0.6, h_max=0.6, max_steps=1)
    assert e.value.code == "E-ODE-022"


def test_structural_refusals(pool, syms):
    t, y, a, x = syms["t"], syms["y"], syms["a"], syms["x"]
    one = vx.ODE([y], [y], t)
    cases = [
        (lambda: RK4(vx.ODE([], [], t), [], 0.0, 1.0), "E-ODE-020", None),
        (lambda: RK4(one, [1.0, 2.0], 0.0, 1.0), "E-ODE-025", "length 2 but ODE has 1"),
        (lambda: RK45(one, [1.0, 2.0], 0.0, 1.0), "E-ODE-025", None),
        (lambda: RK4(one, [1.0], 1.0, 1.0), "E-ODE-026", None),
        (lambda: RK4(one, [1.0], 0.0, 1.0, max_steps=0), "E-ODE-022", None),
        (lambda: RK4(vx.ODE([y], [a * y], t), [1.0], 0.0, 1.0), "E-ODE-024", str(a * y)),
        (lambda: RK4(vx.ODE([y], [vx.gamma(y)], t), [1.0], 0.0, 1.0), "E-ODE-024", None),
        (lambda: RK4(vx.ODE([y], [vx.piecewise([(pool.lt(y, pool.integer(0)), y)], x)], t),
                     [1.0], 0.0, 1.0), "E-ODE-024", None),
        (lambda: RK4(vx.ODE([y], [(1 - t) ** -1], t), [0.0], 0.0, 2.0, h=0.5), "E-ODE-023",
         "vector field produced a non-finite value: f(1) = inf"),
    ]
    for call, code, text in cases:
        with pytest.raises(vx.OdeError) as e:
            call()
        assert e.value.code == code
        if text:
            assert text in str(e.value)


@pytest.mark.parametrize("integrate", [RK4, RK45])
@pytest.mark.parametrize("ends", [(math.nan, 1.0), (0.0, math.nan), (0.0, math.inf),
                                  (-math.inf, 0.0)])
def test_non_finite_interval_is_refused(syms, integrate, ends):
    ode = vx.ODE([syms["y"]], [syms["y"]], syms["t"])
    with pytest.raises(vx.OdeError) as e:
        integrate(ode, [1.0], *ends)
    assert e.value.code == "E-ODE-026"


@pytest.mark.parametrize("kwargs, name", [
    ({"h": 0.0}, "h"), ({"h": -0.1}, "h"), ({"h": math.nan}, "h"), ({"h": math.inf}, "h"),
])
def test_rk4_refuses_bad_steps(syms, kwargs, name):
    ode = vx.ODE([syms["y"]], [syms["y"]], syms["t"])
    with pytest.raises(ValueError) as e:
        RK4(ode, [1.0], 0.0, 1.0, **kwargs)
    assert str(e.value).startswith(name + " ")


@pytest.mark.parametrize("kwargs, name", [
    ({"h_init": 0.0}, "h_init"), ({"h_init": math.nan}, "h_init"),
    ({"h_min": -1.0}, "h_min"), ({"h_min": math.inf}, "h_min"),
    ({"h_max": 0.0}, "h_max"), ({"h_max": math.nan}, "h_max"),
    ({"h_min": 0.5, "h_max": 0.1}, "h_min"),
    ({"rtol": -1e-6}, "rtol"), ({"rtol": math.nan}, "rtol"),
    ({"atol": -1.0}, "atol"), ({"atol": math.inf}, "atol"),
])
def test_rk45_refuses_bad_configuration(syms, kwargs, name):
    ode = vx.ODE([syms["y"]], [syms["y"]], syms["t"])
    with pytest.raises(ValueError) as e:
        RK45(ode, [1.0], 0.0, 1.0, **kwargs)
    assert str(e.value).startswith(name + " ")


def test_argument_types(syms):
    ode = vx.ODE([syms["y"]], [syms["y"]], syms["t"])
    with pytest.raises(TypeError, match="h"):
        RK4(ode, [1.0], 0.0, 1.0, h=None)
    with pytest.raises(TypeError):
        RK4(ode, "1", 0.0, 1.0)


def test_sign_of_positive_zero(pool, syms):
    t, y = syms["t"], syms["y"]
    tr = RK4(vx.ODE([y], [vx.sign(y)], t), [0.0], 0.0, 0.5, h=0.5)
    assert tr.y_final()[0] == 0.5


def test_integration_polls_the_budget(syms):
    t, y = syms["t"], syms["y"]
    ode = vx.ODE([y], [-y], t)
    vx.request_cancel()
    try:
        with pytest.raises(vx.BudgetExceededError):
            RK4(ode, [1.0], 0.0, 1.0, h=1e-6)
        with pytest.raises(vx.BudgetExceededError):
            RK45(ode, [1.0], 0.0, 1.0)
    finally:
        vx.clear_cancel()
