"""A fixed-seed sample of bench/fuzz_series.py: random elementary functions of
polynomials expanded at 0 and at other points, every coefficient against
Cauchy's formula evaluated by mpmath at 40 digits."""
import importlib.util
import pathlib

import pytest

_spec = importlib.util.spec_from_file_location(
    "fuzz_series", pathlib.Path(__file__).resolve().parents[2] / "bench" / "fuzz_series.py")
FUZZ = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(FUZZ)

CASES = FUZZ.sample(64, 20261217)


@pytest.mark.parametrize("chunk", range(4))
def test_random_series_agree_with_the_cauchy_oracle(chunk):
    faults = []
    judged = 0
    for e, point, order in CASES[chunk::4]:
        verdict, detail = FUZZ.run_case(e, point, order)
        judged += verdict in ("ok", "fault")
        if verdict == "fault":
            faults.append(f"series({e}, x, {point}, {order}): {detail}")
    assert not faults, "\n".join(faults)
    assert judged >= 8  # the oracle judged most of the sample


INFINITY_CASES = FUZZ.sample_infinity(40, 20261228)


def test_random_series_at_infinity_agree_with_f_and_the_cauchy_oracle():
    """Expansions at +oo and -oo in powers of 1/x: f minus the partial sum is
    O(x^-E) at large x, and the coefficients are those of f(1/w) at w = 0."""
    faults, answered = [], 0
    for e, sign, order in INFINITY_CASES:
        verdict, detail = FUZZ.run_case_infinity(e, sign, order)
        answered += verdict == "ok"
        if verdict == "fault":
            faults.append(f"series({e}, x, {sign}*oo, {order}): {detail}")
    assert not faults, "\n".join(faults)
    assert answered >= 30
