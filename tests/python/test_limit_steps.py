"""Limits of floor, ceil, round, sign and heaviside whose arguments tend to a
jump of theirs along a curve: the value is that of the side the argument
comes from, never the step at the argument's limit. Values are checked against
exact reasoning on the side (tanh x < 1, 1 - e^-x < 1, x^2 > 0) and against
mpmath samples; a fixed-seed sample of bench/fuzz_limit.py --steps too."""
import importlib.util
import pathlib

import mpmath
import pytest

import vortanix as vx

_FUZZ = pathlib.Path(__file__).resolve().parents[2] / "bench" / "fuzz_limit.py"
_spec = importlib.util.spec_from_file_location("fuzz_limit", _FUZZ)
fuzz = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(fuzz)


@pytest.fixture
def ns():
    pool = vx.ExprPool()
    return pool, pool.symbol("x")


def test_steps_of_arguments_reaching_a_jump_take_the_side_of_approach(ns):
    pool, x = ns
    one, oo, half = pool.integer(1), pool.pos_infinity(), pool.rational(1, 2)
    zero = pool.integer(0)
    cos = vx.cos(x)
    # (expression, point, direction, limit); the arguments approach from a
    # side that exact facts fix: tanh, the logistic curve and 1 - e^-x stay
    # below 1, x^2 and 1 - cos x above 0.
    cases = [
        (vx.floor(vx.tanh(x)), oo, None, 0),
        (vx.ceil(-1 * vx.tanh(x)), oo, None, 0),
        (vx.floor(one - vx.exp(-1 * x)), oo, None, 0),
        (vx.floor(one / (one + vx.exp(-1 * x))), oo, None, 0),
        (vx.floor(x / (x + one)), oo, None, 0),
        (vx.heaviside(-1 * one / x), oo, None, 0),
        (vx.heaviside(vx.tanh(x) - one), oo, None, 0),
        (vx.heaviside(-1 * one / x**2) + one / (x**2 + 3), oo, None, 0),
        (vx.sign(vx.tanh(x) - one), oo, None, -1),
        (vx.ceil(vx.tanh(x)), oo, None, 1),
        (vx.ceil(one + one / x), oo, None, 2),
        (vx.round(half + x**2), zero, None, 1),
        (vx.round(half - x**2), zero, None, 0),
        (vx.floor(cos), zero, None, 0),
        (vx.ceil(one - cos), zero, None, 1),
        (vx.ceil(2 + x**2), zero, None, 3),
        (vx.sign(x**2), zero, None, 1),
        (vx.heaviside(-1 * x**2), zero, None, 0),
        (vx.floor(x**3), zero, "-", -1),
        (vx.floor(vx.sin(x)), zero, "-", -1),
        (vx.ceil(x**2), one, "-", 1),
        (vx.ceil(x**2), one, "+", 2),
        (vx.floor(x), one, "-", 0),
        (vx.floor(x), one, "+", 1),
        (vx.round(x), half, "-", 0),
        # met from both sides, a jump times a factor tending to 0 still has a limit
        ((x - 2) * vx.floor(2 * x - 2), pool.integer(2), None, 0),
        # off their jump at 0, sign and heaviside are constant near any
        # integer: only the pole decides
        (vx.sign(2 * x - 2) / (x - 2), pool.integer(2), "-", -mpmath.inf),
        (vx.heaviside(x - one) / (x - 2), pool.integer(2), "+", mpmath.inf),
    ]
    for e, point, d, want in cases:
        got = vx.limit(e, x, point) if d is None else vx.limit(e, x, point, d)
        assert fuzz.vx_value(got.value) == want, (str(e), d, str(got.value))


def test_steps_without_a_limit_are_refused(ns):
    pool, x = ns
    one = pool.integer(1)
    # the sides differ, or the argument keeps crossing the jump
    for e, point in [(vx.floor(one - x**3), pool.integer(0)),
                     (vx.sign(vx.sin(x)), pool.integer(0)),
                     (vx.floor(one + vx.sin(x) / x**2), pool.pos_infinity())]:
        with pytest.raises(vx.LimitError):
            vx.limit(e, x, point)


def test_fixed_seed_sample_of_the_steps_fuzzer_finds_no_fault():
    faults, answered = [], 0
    for k, (t, point, d) in enumerate(fuzz.steps_problems(64, 150)):
        status, _ = fuzz.run_one(t, point, d)
        answered += status == "value"
        f = fuzz.check(t, point, d) if status == "value" else None
        if f:
            faults.append((k, fuzz.text(t), point, d, f))
    assert not faults, faults
    assert answered > 75  # the sample reaches the side rule, not only refusals
