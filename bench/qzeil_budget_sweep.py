#!/usr/bin/env python3
"""Every answer and error of q_zeilberger on a fixed set of q-hypergeometric
terms, and of coefficient_asymptotics and integrate on rational functions with
powers (the callers of the Q(x) expression reader), each over a sweep of step
budgets. Run it on the build before and the build after a change of the
arithmetic under them, then compare the two logs:

    VORTANIX_BUILD_DIR=build/dev python3 bench/qzeil_budget_sweep.py > new.log
    python3 bench/qzeil_budget_sweep.py --compare old.log new.log
    VORTANIX_BUILD_DIR=build/dev python3 bench/qzeil_budget_sweep.py --least > least.txt

The comparison counts the entries that are byte-identical, those that differ
only in the step count of a budget stop ("(N steps taken)"), those where one
log has a budget stop and the other the call's unbudgeted answer (the stop
moved), and prints every other difference (exit status 1 if there is one).
It also gives, per call, the least budget of the sweep that answered in each
log when they differ.
"""

import argparse
import os
import random
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def load_vx():
    sys.path.insert(
        0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", os.path.join(HERE, "..", "build", "dev")), "python")
    )
    import vortanix as vx  # noqa: PLC0415

    return vx


def show(r):
    if isinstance(r, (list, tuple)):
        return "(" + ", ".join(show(x) for x in r) + ")"
    parts = []
    for name in ("order", "coeffs", "certificate", "probes", "boundary", "order_is_minimal", "value",
                 "leading", "method", "rigor"):
        v = getattr(r, name, None)
        if v is None or callable(v):
            continue
        parts.append(f"{name}={show(v) if isinstance(v, (list, tuple)) else v}")
    return "; ".join(parts) if parts else str(r)


def one(vx, call, steps):
    if steps is not None:
        vx.push_budget(max_steps=steps)
    try:
        return "OK " + show(call())
    except Exception as e:  # every outcome is logged, none judged
        return "ERR " + type(e).__name__ + " " + str(getattr(e, "code", "")) + " " + str(e)
    finally:
        if steps is not None:
            vx.pop_budget()


def qzeil_cases(vx):
    p = vx.ExprPool()
    q, n, k = p.symbol("q"), p.symbol("n"), p.symbol("k")
    qb = lambda a, b: p.func("qbinomial", [a, b])  # noqa: E731
    qp = lambda u, d, v: p.func("qpochhammer", [u, p.integer(d), v])  # noqa: E731
    terms = {
        "[n;k]": qb(n, k),
        "q^k [n;k]": q**k * qb(n, k),
        "q^(k^2) [n;k]": q ** (k * k) * qb(n, k),
        "q^(k^2) [n;k]^2": qb(n, k) * qb(n, k) * q ** (k * k),
        "q^(k^2+k) [n+1;k+1][n;k]": qb(n + 1, k + 1) * qb(n, k) * q ** (k * k + k),
        "q^(2k) [n;k]": q ** (2 * k) * qb(n, k),
        "[n;k][n;k-1] (order and degree capped)": qb(n, k) * qb(n, k - 1),
        "q^(k^2-k) [n;k]/qp(k,1,1) (capped)": q ** (k * k - k) * qb(n, k) / qp(k, 1, 1),
        "qp(n-k,1,k)/qp(k,1,k)": qp(n - k + 1, 1, k) / qp(1, 1, k),
        "q^k [n;k]^2 (capped)": q**k * qb(n, k) * qb(n, k),
        "[2n;k] (over the order cap)": qb(2 * n, k),
        # Powers of numbers of Q(q), symbolic and integer exponents.
        "(1+q)^k [n;k]": (1 + q) ** k * qb(n, k),
        "((1+q)/(1-q))^(k+n) [n;k]": ((1 + q) / (1 - q)) ** (k + n) * qb(n, k),
        "(q^2+1)^(3k) [n;k]": (q**2 + 1) ** (3 * k) * qb(n, k),
        "(2/(1+q))^(40k-7) [n;k] (order 1 cap)": (2 / (1 + q)) ** (40 * k - 7) * qb(n, k),
        "((1+q)^k [n;k])^3 (order 1 cap)": ((1 + q) ** k * qb(n, k)) ** 3,
        "(q-1)^(-2n) q^k [n;k]": (q - 1) ** (-2 * n) * q**k * qb(n, k),
    }
    out = []
    for name, t in terms.items():
        opts = {"max_order": 2, "max_degree": 3} if "capped" in name else {}
        if "over the order cap" in name:
            opts = {"max_order": 1, "max_degree": 3}
        if "order 1 cap" in name:
            opts = {"max_order": 1, "max_degree": 2}
        out.append((f"q_zeilberger {name}", lambda t=t, opts=opts: vx.q_zeilberger(t, q, n, k, **opts)))
    return out


def upoly(p, v, coeffs):
    return sum((p.rational(a, b) * v**i for i, (a, b) in enumerate(coeffs)), p.integer(0))


