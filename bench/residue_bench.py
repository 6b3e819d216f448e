"""residue on rational functions with poles of order 1 to 8, against SymPy
1.14's residue in the same run; the values are compared exactly.

    VORTANIX_BUILD_DIR=build/release python3 bench/residue_bench.py
"""
import os
import sys
import time

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))
sys.path.insert(0, os.path.join(_root, "tests", "python"))

import sympy  # noqa: E402

import vortanix as vx  # noqa: E402
from test_residue import to_sympy  # noqa: E402

REPEAT = 50


def main():
    X = sympy.Symbol("x")
    ratios = []
    for order in range(1, 9):
        text = f"(x**3 + 2*x + 7) / ((x - 1)**{order} * (x**2 + 4))"
        pool = vx.ExprPool()
        x = pool.symbol("x")
        f = eval(text, {"x": x})
        best = None
        for _ in range(REPEAT):
            t0 = time.perf_counter()
            r = vx.residue(f, x, 1)
            dt = time.perf_counter() - t0
            best = dt if best is None else min(best, dt)
        g = sympy.sympify(text, locals={"x": X})
        sbest = None
        for _ in range(3):
            sympy.core.cache.clear_cache()
            t0 = time.perf_counter()
            s = sympy.residue(g, X, 1)
            dt = time.perf_counter() - t0
            sbest = dt if sbest is None else min(sbest, dt)
        agree = sympy.simplify(to_sympy(r, {"x": X}) - s) == 0
        ratios.append(sbest / best)
        print(f"order {order}: ours {best * 1e6:8.1f} µs, sympy {sbest * 1e3:8.2f} ms, "
              f"ratio {sbest / best:7.0f}x, {'agree' if agree else 'DISAGREE'}")
    print(f"least ratio {min(ratios):.0f}x")


if __name__ == "__main__":
    main()
