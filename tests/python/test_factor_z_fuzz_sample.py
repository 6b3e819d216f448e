"""A fixed-seed sample of bench/fuzz_factor_z.py: UniPoly.factor_z on random
products, Swinnerton-Dyer polynomials, cyclotomic products, large
coefficients, repeated factors and inputs with many local factors, each
against FLINT's factorisation (python-flint) and multiplied back."""
import importlib.util
import pathlib
import random

import pytest

pytest.importorskip("flint", reason="python-flint is the factorisation oracle")

_spec = importlib.util.spec_from_file_location(
    "fuzz_factor_z", pathlib.Path(__file__).resolve().parents[2] / "bench" / "fuzz_factor_z.py")
FUZZ = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(FUZZ)

KINDS = [k for k in FUZZ.KINDS if k != "large degree"]


@pytest.mark.parametrize("kind", KINDS)
def test_factor_z_agrees_with_flint_and_multiplies_back(pool, kind):
    rng = random.Random(f"factor_z {kind}")
    x = pool.symbol("x")
    faults = []
    for i in range(6):
        p = FUZZ.draw(rng, kind)
        fault = FUZZ.check(pool, x, p)
        if fault:
            faults.append(f"#{i} degree {p.degree()}: {fault}")
    assert not faults, "\n".join(faults)
