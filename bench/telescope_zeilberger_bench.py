"""zeilberger timings against Maxima's Zeilberger (Debian maxima, whose share
library holds it) in one run. Maxima is timed inside one session with
elapsed_real_time(), so its start-up and the package load are not counted; a
missing maxima is reported as such.

Maxima's clock ticks in hundredths of a second, far too coarse for one call,
so both sides are timed the same way: after one warm-up call, BATCHES batches
of CALLS[name] calls each, and the time per call of the fastest batch. Each of
our calls gets a fresh pool with the term built beforehand, so nothing is
reused from the call before.

    VORTANIX_BUILD_DIR=build/dev python3 bench/telescope_zeilberger_bench.py [--runs N]

With --runs N the whole comparison runs N times (a fresh Maxima session each
time) and the median ratio of each sum is printed after the runs.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

if os.environ.get("VORTANIX_BUILD_DIR"):
    sys.path.insert(0, os.path.join(os.environ["VORTANIX_BUILD_DIR"], "python"))

import vortanix as vx

# (name, Maxima summand, builder, calls per batch)
SUMS = [
    ("C(n,k)^2", "binomial(n,k)^2", lambda p, n, k: p.func("binomial", [n, k]) ** 2, 40),
    ("C(n,k)^3", "binomial(n,k)^3", lambda p, n, k: p.func("binomial", [n, k]) ** 3, 10),
    ("C(n,k)^4", "binomial(n,k)^4", lambda p, n, k: p.func("binomial", [n, k]) ** 4, 5),
    ("C(n,k)^2*C(n+k,k)^2", "binomial(n,k)^2*binomial(n+k,k)^2",
     lambda p, n, k: p.func("binomial", [n, k]) ** 2 * p.func("binomial", [n + k, k]) ** 2, 10),
]
BATCHES = 3
TARGET = 10


def ours(build, calls):
    def batch():
        terms = []
        for _ in range(calls):
            p = vx.ExprPool()
            n, k = p.symbol("n"), p.symbol("k")
            terms.append((build(p, n, k), n, k))
        t0 = time.perf_counter()
        for term, n, k in terms:
            c = vx.zeilberger(term, n, k)
        return (time.perf_counter() - t0) / calls, c.order

    _, order = batch()  # warm-up
    return min(batch()[0] for _ in range(BATCHES)), order


def maxima_times():
    exe = shutil.which("maxima")
    if exe is None:
        return None
    lines = ["load(zeilberger)$"]
    for i, (_, text, _, calls) in enumerate(SUMS):
        lines += [f"Zeilberger({text}, k, n)$", f"best{i}: 1e9$"]
        for _ in range(BATCHES):
            lines += ["t0: elapsed_real_time()$",
                      f"for i: 1 thru {calls} do Zeilberger({text}, k, n)$",
                      f"best{i}: min(best{i}, (elapsed_real_time() - t0) / {calls})$"]
        lines.append(f'print("TIME", {i}, best{i})$')
    with tempfile.NamedTemporaryFile("w", suffix=".mac", delete=False) as f:
        f.write("\n".join(lines) + "\n")
        path = f.name
    try:
        out = subprocess.run([exe, "--very-quiet", "-b", path], capture_output=True, text=True,
                             timeout=1800).stdout
    finally:
        os.unlink(path)
    return {int(m[1]): float(m[2]) for m in re.finditer(r"TIME (\d+) ([0-9.eE+-]+)", out)}


def one_run():
    """Prints one comparison; returns {sum index: ratio}."""
    load = os.getloadavg()[0]
    peer = maxima_times()
    if peer is None:
        print("maxima: not installed (apt-get install maxima)")
    print(f"load average {load:.1f}")
    print(f"{'sum':<24}{'order':>6}{'vortanix ms':>13}{'maxima ms':>11}{'ratio':>8}")
    ratios = {}
    for i, (name, _, build, calls) in enumerate(SUMS):
        t, order = ours(build, calls)
        m = peer.get(i) if peer else None
        if m:
            ratios[i] = m / t
        ratio = f"{m / t:8.1f}" if m else "       -"
        ms = f"{m * 1e3:11.2f}" if m is not None else "          -"
        flag = "" if not m else ("  ok" if m / t >= TARGET else f"  below {TARGET}x")
        print(f"{name:<24}{order:>6}{t * 1e3:13.3f}{ms}{ratio}{flag}")
    return ratios


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=1)
    runs = ap.parse_args().runs
    all_ratios = []
    for r in range(runs):
        if runs > 1:
            print(f"-- run {r + 1} of {runs}")
        all_ratios.append(one_run())
    if runs > 1:
        print(f"median ratio over {runs} runs (target {TARGET}x)")
        for i, (name, *_rest) in enumerate(SUMS):
            got = [rs[i] for rs in all_ratios if i in rs]
            if got:
                print(f"{name:<24}{statistics.median(got):8.1f}   (min {min(got):.1f}, max {max(got):.1f})")


if __name__ == "__main__":
    main()
