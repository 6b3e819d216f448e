"""`simplify_egraph` against the rule simplifier `simplify`, in one run: 200
random expressions of 20 to 60 distinct nodes, each simplified by both. Reports
the median time of each per expression and the cost reduction each achieves
(cost: tree size, a sum or product of k operands counting k - 1 operators).

    VORTANIX_BUILD_DIR=build/release python3 bench/egraph_bench.py [--seed N]
"""
import argparse
import os
import random
import statistics
import sys
import time

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))

import vortanix as vx  # noqa: E402

FUNCS = ["sin", "cos", "exp", "log", "sqrt"]


def cost(e, memo):
    if e in memo:
        return memo[e]
    node = e.node()
    tag = node[0]
    if tag in ("add", "mul"):
        ops = node[1]
        c = max(len(ops) - 1, 0) + sum(cost(a, memo) for a in ops) if ops else 1
    elif tag == "pow":
        c = 1 + cost(node[1], memo) + cost(node[2], memo)
    elif tag == "func":
        c = 1 + sum(cost(a, memo) for a in node[2])
    else:
        c = 1
    memo[e] = c
    return c


def distinct_nodes(e):
    seen, todo = set(), [e]
    while todo:
        n = todo.pop()
        if n in seen:
            continue
        seen.add(n)
        node = n.node()
        if node[0] in ("add", "mul"):
            todo.extend(node[1])
        elif node[0] == "pow":
            todo.extend(node[1:3])
        elif node[0] == "func":
            todo.extend(node[2])
    return len(seen)


def random_expr(pool, rng, syms, size):
    """Sums, products, small powers and functions, with the identities and
    cancellations both simplifiers look for sprinkled in."""
    if size <= 1:
        pick = rng.random()
        if pick < 0.6:
            return rng.choice(syms)
        return pool.integer(rng.choice([-1, 0, 1, 2, 3, 5]))
    kind = rng.random()
    if kind < 0.3:
        k = rng.randint(2, 3)
        return pool.add([random_expr(pool, rng, syms, (size - 1) // k) for _ in range(k)])
    if kind < 0.55:
        k = rng.randint(2, 3)
        return pool.mul([random_expr(pool, rng, syms, (size - 1) // k) for _ in range(k)])
    if kind < 0.65:
        return random_expr(pool, rng, syms, size - 2) ** rng.choice([0, 1, 2, -1])
    if kind < 0.72:
        a = random_expr(pool, rng, syms, (size - 4) // 2)
        return pool.func("sin", [a]) ** 2 + pool.func("cos", [a]) ** 2
    if kind < 0.8:
        a = random_expr(pool, rng, syms, size // 2)
        return a * a ** -1 if rng.random() < 0.5 else a + (-1) * a
    return pool.func(rng.choice(FUNCS), [random_expr(pool, rng, syms, size - 1)])


def inputs(seed, count=200):
    rng = random.Random(seed)
    pool = vx.ExprPool()
    syms = [pool.symbol(n) for n in "xyzw"]
    out = []
    while len(out) < count:
        e = random_expr(pool, rng, syms, rng.randint(25, 80))
        if 20 <= distinct_nodes(e) <= 60:
            out.append(e)
    return out


def timed(fn, e, repeats=3):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        r = fn(e)
        best = min(best, time.perf_counter() - t0)
    return best, r.value


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    exprs = inputs(args.seed)
    rows = {"simplify_egraph": vx.simplify_egraph, "simplify": vx.simplify}
    results = {}
    for name, fn in rows.items():
        times, before, after = [], 0, 0
        for e in exprs:
            t, v = timed(fn, e)
            times.append(t)
            before += cost(e, {})
            after += cost(v, {})
        results[name] = (statistics.median(times), before, after)
    print(f"{len(exprs)} expressions of 20-60 distinct nodes (seed {args.seed})")
    print(f"{'function':<18}{'median time':>14}{'cost before':>14}{'cost after':>12}{'reduction':>11}")
    for name, (median, before, after) in results.items():
        print(f"{name:<18}{median * 1e3:>11.3f} ms{before:>14}{after:>12}"
              f"{100 * (before - after) / before:>10.1f}%")
    eg, rs = results["simplify_egraph"], results["simplify"]
    print(f"time ratio simplify_egraph / simplify: {eg[0] / rs[0]:.2f}")
    print(f"cost after, simplify_egraph / simplify: {eg[2] / rs[2]:.3f}")


if __name__ == "__main__":
    main()
