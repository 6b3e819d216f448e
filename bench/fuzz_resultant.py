"""Fuzz vx.resultant on multivariate integer polynomials against PARI/GP's
polresultant: dense and sparse inputs in two and three variables, small and
large coefficients, leading coefficients with small integer roots (bad
evaluation points of the image route) and common factors (zero resultants).

    VORTANIX_BUILD_DIR=build/dev python3 bench/fuzz_resultant.py [--seed 1] [--cases 200]

Prints each fault (a case whose answer differs from PARI's, or that raises)
and a summary line.
"""
import argparse
import itertools
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", "build/dev"), "python"))
import vortanix as vx  # noqa: E402


def draw(rng, pool, syms, names):
    nv = len(syms)
    deg = rng.randrange(2, 16 if nv == 2 else 7)
    dens = rng.choice([0.3, 0.7, 1.0])
    cm = rng.choice([2, 50, 10**15])
    expr, text = [], []
    for ex in itertools.product(range(deg), repeat=nv):
        if rng.random() > dens:
            continue
        c = rng.randrange(-cm, cm + 1)
        t = pool.integer(c)
        for v, e in zip(syms, ex):
            t = t * v**e
        expr.append(t)
        text.append(f"({c})" + "".join(f"*{n}^{e}" for n, e in zip(names, ex)))
    if rng.random() < 0.3:
        expr.append((syms[1] - 1) * (syms[1] - 3) * syms[0] ** deg)
        text.append(f"({names[1]}-1)*({names[1]}-3)*{names[0]}^{deg}")
    if not expr:
        return pool.integer(1), "1"
    return pool.add(expr), "+".join(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--cases", type=int, default=200)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    pool = vx.ExprPool()
    names = ["x", "y", "z"]
    allsyms = [pool.symbol(c) for c in names]
    cases = []
    for _ in range(a.cases):
        nv = rng.choice([2, 2, 2, 3])
        syms, nm = allsyms[:nv], names[:nv]
        (p, sp), (q, sq) = draw(rng, pool, syms, nm), draw(rng, pool, syms, nm)
        if rng.random() < 0.2:
            p, q = p * (syms[0] + syms[1] + 1), q * (syms[0] + syms[1] + 1)
            sp, sq = f"({sp})*({nm[0]}+{nm[1]}+1)", f"({sq})*({nm[0]}+{nm[1]}+1)"
        k = rng.randrange(nv)
        try:
            got = str(vx.resultant(p, q, syms[k]).value).replace(" ", "")
        except Exception as e:  # a fault to report, not to hide
            got = None
            print("raised:", type(e).__name__, str(e)[:100])
        cases.append((sp, sq, nm[k], got))
    script = "".join(
        f"print(polresultant({sp},{sq},{v})-({got}))\n" for sp, sq, v, got in cases if got is not None)
    out = subprocess.run(["gp", "-q", "-f", "-s", "1000000000"], input=script,
                         capture_output=True, text=True, timeout=3600).stdout.split("\n")
    faults = sum(1 for *_, got in cases if got is None)
    answered = [c for c in cases if c[3] is not None]
    out = [line for line in out if line.strip()]
    if len(out) != len(answered):
        print(f"PARI printed {len(out)} lines for {len(answered)} cases")
        faults += abs(len(answered) - len(out))
    for c, line in zip(answered, out):
        if line.strip() != "0":
            faults += 1
            print("differs from PARI:", c[0][:60], "|", c[1][:60], "in", c[2])
    print(f"{len(cases)} cases, {faults} faults")


if __name__ == "__main__":
    main()
