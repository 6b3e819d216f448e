"""Wall time of q_zeilberger on the q-binomial sum and q-Vandermonde sums,
with the order found, the probes and the verdict. Run from the repository
root:

    VORTANIX_BUILD_DIR=build/dev python3 bench/q_zeilberger_bench.py [repeats]
"""
import os
import sys
import time

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))

import vortanix as vx  # noqa: E402


def cases(pool):
    q, n, k = pool.symbol("q"), pool.symbol("n"), pool.symbol("k")
    qb = lambda a, b: pool.func("qbinomial", [a, b])  # noqa: E731
    return q, n, k, {
        # sum_k [n;k]: the Galois numbers.
        "q-binomial sum_k [n;k]": qb(n, k),
        # sum_k q^(k^2) [n;k]^2 = [2n;n].
        "q-Vandermonde sum_k q^(k^2) [n;k]^2": qb(n, k) * qb(n, k) * q ** (k * k),
        # q-Vandermonde with m = n + 1, N = n, after k -> n - k:
        # sum_k q^(k^2 + k) [n+1;k+1][n;k] = [2n+1;n].
        "q-Vandermonde sum_k q^(k^2+k) [n+1;k+1][n;k]": qb(n + 1, k + 1) * qb(n, k) * q ** (k * k + k),
    }


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    pool = vx.ExprPool()
    q, n, k, table = cases(pool)
    print(f"{'case':48} {'best ms':>9} {'order':>5} {'probes':>6}  boundary")
    for name, term in table.items():
        best = None
        for _ in range(repeats):
            t0 = time.perf_counter()
            try:
                c = vx.q_zeilberger(term, q, n, k)
                outcome = (c.order, c.probes, c.boundary)
            except vx.HolonomicError as e:
                outcome = ("-", "-", f"{e.code}")
            dt = (time.perf_counter() - t0) * 1e3
            best = dt if best is None else min(best, dt)
        print(f"{name:48} {best:9.1f} {outcome[0]:>5} {outcome[1]:>6}  {outcome[2]}")


if __name__ == "__main__":
    main()
