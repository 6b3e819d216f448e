"""A fixed-seed sample of the numerics fuzzers in bench/ (solve, sums and
products, ODE integrators, compiled evaluation, real algebra): each draws a
few dozen inputs and checks them against its oracle."""
import importlib.util
import os
import random

import pytest

import vortanix as vx

BENCH = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "bench")


def load(name):
    spec = importlib.util.spec_from_file_location(name, os.path.join(BENCH, name + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_solve_sample():
    fz = load("fuzz_solve")
    rng, pool = random.Random(7), vx.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    faults = []
    for i in range(45):
        if i % 3 == 2:
            fz.check_numeric_solve(rng, pool, x, faults)
        else:
            fz.check_homotopy(rng, pool, x, y, faults)
    assert faults == []


def test_solve_parametric_and_quantified_subs_sample():
    """Parametric systems (every value substituted at three parameter values,
    the set against SymPy's) and substitutions into ∃/∀ formulas (decide
    against z3, skipped without z3)."""
    fz = load("fuzz_solve")
    rng, pool = random.Random(11), vx.ExprPool()
    faults = []
    for _ in range(25):
        fz.check_parametric(rng, pool, faults)
        fz.check_quantified_subs(rng, faults)
    assert faults == []


def test_sum_and_product_sample():
    fz = load("fuzz_sum")
    rng, pool = random.Random(7), vx.ExprPool()
    k, n = pool.symbol("k"), pool.symbol("n")
    faults = []
    for i in range(60):
        if i % 4 < 2:
            fz.check_product(rng, pool, k, faults)
        elif i % 4 == 2:
            fz.check_product_symbolic(rng, pool, k, n, faults)
        else:
            fz.check_sum(rng, pool, k, faults)
    assert faults == []


def test_sums_and_products_to_infinity_sample():
    fz = load("fuzz_sum")
    rng, pool = random.Random(11), vx.ExprPool()
    k = pool.symbol("k")
    faults = []
    for _ in range(20):
        fz.check_product_infinite(rng, pool, k, faults)
        fz.check_sum_infinite(rng, pool, k, faults)
    assert faults == []


def test_real_algebra_sample():
    fz = load("fuzz_real")
    rng, pool = random.Random(7), vx.ExprPool()
    s, x = pool.symbol("s"), pool.symbol("x")
    faults = []
    for i in range(60):
        (fz.routh_case(rng, pool, s, faults) if i % 2 == 0 else fz.decide_case(rng, pool, x, faults))
    assert faults == []


@pytest.mark.parametrize("name", ["fuzz_ode", "fuzz_jit"])
def test_whole_fuzzer_sample(name, monkeypatch, capsys):
    fz = load(name)
    monkeypatch.setattr("sys.argv", [name, "40", "7"])
    assert fz.main() == 0, capsys.readouterr().out


def test_jit_special_kernel_edges_sample():
    fz = load("fuzz_jit")
    rng, pool = random.Random(7), vx.ExprPool()
    faults = []
    checked = fz.edge_family(rng, pool, pool.symbol("x"), 400, faults)
    assert checked > 300 and faults == [], faults[:5]
