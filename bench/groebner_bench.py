"""Gröbner-basis timings against Singular, giac and SymPy in one run (run with
VORTANIX_BUILD_DIR set or vortanix installed; bench/setup_groebner_peers.sh
installs the peers, and a missing one is reported as such):

- cyclic-5 and cyclic-6 in grevlex (Singular std, giac gbasis, SymPy groebner);
- cyclic-7 in grevlex by Buchberger and by compute_f5, each under a 600 s cap;
- the lex route (grevlex, then FGLM) on katsura-5 against Singular's stdfglm;
- a grlex basis with 40- to 60-digit coefficients (two bivariate polynomials of degree 8
  from SymPy's tests) against Singular's std in Dp and SymPy's groebner;
- eight Python threads each computing cyclic-5, against one thread.

    python3 bench/groebner_bench.py [--quick] [--runs N]
    (--quick: skips cyclic-7 and SymPy on cyclic-6; --runs N: the whole measurement N times, then
    the median of each ratio, with the load average before and after: the machine may be shared)
"""
import os
import re
import shutil
import subprocess
import sys
import threading
import time

if os.environ.get("VORTANIX_BUILD_DIR"):
    sys.path.insert(0, os.path.join(os.environ["VORTANIX_BUILD_DIR"], "python"))

import vortanix as vx
from timing import best

QUICK = "--quick" in sys.argv
RUNS = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 1


def cyclic_texts(n, names):
    eqs = []
    for k in range(1, n):
        eqs.append("+".join("*".join(names[(i + j) % n] for j in range(k)) for i in range(n)))
    eqs.append("*".join(names) + "-1")
    return eqs


def katsura_texts(n, names):
    m = n

    def u(i):
        i = abs(i)
        return names[i] if i <= m else None

    eqs = []
    for k in range(m):
        terms = []
        for i in range(-m, m + 1):
            a, b = u(i), u(k - i)
            if a and b:
                terms.append(f"{a}*{b}")
        eqs.append("+".join(terms) + f"-{names[k]}")
    eqs.append("+".join(u(i) for i in range(-m, m + 1)) + "-1")
    return eqs


def czichowski_texts(x, t):
    return [f"9*{x}^8 + 36*{x}^7 - 32*{x}^6 - 252*{x}^5 - 78*{x}^4 + 468*{x}^3 + 288*{x}^2"
            f" - 108*{x} + 9",
            f"(-72 - 72*{t})*{x}^7 + (-256 - 252*{t})*{x}^6 + (192 + 192*{t})*{x}^5"
            f" + (1280 + 1260*{t})*{x}^4 + (312 + 312*{t})*{x}^3 + (-404*{t})*{x}^2"
            f" + (-576 - 576*{t})*{x} + 96 + 108*{t}"]


def to_exprs(pool, names, texts):
    env = {n: pool.symbol(n) for n in names}
    return [eval(t.replace("^", "**"), {}, dict(env)) for t in texts], [env[n] for n in names]


def singular_time(names, texts, command, order="dp"):
    exe = shutil.which("Singular")
    if exe is None:
        return None
    script = (f"ring r = 0, ({','.join(names)}), {order};\nideal i = {','.join(texts)};\n"
              "option(redSB); system(\"--ticks-per-sec\", 1000000); int t = rtimer;\n"
              f"ideal g = {command};\nprint(rtimer - t);\nquit;\n")
    out = subprocess.run([exe, "-q", "--no-warn"], input=script, capture_output=True, text=True,
                         timeout=900)
    nums = re.findall(r"^\d+$", out.stdout, re.M)
    return int(nums[-1]) / 1e6 if nums else None


def giac_time(names, texts):
    exe = shutil.which("giac")
    if exe is None:
        return None
    script = (f"t0:=time(gbasis([{','.join(texts)}],[{','.join(names)}],revlex));"
              "print(t0[0]);\n")
    out = subprocess.run([exe], input=script, capture_output=True, text=True, timeout=900)
    nums = re.findall(r"\d+\.\d+(?:e-?\d+)?", out.stdout)
    return float(nums[-1]) if nums else None


def sympy_time(names, texts, order, cap):
    import sympy

    syms = sympy.symbols(names)
    env = dict(zip(names, syms))
    polys = [sympy.sympify(t.replace("^", "**"), locals=env) for t in texts]
    t0 = time.perf_counter()
    sympy.groebner(polys, *syms, order=order)
    return time.perf_counter() - t0


def fmt(t):
    return "n/a" if t is None else f"{t * 1e3:.2f} ms"


def ratio_line(label, ours, peer_name, peer, figures=None):
    if peer is None:
        return f"  {peer_name}: not installed"
    if figures is not None:
        figures[f"{label} ours / {peer_name}"] = ours / peer
    return f"  {peer_name} {fmt(peer)}: ours / {peer_name} = {ours / peer:.2f}"


