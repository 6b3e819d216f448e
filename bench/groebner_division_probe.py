"""Fixed-seed answer log of the Gröbner routes, for comparing two builds byte
for byte: the bases of random small systems by Buchberger (compute in
grevlex and grlex), the lex route (FGLM when zero-dimensional, else the
walk), compute_f5 in each order, the parametric basis over Q(a) (its
generators and conditions), the remainders and memberships of a random
polynomial, and for each call the answer or error (with the steps taken at
a stop) under a sweep of step budgets, together with the least step budget
under which it answers (found by bisection): that count moves when any
division polls differently.

    VORTANIX_BUILD_DIR=build/dev python3 bench/groebner_division_probe.py [--n N] [--seed S]
        > log

The step counts of `compute` depend on the clock: an inhomogeneous route
hands its generation-order run to a spare core once it has run a while.
Under a frozen clock (libfaketime, e.g. LD_PRELOAD=.../libfaketimeMT.so.1
FAKETIME=2026-01-01_00:00:00 FAKETIME_FMT=%Y-%m-%d_%H:%M:%S) it never
does, and two runs of one build give the same log.
"""
import argparse
import os
import random
import sys
from fractions import Fraction

if os.environ.get("VORTANIX_BUILD_DIR"):
    sys.path.insert(0, os.path.join(os.environ["VORTANIX_BUILD_DIR"], "python"))

import vortanix as vx

GB = vx.GroebnerBasis
PGB = vx.ParametricGroebnerBasis
NAMES = ["x", "y", "z"]
ORDERS = ["grevlex", "grlex", "lex"]
SWEEP = [1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 2000, 5000, 20000]
CAP = 300_000  # every call runs under this step budget at most


def rand_poly(rng, env, n, params, max_deg):
    out = 0
    for _ in range(rng.randint(2, 5)):
        c = rng.randint(-5, 5) or 1
        coef = Fraction(c, rng.choice([1, 1, 1, 2, 3]))
        t = env["pool"].rational(coef.numerator, coef.denominator)
        for _ in range(rng.randint(0, max_deg)):
            t = t * env[NAMES[rng.randrange(n)]]
        if params and rng.random() < 0.5:
            t = t * env["a"]
        out = out + t
    return out


def show_basis(b):
    return repr([list(g.terms()) for g in b])


def show_pbasis(b):
    return repr(([str(g) for g in b.to_exprs()], [str(c) for c in b.conditions()]))


# Fixed systems beside the random ones: a zero-dimensional pair, cyclic-4,
# katsura-3, a curve whose lex basis comes by the walk, and parametric
# systems of the tests.
FIXED = [
    ("x y", "x**2 + y**2 - 4, x*y - 1", "a*x**2 - y, x*y - a - 1"),
    ("x y z", "x + y + z, x*y + y*z + z*x, x*y*z - 1", "a*x + y + z - 1, x + y - z, x - y + a*z - 2"),
    ("x y z", "x + 2*y + 2*z - 1, x**2 + 2*y**2 + 2*z**2 - x, 2*x*y + 2*y*z - y",
     "x**2 - a*y, x*y - z, y**2 - x"),
    ("x y z", "x**2*y - z**3 + 1, x*z - y**2", "x**3 - a*x + 1, a*x**2*y - y + z"),
]


def outcome(call):
    try:
        return "ok " + call()
    except Exception as e:  # the log records every error, its type and text
        return f"err {type(e).__name__}: {str(e)!r}"


def under(steps, call):
    vx.push_budget(max_steps=steps)
    try:
        return outcome(call)
    finally:
        vx.pop_budget()


def least_steps(call, full):
    """The least step budget under which call() answers as it does under CAP."""
    if not full.startswith("ok"):
        return f">{CAP}"
    lo, hi = 0, CAP  # fails at lo (or lo = 0), answers at hi
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if under(mid, call) == full:
            hi = mid
        else:
            lo = mid
    return str(hi)


def record(label, call):
    full = under(CAP, call)
    print(label, full)
    print(label, "least-steps", least_steps(call, full))
    for s in SWEEP:
        print(label, "steps", s, under(s, call))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--n", type=int, default=40)
    ap.add_argument("--seed", type=int, default=59)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    pool = vx.ExprPool()
    env = {"pool": pool, "a": pool.symbol("a")}
    for nm in NAMES:
        env[nm] = pool.symbol(nm)
    for case in range(len(FIXED) + args.n):
        if case < len(FIXED):
            names, texts, ptexts = FIXED[case]
            vs = [env[nm] for nm in names.split()]
            n = len(vs)
            polys = [eval(t, {}, env) for t in texts.split(", ")]
            ppolys = [eval(t, {}, env) for t in ptexts.split(", ")]
            max_deg = 2
        else:
            n = rng.choice([2, 2, 3])
            vs = [env[nm] for nm in NAMES[:n]]
            # Fewer equations than unknowns now and then: lex then walks.
            count = rng.choice([n - 1, n, n, n + 1]) if n > 2 else rng.choice([1, 2, 2, 3])
            max_deg = rng.choice([2, 2, 3])
            polys = [rand_poly(rng, env, n, False, max_deg) for _ in range(count)]
            ppolys = [rand_poly(rng, env, n, True, min(max_deg, 2)) for _ in range(count)]
        probe = rand_poly(rng, env, n, False, max_deg + 1)
        pprobe = rand_poly(rng, env, n, True, 2)
        print(f"case {case}: {[str(p) for p in polys]} / {[str(p) for p in ppolys]}")
        for order in ORDERS:
            tag = f"  [{case} {order}]"

            def buch(order=order):
                b = GB.compute(polys, vs, order=order)
                return (show_basis(b) + f" reduce={list(b.reduce(probe).terms())!r}"
                        f" contains={b.contains(probe)}")

            def f5(order=order):
                return show_basis(GB.compute_f5(polys, vs, order=order))

            def param(order=order):
                b = PGB.compute(ppolys, vs, [env["a"]], order=order)
                return (show_pbasis(b) + f" reduce={b.reduce(pprobe).to_expr()!s}"
                        f" contains={b.contains(pprobe)}")

            record(tag + " compute", buch)
            record(tag + " f5", f5)
            record(tag + " param", param)


if __name__ == "__main__":
    main()
