import cmath
import math
from fractions import Fraction

import mpmath
import pytest

import vortanix as vx


@pytest.fixture
def xy(pool):
    return pool.symbol("x"), pool.symbol("y")


def fields(r):
    return (r.status, r.backend, r.reason, r.achieved_precision_bits)


def test_exact_mode_against_fractions(pool, xy):
    x, y = xy
    e = (x**3 - pool.rational(2, 7) * y) / (x + y**2)
    cases = [(Fraction(1, 2), Fraction(-3, 5)), (3, 4), (Fraction(10**30 + 1, 7), -2), (True, 1)]
    for a, b in cases:
        r = vx.evaluate(e, {x: a, y: b}, mode="exact")
        want = (Fraction(a) ** 3 - Fraction(2, 7) * b) / (a + Fraction(b) ** 2)
        assert fields(r) == ("ok", "exact_rational", None, None)
        assert type(r.value) is Fraction and r.value == want
    r = vx.evaluate(pool.integer(6) / 3, {}, mode="exact")
    assert type(r.value) is Fraction and r.value == 2


def test_double_mode_against_math(pool, xy):
    x, y = xy
    e = vx.sin(x) * vx.exp(y) + vx.sqrt(x) / vx.log(y + 2)
    for a, b in [(0.3, 1.7), (2.0, -0.5), (1, 2)]:
        r = vx.evaluate(e, {x: a, y: b}, mode="f64")
        want = math.sin(a) * math.exp(b) + math.sqrt(a) / math.log(b + 2)
        assert fields(r) == ("ok", "interpreter_f64", None, 53)
        assert r.value == pytest.approx(want, rel=1e-14)


def test_complex_mode_against_cmath(pool, xy):
    x, y = xy
    e = x**3 + vx.exp(y) * x
    for a, b in [(1 + 2j, 0.5), ((0.5, -1.5), 2), (3, 1j)]:
        r = vx.evaluate(e, {x: a, y: b}, mode="complex")
        za = complex(*a) if isinstance(a, tuple) else complex(a)
        want = za**3 + cmath.exp(b) * za
        assert fields(r) == ("ok", "interpreter_complex_f64", None, 53)
        assert abs(r.value - want) <= 1e-13 * abs(want)


def test_interval_mode_contains_mpmath_s_value(pool, xy):
    x, y = xy
    e = vx.exp(x) * vx.sin(y) + x**2 / (1 + y**2)
    for bits in (53, 128, 300):
        r = vx.evaluate(e, {x: vx.ArbBall(0.7, 0.0, bits), y: vx.ArbBall(1.3, 0.0, bits)}, mode="interval",
                        precision_bits=bits)
        assert fields(r) == ("ok", "mpfr_ball", None, bits)
        assert r.value is r.enclosure and r.is_enclosure
        with mpmath.workdps(60):
            xv, yv = mpmath.mpf(0.7), mpmath.mpf(1.3)
            want = mpmath.exp(xv) * mpmath.sin(yv) + xv**2 / (1 + yv**2)
            assert r.value.lo <= want <= r.value.hi
    default = vx.evaluate(x, {x: vx.ArbBall(1.0, 0.5)}, mode="interval")
    assert default.achieved_precision_bits == 128


@pytest.mark.parametrize(
    "bindings, precision, backend",
    [
        ({"x": 2, "y": Fraction(1, 3)}, None, "exact_rational"),
        ({"x": 2, "y": 0.25}, None, "interpreter_f64"),
        ({"x": 1 + 1j, "y": 2}, None, "interpreter_complex_f64"),
        ({"x": (1.0, 2.0), "y": 2}, None, "interpreter_complex_f64"),
        ({"x": "ball", "y": "ball"}, None, "mpfr_ball"),
        ({"x": "ball", "y": "ball"}, 64, "mpfr_ball"),
    ],
)
def test_the_automatic_mode_s_choice(pool, xy, bindings, precision, backend):
    x, y = xy
    values = {k: vx.ArbBall(1.5) if v == "ball" else v for k, v in bindings.items()}
    r = vx.evaluate(x * y + 1, {x: values["x"], y: values["y"]}, precision_bits=precision)
    assert (r.status, r.backend, r.requested_mode) == ("ok", backend, "auto")
    assert r.requested_precision_bits == precision


def test_automatic_mode_refusals(pool, xy):
    x, y = xy
    with pytest.raises(TypeError, match="interval bindings must be ArbBall values"):
        vx.evaluate(x, {x: 1.5}, precision_bits=64)
    with pytest.raises(TypeError, match="interval bindings must be ArbBall values"):
        vx.evaluate(x + y, {x: vx.ArbBall(1.0), y: 2.0})
    # A list of two floats is not complex-like: the double path refuses it.
    with pytest.raises(TypeError):
        vx.evaluate(x, {x: [1.0, 2.0]})


