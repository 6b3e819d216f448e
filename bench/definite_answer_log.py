#!/usr/bin/env python3
"""Every answer of `integrate_definite`, in full, for the fixed-seed calls of
bench/fuzz_definite.py's generator plus a few with parameters and symbolic
bounds, at several step budgets (no wall clock, so the output is
deterministic): run it on the build before and after a change of the
definite routes and compare the two outputs byte for byte.

    VORTANIX_BUILD_DIR=build/dev python3 bench/definite_answer_log.py [N] > answers.log
"""

import argparse
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import fuzz_definite as fd  # noqa: E402

vx = fd.vx


def one(f, x, a, b, steps):
    vx.push_budget(max_steps=steps)
    try:
        return "OK " + vx.integrate_definite(f, x, a, b).to_json("full")
    except Exception as e:  # every outcome is logged, none judged
        return "ERR " + type(e).__name__ + " " + str(getattr(e, "code", "")) + " " + str(e)
    finally:
        vx.pop_budget()


def extra_cases(p):
    x, c, pi = p.symbol("x"), p.symbol("c"), p.symbol("pi")
    exp, log, sin, cos, sqrt = vx.exp, vx.log, vx.sin, vx.cos, vx.sqrt
    I, oo = p.integer, p.pos_infinity()
    return x, [
        (1 / (x - c), I(0), I(1)),
        (1 / (x**2 + c**2), I(0), I(1)),
        (exp(-c * x), I(0), oo),
        (x**3 - 2 * x / 7 + pi, I(-1), I(2)),
        (sin(x), I(0), 2 * pi),
        (cos(x) ** 2, I(0), pi),
        (1 / (1 + cos(x) / 2), I(0), 2 * pi),
        (sqrt(x) * log(x), I(0), I(1)),
        (log(x) / (1 + x**2), I(0), oo),
        (x / (x**3 + 1), I(0), oo),
        (1 / (x**4 + 1), -oo, oo),
        (x**c, I(0), I(1)),
        (1 / x, -I(1), I(1)),
        (1 / (x**2 - 2), I(0), I(2)),
        (1 / (x**2 - 2), I(0), I(1)),
        (sin(x) / (x + c), I(0), I(1)),
        (x * exp(x) / (x + 1) ** 2, I(0), I(1)),
    ]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("n", nargs="?", type=int, default=300)
    ap.add_argument("--budgets", default="3000000,20,100,400,2000,20000")
    args = ap.parse_args()
    budgets = [int(b) for b in args.budgets.split(",")]
    out = sys.stdout
    rng = random.Random(20261217)
    pool = vx.ExprPool()
    gen = fd.Gen(pool, rng)
    seen = set()
    for i in range(args.n):
        name, f, a, b, _ = gen.draw()
        key = (str(f), str(a), str(b))
        if key in seen:
            continue
        seen.add(key)
        for s in budgets:
            out.write(f"[{i} {name}] {f} over [{a}, {b}] @ {s}\n  {one(f, gen.x, a, b, s)}\n")
    x, cases = extra_cases(vx.ExprPool())
    for f, a, b in cases:
        for s in budgets:
            out.write(f"[extra] {f} over [{a}, {b}] @ {s}\n  {one(f, x, a, b, s)}\n")
    out.flush()


if __name__ == "__main__":
    main()
