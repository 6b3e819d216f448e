"""Integration answers that hold as stated: a non-elementary verdict only
where its theorem applies, exact constants in special-function answers,
definite integrals over removable singularities, deep integrands run as
shallow ones, and a fixed-seed sample of the integration fuzzers (checked by
differentiation and mpmath only)."""

import os
import random
import re
import sys

import mpmath
import pytest

import vortanix as vx
from vortanix import cos, exp, log, sin, sqrt

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench"))
import fuzz_definite  # noqa: E402
import fuzz_integrate  # noqa: E402
from fuzz_integrate import check_answer, value  # noqa: E402

mpmath.mp.dps = 30
C = mpmath.mpf("0.83")


@pytest.fixture
def x(pool):
    return pool.symbol("x")


def answered(f, x):
    r = vx.integrate(f, x)
    why = check_answer(r.value, f, {"c": C})
    assert why is None, (str(f), str(r.value), why)
    return r


# ------------------------------------------------------------ verdicts

# Integrands that had an E-INT-004 verdict and have an elementary antiderivative.
ELEMENTARY = [
    ("1/(x log(c x))", lambda p, x, c: 1 / (x * log(c * x))),
    ("1/(x log(x c)) as powers", lambda p, x, c: x**-1 * log(x * c) ** -1),
    ("1/(x log(c x)^3)", lambda p, x, c: 1 / (x * log(c * x) ** 3)),
    ("exp(x) exp(2 exp(x))", lambda p, x, c: exp(x) * exp(2 * exp(x))),
    ("exp(x) exp(c exp(x))", lambda p, x, c: exp(x) * exp(c * exp(x))),
    ("exp(3x) exp(2 exp(x))", lambda p, x, c: exp(3 * x) * exp(2 * exp(x))),
    ("exp(2x) exp(-exp(x)/3)", lambda p, x, c: exp(2 * x) * exp(-exp(x) / 3)),
    # exp(log(x)/2) is √x: no transcendental monomial, so the Risch equation's
    # lack of a rational solution proves nothing
    ("exp(log(x)/2)/(x+1)", lambda p, x, c: exp(log(x) / 2) / (x + 1)),
]


@pytest.mark.parametrize("name,build", ELEMENTARY, ids=[n for n, _ in ELEMENTARY])
def test_integrands_once_declared_non_elementary_are_integrated(pool, x, name, build):
    r = answered(build(pool, x, pool.symbol("c")), x)
    assert not re.search(r"\b(Ei|li|Si|Ci|erf)\(", str(r.value)), r.value


# A verdict's hypotheses fail here (a parameter that may vanish, a factor
# outside the named shape): no E-INT-004, whatever else comes back.
NO_VERDICT = [
    ("exp(x)/(c x + 1)", lambda p, x, c: exp(x) / (c * x + 1)),   # elementary at c = 0
    ("exp(c x)/x", lambda p, x, c: exp(c * x) / x),               # log(x) at c = 0
    ("1/((x+1) log(c x + 1))", lambda p, x, c: 1 / ((x + 1) * log(c * x + 1))),  # c = 1
    ("exp(x)/log(x)", lambda p, x, c: exp(x) / log(x)),           # no verdict rule's shape
]


@pytest.mark.parametrize("name,build", NO_VERDICT, ids=[n for n, _ in NO_VERDICT])
def test_no_verdict_where_its_theorem_does_not_apply(pool, x, name, build):
    f = build(pool, x, pool.symbol("c"))
    try:
        r = vx.integrate(f, x)
    except vx.IntegrationError as e:
        assert e.code == "E-INT-001", str(e)
        return
    assert check_answer(r.value, f, {"c": C}) is None


@pytest.mark.parametrize("build", [
    lambda x: exp(exp(x)),             # Ei(e^x)
    lambda x: 1 / log(2 * x + 1) ** 2,
    lambda x: exp(2 * x + 1) / (x**2 + 1),
], ids=["exp(exp x)", "1/log(2x+1)^2", "exp(2x+1)/(x^2+1)"])
def test_verdicts_whose_hypotheses_hold_stand(x, build):
    f = build(x)
    try:
        r = vx.integrate(f, x)
    except vx.IntegrationError as e:
        assert e.code == "E-INT-004", str(e)
        return
    # answered in special functions after the verdict
    assert re.search(r"\b(Ei|li)\(", str(r.value)), r.value


# ------------------------------------------------------------ exact constants

def test_the_gaussian_over_the_line_is_exactly_sqrt_pi(pool, x):
    r = vx.integrate_definite(exp(-x**2), x, -pool.pos_infinity(), pool.pos_infinity())
    assert r.value == pool.symbol("pi") ** pool.rational(1, 2)


ROUNDED = re.compile(r"\d{12,}|e-\d|\d\.\d{6,}")


@pytest.mark.parametrize("build", [
    lambda x: exp(-(x**2)),
    lambda x: exp(-2 * x**2 + x),
    lambda x: x * exp(-(x**4)),
    lambda x: exp(-log(x) ** 2),
    lambda x: sin(x**2),
    lambda x: cos(3 * x**2),
    lambda x: sin(x**2 + x + 1),
], ids=["exp(-x^2)", "exp(-2x^2+x)", "x exp(-x^4)", "exp(-log^2)", "sin(x^2)", "cos(3x^2)",
        "sin(x^2+x+1)"])
def test_gaussian_and_fresnel_answers_carry_exact_constants(x, build):
    r = answered(build(x), x)
    assert not ROUNDED.search(str(r.value)), r.value