def test_evaluation_failures_are_results(pool, xy):
    x, _ = xy
    r = vx.evaluate(vx.sin(x), {x: 1}, mode="exact")
    assert fields(r) == ("unsupported", "none", "E-EVAL-005", None)
    assert r.value is None and r.enclosure is None and not r.is_enclosure
    # "auto" gives a real value that is not rational as a double.
    ok = vx.evaluate(vx.sin(x), {x: 1})
    assert ok.backend == "interpreter_f64"
    assert ok.value == pytest.approx(math.sin(1), rel=1e-15)
    assert vx.evaluate(x, {}).reason == "E-EVAL-001"
    assert vx.evaluate(1 / x, {x: 0.0}, mode="f64").reason == "E-EVAL-009"
    assert vx.evaluate(x, {}, mode="exact").reason == "E-EVAL-001"
    assert vx.evaluate(vx.log(x), {x: vx.ArbBall(-1.0)}, mode="interval").reason == "E-EVAL-010"


@pytest.mark.parametrize("kw, message", [
    ({"mode": "Auto"}, "mode must be 'auto', 'exact', 'f64', 'complex', or 'interval'"),
    ({"precision_bits": 0}, "precision must be between 1 and 16777216 bits (got 0)"),
    ({"precision_bits": 16777217}, "precision must be between 1 and 16777216 bits (got 16777217)"),
    ({"mode": "f64", "precision_bits": 0}, "precision must be between 1 and 16777216 bits (got 0)"),
])
def test_argument_errors(pool, xy, kw, message):
    x, _ = xy
    with pytest.raises(ValueError) as err:
        vx.evaluate(x, {x: 1}, **kw)
    assert str(err.value) == message
    assert vx.evaluate(x, {x: vx.ArbBall(1.0)}, precision_bits=16777216).status == "ok"


def test_a_value_that_is_not_exact_is_an_error_in_exact_mode(pool, xy):
    x, y = xy
    with pytest.raises(TypeError) as err:
        vx.evaluate(x + y, {x: 1, y: 0.5}, mode="exact")
    assert str(err.value) == "exact bindings must be int or fractions.Fraction, got builtins.float"
    with pytest.raises(ValueError, match="exact binding denominator must be non-zero"):
        class Zero:
            numerator, denominator = 1, 0
        vx.evaluate(x, {x: Zero()}, mode="exact")
    # In mode "auto" the same value sends the evaluation to doubles.
    assert vx.evaluate(x + y, {x: 1, y: 0.5}).value == 1.5


def test_keys_must_be_exprs_of_the_expression_s_pool(pool, xy):
    x, _ = xy
    other = vx.ExprPool()
    other.symbol("a")  # the same id as x in a pool filled in the same order
    with pytest.raises(vx.PoolError):
        vx.evaluate(x, {other.symbol("x"): 1})
    with pytest.raises(TypeError):
        vx.evaluate(x, {"x": 1})


def test_the_result_class():
    with pytest.raises(TypeError):
        vx.EvaluationResult()


# Every primitive has a double kernel: mode "f64" evaluates each, as mpmath does.
@pytest.mark.parametrize("name,oracle", [
    ("tan", mpmath.tan), ("atan", mpmath.atan), ("asin", mpmath.asin), ("sinh", mpmath.sinh),
    ("cosh", mpmath.cosh), ("tanh", mpmath.tanh), ("erf", mpmath.erf), ("abs", abs),
    ("gamma", mpmath.gamma), ("lambert_w", lambda v: mpmath.lambertw(v).real),
    ("dilog", lambda v: mpmath.polylog(2, v)), ("fresnels", mpmath.fresnels),
])
def test_double_mode_evaluates_every_primitive(pool, xy, name, oracle):
    x, _ = xy
    r = vx.evaluate(getattr(vx, name)(x), {x: 0.5}, mode="f64")
    assert (r.status, r.backend) == ("ok", "interpreter_f64")
    assert r.value == pytest.approx(float(oracle(mpmath.mpf(0.5))), rel=1e-13)


@pytest.mark.parametrize("build,oracle", [
    (lambda p: vx.sin(p.rational(1, 2)), mpmath.sin(mpmath.mpf(1) / 2)),
    (lambda p: p.integer(2) ** p.rational(1, 2), mpmath.sqrt(2)),
    (lambda p: vx.erf(p.integer(1)) + vx.atan(p.integer(2)), mpmath.erf(1) + mpmath.atan(2)),
])
def test_a_constant_gives_its_number_in_the_default_mode(pool, build, oracle):
    r = vx.evaluate(build(pool), {})
    assert r.status == "ok"
    assert float(r.value) == pytest.approx(float(oracle), rel=1e-14)
