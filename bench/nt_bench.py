"""Number-theory speed in one run, as ratios against PARI/GP:

    VORTANIX_BUILD_DIR=build/dev python3 bench/nt_bench.py

- nt_factorint of a 60-digit semiprime (two 30-digit primes) against factor();
- nt_isprime proving a 1000-digit prime against isprime(), which proves by
  APRCL at that size.
PARI's figures come from its own clock (getabstime) in one gp process, so its
start-up is not counted. Without `gp` (bench/setup installs it) only our
figures are printed.
"""
import os
import shutil
import subprocess
import sys
import time

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))

import vortanix as vx  # noqa: E402


def best_of(fn, repeats):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def gp_seconds(setup, expr, repeats):
    """Best wall time of `expr` inside one gp process, in seconds."""
    if shutil.which("gp") is None:
        return None
    script = (
        f"{setup}\nbest=10^9;for(i=1,{repeats},t=getabstime();{expr};"
        "best=min(best,getabstime()-t));print(best);quit\n"
    )
    out = subprocess.run(["gp", "-q", "-s", "512M", "-f"], input=script, text=True,
                         capture_output=True, check=True).stdout
    return int(out.strip().splitlines()[-1]) / 1000.0


def report(name, ours, peer):
    if peer is None:
        print(f"{name:42s} vortanix {ours:8.3f} s   (gp not installed)")
    else:
        print(f"{name:42s} vortanix {ours:8.3f} s   PARI {peer:8.3f} s   ratio {ours / max(peer, 1e-6):6.2f}")


def main():
    p = int(vx.nt_nextprime(3 * 10**29))
    q = int(vx.nt_nextprime(7 * 10**29 + 12345))
    n = p * q
    sign, factors = vx.nt_factorint(n)
    assert sign == 1 and sorted(int(f) for f, _ in factors) == [p, q]
    ours = best_of(lambda: vx.nt_factorint(n), 3)
    peer = gp_seconds(f"N={n};", "factor(N)", 3)
    report(f"factorint, {len(str(n))}-digit semiprime", ours, peer)

    big = int(vx.nt_nextprime(10**999 + 2**64, proved=False))
    assert vx.nt_isprime(big)
    ours = best_of(lambda: vx.nt_isprime(big), 1)
    peer = gp_seconds(f"P={big};", "isprime(P)", 1)
    report(f"isprime (proof), {len(str(big))}-digit prime", ours, peer)


if __name__ == "__main__":
    main()
