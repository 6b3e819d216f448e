"""Compiled evaluation and validated bounds through the Python API, in one run.

Peer expression f = sin(x)·exp(−x²/3) + sqrt(1 + x²)·cos(3x) − log(2 + x) + x³/(1 + x⁴)
at 10^6 points: `call_batch_buffer` and `call_batch_buffer_par` (the expression
has fewer than 65 nodes, so the automatic choice interprets it; a sum of
shifted copies of f is compiled natively), NumPy's vectorised evaluation and
SymPy 1.14 `lambdify` in a `math` loop. Then `bound_on_box` on boxes of width
1e-40 at prec=170 and `verified_integral` to 1e-9 against mpmath's point
evaluation and `quad`, and against Arb (python-flint) ball functions and
`acb.integral` when it is installed. The gcc -O2 loop and native compile time are in
bench/jit_bench.cpp.

    bench/setup   # once: installs SymPy
    VORTANIX_BUILD_DIR=build/release python3 bench/jit_bench.py
    python3 bench/jit_bench.py --bounds gamma,erf --runs 5   # those rows only, medians
    taskset -c 4-7 python3 bench/jit_bench.py --batch --runs 9  # batch rows only, 4 threads

The batch rows time the sequential and the parallel call in alternation and
report medians over the runs (--runs, default 7) of the times and of the
per-pair ratio, so a change of machine load moves both calls of a pair. The
worker pool has one thread per core the process may run on (taskset limits
it); the thread count and the load average are printed beside the figures.
"""
import math
import os
import statistics
import sys
import time

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))

import mpmath  # noqa: E402
import numpy as np  # noqa: E402

import vortanix as vx  # noqa: E402

try:  # Arb's ball functions through python-flint (bench/setup installs it)
    import flint  # noqa: E402
except ImportError:
    flint = None

# The same function on an Arb ball, by name.
ARB = {"erf": lambda b: b.erf(), "atan": lambda b: b.atan(), "sinh": lambda b: b.sinh(),
       "sqrt": lambda b: b.sqrt(), "gamma": lambda b: b.gamma(),
       "lambert_w": lambda b: b.lambertw(), "besselj0": lambda b: b.bessel_j(0),
       "dilog": lambda b: b.polylog(2)}

N = 1_000_000


def best(fn, reps=3):
    t = float("inf")
    for _ in range(reps):
        t0 = time.perf_counter()
        fn()
        t = min(t, time.perf_counter() - t0)
    return t


def bound_rows(x, only=None, runs=1):
    """bound_on_box on boxes of width 1e-40 at prec=170 against interval_eval
    on the same point, mpmath's point evaluation and Arb's ball function; with
    runs > 1 each time is the median of that many runs."""
    mpmath.mp.dps = 50
    funcs = [("erf", vx.erf, mpmath.erf, 0.7), ("atan", vx.atan, mpmath.atan, 0.7),
             ("sinh", vx.sinh, mpmath.sinh, 0.7), ("sqrt", vx.sqrt, mpmath.sqrt, 0.7),
             ("gamma", vx.gamma, mpmath.gamma, 0.7),
             ("lambert_w", vx.lambert_w, mpmath.lambertw, 0.7),
             ("besselj0", vx.bessel_j0, lambda t: mpmath.besselj(0, t), 0.7),
             ("dilog", vx.dilog, lambda t: mpmath.polylog(2, t), 0.7)]
    for name, fn, ref, at in funcs:
        if only and name not in only:
            continue
        e = fn(x)
        box = [(x, at, at + 1e-40)]
        reps = 200
        # The same point as a ball of radius 5e-41 through interval evaluation
        # (0.7 + 1e-40 is 0.7 in doubles, so the box itself is a point).
        bind = {x: vx.ArbBall(at, 5e-41, 170)}
        samples = []
        for _ in range(runs):
            t = best(lambda: [vx.bound_on_box(e, box, prec=170) for _ in range(reps)]) / reps
            tb = best(lambda: [vx.interval_eval(e, bind, 170) for _ in range(reps)]) / reps
            tm = best(lambda: [ref(mpmath.mpf(at)) for _ in range(reps)]) / reps
            ta = math.nan
            if flint is not None:
                flint.ctx.prec = 170
                ball, arb_fn = flint.arb(at, 5e-41), ARB[name]
                ta = best(lambda: [arb_fn(ball) for _ in range(reps)]) / reps
            samples.append((t, tb, tm, ta))
        t, tb, tm, ta = (statistics.median(c) for c in zip(*samples))
        arb = f"   Arb ball: {ta * 1e6:6.1f} us ({t / ta:5.1f}x)" if flint is not None else ""
        print(f"bound_on_box {name:9s} width 1e-40, prec=170: {t * 1e6:8.1f} us   "
              f"ball: {tb * 1e6:6.1f} us ({t / tb:5.1f}x)   mpmath point: {tm * 1e6:6.1f} us "
              f"({t / tm:5.2f}x){arb}")


