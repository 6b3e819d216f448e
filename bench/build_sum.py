"""Build sum(x**i * y**(N-i), i = 0..N) through the Python API and through
SymPy in the same run, and print the time ratio.

    VORTANIX_BUILD_DIR=build/dev python3 bench/build_sum.py [N ...]
"""
import os
import sys
import time

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev")), "python"))

import sympy  # noqa: E402

import vortanix as vx  # noqa: E402


def build_vortanix(n):
    pool = vx.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    return pool.add([x ** i * y ** (n - i) for i in range(n + 1)])


def build_sympy(n):
    x, y = sympy.symbols("x y")
    return sympy.Add(*[x ** i * y ** (n - i) for i in range(n + 1)])


def best_of(fn, n, repeats):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        result = fn(n)
        best = min(best, time.perf_counter() - t0)
    return best, result


def main(sizes):
    print(f"{'N':>8} {'vortanix s':>12} {'sympy s':>10} {'ratio':>8}")
    for n in sizes:
        t_vx, e = best_of(build_vortanix, n, 3)
        assert len(e.node()[1]) == n + 1
        t_sp, s = best_of(build_sympy, n, 1 if n > 20000 else 3)
        assert len(s.args) == n + 1
        print(f"{n:>8} {t_vx:>12.4f} {t_sp:>10.4f} {t_sp / t_vx:>7.1f}x")


if __name__ == "__main__":
    main([int(a) for a in sys.argv[1:]] or [10**4, 10**5])