@pytest.mark.parametrize("build", [
    lambda x: 1 / sqrt(1 - x**4),
    lambda x: 1 / sqrt(x**3 + x + 1),
    lambda x: 1 / sqrt(x**3 + x**2 + 1),
    lambda x: 1 / sqrt(5 * x**4 + 3),
    lambda x: 1 / ((x - 2) * sqrt(x**3 + 1)),
    lambda x: x / sqrt(x**3 - x),
], ids=["1/sqrt(1-x^4)", "1/sqrt(x^3+x+1)", "1/sqrt(x^3+x^2+1)", "1/sqrt(5x^4+3)",
        "1/((x-2)sqrt(x^3+1))", "x/sqrt(x^3-x)"])
def test_elliptic_answers_are_exact_or_declined(x, build):
    f = build(x)
    try:
        r = vx.integrate(f, x)
    except vx.IntegrationError as e:
        assert e.code in ("E-INT-001", "E-INT-004")
        return
    assert not ROUNDED.search(str(r.value)), r.value


# ------------------------------------------------------------ definite integrals

REMOVABLE = [
    ("sin(x)/x", lambda x: sin(x) / x),
    ("(1-cos x)/x^2", lambda x: (1 - cos(x)) / x**2),
    ("log(1+x)/x", lambda x: log(1 + x) / x),
    ("sin(x)^2/x^2", lambda x: sin(x) ** 2 / x**2),
    ("(e^x-1)/x", lambda x: (exp(x) - 1) / x),
]


@pytest.mark.parametrize("name,build", REMOVABLE, ids=[n for n, _ in REMOVABLE])
def test_a_removable_singularity_is_not_a_pole(pool, x, name, build):
    # These were refused as "the integrand has a pole at x = 0 ... does not converge".
    f = build(x)
    try:
        r = vx.integrate_definite(f, x, pool.integer(0), pool.integer(1))
    except vx.IntegrationError as e:
        assert "has a pole at" not in str(e) and "does not converge" not in str(e), str(e)
        return
    want = mpmath.quad(lambda t: value(f, {"x": t}), [0, 1])
    got = value(r.value, {})
    # the quadrature loses digits to the cancellation near 0
    assert abs(got - want) < mpmath.mpf(10) ** -15, (r.value, got, want)


@pytest.mark.parametrize("build,lo,hi", [
    (lambda x: 1 / x, 0, 1),
    (lambda x: 1 / x**2, -1, 1),
    (lambda x: cos(x) / x, 0, 1),
    (lambda x: exp(x) / x**2, 0, 1),
], ids=["1/x", "1/x^2", "cos(x)/x", "e^x/x^2"])
def test_a_pole_is_still_refused_as_divergent(pool, x, build, lo, hi):
    with pytest.raises(vx.IntegrationError, match="has a pole at x = 0"):
        vx.integrate_definite(build(x), x, pool.integer(lo), pool.integer(hi))


# ------------------------------------------------------------ deep integrands

def nested_constant(pool, depth):
    k = pool.integer(1)
    for _ in range(depth):
        k = sin(k)
    return k


@pytest.mark.parametrize("build", [
    lambda x: (x * exp(2 * x) + log(x) * exp(x) + 1) / (x * exp(x)),
    lambda x: log(x) / x,
    lambda x: x * vx.atan(x),
], ids=["generator split", "log(x)/x", "x atan(x)"])
def test_the_same_integrand_at_depth_40_and_60_takes_the_same_route(pool, build):
    # Past the in-place depth the call runs on a fresh stack segment; the
    # driver's per-call state goes with it (the depth-60 call took another route).
    x = pool.symbol("x", domain="real")
    routes = []
    for depth in (40, 60):
        f = nested_constant(pool, depth) * build(x)
        r = vx.integrate(f, x)
        assert check_answer(r.value, f, {}) is None
        routes.append([s["rule"] for s in r.steps])
    assert routes[0] == routes[1]


# ------------------------------------------------------------ fuzz samples

def test_a_fixed_seed_sample_of_the_integrate_fuzzer(pool):
    gen = fuzz_integrate.Gen(pool, random.Random(4711))
    faults, answers = [], 0
    for _ in range(40):
        _, f = gen.draw()
        vx.push_budget(wall_ms=3000.0, max_steps=1_000_000)
        try:
            r = vx.integrate(f, gen.x)
        except (vx.IntegrationError, vx.BudgetExceededError):
            continue
        finally:
            vx.pop_budget()
        answers += 1
        why = check_answer(r.value, f, {"c": C})
        if why not in (None, "unchecked"):
            faults.append((str(f), str(r.value), why))
    assert answers >= 20
    assert faults == []


def test_a_fixed_seed_sample_of_the_definite_fuzzer(pool):
    gen = fuzz_definite.Gen(pool, random.Random(4711))
    faults = []
    for _ in range(30):
        name, f, a, b, converges = gen.draw()
        vx.push_budget(wall_ms=5000.0, max_steps=2_000_000)
        try:
            r = vx.integrate_definite(f, gen.x, a, b)
        except vx.BudgetExceededError:
            continue
        except vx.VortanixError as e:
            if converges and fuzz_definite.DIVERGENCE_CLAIM.search(str(e)):
                faults.append((name, str(f), str(e)[:120]))
            continue
        finally:
            vx.pop_budget()
        if not converges:
            faults.append((name, str(f), f"value {r.value} for a divergent integral"))
            continue
        lo, hi = fuzz_definite.bound_value(a), fuzz_definite.bound_value(b)
        pts = [lo, 0, hi] if lo < 0 < hi else [lo, hi]
        want = mpmath.quad(lambda t: value(f, {"x": t}), pts)
        got = value(r.value, {})
        if abs(got - want) > mpmath.mpf(10) ** -15 * (1 + abs(want)):
            faults.append((name, str(f), str(r.value)))
    assert faults == []