def batch_rows(f, g, xs, out, runs):
    """Sequential and parallel buffer calls on the interpreted kernel f and the
    native kernel g (three copies of the expression, so times are divided by
    3), timed in alternation; prints the median times per point and the
    median, least and greatest per-pair ratio."""
    threads = len(os.sched_getaffinity(0))
    load = os.getloadavg()[0]
    rows = []
    for label, fn, div in (("interpreter", f, 1), ("native (3 copies)", g, 3)):
        fn.call_batch_buffer_par([xs], out)  # the pool's threads start here
        seq, par = [], []
        for _ in range(runs):
            seq.append(best(lambda: fn.call_batch_buffer([xs], out), 1) / N / div)
            par.append(best(lambda: fn.call_batch_buffer_par([xs], out), 1) / N / div)
        ratios = sorted(s / p for s, p in zip(seq, par))
        suffix = " / 3" if div > 1 else ""
        rows.append((f"{label}, call_batch_buffer{suffix}", statistics.median(seq)))
        rows.append((f"{label}, call_batch_buffer_par{suffix}", statistics.median(par)))
        print(f"{label:18s} sequential / parallel on {threads} threads: median {statistics.median(ratios):5.2f}x"
              f"  (min {ratios[0]:5.2f}, max {ratios[-1]:5.2f}, {runs} runs)")
    print(f"load average {load:.2f} before, {os.getloadavg()[0]:.2f} after the batch rows")
    for name, t in rows:
        print(f"{name:48s} {t * 1e9:9.1f} ns/point")


def main():
    if "--bounds" in sys.argv:
        # Only these rows: --bounds gamma,erf [--runs N]
        i = sys.argv.index("--bounds")
        only = set(sys.argv[i + 1].split(",")) if i + 1 < len(sys.argv) else None
        runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 1
        bound_rows(vx.ExprPool().symbol("x"), only, runs)
        return
    pool = vx.ExprPool()
    x = pool.symbol("x")

    def peer(v):
        return vx.sin(v) * vx.exp(-v**2 / 3) + vx.sqrt(1 + v**2) * vx.cos(3 * v) - vx.log(2 + v) + v**3 / (1 + v**4)

    xs = np.linspace(-1.5, 4.0, N)
    out = np.empty_like(xs)
    f = vx.compile_expr(peer(x), [x])
    big = sum((peer(x + k) for k in range(3)), pool.integer(0))
    g = vx.compile_expr(big, [x])
    runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 7
    batch_rows(f, g, xs, out, runs)
    if "--batch" in sys.argv:
        return
    rows = []

    def numpy_eval():
        return (np.sin(xs) * np.exp(-xs**2 / 3) + np.sqrt(1 + xs**2) * np.cos(3 * xs)
                - np.log(2 + xs) + xs**3 / (1 + xs**4))
    rows.append(("NumPy", best(numpy_eval) / N))
    try:
        import sympy
        s = sympy.Symbol("x")
        lam = sympy.lambdify(s, sympy.sin(s) * sympy.exp(-s**2 / 3) + sympy.sqrt(1 + s**2) * sympy.cos(3 * s)
                             - sympy.log(2 + s) + s**3 / (1 + s**4), "math")
        small = xs[:100_000].tolist()
        rows.append(("SymPy lambdify, math loop", best(lambda: [lam(v) for v in small]) / len(small)))
    except ImportError:
        rows.append(("SymPy lambdify (not installed)", math.nan))
    for name, t in rows:
        print(f"{name:48s} {t * 1e9:9.1f} ns/point")

    print()
    bound_rows(x)
    print()
    # Arb's integrator on the same integrands (sin(x)/x as its sinc, which is
    # analytic at 0), to the same relative tolerance at 53 bits.
    arb_integrands = {"sin(x)/x": lambda t, analytic: t.sinc(),
                      "exp(-x^2)": lambda t, analytic: (-t * t).exp(),
                      "1/(1+x^2)": lambda t, analytic: 1 / (1 + t * t)}
    for label, e, ref in [("sin(x)/x", vx.sin(x) / x, lambda t: mpmath.sin(t) / t if t else mpmath.mpf(1)),
                          ("exp(-x^2)", vx.exp(-x**2), lambda t: mpmath.exp(-t**2)),
                          ("1/(1+x^2)", 1 / (1 + x**2), lambda t: 1 / (1 + t**2))]:
        try:
            tb = best(lambda: vx.bound_on_box(e, [(x, 0, 1)], tol=1e-9), 2)
        except vx.ValidatedError:  # sin(x)/x: x**-1 is refused on a box holding 0
            tb = math.nan
        ti = best(lambda: vx.verified_integral(e, x, 0, 1, tol=1e-9), 2)
        mpmath.mp.dps = 15
        tq = best(lambda: mpmath.quad(ref, [0, 1]), 2)
        arb = ""
        if flint is not None:
            flint.ctx.prec = 53
            fa = arb_integrands[label]
            ta = best(lambda: flint.acb.integral(fa, 0, 1, rel_tol=1e-9), 2)
            arb = f"  Arb acb.integral: {ta * 1e3:6.2f} ms ({ti / ta:6.1f}x)"
        print(f"{label:10s} bound_on_box [0,1]: {tb * 1e3:7.2f} ms  verified_integral: {ti * 1e3:7.2f} ms"
              f"  mpmath.quad (15 digits, unverified): {tq * 1e3:6.2f} ms{arb}")


if __name__ == "__main__":
    main()
