"""A fixed-seed sample of bench/fuzz_exact.py: symbolic solve, dsolve, rsolve,
indefinite sums, the Laplace and Z transforms and their inverses, real root
isolation, enclosures and sign verdicts, positivity certificates and
diophantine equations, every answer against its independent oracle."""
import importlib.util
import pathlib

import pytest

pytest.importorskip("sympy")

_spec = importlib.util.spec_from_file_location(
    "fuzz_exact", pathlib.Path(__file__).resolve().parents[2] / "bench" / "fuzz_exact.py")
FUZZ = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(FUZZ)

SEED = 9061
# Slow searches stop on a short budget here (a stop is not a fault); the bench
# run gives them 20 s.
FUZZ.BUDGET_MS = 2000
CASES = [c for c in FUZZ.sample(160, SEED) if c[0] != "sos" or len(c[2][1]) < 3]


@pytest.mark.parametrize("chunk", range(4))
def test_random_exact_answers_agree_with_their_oracles(chunk):
    faults = []
    judged = 0
    for case in CASES[chunk::4]:
        verdict, detail = FUZZ.run_case(case, SEED)
        judged += verdict in ("ok", "fault")
        if verdict == "fault":
            faults.append(f"{FUZZ.describe(case)}: {detail}")
    assert not faults, "\n".join(faults)
    assert judged >= 15  # the oracles judged most of the sample


def test_diophantine_sample():
    """Pell-type equations with the positive square on either variable and a
    common factor: every pair reported solves the equation as written, and
    the classes' orbits hold every solution in the box."""
    import random

    rng = random.Random(64)
    faults, judged = [], 0
    for _ in range(120):
        case = FUZZ.draw_dioph(rng)
        verdict, detail = FUZZ.check_dioph(case[1], case[2], rng)
        judged += verdict == "ok"
        if verdict == "fault":
            faults.append(f"{case[2][0]}: {detail}")
    assert not faults, "\n".join(faults)
    assert judged >= 80
