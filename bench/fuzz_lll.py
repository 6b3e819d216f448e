"""Fuzzer of lat_lll_reduce_rows: random integer lattices from a fixed seed.

Every answer is checked exactly, independently of the reduction: size
reduction and the Lovász condition for the δ asked for (integers for a
full-rank basis, fractions otherwise), the same lattice (equal Hermite normal
forms, FLINT's), and the first vector's squared norm is compared with that of
FLINT's fmpz_lll at the same δ (reduced bases are not unique, so only the
ratio is reported). Times are against fmpz_lll on the same input.

    VORTANIX_BUILD_DIR=build/dev python3 bench/fuzz_lll.py [--cases 600] [--seed 52]
"""
import argparse
import os
import random
import sys
import time
from fractions import Fraction

sys.path.insert(0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", "build/dev"), "python"))
import vortanix as vx  # noqa: E402

try:
    import flint
except ImportError:  # the lattice check needs FLINT's Hermite form
    flint = None


def integral_data(rows):
    """d_0..d_n and λ of the exact integral Gram–Schmidt process, or None
    when the rows are dependent."""
    n = len(rows)
    D = [1]
    lam = [[0] * n for _ in range(n)]
    for k in range(n):
        for j in range(k + 1):
            u = sum(a * b for a, b in zip(rows[k], rows[j]))
            for i in range(j):
                u = (D[i + 1] * u - lam[k][i] * lam[j][i]) // D[i]
            if j < k:
                lam[k][j] = u
            else:
                D.append(u)
        if D[k + 1] == 0:
            return None
    return D, lam


def fraction_reduced(rows, delta):
    bstar, norms = [], []
    for i, b in enumerate(rows):
        w = [Fraction(x) for x in b]
        mu = [Fraction(0)] * i
        for j in range(i):
            if norms[j] == 0:
                continue
            mu[j] = sum(x * y for x, y in zip(b, bstar[j])) / norms[j]
            w = [a - mu[j] * c for a, c in zip(w, bstar[j])]
            if abs(mu[j]) > Fraction(1, 2):
                return "size"
        bstar.append(w)
        norms.append(sum(x * x for x in w))
        if i and norms[i - 1] != 0 and norms[i] < (delta - mu[i - 1] ** 2) * norms[i - 1]:
            return "lovasz"
    return None


def why_not_reduced(rows, delta):
    """None when the rows are LLL-reduced for δ, else the condition broken."""
    data = integral_data(rows)
    if data is None:
        return fraction_reduced(rows, delta)
    D, lam = data
    p, q = delta.numerator, delta.denominator
    for k in range(1, len(rows)):
        for j in range(k):
            if 2 * abs(lam[k][j]) > D[j + 1]:
                return "size"
        if q * (D[k + 1] * D[k - 1] + lam[k][k - 1] ** 2) < p * D[k] ** 2:
            return "lovasz"
    return None


def hnf_rows(rows):
    """The nonzero rows of the Hermite normal form: equal for two bases
    exactly when they generate the same lattice. FLINT's when installed,
    else a plain elimination (small inputs only)."""
    if flint is not None:
        h = flint.fmpz_mat(rows).hnf().tolist()
        return [[int(v) for v in r] for r in h if any(r)]
    a = [list(r) for r in rows]
    top = 0
    for c in range(len(a[0])):
        while True:
            live = [i for i in range(top, len(a)) if a[i][c]]
            if not live:
                break
            p = min(live, key=lambda i: abs(a[i][c]))
            a[top], a[p] = a[p], a[top]
            for i in range(top + 1, len(a)):
                if a[i][c]:
                    q = a[i][c] // a[top][c]
                    a[i] = [x - q * y for x, y in zip(a[i], a[top])]
            if not any(a[i][c] for i in range(top + 1, len(a))):
                break
        if top < len(a) and a[top][c]:
            if a[top][c] < 0:
                a[top] = [-x for x in a[top]]
            for i in range(top):
                q = a[i][c] // a[top][c]
                a[i] = [x - q * y for x, y in zip(a[i], a[top])]
            top += 1
    return a[:top]


def check(rows, num, den):
    """The faults of lat_lll_reduce_rows on one input (empty when none), its
    answer (None when refused with OverflowError, as a reduced entry beyond
    64 bits must be) and the seconds the call took."""
    t = time.perf_counter()
    try:
        out = vx.lat_lll_reduce_rows(rows, num, den)
    except OverflowError:
        return [], None, 0.0
    took = time.perf_counter() - t
    faults = []
    if len(out) != len(rows) or any(len(r) != len(rows[0]) for r in out):
        return ["shape"], out, took
    why = why_not_reduced(out, Fraction(num, den))
    if why:
        faults.append("not reduced: " + why)
    if hnf_rows(out) != hnf_rows(rows):
        faults.append("another lattice")
    return faults, out, took


def knapsack(rng, n, bits):
    return [[int(i == j) for j in range(n)] + [rng.getrandbits(bits)] for i in range(n)]


def gen(rng):
    kind = rng.choice(["dense", "dense", "knapsack", "knapsack", "near", "dependent", "wide", "relation"])
    if kind == "dense":
        n = rng.randint(2, 24)
        b = rng.choice([3, 10, 20, 31])
        return kind, [[rng.randint(-2**b, 2**b) for _ in range(n)] for _ in range(n)]
    if kind == "knapsack":
        return kind, knapsack(rng, rng.randint(2, 60), rng.choice([20, 40, 60]))
    if kind == "near":
        # Rows that differ from one another by little: nearly dependent.
        n = rng.randint(2, 16)
        base = [rng.randint(-2**30, 2**30) for _ in range(n)]
        return kind, [[x + rng.randint(-3, 3) for x in base] for _ in range(n)]
    if kind == "dependent":
        n, d = rng.randint(2, 7), rng.randint(2, 6)
        rows = [[rng.randint(-50, 50) for _ in range(d)] for _ in range(n)]
        for _ in range(rng.randint(1, 2)):
            a, b = rng.sample(range(n), 2) if n > 1 else (0, 0)
            rows[a] = [x * rng.randint(-3, 3) + y * rng.randint(-3, 3) for x, y in zip(rows[b], rows[b - 1])]
        return kind, rows
    if kind == "wide":
        n = rng.randint(2, 12)
        d = n + rng.randint(1, 10)
        return kind, [[rng.randint(-10**6, 10**6) for _ in range(d)] for _ in range(n)]
    # An integer relation hidden in a knapsack row: a short vector exists.
    n = rng.randint(3, 20)
    xs = [rng.getrandbits(50) for _ in range(n - 1)]
    coeffs = [rng.randint(-5, 5) for _ in range(n - 1)]
    xs.append(sum(c * x for c, x in zip(coeffs, xs)))
    return kind, [[int(i == j) for j in range(n)] + [x] for i, x in enumerate(xs)]


DELTAS = [(3, 4), (99, 100), (1, 2), (26, 100), (9, 10)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cases", type=int, default=600)
    ap.add_argument("--seed", type=int, default=52)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    faults, ratios, ours_t, flint_t = [], [], 0.0, 0.0
    kinds = {}
    for case in range(a.cases):
        kind, rows = gen(rng)
        num, den = rng.choice(DELTAS)
        delta = Fraction(num, den)
        try:
            found, out, took = check(rows, num, den)
        except Exception as e:  # noqa: BLE001 — every failure but the overflow is a fault
            faults.append((case, kind, "raised " + type(e).__name__ + ": " + str(e)[:80]))
            continue
        if out is None:
            continue
        kinds[kind] = kinds.get(kind, 0) + 1
        faults += [(case, kind, f) for f in found]
        if flint is not None:
            if integral_data(rows) is not None:
                ours_t += took
                m = flint.fmpz_mat(rows)
                t = time.perf_counter()
                f = m.lll(delta=float(delta), eta=0.501)
                flint_t += time.perf_counter() - t
                fn = sum(int(v) ** 2 for v in f.tolist()[0])
                on = sum(v * v for v in out[0])
                if fn:
                    ratios.append(on / fn)
    print(f"seed {a.seed}: {a.cases} cases ({', '.join(f'{k} {v}' for k, v in sorted(kinds.items()))})")
    print(f"faults: {len(faults)}")
    for f in faults[:20]:
        print("  ", f)
    if ratios:
        ratios.sort()
        print(f"first vector ‖b₀‖² / FLINT's (full-rank cases, {len(ratios)}): median {ratios[len(ratios) // 2]:.3f}, "
              f"min {ratios[0]:.3f}, max {ratios[-1]:.3f}, equal in {sum(r == 1 for r in ratios)}")
        print(f"time on the full-rank cases: ours {ours_t:.3f} s, FLINT's fmpz_lll {flint_t:.3f} s "
              f"(ratio {ours_t / flint_t:.2f})")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
