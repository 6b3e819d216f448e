"""Answers of sum_indefinite, sum_definite and limit on a fixed-seed sample,
one line per call (the answer's text, or the error code and its first line),
for comparing two builds byte for byte:

    VORTANIX_BUILD_DIR=build/dev python3 bench/sum_limit_answer_probe.py > after.log
"""
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fuzz_limit  # noqa: E402  (reads VORTANIX_BUILD_DIR)
import fuzz_sum  # noqa: E402

vx = fuzz_sum.vx


def show(call):
    try:
        return str(call().value)
    except vx.VortanixError as err:
        return f"{getattr(err, 'code', type(err).__name__)} {str(err).splitlines()[0]}"


def main():
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 59
    for budget in (None, 2000):
        rng = random.Random(seed)
        if budget:
            vx.push_budget(max_steps=budget)
        for i in range(400):
            # a pool of its own: the order of a sum's terms follows the pool
            pool = vx.ExprPool()
            k, n = pool.symbol("k"), pool.symbol("n")
            if i % 3 == 0:
                term, _ = fuzz_sum.polynomial_term(rng, pool, k)
            else:
                term, _ = fuzz_sum.random_term(rng, pool, k)
            if rng.random() < 0.3:
                term = term * pool.integer(2).pow_expr(k)
            lo = rng.randint(-5, 5)
            hi = lo + rng.randint(-1, 8)
            print("ind", term, "|", show(lambda: vx.sum_indefinite(term, k)))
            print("def", term, lo, hi, "|",
                  show(lambda: vx.sum_definite(term, k, pool.integer(lo), pool.integer(hi))))
            print("sym", term, lo, "|", show(lambda: vx.sum_definite(term, k, pool.integer(lo), n)))
        for i, (t, point, direction) in enumerate(fuzz_limit.problems(seed, 600)):
            status, got = fuzz_limit.run_one(t, point, direction)
            print("lim", fuzz_limit.text(t), point, direction, "|", status, got)
        if budget:
            vx.pop_budget()


if __name__ == "__main__":
    main()
