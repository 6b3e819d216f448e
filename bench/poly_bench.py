"""Polynomial speed in one run, as ratios against references:

    VORTANIX_BUILD_DIR=build/dev python3 bench/poly_bench.py

- (x+y+z+w+1)^20: the C++ part (bench/poly_bench.cpp, built with
  -DVORTANIX_BUILD_BENCH=ON) times MultiPoly's power against fmpz_mpoly_pow_ui;
  this script runs it when it is built. It also prints the cost of the first
  read of the power's term map, which FLINT's form defers.
- Swinnerton-Dyer S_7 (degree 128) and x^360 - 1 factored by UniPoly.factor_z,
  against PARI/GP's factor when `gp` is installed (bench/setup installs it);
  S_7 comes from the peers' generator (../shared/peers/gen_sd.gp).
- Real roots of a random degree-100 polynomial, against PARI's polrootsreal.
"""
import os
import random
import shutil
import subprocess
import sys
import time

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))

import vortanix as vx  # noqa: E402

def best_of(fn, repeats=3):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def swinnerton_dyer(n):
    """Coefficients of S_n, written by the peers' generator (needs gp)."""
    gen = os.path.join(os.environ.get("PEERS_DIR", os.path.join(_root, "..", "..", "shared", "peers")), "gen_sd.gp")
    if shutil.which("gp") is None or not os.path.exists(gen):
        return None
    scratch = os.environ.get("PEERS_SCRATCH", "/tmp/peers")
    os.makedirs(scratch, exist_ok=True)
    path = os.path.join(scratch, f"sd{n}.txt")
    if not os.path.exists(path):
        subprocess.run(["gp", "-q", "-f", gen], check=True, capture_output=True)
    with open(path) as f:
        return [int(line) for line in f if line.strip()]


def gp_time(coeffs, call):
    """Seconds of one `call` (a gp function of p) measured inside gp."""
    if shutil.which("gp") is None:
        return None
    poly = "+".join(f"({c})*x^{i}" for i, c in enumerate(coeffs) if c)
    script = f"p={poly};t=getabstime();for(i=1,3,{call}(p));print((getabstime()-t)/3.);\n"
    out = subprocess.run(["gp", "-q", "-f", "-s", "1G"], input=script, capture_output=True, text=True, check=True)
    return float(out.stdout.strip().splitlines()[-1]) / 1000.0


def row(name, ours, refs):
    cols = [f"{name:<28} vortanix {ours * 1e3:9.2f} ms"]
    for ref_name, t in refs:
        if t is not None:
            cols.append(f"{ref_name} {t * 1e3:9.2f} ms (ratio {ours / t:6.2f})")
    print("  ".join(cols))


def factor_case(name, coeffs):
    pool = vx.ExprPool()
    x = pool.symbol("x")
    # from_symbolic: S_7's coefficients exceed 64 bits.
    p = vx.UniPoly.from_symbolic(pool.add([pool.integer(c) * x**i for i, c in enumerate(coeffs) if c]), x)
    f = p.factor_z()
    assert f.verification["status"] == "exactly_verified"
    ours = best_of(p.factor_z)
    refs = [("PARI/GP", gp_time(coeffs, "factor"))]
    row(f"{name} ({len(f.factor_list())} factors)", ours, refs)


def main():
    exe = os.path.join(_build, "bench", "poly_bench")
    if os.path.exists(exe):
        print(subprocess.run([exe, "20", "9"], capture_output=True, text=True).stdout, end="")
    else:
        print("(x+y+z+w+1)^20: build bench/poly_bench (-DVORTANIX_BUILD_BENCH=ON) for this row")

    sd = swinnerton_dyer(7)
    if sd is not None:
        factor_case("Swinnerton-Dyer S_7", sd)
    factor_case("x^360 - 1", [-1] + [0] * 359 + [1])

    rng = random.Random(100)
    coeffs = [rng.randint(-100, 100) for _ in range(100)] + [1]
    pool = vx.ExprPool()
    x = pool.symbol("x")
    expr = pool.add([pool.integer(c) * x**i for i, c in enumerate(coeffs)])
    roots = vx.real_roots(expr, x)
    ours = best_of(lambda: vx.real_roots(expr, x))
    # PARI's polrootsreal: real roots to machine precision, not exact intervals.
    refs = [("PARI/GP polrootsreal", gp_time(coeffs, "polrootsreal"))]
    row(f"real roots, degree 100 ({len(roots)})", ours, refs)


if __name__ == "__main__":
    main()
