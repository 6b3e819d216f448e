"""A lean fixed-seed sample of bench/fuzz_definite.py's jump family:
fractional powers over rational functions on half-lines, rational
integrands with RootSum or atan antiderivatives (a large smooth term added
to some), inner integrable singularities and rates zero in disguise. Every
value is judged by the fuzzer's oracle (a closed form, or two quadratures)."""
import io
import os
import random
import sys
from contextlib import redirect_stdout

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench"))
import fuzz_definite  # noqa: E402

SEED = 640


def run_sample(seed, n, draw=None):
    """n jump cases from the seed's stream: the counts and what the fuzzer printed."""
    rng = random.Random(seed)
    gen = fuzz_definite.Gen(fuzz_definite.vx.ExprPool(), rng)
    counts = dict(budget=0, faults=0, jump_inputs=0, jump_values=0, jump_judged=0,
                  jump_refusals=0)
    out = io.StringIO()
    with redirect_stdout(out):
        for _ in range(n):
            fuzz_definite.jump_case(gen, rng, counts, set(), draw=draw)
    return counts, out.getvalue()


def test_jump_family_sample():
    counts, printed = run_sample(SEED, 25)
    assert counts["faults"] == 0, printed
    # The sample judges values, not only refusals.
    assert counts["jump_judged"] > 0, counts


def test_periodic_family_sample():
    """Rational functions of sin and cos over ranges ending at multiples of π,
    reversed ranges among them: every one is answered and agrees with the
    quadratures."""
    counts, printed = run_sample(SEED + 1, 20, draw=fuzz_definite.periodic_draw)
    assert counts["faults"] == 0, printed
    assert counts["jump_judged"] >= 15, counts
