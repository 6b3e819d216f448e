"""Fuzz UniPoly.factor_z against FLINT's factorisation through python-flint
(fmpz_poly(...).factor()) and by multiplying the factors back: random products
of random polynomials, Swinnerton-Dyer polynomials and their products and
shifts, cyclotomic products, large coefficients, repeated factors, contents of
either sign and powers of x.

    VORTANIX_BUILD_DIR=build/dev python3 bench/fuzz_factor_z.py [--seed 52] [--cases 300]

A fault is a case whose unit and multiset of (factor, multiplicity) differ
from FLINT's, whose product differs from the input, or that raises. Prints
each fault and a summary line per kind.
"""
import argparse
import collections
import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", "build/dev"), "python"))
import flint  # noqa: E402
import vortanix as vx  # noqa: E402


def rand_poly(rng, degree, bound):
    c = [rng.randint(-bound, bound) for _ in range(degree + 1)]
    if c[-1] == 0:
        c[-1] = rng.choice([-1, 1]) * rng.randint(1, bound)
    return flint.fmpz_poly(c)


def sd(n):
    return flint.fmpz_poly.swinnerton_dyer(n)


def draw(rng, kind):
    if kind == "random product":
        p = flint.fmpz_poly([rng.choice([-1, 1]) * rng.randint(1, 30)])
        for _ in range(rng.randint(1, 6)):
            p *= rand_poly(rng, rng.randint(1, 14), rng.choice([3, 100, 10**6]))
        return p
    if kind == "Swinnerton-Dyer":
        p = sd(rng.randint(2, 6))
        if rng.random() < 0.5:
            p *= sd(rng.randint(2, 5))
        if rng.random() < 0.4:
            p = p(flint.fmpz_poly([rng.randint(-5, 5), rng.choice([1, 1, 2])]))
        if rng.random() < 0.3:
            p *= rand_poly(rng, rng.randint(1, 5), 9)
        return p
    if kind == "cyclotomic":
        p = flint.fmpz_poly([1])
        for _ in range(rng.randint(1, 5)):
            p *= flint.fmpz_poly.cyclotomic(rng.randint(1, 120))
        if rng.random() < 0.4:
            p *= rand_poly(rng, rng.randint(1, 4), 5)
        return p
    if kind == "large coefficients":
        p = flint.fmpz_poly([1])
        bits = rng.choice([64, 200, 600])
        for _ in range(rng.randint(2, 4)):
            p *= rand_poly(rng, rng.randint(1, 10), 2**bits)
        return p
    if kind == "repeated factors":
        p = flint.fmpz_poly([rng.choice([-6, -1, 1, 4])])
        for _ in range(rng.randint(1, 4)):
            p *= rand_poly(rng, rng.randint(1, 6), 20) ** rng.randint(1, 4)
        if rng.random() < 0.3:
            p *= flint.fmpz_poly([0, 1]) ** rng.randint(1, 5)
        return p
    if kind == "many local factors":
        # x^j + j for j = 2..N and products of quadratics: the lattice route.
        if rng.random() < 0.5:
            p = flint.fmpz_poly([1])
            for j in range(2, rng.randint(8, 18)):
                p *= flint.fmpz_poly([j] + [0] * (j - 1) + [1])
            return p
        p = flint.fmpz_poly([1])
        for _ in range(rng.randint(10, 30)):
            p *= flint.fmpz_poly([rng.randint(1, 40), rng.randint(-5, 5), 1])
        return p
    if kind == "large degree":
        return rand_poly(rng, rng.randint(300, 900), 3) * rand_poly(rng, rng.randint(1, 40), 5)
    raise ValueError(kind)


KINDS = ["random product", "Swinnerton-Dyer", "cyclotomic", "large coefficients",
         "repeated factors", "many local factors", "large degree"]


def normalised(coeffs):
    return tuple(coeffs) if coeffs[-1] > 0 else tuple(-c for c in coeffs)


def check(pool, x, p):
    """None when factor_z agrees with FLINT and multiplies back, else the fault."""
    coeffs = [int(c) for c in p.coeffs()]
    u = vx.UniPoly.from_symbolic(pool.add([pool.integer(c) * x**i for i, c in enumerate(coeffs) if c]), x)
    f = u.factor_z()
    mine = collections.Counter()
    back = flint.fmpz_poly([int(f.unit)])
    for g, m in f.factor_list():
        gc = [int(c) for c in g.coefficients()]
        if gc[-1] < 0:
            return f"factor with negative leading coefficient {gc}"
        mine[(tuple(gc), m)] += 1
        back *= flint.fmpz_poly(gc) ** m
    if back != p:
        return "the factors do not multiply back"
    content, fl = p.factor()
    theirs = collections.Counter((normalised([int(c) for c in g.coeffs()]), m) for g, m in fl)
    if mine != theirs:
        return f"factors differ from FLINT's: ours {sorted((len(k[0]) - 1, k[1]) for k in mine)}, " \
               f"FLINT {sorted((len(k[0]) - 1, k[1]) for k in theirs)}"
    if int(f.unit) != int(content):
        return f"unit {f.unit} against FLINT's content {content}"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=52)
    ap.add_argument("--cases", type=int, default=300)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    pool = vx.ExprPool()
    x = pool.symbol("x")
    stats = collections.defaultdict(lambda: [0, 0, 0.0])
    for i in range(a.cases):
        kind = KINDS[i % len(KINDS)]
        p = draw(rng, kind)
        t0 = time.perf_counter()
        try:
            fault = check(pool, x, p)
        except Exception as e:  # a raise is a fault to report, not to stop on
            fault = f"raised {type(e).__name__}: {e}"
        s = stats[kind]
        s[0] += 1
        s[2] += time.perf_counter() - t0
        if fault:
            s[1] += 1
            print(f"FAULT case {i} ({kind}, degree {p.degree()}): {fault}", flush=True)
    total = sum(s[1] for s in stats.values())
    for kind in KINDS:
        n, bad, t = stats[kind]
        print(f"{kind:20} {n:5} cases  {bad:3} faults  {t:8.2f} s")
    print(f"seed {a.seed}: {a.cases} cases, {total} faults")
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main())
