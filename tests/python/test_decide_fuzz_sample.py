"""A fixed-seed sample of bench/fuzz_decide.py: satisfiable and decide against
Z3, the CAD projection's delineability and the lifted roots against SymPy,
primary decompositions, radicals, triangular decompositions and algebraic
Rosenfeld–Gröbner runs against Singular, the eigen methods against SymPy, the
verified integral and root exclusion against mpmath and SymPy, and
guess_relation's relations at 300 digits."""
import importlib.util
import pathlib
import shutil

import pytest

pytest.importorskip("sympy")
pytest.importorskip("z3")
if shutil.which("Singular") is None:
    pytest.skip("Singular is not installed (scripts/install-deps installs it)", allow_module_level=True)

_spec = importlib.util.spec_from_file_location(
    "fuzz_decide", pathlib.Path(__file__).resolve().parents[2] / "bench" / "fuzz_decide.py")
FUZZ = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(FUZZ)

SEED = 5201
FUZZ.BUDGET_MS = 2000
CASES = FUZZ.sample(120, SEED)


@pytest.mark.parametrize("chunk", range(3))
def test_random_decisions_agree_with_their_oracles(chunk):
    faults = []
    judged = 0
    for case in CASES[chunk::3]:
        verdict, detail = FUZZ.run_case(case, SEED)
        judged += verdict in ("ok", "fault")
        if verdict == "fault":
            faults.append(f"{FUZZ.describe(case)}: {detail}")
    assert not faults, "\n".join(faults)
    assert judged >= 20  # the oracles judged most of the sample
