#!/usr/bin/env python3
"""Every answer of `integrate`, in full, for a fixed set of calls at several
step budgets: the proof that a change of integrate's internals changed no
answer, no error text and no step count of a budget stop. Run it on the
build before and the build after and compare the two outputs byte for byte.

The calls: the integrands of bench/fuzz_integrate.py's generator (fixed
seed, duplicates dropped) and of bench/sympy_suite_integrands.txt, each at
--budgets (default 2,000,000 / 3,000 / 30,000 / 300,000 steps, no wall
clock, so the output is deterministic), every call in a fresh pool; then
integrands that reach the algebraic substitutions and Risch-Norman under a
sweep of step budgets, so that stops land inside those routes.

    VORTANIX_BUILD_DIR=build/dev python3 bench/integrate_answer_log.py [N] > answers.log
"""

import argparse
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import fuzz_integrate as fz  # noqa: E402
import integrate_sympy_suite as ss  # noqa: E402

vx = fz.vx


def one(f, x, steps):
    vx.push_budget(max_steps=steps)
    try:
        return "OK " + vx.integrate(f, x).to_json("full")
    except Exception as e:  # every outcome is logged, none judged
        return "ERR " + type(e).__name__ + " " + str(getattr(e, "code", "")) + " " + str(e)
    finally:
        vx.pop_budget()


def route_cases():
    p = vx.ExprPool()
    x = p.symbol("x")
    r = p.rational
    exp, sqrt, sin, cos, log = vx.exp, vx.sqrt, vx.sin, vx.cos, vx.log
    return x, [
        (x**2 - 1) / (sqrt(x**4 + 1) * (x**2 + 1)),
        (x**2 - 1) / ((x**2 + x + 1) * sqrt(x**4 + x**3 + x**2 + x + 1)),
        (x**3 + 1) ** r(1, 3) / x,
        x**2 * (x**3 + 1) ** r(1, 3),
        x * (x**3 + 1) ** r(-2, 3),
        exp(x) ** r(1, 3) + exp(x) ** r(1, 2),
        sqrt(exp(x) + 1) + (exp(x) + 1) ** r(1, 3),
        sqrt(sin(x) + 1) * cos(x),
        x ** r(1, 2) / (x ** r(1, 3) + 1),
        exp(x) * (x + 1) / (x * exp(x) + 1),
        (1 + 2 * x**2) * exp(x**2) + log(x) / x,
    ]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("n", nargs="?", type=int, default=400)
    ap.add_argument("--budgets", default="2000000,3000,30000,300000")
    args = ap.parse_args()
    budgets = [int(b) for b in args.budgets.split(",")]
    out = sys.stdout
    rng = random.Random(20261217)
    seen = set()
    for i in range(args.n):
        state = rng.getstate()
        for b in budgets:
            rng.setstate(state)
            pool = vx.ExprPool()
            g = fz.Gen(pool, rng)
            _, f = g.draw()
            if str(f) in seen:
                break
            out.write(f"[{i}] {f} @ {b}\n  {one(f, g.x, b)}\n")
        seen.add(str(f))
    for test, f_s in ss.load():
        for b in budgets:
            pool = vx.ExprPool()
            x = pool.symbol("x", domain="real")
            try:
                f = ss.to_ours(f_s, pool, x)
            except ss.NotConverted:
                break
            out.write(f"[{test}] {f} @ {b}\n  {one(f, x, b)}\n")
    x, fs = route_cases()
    sweep = list(range(1, 400, 7)) + list(range(400, 20000, 397)) + [30000, 100000, 2_000_000]
    for f in fs:
        for b in sweep:
            out.write(f"[route] {f} @ {b}\n  {one(f, x, b)}\n")
        r = vx.integrate_parallel_risch(f, x)
        out.write(f"[parallel_risch] {f}\n  {r.reason} {r.antiderivative()}\n")
    out.flush()


if __name__ == "__main__":
    main()
