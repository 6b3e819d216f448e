import threading
import time

import pytest

import vortanix as vx
from vortanix import exp, log, sin
from test_integrate import assert_antiderivative

CLOSED = "the Risch–Norman ansatz did not close (this is not a non-elementarity result)"

SOLVED = [
    ("exp(x)", lambda p, x: exp(x)),
    ("1/x", lambda p, x: 1 / x),
    ("1/(x log x)", lambda p, x: 1 / (x * log(x))),
    ("x exp(x)", lambda p, x: x * exp(x)),
    ("x log x", lambda p, x: x * log(x)),
    ("log(x)^2", lambda p, x: log(x) ** 2),
    ("exp(x)(x-1)/x^2", lambda p, x: exp(x) * (x - 1) / x**2),
    ("log(x)/x^2", lambda p, x: log(x) / x**2),
    ("exp(x)/(exp(x)+1)", lambda p, x: exp(x) / (exp(x) + 1)),
    ("exp(x)log(x)+exp(x)/x", lambda p, x: exp(x) * log(x) + exp(x) / x),
    ("x^2 exp(2x) + exp(x)", lambda p, x: x**2 * exp(2 * x) + exp(x)),
    ("exp(x/2)+exp(x/3)", lambda p, x: exp(x / 2) + exp(x / 3)),
    ("(x+1)/x^2", lambda p, x: (x + 1) / x**2),
    ("log(log x)/x + 1/(x log x)", lambda p, x: log(log(x)) / x + 1 / (x * log(x))),
    ("exp(-x) x^3", lambda p, x: exp(-x) * x**3),
    ("exp(exp(x)) exp(x)", lambda p, x: exp(exp(x)) * exp(x)),
]


@pytest.mark.parametrize("name, build", SOLVED, ids=[n for n, _ in SOLVED])
def test_solved_attempts_differentiate_back(pool, name, build):
    x = pool.symbol("x")
    f = build(pool, x)
    r = vx.integrate_parallel_risch(f, x)
    assert r.solved, r.reason
    assert r.verification in ("exact", "numeric")
    assert r.reason is None
    assert_antiderivative(r.antiderivative(), f, x)


def test_the_zero_integrand_is_solved_exactly(pool):
    x = pool.symbol("x")
    r = vx.integrate_parallel_risch(0 * x, x)
    assert (r.solved, r.verification, r.antiderivative()) == (True, "exact", pool.integer(0))


@pytest.mark.parametrize(
    "build, reason",
    [
        (lambda p, x: exp(x**2), CLOSED),
        (lambda p, x: 1 / (x**2 + 1), CLOSED),
        (lambda p, x: p.symbol("a") * x,
         "integrand is outside the exp/log ring: free symbol `a` is outside the exp/log ring"),
        (lambda p, x: sin(x), "integrand is outside the exp/log ring: `sin` is outside the exp/log ring"),
        (lambda p, x: x ** p.rational(1, 2),
         "integrand is outside the exp/log ring: non-integer exponent (radical or symbolic power)"),
        (lambda p, x: log(x) + log(2 * x),
         "generators are not certifiably independent: the tower's logarithm arguments are "
         "multiplicatively dependent modulo constants"),
        (lambda p, x: exp(2 * log(x)),
         "generators are not certifiably independent: an exponential argument is a "
         "ℚ-combination of the tower's logarithms"),
        (lambda p, x: p.add([log(x + k) for k in range(1, 8)]), "generator count exceeded the size cap"),
        (lambda p, x: x**10 * (exp(20 * x) + exp(x)), "ansatz monomial box exceeded the size cap"),
        (lambda p, x: x**65, "exponent magnitude exceeded the size cap"),
    ],
)
def test_declined_attempts_carry_their_reason_and_never_raise(pool, build, reason):
    x = pool.symbol("x")
    r = vx.integrate_parallel_risch(build(pool, x), x)
    assert not r.solved
    assert r.verification is None
    assert r.antiderivative() is None
    assert r.reason == reason
    assert repr(r) == f"ParallelRischResult(solved=False, reason={reason!r})"


def test_the_repr_of_a_solved_result_uses_the_unicode_rendering(pool):
    x = pool.symbol("x")
    r = vx.integrate_parallel_risch(x * exp(x), x)
    assert repr(r) == ("ParallelRischResult(solved=True, verification='exact', "
                       f"antiderivative={r.antiderivative().display_unicode()})")


def test_the_result_class_and_its_docs():
    cls = vx.ParallelRischResult
    assert "**A declined result is not a non-elementarity verdict.**" in cls.__doc__
    with pytest.raises(TypeError):
        cls()
    for name in ("solved", "verification", "reason"):
        assert getattr(cls, name).__doc__
    assert "None" in cls.antiderivative.__doc__
    doc = vx.integrate_parallel_risch.__doc__
    assert "`vortanix.experimental.integrate_parallel_risch(expr, var) -> ParallelRischResult`" in doc
    assert "does **not** raise on failure and does **not** go through" in doc


def test_a_cancel_before_the_attempt_is_a_decline_with_the_budget_text(pool):
    x = pool.symbol("x")
    vx.request_cancel()
    try:
        r = vx.integrate_parallel_risch(exp(x), x)
    finally:
        vx.clear_cancel()
    assert not r.solved
    assert r.reason == "[E-BUDGET-003] budget: operation was cancelled"


def test_a_watchdog_cancels_a_long_attempt(pool):
    x = pool.symbol("x")
    import random

    rng = random.Random(3)

    def rp(d):
        return pool.add([rng.randint(-99, 99) * x**i for i in range(d + 1)])

    # The derivative of a quotient of degree 58 over 57: about a second of exact
    # elimination per attempt.
    f = vx.diff(rp(58) / rp(57), x).value
    reasons = []

    def run():
        for _ in range(50):
            r = vx.integrate_parallel_risch(f, x)
            reasons.append(r.reason)
            if r.reason is not None:
                return

    worker = threading.Thread(target=run)
    worker.start()
    try:
        time.sleep(0.3)
        vx.request_cancel()
        worker.join(60)
    finally:
        vx.clear_cancel()
    assert not worker.is_alive()
    assert reasons[-1] == "[E-BUDGET-003] budget: operation was cancelled"


def test_integrate_uses_risch_norman_after_the_elementary_stage(pool):
    x = pool.symbol("x")
    # Integrands the transcendental Risch stage before it leaves to later methods.
    for f in (log(x) / (x * (1 + log(x))),):
        r = vx.integrate(f, x)
        assert r.steps[0]["rule"] == "risch_norman"
        assert r.steps[0]["before"] == str(f)
        assert_antiderivative(r.value, f, x)


def test_a_depth_beyond_the_binding_limit_raises(pool):
    x = pool.symbol("x")
    e = x
    for _ in range(2100):
        e = exp(e)
    with pytest.raises(vx.DepthLimitError):
        vx.integrate_parallel_risch(e, x)
