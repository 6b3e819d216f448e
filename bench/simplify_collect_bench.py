"""Collect like terms in one wide sum of terms c*x**a*y**b with many repeated
monomials: the default simplification (C++ binary simplify_collect_bench)
against SymPy's Add of the same prebuilt terms, in one run; prints both times
(best of several runs each) and the ratio, and checks that both collected the
same polynomial.

    cmake -B build/bench -DCMAKE_BUILD_TYPE=Release -DVORTANIX_BUILD_BENCH=ON \\
          -DVORTANIX_BUILD_TESTS=OFF
    cmake --build build/bench --target simplify_collect_bench -j2
    python3 bench/simplify_collect_bench.py [--terms N] [--degree D] [--runs R]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

import sympy
from sympy.core.cache import clear_cache

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_mask = (1 << 64) - 1


def splitmix64(state):
    """The generator's next (state, value): fixed and portable, so the terms
    do not depend on the interpreter's random module."""
    state = (state + 0x9E3779B97F4A7C15) & _mask
    z = state
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & _mask
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & _mask
    return state, z ^ (z >> 31)


def make_terms(n, degree, seed=20240611):
    """n triples (c, a, b): c in ±1..±9, a and b in 0..degree-1."""
    terms, s = [], seed
    for _ in range(n):
        s, r = splitmix64(s)
        c = 1 + r % 9
        if (r >> 8) & 1:
            c = -c
        a = (r >> 16) % degree
        b = (r >> 32) % degree
        terms.append((c, a, b))
    return terms


def time_sympy(terms, runs):
    x, y = sympy.symbols("x y")
    best, result = float("inf"), None
    for _ in range(runs):
        clear_cache()
        prebuilt = [c * x**a * y**b for c, a, b in terms]
        t0 = time.perf_counter()
        result = sympy.Add(*prebuilt)
        best = min(best, time.perf_counter() - t0)
    poly = sympy.Poly(result, x, y)
    return best, sorted((int(c), a, b) for (a, b), c in poly.terms())


def time_vortanix(binary, terms, runs):
    with tempfile.TemporaryDirectory() as d:
        src, dst = os.path.join(d, "terms.txt"), os.path.join(d, "result.txt")
        with open(src, "w") as f:
            f.writelines(f"{c} {a} {b}\n" for c, a, b in terms)
        out = subprocess.run([binary, src, str(runs), dst], check=True, capture_output=True,
                             text=True).stdout.split()
        fields = dict(zip(out[0::2], out[1::2]))
        with open(dst) as f:
            collected = sorted(tuple(int(v) for v in line.split()) for line in f)
    return float(fields["seconds"]), collected, fields


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--terms", type=int, default=100_000)
    ap.add_argument("--degree", type=int, default=90, help="exponents 0..degree-1")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--binary", default=os.path.join(_root, "build", "bench", "bench",
                                                     "simplify_collect_bench"))
    args = ap.parse_args()
    terms = make_terms(args.terms, args.degree)
    distinct = len({(a, b) for _, a, b in terms})
    t_vx, ours, fields = time_vortanix(args.binary, terms, args.runs)
    t_sp, theirs = time_sympy(terms, max(1, args.runs // 2))
    if ours != theirs:
        print("MISMATCH: the two collected polynomials differ", file=sys.stderr)
        return 1
    print(f"terms {args.terms}  distinct monomials {distinct}  collected {len(ours)}  "
          f"steps {fields['steps']}")
    print(f"vortanix simplify  {t_vx * 1e3:9.2f} ms")
    print(f"sympy Add          {t_sp * 1e3:9.2f} ms")
    print(f"ratio              {t_sp / t_vx:9.1f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
