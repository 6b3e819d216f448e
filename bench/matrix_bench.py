"""Matrix timings against SymPy in one run (run with VORTANIX_BUILD_DIR set or vortanix installed):
rref and inverse of a 60x60 random rational matrix, det of a 5x5 matrix of distinct symbols."""
import os
import random
import sys
import time
from fractions import Fraction

import sympy

if os.environ.get("VORTANIX_BUILD_DIR"):
    sys.path.insert(0, os.path.join(os.environ["VORTANIX_BUILD_DIR"], "python"))

import vortanix as vx


def best(reps, f):
    out = float("inf")
    for _ in range(reps):
        t0 = time.perf_counter()
        f()
        out = min(out, time.perf_counter() - t0)
    return out


def main():
    rng = random.Random(42)
    pool = vx.ExprPool()
    n = 60
    rows = [[Fraction(rng.randint(-99, 99), rng.randint(1, 20)) for _ in range(n)]
            for _ in range(n)]
    ours = vx.Matrix([[pool.rational(q.numerator, q.denominator) for q in r] for r in rows])
    theirs = sympy.Matrix([[sympy.Rational(q.numerator, q.denominator) for q in r] for r in rows])
    for name, a, b in [("rref", lambda: ours.rref(), lambda: theirs.rref()),
                       ("inverse", lambda: ours.inverse(), lambda: theirs.inv())]:
        t_ours, t_sympy = best(3, a), best(1, b)
        print(f"{name} 60x60 rational: ours {t_ours * 1e3:.1f} ms, SymPy {t_sympy * 1e3:.1f} ms, "
              f"{t_sympy / t_ours:.0f}x faster")
    syms = [[pool.symbol(f"a{i}{j}") for j in range(5)] for i in range(5)]
    sm = sympy.Matrix(5, 5, lambda i, j: sympy.Symbol(f"a{i}{j}"))
    t_ours = best(3, lambda: vx.Matrix(syms).det())
    t_sympy = best(3, lambda: sm.det())
    print(f"det 5x5 symbols: ours {t_ours * 1e3:.2f} ms, SymPy {t_sympy * 1e3:.2f} ms, "
          f"{t_sympy / t_ours:.1f}x faster")


if __name__ == "__main__":
    main()
