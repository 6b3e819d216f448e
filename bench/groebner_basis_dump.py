"""Every basis of a fixed set of calls written out in full, one line a call, so that two builds
can be compared byte for byte (the bases and the order of their generators):

- the random systems of bench/fuzz_groebner.py (its generator and seed; systems over Q(a) left
  out) in grevlex, grlex and lex through `GroebnerBasis.compute`;
- cyclic-4 .. -6 and katsura-4 .. -7 in grevlex and grlex, katsura-4 and -5 in lex.

    VORTANIX_BUILD_DIR=build/dev python3 bench/groebner_basis_dump.py [--n N] [--seed S] > out.txt
    cmp before.txt after.txt
"""
import argparse
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fuzz_groebner as fz  # noqa: E402  (puts VORTANIX_BUILD_DIR on the path)
import groebner_bench as gb  # noqa: E402

vx = fz.vx


def named_cases():
    out = []
    for n in (4, 5, 6):
        names = [f"x{i}" for i in range(n)]
        for o in ("grevlex", "grlex"):
            out.append((f"cyclic-{n} {o}", names, gb.cyclic_texts(n, names), o))
    for n in (4, 5, 6, 7):
        names = [f"u{i}" for i in range(n + 1)]
        orders = ("grevlex", "grlex", "lex") if n <= 5 else ("grevlex", "grlex")
        for o in orders:
            out.append((f"katsura-{n} {o}", names, gb.katsura_texts(n, names), o))
    return out


def basis_line(call):
    vx.push_budget(wall_ms=60000)
    try:
        return " ; ".join(str(g) for g in call().to_exprs())
    except vx.BudgetExceededError:
        return "stall"
    except Exception as err:  # an error is part of the answer
        return f"error {type(err).__name__}: {err}"
    finally:
        vx.pop_budget()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--n", type=int, default=600)
    ap.add_argument("--seed", type=int, default=47)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    pool = vx.ExprPool()
    count = 0
    for si in range(args.n):
        kind, n, polys = fz.random_system(rng)
        if kind == "param":
            continue
        vs = [pool.symbol(v) for v in fz.NAMES[:n]]
        exprs = [fz.to_vx(pool, vs, p) for p in polys]
        for o in ("grevlex", "grlex", "lex"):
            line = basis_line(lambda: vx.GroebnerBasis.compute(exprs, vs, order=o))
            print(f"#{si} {kind} {o}: {line}")
            count += 1
    for label, names, texts, o in named_cases():
        env = {k: pool.symbol(k) for k in names}
        exprs = [eval(t.replace("^", "**"), {}, dict(env)) for t in texts]
        vs = [env[k] for k in names]
        print(f"{label}: {basis_line(lambda: vx.GroebnerBasis.compute(exprs, vs, order=o))}")
        count += 1
    print(f"{count} bases", file=sys.stderr)


if __name__ == "__main__":
    main()
