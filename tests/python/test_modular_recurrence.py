"""ModularRecurrence against the recurrence run exactly in Python rationals and
reduced mod p**k, its refusals, and its stops."""
from fractions import Fraction
import math
import random
import threading
import time

import pytest

import vortanix as vx

APERY = ([[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]], [1, 5])
# (n + 2)·C(n+1) = (4n + 2)·C(n): singular wherever p | n + 2.
CATALAN = ([[-2, -4], [2, 1]], [1])
# S(n+1) = (n+1)·S(n) + 1 from S(0) = 1/2: rational start, inhomogeneous.
SHIFTED = ([[-1, -1], [1]], [Fraction(1, 2)], [1])
# Order 3, inhomogeneous, singular wherever p | n + 3: the window holds three
# values that each step rescales.
ORDER3 = ([[1, 1], [-1, 2], [-3], [3, 1]], [1, Fraction(1, 3), 2], [0, 0, 1])

PRIMES = [2, 3, 5, 7, 13, 101, 10007, 65521, 2147483647, 4294967291, 1000000007]


@pytest.fixture(autouse=True)
def clean_state():
    yield
    vx.clear_cancel()


def run_exact(coeffs, initial, count, rhs=(), start=0):
    """S(start .. start+count-1) by the recurrence in exact rationals."""
    ev = lambda c, n: sum(a * n**i for i, a in enumerate(c))  # noqa: E731
    j = len(coeffs) - 1
    s = [Fraction(v) for v in initial]
    for n in range(start, start + count - j):
        acc = ev(rhs, n) - sum(ev(coeffs[i], n) * s[n - start + i] for i in range(j))
        s.append(Fraction(acc) / ev(coeffs[j], n))
    return s


def residue(q, m):
    return q.numerator * pow(q.denominator, -1, m) % m


def random_prime_power(rng, primes=PRIMES):
    p = rng.choice(primes)
    k = rng.randint(1, max(1, int(62 * math.log(2) / math.log(p))))
    while p**k > 2**62:
        k -= 1
    return p, k


@pytest.mark.parametrize("name,spec", [("apery", APERY), ("catalan", CATALAN), ("shifted", SHIFTED), ("order3", ORDER3)]
)
def test_residues_match_the_exact_run(name, spec):
    coeffs, initial, *rest = spec
    rhs = rest[0] if rest else None
    r = vx.ModularRecurrence(coeffs, initial, rhs=rhs)
    exact = run_exact(coeffs, initial, 160, rhs or ())
    rng = random.Random(name)
    checked = 0
    for _ in range(40):
        p, k = random_prime_power(rng)
        m = p**k
        idx = sorted(rng.sample(range(160), 5))
        if any(exact[i].denominator % p == 0 for i in range(max(idx) + 1)):
            continue
        try:
            got = r.values_mod(idx, p, k)
        except vx.HolonomicError as err:
            # singular steps costing more precision than a machine word holds
            assert err.code == "E-HOLO-008" and p < 200
            continue
        assert got == [residue(exact[i], m) for i in idx], (p, k, idx)
        checked += 1
    assert checked >= 10


def test_apery_congruences_and_evaluation_record():
    r = vx.ModularRecurrence(*APERY)
    assert r.value_mod(12, 13, 3) == 1
    assert r.value_mod(10006, 10007, 3) == 1
    assert repr(r) == "ModularRecurrence(order=2, degree=3, start=0, homogeneous=true)"
    a3, a7 = (v.numerator % 13**3 for v in run_exact(*APERY, 8)[3::4])
    assert r.values_mod([7, 3, 7], 13, 3) == [a7, a3, a7]
    e = r.evaluate([7, 3, 7], 13, 3)
    assert e.residues() == [a3, a7]
    assert (e.prime, e.modulus, e.precision, e.steps) == (13, 13**3, 3, 6)
    inside = r.evaluate([1], 13, 3)
    assert (inside.steps, inside.working_precision, inside.residues()) == (0, 3, [5])


