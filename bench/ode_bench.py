"""ODE timings against SymPy, Maxima and C in one run.

    VORTANIX_BUILD_DIR=build/dev python3 bench/ode_bench.py

1. dsolve on 40 first- and second-order equations against SymPy's dsolve
   (each first call, SymPy's cache cleared) and Maxima's ode2 when maxima is
   on the PATH;
2. series_solve of Bessel's equations of order 0 and 1 to order 60 against
   SymPy's regular-point power-series hint;
3. ode_integrate_rk4 on the Lorenz system for 10^5 steps: time per step
   against an RK4 written in C (gcc -O2) and a Python loop over SymPy
   lambdify'd right-hand sides.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", os.path.join(ROOT, "build/dev")), "python"))
sys.path.insert(0, os.path.join(ROOT, "tests", "python"))

import sympy  # noqa: E402

import vortanix as vx  # noqa: E402
from ode_helpers import from_sympy  # noqa: E402

x = sympy.Symbol("x", real=True)
y, yp, ypp = sympy.symbols("y yp ypp", real=True)
F = sympy.Function("f")

ODES = [
    (yp - y, 1), (yp - x * y, 1), (yp - x**2 * y**2, 1), (yp - sympy.exp(x) * y, 1),
    (yp - y / (x + 1), 1), (yp - sympy.cos(x) * y, 1), (yp - y**2, 1), (yp + 2 * x * y, 1),
    (yp - x, 1), (yp - sympy.sin(x), 1), (yp + y - x, 1), (yp + y - sympy.exp(x), 1),
    (yp - 2 * y - x**2, 1), (x * yp + y - x**3, 1), (yp + y / x - x, 1), (yp - y - y**3, 1),
    (yp + y - x * y**2, 1), (yp - (x + y) / x, 1), (yp - (y**2 - 2 * x * y + x**2 + 1), 1),
    (y - x * yp - yp**2, 1),
    (ypp - 3 * yp + 2 * y, 2), (ypp + 2 * yp + y, 2), (ypp, 2), (ypp + 4 * y, 2), (ypp - y, 2),
    (ypp + yp, 2), (ypp - 4 * yp + 4 * y, 2), (ypp + 2 * yp + 5 * y, 2), (2 * ypp - yp, 2),
    (ypp + y - x**2, 2), (ypp - y - sympy.exp(x), 2), (ypp + y - sympy.sin(x), 2),
    (ypp + y - x - 1, 2), (ypp + 4 * y - sympy.cos(x), 2), (ypp - 2 * yp + y - x * sympy.exp(x), 2),
    (x**2 * ypp - 2 * x * yp + 2 * y, 2), (x**2 * ypp + x * yp + y, 2),
    (x**2 * ypp + 3 * x * yp + y, 2), (x**2 * ypp + x * yp - 4 * y, 2),
    (x * ypp - (x + 1) * yp + y, 2),
]


def as_function(ode):
    f = F(x)
    return ode.subs({y: f, yp: f.diff(x), ypp: f.diff(x, 2)})


def bench_dsolve():
    total_vx = total_sp = 0.0
    for ode, order in ODES:
        pool = vx.ExprPool()
        syms = {n: pool.symbol(n) for n in ("x", "y", "yp", "ypp")}
        eq = from_sympy(pool, ode, syms)
        t0 = time.perf_counter()
        vx.dsolve(eq, syms["x"], syms["y"], [syms["yp"], syms["ypp"]][:order])
        total_vx += time.perf_counter() - t0
        sympy.core.cache.clear_cache()
        t0 = time.perf_counter()
        sympy.dsolve(as_function(ode), F(x))
        total_sp += time.perf_counter() - t0
    print(f"dsolve, {len(ODES)} ODEs: vortanix {total_vx:.3f} s, SymPy {total_sp:.3f} s, "
          f"ratio {total_sp / total_vx:.1f}x (target >= 50x)")
    maxima = shutil.which("maxima")
    if not maxima:
        print("  Maxima ode2: maxima is not installed on this machine")
        return
    lines = []
    for ode, order in ODES:
        e = str(ode.subs({ypp: sympy.Symbol("D2"), yp: sympy.Symbol("D1")})).replace("**", "^")
        e = e.replace("D2", "'diff(y,x,2)").replace("D1", "'diff(y,x)")
        lines.append(f"ode2({e}=0, y, x);")
    script = "display2d:false$ t0:elapsed_real_time()$\n" + "\n".join(lines) + \
        "\nprint(elapsed_real_time()-t0)$\n"
    out = subprocess.run([maxima, "--very-quiet", "-r", script], capture_output=True, text=True)
    print("  Maxima ode2 wall time (s):", out.stdout.strip().splitlines()[-1:])


def bench_series():
    order = 60
    X = sympy.Symbol("x")
    g = sympy.Function("g")
    for nu in (0, 1):
        pool = vx.ExprPool()
        xs = pool.symbol("x")
        r = xs**2 - pool.integer(nu * nu)
        t0 = time.perf_counter()
        vx.series_solve(xs, xs**2, xs, r, pool.integer(0), order)
        t_vx = time.perf_counter() - t0
        sympy.core.cache.clear_cache()
        ode = X**2 * g(X).diff(X, 2) + X * g(X).diff(X) + (X**2 - nu * nu) * g(X)
        t0 = time.perf_counter()
        try:
            sympy.dsolve(ode, g(X), hint="2nd_power_series_regular", n=order)
            note = ""
        except Exception as e:  # SymPy does not handle every Frobenius case
            note = f" (SymPy raised {type(e).__name__})"
        t_sp = time.perf_counter() - t0
        print(f"series_solve Bessel order {nu} to {order}: vortanix {t_vx:.4f} s, SymPy "
              f"{t_sp:.3f} s{note}, ratio {t_sp / t_vx:.1f}x (target >= 50x)")


C_RK4 = r"""
#include <stdio.h>
#include <time.h>
static void f(double t, const double *u, double *d) {
  (void)t; d[0] = 10.0 * (u[1] - u[0]); d[1] = u[0] * (28.0 - u[2]) - u[1];
  d[2] = u[0] * u[1] - (8.0 / 3.0) * u[2];
}
int main(void) {
  double u[3] = {1, 1, 1}, k1[3], k2[3], k3[3], k4[3], w[3], t = 0, h = 1e-4;
  struct timespec a, b; clock_gettime(CLOCK_MONOTONIC, &a);
  for (int s = 0; s < 100000; ++s) {
    f(t, u, k1); for (int i = 0; i < 3; ++i) w[i] = u[i] + h / 2 * k1[i];
    f(t + h / 2, w, k2); for (int i = 0; i < 3; ++i) w[i] = u[i] + h / 2 * k2[i];
    f(t + h / 2, w, k3); for (int i = 0; i < 3; ++i) w[i] = u[i] + h * k3[i];
    f(t + h, w, k4);
    for (int i = 0; i < 3; ++i) u[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    t += h;
  }
  clock_gettime(CLOCK_MONOTONIC, &b);
  printf("%.9f %.6f\n", (b.tv_sec - a.tv_sec) + 1e-9 * (b.tv_nsec - a.tv_nsec), u[0]);
  return 0;
}
"""


def bench_rk4():
    steps, h = 100000, 1e-4
    pool = vx.ExprPool()
    t, a, b, c = (pool.symbol(n) for n in ("t", "a", "b", "c"))
    ode = vx.ODE([a, b, c], [10 * (b - a), a * (28 - c) - b, a * b - pool.rational(8, 3) * c], t)
    t0 = time.perf_counter()
    tr = vx.ode_integrate_rk4(ode, [1.0, 1.0, 1.0], 0.0, steps * h, h=h, max_steps=2 * steps)
    t_vx = (time.perf_counter() - t0) / (len(tr) - 1)
    per = {"vortanix": t_vx}
    gcc = shutil.which("gcc")
    if gcc:
        with tempfile.TemporaryDirectory() as d:
            src, exe = os.path.join(d, "rk4.c"), os.path.join(d, "rk4")
            open(src, "w").write(C_RK4)
            subprocess.run([gcc, "-O2", src, "-o", exe], check=True)
            per["gcc -O2 C"] = float(subprocess.run([exe], capture_output=True, text=True).stdout.split()[0]) / steps
    A, B, C, T = sympy.symbols("a b c t")
    fn = sympy.lambdify((T, A, B, C), [10 * (B - A), A * (28 - C) - B, A * B - sympy.Rational(8, 3) * C])
    u, tt, n_py = [1.0, 1.0, 1.0], 0.0, 20000
    t0 = time.perf_counter()
    for _ in range(n_py):
        k1 = fn(tt, *u)
        k2 = fn(tt + h / 2, *[u[i] + h / 2 * k1[i] for i in range(3)])
        k3 = fn(tt + h / 2, *[u[i] + h / 2 * k2[i] for i in range(3)])
        k4 = fn(tt + h, *[u[i] + h * k3[i] for i in range(3)])
        u = [u[i] + h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]) for i in range(3)]
        tt += h
    per["SymPy lambdify Python loop"] = (time.perf_counter() - t0) / n_py
    for k, v in per.items():
        print(f"rk4 Lorenz, time per step: {k:28s} {v * 1e9:10.1f} ns")
    print(f"  Python loop / vortanix: {per['SymPy lambdify Python loop'] / t_vx:.1f}x (target >= 20x)")


if __name__ == "__main__":
    bench_dsolve()
    bench_series()
    bench_rk4()
