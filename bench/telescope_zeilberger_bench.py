"""zeilberger timings against Maxima's Zeilberger (Debian maxima, whose share
library holds it) in one run. Maxima is timed inside one session with
elapsed_real_time(), so its start-up and the package load are not counted; a
missing maxima is reported as such.

    VORTANIX_BUILD_DIR=build/dev python3 bench/telescope_zeilberger_bench.py
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

if os.environ.get("VORTANIX_BUILD_DIR"):
    sys.path.insert(0, os.path.join(os.environ["VORTANIX_BUILD_DIR"], "python"))

import vortanix as vx

# (name, Maxima summand, builder)
SUMS = [
    ("C(n,k)^2", "binomial(n,k)^2", lambda p, n, k: p.func("binomial", [n, k]) ** 2),
    ("C(n,k)^3", "binomial(n,k)^3", lambda p, n, k: p.func("binomial", [n, k]) ** 3),
    ("C(n,k)^4", "binomial(n,k)^4", lambda p, n, k: p.func("binomial", [n, k]) ** 4),
    ("C(n,k)^2*C(n+k,k)^2", "binomial(n,k)^2*binomial(n+k,k)^2",
     lambda p, n, k: p.func("binomial", [n, k]) ** 2 * p.func("binomial", [n + k, k]) ** 2),
]
REPEAT = 3


def ours(build):
    best, order = float("inf"), None
    for _ in range(REPEAT):
        p = vx.ExprPool()
        n, k = p.symbol("n"), p.symbol("k")
        term = build(p, n, k)
        t0 = time.perf_counter()
        c = vx.zeilberger(term, n, k)
        best = min(best, time.perf_counter() - t0)
        order = c.order
    return best, order


def maxima_times():
    exe = shutil.which("maxima")
    if exe is None:
        return None
    lines = ["load(zeilberger)$"]
    for i, (_, text, _) in enumerate(SUMS):
        lines.append(f"best{i}: 1e9$")
        for _ in range(REPEAT):
            lines += ["t0: elapsed_real_time()$", f"Zeilberger({text}, k, n)$",
                      f"best{i}: min(best{i}, elapsed_real_time() - t0)$"]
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


def main():
    peer = maxima_times()
    if peer is None:
        print("maxima: not installed (apt-get install maxima)")
    print(f"{'sum':<24}{'order':>6}{'vortanix s':>12}{'maxima s':>12}{'ratio':>8}")
    for i, (name, _, build) in enumerate(SUMS):
        t, order = ours(build)
        m = peer.get(i) if peer else None
        ratio = f"{m / t:8.1f}" if m else "       -"
        ms = f"{m:12.3f}" if m is not None else "           -"
        print(f"{name:<24}{order:>6}{t:12.4f}{ms}{ratio}")


if __name__ == "__main__":
    main()
