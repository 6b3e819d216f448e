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


def test_jump_family_sample():
    rng = random.Random(SEED)
    gen = fuzz_definite.Gen(fuzz_definite.vx.ExprPool(), rng)
    counts = dict(budget=0, faults=0, jump_inputs=0, jump_values=0, jump_judged=0,
                  jump_refusals=0)
    out = io.StringIO()
    with redirect_stdout(out):
        for _ in range(25):
            fuzz_definite.jump_case(gen, rng, counts, set())
    assert counts["faults"] == 0, out.getvalue()
    # The sample judges values, not only refusals.
    assert counts["jump_judged"] > 0, counts


def test_periodic_family_sample():
    """Rational functions of sin and cos over ranges ending at multiples of π,
    reversed ranges among them: every one is answered and agrees with the
    quadratures."""
    rng = random.Random(SEED + 1)
    gen = fuzz_definite.Gen(fuzz_definite.vx.ExprPool(), rng)
    counts = dict(budget=0, faults=0, jump_inputs=0, jump_values=0, jump_judged=0,
                  jump_refusals=0)
    out = io.StringIO()
    with redirect_stdout(out):
        for _ in range(20):
            fuzz_definite.jump_case(gen, rng, counts, set(), draw=fuzz_definite.periodic_draw)
    assert counts["faults"] == 0, out.getvalue()
    assert counts["jump_judged"] >= 15, counts
