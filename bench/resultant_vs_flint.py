"""The univariate resultant of random dense integer polynomials against
python-flint's fmpz_poly.resultant, in one run, answers compared.

    VORTANIX_BUILD_DIR=build/dev python3 bench/resultant_vs_flint.py [--seed 1] [--fuzz N]

Both sides start from built operands (our expressions, python-flint's
fmpz_poly), so only the call is timed; the best of several runs is kept.
Prints one line per degree and the ratio of the totals (ours / flint).
With --fuzz N, N random pairs instead (degrees 0-130, 1 to 300 bits, dense
and sparse, common factors, contents, either leading sign), each answer
compared with python-flint's; prints every fault and a summary line."""
import argparse
import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", "build/dev"), "python"))
import flint  # noqa: E402
import vortanix as vx  # noqa: E402

DEGREES = [20, 40, 60, 80, 100, 150, 200]


def best(fn, reps):
    out = None
    for _ in range(reps):
        t0 = time.perf_counter()
        fn()
        dt = time.perf_counter() - t0
        out = dt if out is None else min(out, dt)
    return out


def fuzz(rng, pool, x, cases):
    def expr(c):
        return sum((pool.integer(v) * x**k for k, v in enumerate(c)), pool.integer(0))

    def draw(d, bits, dens):
        c = [rng.randrange(-2**bits, 2**bits) if rng.random() < dens else 0 for _ in range(d)]
        return c + [rng.choice([-1, 1]) * rng.randrange(1, 2**bits + 1)]

    faults = 0
    for _ in range(cases):
        bits, dens = rng.choice([1, 4, 20, 64, 300]), rng.choice([0.2, 1.0])
        a, b = draw(rng.randrange(0, 130), bits, dens), draw(rng.randrange(0, 130), bits, dens)
        if rng.random() < 0.2:
            h = flint.fmpz_poly(draw(rng.randrange(1, 6), bits, 1.0))
            a = [int(v) for v in (flint.fmpz_poly(a) * h).coeffs()]
            b = [int(v) for v in (flint.fmpz_poly(b) * h).coeffs()]
        if rng.random() < 0.2:
            s = rng.randrange(2, 1000)
            a = [s * v for v in a]
        want = int(flint.fmpz_poly(a).resultant(flint.fmpz_poly(b)))
        try:
            got = vx.resultant(expr(a), expr(b), x).value
            ok = got == pool.integer(want)
        except Exception as e:  # noqa: BLE001 - a raise is a fault here
            ok, got = False, repr(e)
        if not ok:
            faults += 1
            print(f"  FAULT degrees {len(a) - 1}, {len(b) - 1}, {bits} bits: {str(got)[:80]}")
    print(f"  {cases} cases, {faults} faults")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--bits", type=int, default=20)
    ap.add_argument("--fuzz", type=int, default=0)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    pool = vx.ExprPool()
    x = pool.symbol("x")
    if args.fuzz:
        fuzz(rng, pool, x, args.fuzz)
        return
    total_ours = total_flint = 0.0
    for d in DEGREES:
        lim = 2**args.bits
        f = [rng.randrange(-lim, lim) for _ in range(d)] + [rng.randrange(1, lim)]
        g = [rng.randrange(-lim, lim) for _ in range(d - 1)] + [rng.randrange(1, lim)]
        ef = sum((pool.integer(c) * x**k for k, c in enumerate(f)), pool.integer(0))
        eg = sum((pool.integer(c) * x**k for k, c in enumerate(g)), pool.integer(0))
        pf, pg = flint.fmpz_poly(f), flint.fmpz_poly(g)
        want = pf.resultant(pg)
        got = vx.resultant(ef, eg, x).value
        if str(got) != str(want):
            sys.exit(f"degree {d}: answers differ")
        reps = 5 if d <= 100 else 3
        a = best(lambda: vx.resultant(ef, eg, x), reps)
        b = best(lambda: pf.resultant(pg), reps)
        total_ours += a
        total_flint += b
        print(f"  degree {d:4} x {d - 1:4}  ours {a * 1e3:9.2f} ms   flint {b * 1e3:9.2f} ms   "
              f"{a / b:6.2f}x")
    print(f"  total: ours {total_ours * 1e3:.2f} ms, flint {total_flint * 1e3:.2f} ms, "
          f"ratio {total_ours / total_flint:.2f}")


if __name__ == "__main__":
    main()
