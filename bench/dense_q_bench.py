#!/usr/bin/env python3
"""Times of the calls whose work is mostly dense rational polynomial
arithmetic (partial fractions, rational integration, indefinite sums,
creative telescoping, matrix normal forms, coefficient asymptotics, inverse
Laplace transforms): the best of --reps timings of each, in milliseconds,
a timing being several runs, each in a fresh pool (no answer cached from
the run before), as one JSON line. To compare two builds, run it on each in
turn on the same pinned cores, several times interleaved:

    for i in 1 2 3; do for b in before after; do
      VORTANIX_BUILD_DIR=$b taskset -c 6,7 python3 bench/dense_q_bench.py; done; done
"""

import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(
    0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", os.path.join(HERE, "..", "build", "dev")), "python")
)

import vortanix as vx  # noqa: E402


def workloads():
    p = vx.ExprPool()
    x, s, t, z, n = p.symbol("x"), p.symbol("s"), p.symbol("t"), p.symbol("z"), p.symbol("n")
    k = p.symbol("k")
    m = p.symbol("m", domain="positive")
    i = p.integer
    num = sum((i((7 * j) % 11 - 5) * x**j for j in range(9)), i(0))
    den = (x**2 + x + 1) ** 3 * (x - 2) ** 2 * (x + 3) * (x**2 - 3)
    rows = [[i(((r * 7 + c * 3) % 9) - 4) for c in range(7)] for r in range(7)]
    B = lambda a, b: p.func("binomial", [a, b])  # noqa: E731
    # name: (call, runs per timing), the runs making each timing some tens
    # of milliseconds.
    return {
        "apart": (lambda: vx.apart(num / den, x), 30),
        "integrate_rational": (lambda: vx.integrate(num / den, x), 10),
        "sum_indefinite": (lambda: [vx.sum_indefinite(f, k) for f in (
            k**5 * i(3) ** k, (k**4 + 3 * k) * i(-2) ** k, 1 / ((3 * k + 1) * (3 * k + 4) * (3 * k + 7)),
            k * p.func("gamma", [k + 1]))], 50),
        "zeilberger": (lambda: vx.zeilberger(B(m, k) ** 3, m, k), 20),
        "rational_canonical_form": (lambda: vx.Matrix(rows).rational_canonical_form(), 8),
        "coefficient_asymptotics": (lambda: vx.coefficient_asymptotics(1 / (1 - z - z**2 - z**5), z, n), 200),
        "inverse_laplace": (lambda: vx.inverse_laplace_transform(
            (s**3 + 2) / ((s**2 + 1) ** 2 * (s + 1) ** 3 * (s + 2)), s, t), 150),
    }


def main():
    reps = int(sys.argv[sys.argv.index("--reps") + 1]) if "--reps" in sys.argv else 5
    only = [a for a in sys.argv[1:] if not a.startswith("--") and not a.isdigit()]
    out = {}
    for name, (_, runs) in workloads().items():
        if only and name not in only:
            continue
        best = float("inf")
        for _ in range(reps):
            calls = [workloads()[name][0] for _ in range(runs)]
            t0 = time.perf_counter()
            for f in calls:
                f()
            best = min(best, time.perf_counter() - t0)
        out[name] = round(best * 1000, 3)
    print(json.dumps(out))


if __name__ == "__main__":
    main()