def main():
    """One measurement; returns its figures by name (times in ms, ratios)."""
    figures = {}
    pool = vx.ExprPool()
    for n in (5, 6):
        names = [f"x{i}" for i in range(n)]
        texts = cyclic_texts(n, names)
        polys, vs = to_exprs(pool, names, texts)
        ours = best(3 if n == 5 else 1, lambda: vx.GroebnerBasis.compute(polys, vs, order="grevlex"))
        print(f"cyclic-{n} grevlex: ours {fmt(ours)}")
        figures[f"cyclic-{n} ms"] = ours * 1e3
        label = f"cyclic-{n}"
        print(ratio_line(label, ours, "Singular std", singular_time(names, texts, "std(i)"), figures))
        print(ratio_line(label, ours, "giac gbasis", giac_time(names, texts), figures))
        if n == 5 or not QUICK:
            s = sympy_time(names, texts, "grevlex", 600)
            print(f"  SymPy {fmt(s)}: SymPy / ours = {s / ours:.0f}")
    names = [f"u{i}" for i in range(6)]
    texts = katsura_texts(5, names)
    polys, vs = to_exprs(pool, names, texts)
    ours = best(1, lambda: vx.GroebnerBasis.compute(polys, vs))
    print(f"katsura-5 lex route (grevlex, FGLM): ours {fmt(ours)}")
    figures["katsura-5 lex ms"] = ours * 1e3
    # stdfglm converts to the ring's order: in a dp ring it would stop at the
    # grevlex basis, so the ring is lp.
    print(ratio_line("katsura-5 lex", ours, "Singular stdfglm",
                     singular_time(names, texts, "stdfglm(i)", order="lp"), figures))

    names = ["x0", "x1"]
    texts = czichowski_texts(*names)
    polys, vs = to_exprs(pool, names, texts)
    # Under a cap: before the modular route took this case, it ran for minutes.
    vx.push_budget(wall_ms=600_000.0)
    try:
        ours = best(3, lambda: vx.GroebnerBasis.compute(polys, vs, order="grlex"))
    except vx.BudgetExceededError:
        ours = None
    finally:
        vx.pop_budget()
    if ours is None:
        print("grlex, 40-digit basis (SymPy's czichowski case): stopped at the 600 s cap")
    else:
        print(f"grlex, 40-digit basis (SymPy's czichowski case): ours {fmt(ours)}")
        figures["czichowski grlex ms"] = ours * 1e3
        print(ratio_line("czichowski grlex", ours, "Singular std Dp",
                         singular_time(names, texts, "std(i)", "Dp"), figures))
        s = sympy_time(names, texts, "grlex", 600)
        print(f"  SymPy {fmt(s)}: SymPy / ours = {s / ours:.0f}")

    names = [f"x{i}" for i in range(5)]
    polys, vs = to_exprs(pool, names, cyclic_texts(5, names))
    # Throughput over windows of a few hundred calls: one thread's mean, not its best call,
    # against eight threads' (64 calls in all swung the ratio by 15-25 %).
    per_thread = 50
    t0 = time.perf_counter()
    for _ in range(8 * per_thread):
        vx.GroebnerBasis.compute(polys, vs, order="grevlex")
    one = (time.perf_counter() - t0) / (8 * per_thread)

    def work():
        for _ in range(per_thread):
            vx.GroebnerBasis.compute(polys, vs, order="grevlex")

    threads = [threading.Thread(target=work) for _ in range(8)]
    t0 = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    eight = time.perf_counter() - t0
    print(f"cyclic-5 on 8 threads: {8 * per_thread / eight:.1f}/s against {1 / one:.1f}/s on one "
          f"thread, {one * 8 * per_thread / eight:.1f}x the throughput")
    figures["cyclic-5 8 threads / 1 thread"] = one * 8 * per_thread / eight

    if not QUICK:
        names = [f"x{i}" for i in range(7)]
        polys, vs = to_exprs(pool, names, cyclic_texts(7, names))
        for label, call in [("Buchberger", vx.GroebnerBasis.compute),
                            ("compute_f5", vx.GroebnerBasis.compute_f5)]:
            vx.push_budget(wall_ms=600_000.0)
            t0 = time.perf_counter()
            try:
                call(polys, vs, order="grevlex")
                print(f"cyclic-7 grevlex {label}: {time.perf_counter() - t0:.2f} s")
            except vx.BudgetExceededError:
                print(f"cyclic-7 grevlex {label}: stopped at the 600 s cap")
            finally:
                vx.pop_budget()
    return figures


def medians():
    load = os.getloadavg()[0]
    runs = []
    for k in range(RUNS):
        print(f"--- run {k + 1} of {RUNS}")
        runs.append(main())
    print(f"--- medians of {RUNS} runs (load average {load:.1f} before, "
          f"{os.getloadavg()[0]:.1f} after)")
    for name in runs[0]:
        values = sorted(r[name] for r in runs if name in r)
        print(f"  {name}: {values[len(values) // 2]:.2f}")


if __name__ == "__main__":
    if RUNS > 1:
        medians()
    else:
        main()
