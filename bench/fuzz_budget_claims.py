#!/usr/bin/env python3
"""What a call claims when its step budget runs out: nothing but the budget.

The simplifier hands back what it has when the budget runs out, so work done
after that point sees unsimplified values; a verdict or an answer built on
them is a claim stronger than its proof. For integrands of
bench/fuzz_integrate.py's generator that have a checked elementary
antiderivative at a full budget, this sweeps tight step budgets and fails on
any outcome other than the budget's error, a decline, or an answer that is
again an antiderivative (differentiated back at sample points): a
non-elementary verdict there is a false proof. A decline below the budget
the call needs is counted and shown as "absorbed" (the budget ran out and
the call went on as if a method had declined), not failed. Definite integrals of the same
integrands over [1/2, 2] and [0, 1] are swept the same way against mpmath's
quadrature, and so are the convergent integrals of bench/fuzz_definite.py's
generator (removable singularities at a bound, infinite ranges).

    VORTANIX_BUILD_DIR=build/dev python3 bench/fuzz_budget_claims.py [N] [--seed S]
"""

import argparse
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import fuzz_definite as fd  # noqa: E402
import fuzz_integrate as fz  # noqa: E402

vx, mpmath = fz.vx, fz.mpmath


def outcome(call, steps):
    vx.push_budget(max_steps=steps)
    try:
        return "answer", call()
    except vx.BudgetExceededError:
        return "budget", None
    except vx.IntegrationError as e:
        return ("verdict" if e.code == "E-INT-004" else "decline"), e
    finally:
        vx.pop_budget()


def caps(rng, top):
    """A spread of budgets below the full call's step count."""
    out = sorted({max(1, int(top * t)) for t in (0.02, 0.1, 0.3, 0.5, 0.7, 0.85, 0.95, 0.99)}
                 | {rng.randrange(1, max(2, top)) for _ in range(6)})
    return [c for c in out if c < top]


def steps_needed(call, hi=2_000_000):
    """The smallest budget at which the call is not stopped (bisection)."""
    lo = 1
    while lo < hi:
        mid = (lo + hi) // 2
        if outcome(call, mid)[0] == "budget":
            lo = mid + 1
        else:
            hi = mid
    return lo


def sweep(calls, f, shape, env, rng, counts):
    """Each call at a spread of budgets below the one it needs."""
    for name, call, want in calls:
        if outcome(call, 2_000_000)[0] != "answer":
            continue
        top = steps_needed(call)
        for cap in caps(rng, top):
            counts["calls"] += 1
            kind, r = outcome(call, cap)
            if kind == "budget":
                counts["budget"] += 1
                continue
            why = None
            if kind == "verdict":
                why = f"non-elementary verdict on an integrable f: {r}"
            elif kind == "decline":
                counts["absorbed"] += 1
                print(f"[absorbed: shape {shape}, {name}, {cap} of {top} steps] {f}: {r}"[:400],
                      flush=True)
            elif name == "indefinite":
                counts["answers"] += 1
                v = fz.check_answer(r.value, f, env)
                why = v if v not in (None, "unchecked") else None
            else:
                counts["answers"] += 1
                try:
                    got = fz.value(r.value, env)
                    if abs(got - want) > mpmath.mpf(10) ** -12 * (1 + abs(want)):
                        why = f"value {mpmath.nstr(got, 15)}, quadrature {mpmath.nstr(want, 15)}"
                except (fz.Unknown, ZeroDivisionError, ValueError, TypeError, OverflowError):
                    why = f"the value {r.value} does not evaluate"
            if why:
                counts["faults"] += 1
                print(f"[shape {shape}, {name}, {cap} of {top} steps] {f}: {why}", flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("n", nargs="?", type=int, default=150)
    ap.add_argument("--seed", type=int, default=20261228)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    pool = vx.ExprPool()
    gen = fz.Gen(pool, rng)
    x = gen.x
    env = {"c": fz.PARAM}
    counts = dict(integrands=0, calls=0, budget=0, absorbed=0, answers=0, faults=0)
    seen = set()
    half, two, zero, one = pool.rational(1, 2), pool.integer(2), pool.integer(0), pool.integer(1)
    for _ in range(args.n):
        shape, f = gen.draw()
        if str(f) in seen:
            continue
        seen.add(str(f))
        kind, full = outcome(lambda: vx.integrate(f, x), 2_000_000)
        if kind != "answer" or fz.check_answer(full.value, f, env) not in (None, "unchecked"):
            continue
        counts["integrands"] += 1
        calls = [("indefinite", lambda: vx.integrate(f, x), None)]
        # [1/2, 2], and [0, 1], where a bound may be a removable or an
        # integrable singularity that the bound limits must take
        for lo, hi, a, b in ((0.5, 2, half, two), (0, 1, zero, one)):
            inner = [lo + (hi - lo) * (j + 0.5) / 40 for j in range(40)]
            if all(fz.ok_real(f, dict(env, x=t)) for t in inner):
                try:
                    want = mpmath.quad(lambda s: fz.value(f, dict(env, x=s)), [lo, hi])
                except (fz.Unknown, ZeroDivisionError, ValueError, TypeError, OverflowError):
                    continue
                if mpmath.isfinite(want):
                    calls.append((f"definite on [{lo}, {hi}]",
                                  lambda a=a, b=b: vx.integrate_definite(f, x, a, b), want))
        sweep(calls, f, shape, env, rng, counts)
    dgen = fd.Gen(pool, rng)
    for _ in range(args.n // 2):
        name, f, a, b, converges = dgen.draw()
        if not converges or (str(f), str(a), str(b)) in seen:
            continue
        seen.add((str(f), str(a), str(b)))
        lo, hi = (fd.bound_value(e) for e in (a, b))
        try:
            want = mpmath.quad(lambda s: fz.value(f, dict(env, x=s)), [lo, hi])
        except (fz.Unknown, ZeroDivisionError, ValueError, TypeError, OverflowError):
            continue
        if mpmath.isfinite(want):
            counts["integrands"] += 1
            sweep([(f"definite on [{a}, {b}]",
                    lambda: vx.integrate_definite(f, x, a, b), want)], f, name, env, rng, counts)
    print(" ".join(f"{k}={v}" for k, v in counts.items()))
    return 1 if counts["faults"] else 0


if __name__ == "__main__":
    sys.exit(main())
