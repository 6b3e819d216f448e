"""A lean fixed-seed sample of bench/fuzz_analysis.py: telescoping
certificates, asymptotic expansions, bivariate limits, Fourier pairs and
formal power series, each answer judged by the fuzzer's own oracle."""
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench"))
import fuzz_analysis  # noqa: E402

SEED = 5201
# The slow searches (q-Zeilberger, the multi-index telescopers) are left to
# the fuzzer itself; the sample keeps the fast areas.
FAST = {"zeilberger", "asymptotic_expand", "coefficient_asymptotics", "euler_maclaurin",
        "multilimit", "fourier_transform", "inverse_fourier_transform", "Fps"}
CASES = [c for c in fuzz_analysis.sample(160, SEED) if c[1] in FAST][:60]


@pytest.mark.parametrize("case", CASES, ids=lambda c: c[1])
def test_sample(case):
    verdict, detail = fuzz_analysis.run_case(case, SEED)
    assert verdict in ("ok", "refused", "skipped"), f"{fuzz_analysis.describe(case)}: {detail}"