def test_singular_steps_are_budgeted_and_listed():
    r = vx.ModularRecurrence(*CATALAN)
    p, k = 5, 3
    e = r.evaluate([30], p, k)
    singular = [n for n in range(30) if (n + 2) % p == 0]
    assert e.n_singular == len(singular)
    assert e.singular_indices() == singular[:64]
    lost = sum(_valuation(n + 2, p) for n in singular)
    assert e.working_precision - e.precision == lost
    assert e.residues() == [math.comb(60, 30) // 31 % p**k]


def _valuation(n, p):
    v = 0
    while n % p == 0:
        n //= p
        v += 1
    return v


def test_refusals():
    r = vx.ModularRecurrence(*APERY)
    cases = [
        (lambda: r.value_mod(5, 13, 0), "E-HOLO-006", "precision k must be at least 1"),
        (lambda: r.value_mod(5, 15, 2), "E-HOLO-006", "15 is not prime"),
        (lambda: r.value_mod(5, 1, 2), "E-HOLO-006", "1 is not prime"),
        (lambda: r.value_mod(5, 2, 63), "E-HOLO-006", "2^63 does not fit"),
        (lambda: r.value_mod(-1, 13, 2), "E-HOLO-004", "is below start = 0"),
        (lambda: r.values_mod([], 13, 2), "E-HOLO-004", "no target indices"),
        (lambda: vx.ModularRecurrence([[1], [-5, 1]], [1]).value_mod(9, 7, 2), "E-HOLO-007",
         "vanishes at n = 5"),
        (lambda: vx.ModularRecurrence([[1], [1]], [Fraction(1, 7)]).value_mod(0, 7, 2), "E-HOLO-007",
         "denominator divisible by 7"),
        # p | n + 1 at every step: the valuations add up past 2^62.
        (lambda: vx.ModularRecurrence([[0, -1], [2, 2]], [1]).value_mod(2000, 2, 2), "E-HOLO-008",
         "past the machine-word backend's ceiling"),
        (lambda: vx.ModularRecurrence([[1]], []), "E-HOLO-004", "got 1 coefficient polynomials, so the order would be 0"),
        (lambda: vx.ModularRecurrence([[1, 1], []], [1]), "E-HOLO-004", "use [0] for a coefficient"),
        (lambda: vx.ModularRecurrence([[1], [0, 0]], [1]), "E-HOLO-004", "zero polynomial"),
        (lambda: vx.ModularRecurrence([[1], [1]], [1, 2]), "E-HOLO-004", "needs exactly 1 initial values, got 2"),
        (lambda: vx.ModularRecurrence([[1], [1]], [Fraction(1, 1)], start=0).value_mod(0, 13, 1), None, None),
    ]
    for call, code, text in cases:
        if code is None:
            call()
            continue
        with pytest.raises(vx.HolonomicError) as err:
            call()
        assert err.value.code == code and text in str(err.value), str(err.value)
    assert vx.ModularRecurrence([[-1, -1], [1]], [1]).value_mod(25, 2, 62) == math.factorial(25) % 2**62
    with pytest.raises(TypeError, match=r"coeffs\[1\]\[0\] must be an int"):
        vx.ModularRecurrence([[1], [1.5]], [1])
    with pytest.raises(TypeError, match=r"initial\[0\] must be an exact rational .* got float"):
        vx.ModularRecurrence([[1], [1]], [0.5])


def test_negative_start_and_accessors():
    r = vx.ModularRecurrence([[-1, -1], [1]], [Fraction(-3, 2)], start=-4, rhs=[1])
    exact = run_exact([[-1, -1], [1]], [Fraction(-3, 2)], 20, [1], start=-4)
    assert r.values_mod([-4, 0, 15], 101, 3) == [residue(exact[i + 4], 101**3) for i in (-4, 0, 15)]
    assert (r.start, r.order, r.degree, r.is_homogeneous) == (-4, 1, 1, False)
    assert r.initial() == [Fraction(-3, 2)] and r.rhs() == [1] and r.coeffs() == [[-1, -1], [1]]


def test_far_index_releases_the_lock_and_stops_on_cancel():
    r = vx.ModularRecurrence(*APERY)
    outcome = {}

    def far():
        try:
            outcome["value"] = r.value_mod(10**18, 10007, 3)
        except vx.BudgetExceededError as err:
            outcome["error"] = err.code

    worker = threading.Thread(target=far)
    worker.start()
    time.sleep(0.2)  # the worker holds no interpreter lock while it runs
    vx.request_cancel()
    worker.join(60)
    assert not worker.is_alive()
    assert outcome == {"error": "E-BUDGET-003"}


def test_binomial_mod_against_math_comb():
    rng = random.Random(7)
    for _ in range(200):
        p, k = random_prime_power(rng, PRIMES[:8])
        if rng.random() < 0.8:
            a = rng.randint(0, 3000)
            b = rng.randint(-2, a + 2)
        else:
            a = rng.randint(0, 10**12)
            b = rng.choice([rng.randint(-2, 40), a - rng.randint(-2, 40)])
        want = math.comb(a, b) % p**k if 0 <= b <= a else 0
        assert vx.binomial_mod(a, b, p, k) == want, (a, b, p, k)
