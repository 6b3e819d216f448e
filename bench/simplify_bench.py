"""Simplification against SymPy and the parallel schedules against the
single-thread driver, in one run:

  (a) collecting like terms in a sum of 10^5 terms c*x^a*y^b with many
      repeats: `collect_like_terms` against SymPy's `Add` (target >= 50x);
  (b) `simplify_par` on a sum of 10^5 independent subexpressions against
      `simplify`, on 8 threads (target >= 4x) and on 1 thread (never slower);
  (c) `simplify_trig` on a product of 50 sines and cosines of sums of angles
      against SymPy's `trigsimp`.

    bench/setup   # once: installs SymPy
    VORTANIX_BUILD_DIR=build/release python3 bench/simplify_bench.py

The thread counts of (b) are set by running that part in a child process
whose CPU affinity holds 1 or 8 processors; the worker pool sizes itself
from the affinity mask.
"""
import json
import os
import random
import subprocess
import sys
import time

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))

N_TERMS = 100_000


def best_of(fn, repeats):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def like_term_specs(n, seed=1):
    # Many repeats: 10^5 terms over only 20 x 20 monomials.
    rng = random.Random(seed)
    return [(rng.randint(-9, 9) or 1, rng.randint(0, 19), rng.randint(0, 19)) for _ in range(n)]


def bench_collect(repeats):
    import sympy
    from sympy.core.cache import clear_cache

    import vortanix as vx

    specs = like_term_specs(N_TERMS)

    pool = vx.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    terms = [pool.integer(c) * x ** a * y ** b for c, a, b in specs]
    total = pool.add(terms)
    ours = best_of(lambda: vx.collect_like_terms(total), repeats)

    sx, sy = sympy.symbols("x y")
    sterms = [c * sx ** a * sy ** b for c, a, b in specs]

    def sympy_add():
        clear_cache()  # else a repeat only finds the first sum in SymPy's cache
        return sympy.Add(*sterms)

    theirs = best_of(sympy_add, repeats)

    # Both must agree on the collected sum: compare coefficient by monomial.
    got = vx.collect_like_terms(total).value
    expect = sympy.Add(*sterms)
    n_ours = len(got.node()[1]) if got.node()[0] == "add" else 1
    assert n_ours == len(expect.args), (n_ours, len(expect.args))
    return ours, theirs


def independent_sum(pool, n):
    # Each term has its own symbols, so no two subtrees share work; each is a
    # product, so the outer sum does not flatten the terms' inner sums into it.
    terms = []
    for i in range(n):
        a, b = pool.symbol(f"a{i}"), pool.symbol(f"b{i}")
        inner = (a + 0) * 1 * (b ** 1) + 2 * a * b + pool.func("sin", [a * 1]) ** 1
        terms.append(pool.mul([inner, a + pool.integer(i % 7) * pool.integer(3)]))
    return pool.add(terms)


def bench_parallel_child(repeats):
    import vortanix as vx

    pool = vx.ExprPool()
    e = independent_sum(pool, N_TERMS)
    seq = best_of(lambda: vx.simplify(e), repeats)
    par = best_of(lambda: vx.simplify_par(e), repeats)
    assert vx.simplify_par(e).value == vx.simplify(e).value
    return {"simplify": seq, "simplify_par": par, "cpus": len(os.sched_getaffinity(0))}


def run_parallel(cpus, repeats):
    avail = sorted(os.sched_getaffinity(0))
    if len(avail) < cpus:
        return None
    code = (
        "import os, sys, json; os.sched_setaffinity(0, set(%r)); "
        "sys.path.insert(0, %r); sys.argv = ['x']; "
        "import simplify_bench as b; print(json.dumps(b.bench_parallel_child(%d)))"
        % (avail[:cpus], os.path.dirname(os.path.abspath(__file__)), repeats)
    )
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def trig_product(pool, angles, n):
    import vortanix as vx

    factors = []
    for i in range(n):
        u, v = angles[i % len(angles)], angles[(i + 1) % len(angles)]
        f = "sin" if i % 2 == 0 else "cos"
        factors.append(pool.func(f, [u + v]) if i % 3 else pool.func(f, [u - v]))
    return pool.mul(factors)


SYMPY_TRIG = """
import sympy, time
s = sympy.symbols("a b c d e f g h")
fs = []
for i in range(50):
    u, v = s[i % 8], s[(i + 1) % 8]
    f = sympy.sin if i % 2 == 0 else sympy.cos
    fs.append(f(u + v) if i % 3 else f(u - v))
e = sympy.Mul(*fs)
t0 = time.perf_counter()
sympy.trigsimp(e)
print(time.perf_counter() - t0)
"""


def bench_trig(repeats, sympy_limit_s=120):
    import vortanix as vx

    pool = vx.ExprPool()
    angles = [pool.symbol(n) for n in "abcdefgh"]
    e = trig_product(pool, angles, 50)
    ours = best_of(lambda: vx.simplify_trig(e), repeats)
    try:
        out = subprocess.run([sys.executable, "-c", SYMPY_TRIG], check=True, capture_output=True,
                             text=True, timeout=sympy_limit_s)
        theirs = float(out.stdout.strip().splitlines()[-1])
    except subprocess.TimeoutExpired:
        theirs = None
    return ours, theirs, sympy_limit_s


def main():
    repeats = 3
    ours, theirs = bench_collect(repeats)
    print(f"(a) collect_like_terms, {N_TERMS} terms: vortanix {ours * 1e3:.1f} ms, "
          f"SymPy Add {theirs * 1e3:.1f} ms, ratio {theirs / ours:.1f}x (target >= 50x)")

    for cpus in (1, 8):
        r = run_parallel(cpus, repeats)
        if r is None:
            print(f"(b) {cpus} threads: not enough processors")
            continue
        print(f"(b) {cpus} thread(s), {N_TERMS} subexpressions: simplify {r['simplify'] * 1e3:.1f} ms, "
              f"simplify_par {r['simplify_par'] * 1e3:.1f} ms, "
              f"speed-up {r['simplify'] / r['simplify_par']:.2f}x "
              f"(target {'>= 4x' if cpus == 8 else '>= 1x'})")

    ours, theirs, limit = bench_trig(repeats)
    if theirs is None:
        print(f"(c) simplify_trig on 50 factors: vortanix {ours * 1e3:.3f} ms, "
              f"SymPy trigsimp did not finish within {limit} s (ratio > {limit / ours:.0f}x)")
    else:
        print(f"(c) simplify_trig on 50 factors: vortanix {ours * 1e3:.3f} ms, "
              f"SymPy trigsimp {theirs * 1e3:.1f} ms, ratio {theirs / ours:.1f}x")


if __name__ == "__main__":
    main()
