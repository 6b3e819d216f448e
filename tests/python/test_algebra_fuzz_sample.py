"""A fixed-seed sample of bench/fuzz_algebra.py: simplification, derivatives,
rational functions, polynomial gcd and factorisation over the integers,
matrices, number theory and residues, every answer against its oracle (mpmath
at random real and complex points, exact SymPy, Cauchy's formula)."""
import importlib.util
import pathlib

import pytest

pytest.importorskip("sympy")

_spec = importlib.util.spec_from_file_location(
    "fuzz_algebra", pathlib.Path(__file__).resolve().parents[2] / "bench" / "fuzz_algebra.py")
FUZZ = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(FUZZ)

SEED = 20261218
CASES = FUZZ.sample(128, SEED)


@pytest.mark.parametrize("chunk", range(4))
def test_random_algebra_agrees_with_its_oracles(chunk):
    faults = []
    judged = 0
    for case in CASES[chunk::4]:
        verdict, detail = FUZZ.run_case(case, SEED)
        judged += verdict in ("ok", "fault")
        if verdict == "fault":
            faults.append(f"{FUZZ.describe(case)}: {detail}")
    assert not faults, "\n".join(faults)
    assert judged >= 20  # the oracles judged most of the sample
