"""nt_nextprime with its proof, against PARI/GP's nextprime and isprime.

Fixed-seed inputs: random numbers of 20 to 220 digits, and the numbers just
below composites that pass weak tests (Carmichael numbers (6k+1)(12k+1)(18k+1)
above 2^64, Fermat pseudoprimes to base 2 of the form (k+1)(2k+1) with k+1
and 2k+1 prime) and below primes, so that the search meets them first. Each
answer must equal PARI's nextprime and be prime by PARI's isprime (a proof).

    VORTANIX_BUILD_DIR=build/dev python3 bench/fuzz_nextprime.py [--seed 52] [--count 200]
"""
import argparse
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", "build/dev"), "python"))
import vortanix as vx  # noqa: E402


def gp(lines):
    out = subprocess.run(["gp", "-q", "-f", "--default", "parisize=200000000"],
                         input="\n".join(lines) + "\n", capture_output=True, text=True, check=True)
    return out.stdout.split()


def is_probable_prime(m, rng):
    if m < 2 or m % 2 == 0:
        return m == 2
    d, r = m - 1, 0
    while d % 2 == 0:
        d, r = d // 2, r + 1
    for _ in range(20):
        x = pow(rng.randrange(2, m - 1), d, m)
        if x in (1, m - 1):
            continue
        for _ in range(r - 1):
            x = x * x % m
            if x == m - 1:
                break
        else:
            return False
    return True


def inputs(seed, count):
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        out.append(rng.randrange(10 ** rng.randrange(20, 220)))
    k = rng.randrange(10 ** 6, 10 ** 7)
    found = 0
    while found < count // 10:
        k += 1
        a, b, c = 6 * k + 1, 12 * k + 1, 18 * k + 1
        if all(is_probable_prime(v, rng) for v in (a, b, c)) and a * b * c > 2 ** 64:
            out.append(a * b * c - 1)
            found += 1
    k = rng.randrange(10 ** 12, 10 ** 13)
    found = 0
    while found < count // 10:
        k += 1
        if is_probable_prime(k + 1, rng) and is_probable_prime(2 * k + 1, rng):
            m = (k + 1) * (2 * k + 1)
            if pow(2, m - 1, m) == 1:
                out.append(m - 1)
                found += 1
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=52)
    ap.add_argument("--count", type=int, default=200)
    a = ap.parse_args()
    ns = inputs(a.seed, a.count)
    ours = [int(vx.nt_nextprime(str(n))) for n in ns]
    theirs = gp(["nextprime(%d + 1)" % n for n in ns])
    proofs = gp(["isprime(%d)" % p for p in ours])
    faults = 0
    for n, p, q, ok in zip(ns, ours, theirs, proofs):
        if p != int(q) or ok != "1":
            faults += 1
            print("FAULT nt_nextprime(%d) = %d, PARI %s, isprime %s" % (n, p, q, ok))
    print("%d inputs, %d faults" % (len(ns), faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
