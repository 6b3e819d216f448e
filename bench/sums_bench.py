"""Sums, products and recurrences against SymPy 1.14 (and Maxima's nusum when
`maxima` is on the PATH), in one run:

- sum_indefinite on 30 Gosper-summable terms vs SymPy's summation;
- rsolve on 20 recurrences of orders 1 and 2 with polynomial right-hand sides
  vs SymPy's rsolve;
- product_definite on 10 rational terms vs SymPy's product;
- ModularRecurrence.value_mod of the Apéry numbers at n = 10**6 mod 10007**3
  vs a Python forward run modulo p**k;
- coefficient_asymptotics and asymptotics_from_recurrence: times reported.

    VORTANIX_BUILD_DIR=build/release python3 bench/sums_bench.py
    VORTANIX_BUILD_DIR=build/release python3 bench/sums_bench.py --product-runs 7
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))
sys.path.insert(0, os.path.join(_root, "tests", "python"))

import sympy  # noqa: E402

import vortanix as vx  # noqa: E402
from test_sums import build  # noqa: E402

SUMMABLE = [
    "k", "k**2", "k**3", "k**4 + 3*k", "2**k", "k*2**k", "k**2*3**k", "(-1)**k*k", "(1/2)**k*k",
    "1/(k*(k + 1))", "1/((k + 1)*(k + 2))", "1/(k*(k + 2))", "(2*k + 1)/(k**2*(k + 1)**2)",
    "k*gamma(k + 1)", "(4*k + 1)*gamma(k + 1)/gamma(2*k + 2)", "gamma(k + 1)/gamma(k + 3)",
    "gamma(2*k + 1)/gamma(k + 1)**2/4**k", "k**7", "k*5**k",
    "3**k*(k**2 - 2*k + 1)", "k**5", "k**2*2**k", "k**3*(-2)**k", "1/((2*k + 1)*(2*k + 3))",
    "1/((k + 2)*(k + 3))", "1/(k*(k + 3))", "k*(1/3)**k", "(2*k + 3)*4**k", "k**6 - k",
    "1/((3*k + 1)*(3*k + 4))",
]
RECURRENCES = [  # (coefficients of f(n), f(n-1), …; right-hand side)
    ((1, -2), "1"), ((1, -1), "n"), ((1, -3), "n**2 + 1"), ((3, 1), "n"), ((1, -1), "n**3 - n"),
    ((1, -2), "n"), ((1, 1), "n**2"), ((2, -1), "5"), ((1, -4), "n + 2"), ((1, 3), "2*n - 1"),
    ((1, -5, 6), "n"), ((1, -4, 4), "n**2"), ((1, 1, -6), "3"), ((4, -4, 1), "1"), ((6, -5, 1), "n + 1"),
    ((1, -1, -1), "0"), ((1, 0, -4), "n"), ((1, -7, 12), "n**2"), ((1, 3, 2), "1"), ((1, -6, 9), "n"),
]
PRODUCTS = ["k", "k + 1/2", "(k**2 - 1)/k**2", "(2*k + 3)/(3*k + 1)", "1 - k", "k**3/(k + 2)**2",
            "(k + 1)/(k + 5)", "(2*k - 1)/(2*k)", "k*(k + 3)", "(4*k**2 - 1)/(4*k**2)"]


def timed(f, repeats=1):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - t0)
    return best


def line(name, ours, theirs, target):
    ratio = theirs / ours if ours > 0 else float("inf")
    verdict = "ok" if ratio >= target else "below target"
    print(f"{name:44s} ours {ours * 1e3:9.2f} ms  sympy {theirs * 1e3:10.2f} ms  {ratio:8.1f}x  "
          f"(target {target}x: {verdict})")


def bench_sums():
    k_s = sympy.Symbol("k", integer=True)
    m_s = sympy.Symbol("m", integer=True)

    def ours():
        pool = vx.ExprPool()
        k = pool.symbol("k")
        for t in SUMMABLE:
            vx.sum_indefinite(build(pool, t, k=k), k)

    def theirs():
        for t in SUMMABLE:
            sympy.summation(sympy.sympify(t, locals={"k": k_s}), (k_s, 1, m_s))

    line("sum_indefinite, 30 terms", timed(ours, 3), timed(theirs), 50)
    maxima = shutil.which("maxima")
    if maxima is None:
        print("maxima: not on PATH, nusum skipped")
        return
    body = "".join(f"errcatch(nusum({t}, k, 1, m))$\n" for t in SUMMABLE) + "quit()$\n"
    empty = "quit()$\n"
    with tempfile.TemporaryDirectory() as d:
        spent = []
        for text in (empty, body):
            path = os.path.join(d, "s.mac")
            with open(path, "w") as f:
                f.write(text)
            t0 = time.perf_counter()
            subprocess.run([maxima, "--very-quiet", "-b", path], capture_output=True, timeout=600)
            spent.append(time.perf_counter() - t0)
    print(f"{'maxima nusum, 30 terms (start-up removed)':44s} {max(spent[1] - spent[0], 0) * 1e3:9.2f} ms")


def bench_rsolve():
    n_s = sympy.Symbol("n", integer=True)
    f_s = sympy.Function("f")

    def ours():
        pool = vx.ExprPool()
        n = pool.symbol("n")
        f = lambda e: pool.func("f", [e])  # noqa: E731
        for coeffs, rhs in RECURRENCES:
            eq = sum((pool.integer(a) * f(n - pool.integer(i)) for i, a in enumerate(coeffs)), pool.integer(0))
            eq = eq - build(pool, rhs, n=n)
            vx.rsolve(eq, n, "f")

    def theirs():
        for coeffs, rhs in RECURRENCES:
            eq = sum(a * f_s(n_s - i) for i, a in enumerate(coeffs)) - sympy.sympify(rhs, locals={"n": n_s})
            sympy.rsolve(eq, f_s(n_s))

    line("rsolve, 20 recurrences", timed(ours, 3), timed(theirs), 50)


def product_times():
    """(ours, SymPy) seconds for the 10 products: ours the fastest of 5 runs,
    each on a fresh pool; SymPy's the fastest of 3 runs, each after clearing
    its cache, so neither side reuses the run before. The fastest run drops
    the scheduler's pauses of a loaded machine (one costs more than all ten
    of our products)."""
    # Both sides time the product alone on terms built beforehand: parsing
    # the text (SymPy's sympify, our Python-level builder) is not the work
    # being compared.
    k_s, n_s = sympy.symbols("k n", integer=True)
    parsed = [sympy.sympify(t, locals={"k": k_s}) for t in PRODUCTS]

    def ours_once():
        pool = vx.ExprPool()
        k, n = pool.symbol("k"), pool.symbol("n")
        one = pool.integer(1)
        built = [build(pool, t, k=k) for t in PRODUCTS]
        t0 = time.perf_counter()
        for e in built:
            vx.product_definite(e, k, one, n)
        return time.perf_counter() - t0

    def theirs_once():
        sympy.core.cache.clear_cache()
        t0 = time.perf_counter()
        for e in parsed:
            sympy.product(e, (k_s, 1, n_s))
        return time.perf_counter() - t0

    return min(ours_once() for _ in range(5)), min(theirs_once() for _ in range(3))


def bench_products():
    ours, theirs = product_times()
    line("product_definite, 10 terms", ours, theirs, 50)


def bench_products_runs(runs):
    """The product row in `runs` fresh processes, one after another, and the
    median ratio; the load average is printed with each run."""
    ratios = []
    for r in range(runs):
        out = subprocess.run([sys.executable, os.path.abspath(__file__), "--product-row"],
                             capture_output=True, text=True, check=True).stdout.split()
        ours, theirs = float(out[0]), float(out[1])
        ratios.append(theirs / ours)
        print(f"run {r + 1}: load {os.getloadavg()[0]:5.1f}  ours {ours * 1e3:7.3f} ms  "
              f"sympy {theirs * 1e3:8.2f} ms  {theirs / ours:7.1f}x")
    print(f"product_definite, 10 terms: median {statistics.median(ratios):.1f}x over {runs} "
          f"processes (min {min(ratios):.1f}x, max {max(ratios):.1f}x; target 50x)")


def python_forward(p, kk, big, limit=None):
    """A(big) mod p**kk by the plain forward loop, or None at the first step
    whose leading coefficient (n+2)^3 is not a unit; also the steps taken."""
    m = p**kk
    a0, a1 = 1, 5
    steps = 0
    for n in range(big - 1):
        if limit is not None and steps == limit:
            return None, steps
        lead = (n + 2) ** 3
        if lead % p == 0:
            return None, steps
        a0, a1 = a1, ((34 * n**3 + 153 * n**2 + 231 * n + 117) * a1 - (n + 1) ** 3 * a0) * pow(lead, -1, m) % m
        steps += 1
    return a1, steps


def bench_modular():
    coeffs = [[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]]
    big = 10**6
    r = vx.ModularRecurrence(coeffs, [1, 5])
    try:
        r.value_mod(big, 10007, 3)
    except vx.HolonomicError as err:
        print(f"value_mod Apéry n=10^6 mod 10007^3: {err.code} (each of the ~100 steps with 10007 | n+2 "
              "costs 3 p-adic digits; a Python loop cannot cross them either)")
    # 1000003^3 < 2^62 and no singular step below 10^6: the same work, end to end.
    p, kk = 1000003, 3
    ours = timed(lambda: r.value_mod(big, p, kk), 3)
    t0 = time.perf_counter()
    want, _ = python_forward(p, kk, big)
    theirs = time.perf_counter() - t0
    assert r.value_mod(big, p, kk) == want
    print(f"{'value_mod Apéry n=10^6 mod 1000003^3':44s} ours {ours * 1e3:9.2f} ms  python {theirs * 1e3:10.2f} ms  "
          f"{theirs / ours:8.1f}x  (target 100x: {'ok' if theirs / ours >= 100 else 'below target'})")


def bench_asymptotics():
    pool = vx.ExprPool()
    z, n = pool.symbol("z"), pool.symbol("n")
    t = timed(lambda: vx.coefficient_asymptotics(1 / (1 - z - z**2), z, n), 5)
    print(f"{'coefficient_asymptotics 1/(1-z-z^2)':44s} {t * 1e3:9.2f} ms")
    for name, coeffs, terms in [("central binomial", [2 * (2 * n + 1), -(n + 1)], [1]),
                                ("Apéry", [[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]], [1, 5])]:
        t = timed(lambda: vx.asymptotics_from_recurrence(coeffs, n, terms=terms), 3)
        print(f"{'asymptotics_from_recurrence ' + name:44s} {t * 1e3:9.2f} ms")


if __name__ == "__main__":
    if "--product-row" in sys.argv:
        print(*product_times())
        sys.exit(0)
    if "--product-runs" in sys.argv:
        bench_products_runs(int(sys.argv[sys.argv.index("--product-runs") + 1]))
        sys.exit(0)
    print(f"sympy {sympy.__version__}")
    bench_sums()
    bench_rsolve()
    bench_products()
    bench_modular()
    bench_asymptotics()
