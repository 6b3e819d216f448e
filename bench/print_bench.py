"""Time the LaTeX and Unicode renderings of a wide sum and a deep nest, and
SymPy's latex on the same sum, in one run.

    VORTANIX_BUILD_DIR=build/dev python3 bench/print_bench.py [N ...]

The sum is sum(c_i * x**i * y, i = 1..N) with alternating signs; the nest is
sin(sin(... x)) at the depths the module accepts (at most 2048). Per-term and
per-level times that stay flat as the size grows show linear work.
"""
import os
import sys
import time

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev")), "python"))

import sympy  # noqa: E402

import vortanix as vx  # noqa: E402


def best_of(fn, repeats=3):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def vortanix_sum(n):
    pool = vx.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    return pool.add([pool.integer(i if i % 2 else -i) * x ** i * y for i in range(1, n + 1)])


def sympy_sum(n):
    x, y = sympy.symbols("x y")
    return sympy.Add(*[(i if i % 2 else -i) * x ** i * y for i in range(1, n + 1)])


def nest(depth):
    pool = vx.ExprPool()
    e = pool.symbol("x")
    for _ in range(depth):
        e = pool.func("sin", [e])
    return e


def main(sizes):
    print(f"{'sum N':>8} {'latex s':>9} {'unicode s':>10} {'sympy latex s':>14} {'ratio':>7} {'latex us/term':>14}")
    for n in sizes:
        e, s = vortanix_sum(n), sympy_sum(n)
        t_l = best_of(e.display_latex)
        t_u = best_of(e.display_unicode)
        t_s = best_of(lambda: sympy.latex(s), repeats=1)
        print(f"{n:>8} {t_l:>9.4f} {t_u:>10.4f} {t_s:>14.3f} {t_s / t_l:>7.0f} {1e6 * t_l / n:>14.3f}")
    print(f"\n{'depth':>8} {'latex s':>9} {'unicode s':>10} {'latex us/level':>15}")
    for depth in (500, 1000, 2000):
        e = nest(depth)
        t_l = best_of(e.display_latex, repeats=5)
        t_u = best_of(e.display_unicode, repeats=5)
        print(f"{depth:>8} {t_l:>9.5f} {t_u:>10.5f} {1e6 * t_l / depth:>15.3f}")


if __name__ == "__main__":
    main([int(a) for a in sys.argv[1:]] or [1_000, 10_000, 100_000])
