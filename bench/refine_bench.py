"""Cost of Assumptions.refine as the context grows.

    VORTANIX_BUILD_DIR=build/dev python3 bench/refine_bench.py

Refines n bounds on n symbols one after another, then one more predicate
that contradicts the first; prints the total time and the time of the last
hundred refinements, which grows with n when every refinement re-reads the
whole context.
"""
import os
import sys
import time

_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))

import vortanix as vx  # noqa: E402


def run(n):
    pool = vx.ExprPool()
    xs = [pool.symbol(f"x{i}") for i in range(n)]
    a = vx.Assumptions(pool)
    t0 = time.perf_counter()
    for k, x in enumerate(xs):
        if k == n - 100:
            t1 = time.perf_counter()
        a.refine(pool.gt(x, pool.integer(k % 7)))
    t2 = time.perf_counter()
    try:
        a.refine(pool.lt(xs[0], pool.integer(-1)))
        refused = False
    except vx.AssumptionError:
        refused = True
    return t2 - t0, t2 - t1, refused


if __name__ == "__main__":
    print(f"{'n':>6} {'total ms':>10} {'last 100 ms':>12} refused")
    for n in (250, 500, 1000, 2000):
        total, last, refused = run(n)
        print(f"{n:>6} {total * 1e3:10.1f} {last * 1e3:12.1f} {refused}")