def qx_cases(vx, rng):
    out = []
    for i in range(12):
        p = vx.ExprPool()
        z, nn, x = p.symbol("z"), p.symbol("n"), p.symbol("x")
        # 1 - a·z - b·z², a > 0, b ≥ 0: a positive real root of least modulus.
        base = upoly(p, z, [(1, 1), (-rng.randint(1, 3), rng.randint(1, 2)), (-rng.randint(0, 2), 1)])
        other = upoly(p, z, [(1, 1), (rng.choice([-1, 1]), rng.randint(4, 6))])
        e1, e2 = rng.randint(1, 6), rng.randint(1, 3)
        num = upoly(p, z, [(rng.randint(-3, 3), 1) for _ in range(rng.randint(1, 3))] + [(1, 1)])
        gf = num / (base**e1 * other**e2)
        out.append((f"coefficient_asymptotics {gf}", lambda gf=gf, z=z, nn=nn: vx.coefficient_asymptotics(gf, z, nn)))
        gf2 = (num**e2) * base ** (-e1)
        out.append((f"coefficient_asymptotics {gf2}", lambda g=gf2, z=z, nn=nn: vx.coefficient_asymptotics(g, z, nn)))
        bx = upoly(p, x, [(rng.randint(1, 3), 1), (0, 1), (1, 1)])
        f = upoly(p, x, [(rng.randint(-2, 2), 1), (1, 1)]) / bx ** rng.randint(1, 3)
        out.append((f"integrate {f}", lambda f=f, x=x: vx.integrate(f, x)))
    return out


def budgets(label):
    # 30 budgets from 20 to about 400,000 steps, spaced geometrically, and
    # none at all; the reader's callers answer within a few hundred steps,
    # so they also get 30 budgets 7 apart up to 233.
    sweep = [int(round(20 * 1.4 ** i)) for i in range(30)]
    if not label.startswith("q_zeilberger"):
        sweep = sorted(set(sweep) | set(range(30, 240, 7)))
    return sweep + [None]


def all_cases(vx):
    return qzeil_cases(vx) + qx_cases(vx, random.Random(20261218))


def least_budgets():
    # Per call, the least step budget under which it ends other than by a
    # budget stop, by bisection (a budget that ends a call also ends it when
    # raised).
    vx = load_vx()
    for label, call in all_cases(vx):
        if "E-BUDGET-" in one(vx, call, 1 << 22):
            sys.stdout.write(f"{label}: over {1 << 22}\n")
            continue
        lo, hi = 0, 1 << 22
        while hi - lo > 1:
            mid = (lo + hi) // 2
            if "E-BUDGET-" in one(vx, call, mid):
                lo = mid
            else:
                hi = mid
        sys.stdout.write(f"{label}: {hi}\n")
    sys.stdout.flush()


def run():
    vx = load_vx()
    for label, call in all_cases(vx):
        for b in budgets(label):
            text = one(vx, call, b).replace("\n", " | ")
            sys.stdout.write(f"[{label}] @ {b}\n  {text}\n")
    sys.stdout.flush()


STEPS = re.compile(r"\(\d+ steps taken\)")


def entries(path):
    with open(path) as f:
        lines = f.read().splitlines()
    return [(lines[i], lines[i + 1]) for i in range(0, len(lines), 2)]


def least_answering(es):
    least = {}
    for head, body in es:
        label, _, b = head[1:].rpartition("] @ ")
        if not is_stop(body) and b != "None":
            least[label] = min(least.get(label, 1 << 62), int(b))
    return least


def is_stop(body):
    return "E-BUDGET-" in body


def compare(old, new):
    a, b = entries(old), entries(new)
    if [h for h, _ in a] != [h for h, _ in b]:
        print("the two logs list different calls")
        return 1
    # Each call's answer without a budget, from either log (they must agree).
    free = {}
    for (head, x), (_, y) in zip(a, b):
        label, _, budget = head.rpartition("] @ ")
        if budget == "None":
            free[label] = (x, y)
    same = steps_only = other = 0
    moved = {"stop -> answer": 0, "answer -> stop": 0}
    for (head, x), (_, y) in zip(a, b):
        label = head.rpartition("] @ ")[0]
        if x == y:
            same += 1
        elif STEPS.sub("(N steps taken)", x) == STEPS.sub("(N steps taken)", y):
            steps_only += 1
        elif is_stop(x) and y == free[label][1] == free[label][0]:
            # The budget stop moved: one side stops, the other gives the
            # call's unbudgeted answer.
            moved["stop -> answer"] += 1
        elif is_stop(y) and x == free[label][0] == free[label][1]:
            moved["answer -> stop"] += 1
        else:
            other += 1
            print(f"DIFF {head}\n  old: {x}\n  new: {y}")
    print(
        f"{len(a)} entries: {same} byte-identical, {steps_only} differ only in the step count, "
        f"{sum(moved.values())} a budget stop on one side and the unbudgeted answer on the other "
        f"({moved['stop -> answer']} stop -> answer, {moved['answer -> stop']} answer -> stop), {other} otherwise"
    )
    la, lb = least_answering(a), least_answering(b)
    for label in sorted(set(la) | set(lb)):
        if la.get(label) != lb.get(label):
            print(f"least answering budget of the sweep {label}: {la.get(label)} -> {lb.get(label)}")
    return 1 if other else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--compare", nargs=2, metavar=("OLD", "NEW"))
    ap.add_argument("--least", action="store_true", help="the least answering budget of each call")
    args = ap.parse_args()
    if args.compare:
        sys.exit(compare(*args.compare))
    if args.least:
        least_budgets()
        return
    run()


if __name__ == "__main__":
    main()
