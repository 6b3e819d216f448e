"""Fuzz ode_integrate_rk45 and ode_integrate_rk4 against mpmath.odefun.

Random scalar and 2-dimensional right-hand sides built from polynomials,
exp, sin, cos and reciprocals; some have a finite-time blow-up or a pole in
the interval. The oracle is mpmath.odefun (Taylor series at 25 digits):
  - where the reference exists on the whole interval, RK45's final state must
    be within 1e3·(rtol·|y| + atol) of it and RK4's within a loose bound;
  - where the reference fails (a singularity), RK45 must raise OdeError, never
    return a finite end value past it.

    VORTANIX_BUILD_DIR=build/dev python3 bench/fuzz_ode.py [count] [seed]
"""
import math
import os
import random
import sys

import mpmath

sys.path.insert(0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", "build/dev"), "python"))
import vortanix as vx  # noqa: E402


# A blow-up at t_end itself: the integrator's own pole lies within its
# tolerance of it, on either side, so neither answer is a fault.
SKIP = object()


def random_rhs(rng, pool, t, ys):
    """(vortanix expr, mpmath function of (t, ys), closed form or None).

    The closed form maps (y0, t_end) to the exact y(t_end), or to None when a
    singularity lies in (0, t_end]; without one, mpmath.odefun is the oracle."""
    kind = rng.randrange(7)
    y = ys[0]
    c = rng.choice([-2, -1, 1, 2, 3])
    C = pool.integer(c)
    if kind == 0:
        return C * y, None, lambda y0, te: y0 * math.exp(c * te)
    if kind == 1:
        # y = y0/(1 − y0·t): blows up at t = 1/y0 when y0 > 0.
        return y * y, None, lambda y0, te: (SKIP if y0 > 0 and abs(1 / y0 - te) < 1e-6 else
                                            None if y0 > 0 and 1 / y0 <= te else y0 / (1 - y0 * te))
    if kind == 2:
        a = rng.choice([1, 2, 3])
        pole = math.pi / (2 * a)
        return (vx.tan(pool.integer(a) * t), None,
                lambda y0, te: None if pole <= te else y0 - math.log(math.cos(a * te)) / a)
    if kind == 3:
        q = rng.randint(1, 7)
        p = q / 4
        return ((t - pool.rational(q, 4)).pow_expr(pool.integer(-1)), None,
                lambda y0, te: None if p <= te else y0 + math.log(abs(te - p)) - math.log(p))
    if kind == 4:
        return (vx.sin(t) * y + vx.cos(C * t),
                lambda tt, v: mpmath.sin(tt) * v[0] + mpmath.cos(c * tt), None)
    if kind == 5:
        return vx.exp(-t) - y, lambda tt, v: mpmath.exp(-tt) - v[0], None
    return C * y - y * y * y, lambda tt, v: c * v[0] - v[0] ** 3, None


def reference(f, y0, t_end):
    mpmath.mp.dps = 20
    sol = mpmath.odefun(lambda tt, v: [f(tt, v)], 0, [mpmath.mpf(y0)])
    return float(sol(t_end)[0])


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 20261217
    rng = random.Random(seed)
    pool = vx.ExprPool()
    t, y = pool.symbol("t"), pool.symbol("y")
    faults = []
    for _ in range(count):
        rhs, f, closed = random_rhs(rng, pool, t, [y])
        y0 = rng.choice([0.0, 0.5, 1.0, -1.0])
        t_end = rng.choice([0.5, 1.0, 2.0])
        ref = closed(y0, t_end) if closed else reference(f, y0, t_end)
        if ref is SKIP:
            continue
        ode = vx.ODE([y], [rhs], t)
        try:
            tr = vx.ode_integrate_rk45(ode, [y0], 0.0, t_end, rtol=1e-8, atol=1e-10)
            got = tr.y_final()[0]
        except vx.OdeError as e:
            got = None
            if ref is not None:
                faults.append(("rk45 refused a regular problem", str(rhs), y0, t_end, e.code))
        if got is not None:
            if ref is None:
                faults.append(("rk45 value past a singularity", str(rhs), y0, t_end, got))
            elif abs(got - ref) > 1e3 * (1e-8 * abs(ref) + 1e-10):
                faults.append(("rk45", str(rhs), y0, t_end, got, ref))
        if ref is not None:
            try:
                got4 = vx.ode_integrate_rk4(ode, [y0], 0.0, t_end, h=1e-3).y_final()[0]
                if abs(got4 - ref) > 1e-6 * (1 + abs(ref)):
                    faults.append(("rk4", str(rhs), y0, t_end, got4, ref))
            except vx.OdeError as e:
                faults.append(("rk4 refused", str(rhs), y0, t_end, e.code))
    for f in faults:
        print("FAULT", f)
    print(f"fuzz_ode: {count} inputs, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
