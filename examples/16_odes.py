"""Differential equations: a symbolic solution checked by substitution, and
an adaptive numeric integration of a stiff-ish system."""
import math

import vortanix

pool = vortanix.ExprPool()
x, y, yp, ypp = (pool.symbol(s) for s in ("x", "y", "yp", "ypp"))

# y'' + 2y' + 5y = 0, with yp and ypp standing for y' and y''.
equation = ypp + 2 * yp + 5 * y
for sol in vortanix.dsolve(equation, x, y, [yp, ypp]):
    f = sol["y_of_x"]
    d1 = vortanix.diff(f, x).value
    d2 = vortanix.diff(d1, x).value
    residual = vortanix.simplify_expanded(vortanix.subs(equation, {y: f, yp: d1, ypp: d2})).value
    print("y(x) =", f.display_unicode(), f" [{sol['method']}]  residual:", residual)

# Van der Pol with μ = 10: slow stretches and fast jumps; the Dormand–Prince
# pair adapts its step to both.
t, u, v = pool.symbol("t"), pool.symbol("u"), pool.symbol("v")
mu = pool.integer(10)
ode = vortanix.ODE([u, v], [v, mu * (1 - u**2) * v - u], t)
traj = vortanix.ode_integrate_rk45(ode, [2.0, 0.0], 0.0, 30.0, rtol=1e-8, atol=1e-10)
steps = [b - a for a, b in zip(traj.t, traj.t[1:])]
print(f"van der Pol μ=10 on [0, 30]: {len(traj.t) - 1} steps, "
      f"step sizes {min(steps):.1e} .. {max(steps):.1e}, u(30) = {traj.y_final()[0]:+.8f}")

# The same ODE at a point we know: u' = -u, u(0) = 1 gives e^-1 at t = 1.
decay = vortanix.ODE([u], [-u], t)
end = vortanix.ode_integrate_rk45(decay, [1.0], 0.0, 1.0, rtol=1e-10, atol=1e-12).y_final()[0]
print(f"u' = -u: u(1) = {end:.12f}, exp(-1) = {math.exp(-1):.12f}")
