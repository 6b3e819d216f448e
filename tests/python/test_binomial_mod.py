"""binomial_mod(a, b, p, k) against math.comb(a, b) % p**k, and its refusals."""

import math
import random

import pytest

import vortanix as vx

U64_MAX = 2**64 - 1

CASES = [
    (0, 0, 2, 1),
    (1, 0, 3, 1),
    (21, 10, 11, 3),  # Wolstenholme: 1 mod p^3
    (1000000, 3, 7, 4),
    (10, 3, 2, 3),  # valuation 3 = k
    (10, 3, 2, 4),
    (100, 50, 2, 1),
    (100, 50, 2, 20),
    (100, 50, 3, 30),
    (1000, 500, 5, 10),
    (12345, 6789, 13, 5),
    (U64_MAX, 3, 2, 61),
    (U64_MAX, 2, 3, 38),
    (U64_MAX, U64_MAX - 4, 5, 20),
    (U64_MAX, 7, 1000003, 3),
    (U64_MAX - 58, 11, 65521, 1),
    (U64_MAX - 58, U64_MAX - 70, 65521, 3),
    (10**18, 12, 97, 9),
    (50, 25, 47, 1),
    (50, 25, 53, 1),  # p above a
]


@pytest.mark.parametrize("a, b, p, k", CASES)
def test_against_exact_binomials(a, b, p, k):
    # The exact binomial through the smaller of the two lower indices.
    assert vx.binomial_mod(a, b, p, k) == math.comb(a, min(b, a - b)) % p**k


def lucas(a, b, p):
    """binomial(a, b) mod p digit by digit in base p."""
    r = 1
    while a or b:
        r = r * math.comb(a % p, b % p) % p
        a, b = a // p, b // p
    return r


def carries(a, b, p):
    """The p-adic valuation of binomial(a, b): the carries of b + (a - b) in base p."""
    c, carry, x, y = 0, 0, b, a - b
    while x or y or carry:
        carry = 1 if x % p + y % p + carry >= p else 0
        c += carry
        x, y = x // p, y // p
    return c


@pytest.mark.parametrize(
    "a, b, p",
    [
        (U64_MAX, 2**63 + 12345, 2),
        (U64_MAX, 2**40 + 3, 3),
        (2**63 + 2**40, 2**62 + 7, 65521),
        (10**19, 3 * 10**18 + 1, 1000003),
        (U64_MAX - 1, 2**32 + 1, 101),
    ],
)
def test_huge_lower_index_at_k_one(a, b, p):
    assert vx.binomial_mod(a, b, p, 1) == lucas(a, b, p)


@pytest.mark.parametrize(
    "a, b, p, k",
    [(2**63, 2**62, 2, 2), (2**63 + 1, 2**62 + 1, 2, 1), (U64_MAX, 2**40, 3, 5), (10**18, 5 * 10**17, 5, 3)],
)
def test_huge_lower_index_against_its_valuation(a, b, p, k):
    # Zero exactly when the valuation reaches k; otherwise a residue with that valuation.
    r = vx.binomial_mod(a, b, p, k)
    e = carries(a, b, p)
    if e >= k:
        assert r == 0
    else:
        assert r % p**e == 0 and r % p ** (e + 1) != 0
        assert r % p == 0 or r % p == lucas(a, b, p)


def test_random_small_arguments():
    rng = random.Random(2024)
    for _ in range(300):
        p = rng.choice([2, 3, 5, 7, 11, 13, 101])
        k = rng.randint(1, 6)
        a = rng.randint(0, 5000)
        b = rng.randint(0, a)
        assert vx.binomial_mod(a, b, p, k) == math.comb(a, b) % p**k, (a, b, p, k)


@pytest.mark.parametrize("b", [-1, -(2**127), 6, 2**127 - 1, U64_MAX])
def test_lower_index_outside_zero_to_a_gives_zero(b):
    assert vx.binomial_mod(5, b, 7, 4) == 0


def test_largest_modulus_is_the_ceiling():
    # 2^62 itself is a working modulus; 2^63 is not.
    a, b = U64_MAX, 12345
    assert vx.binomial_mod(a, b, 2, 61) == math.comb(a, b) % 2**61
    assert vx.binomial_mod(a, b, 2, 62) == math.comb(a, b) % 2**62
    p = 2147483647  # p^2 < 2^62, and the cost p·2·(4 + 1) is past the budget
    with pytest.raises(vx.HolonomicError) as e:
        vx.binomial_mod(12, 5, p, 2)
    assert e.value.code == "E-HOLO-008"


UNSUPPORTED_REMEDIATION = (
    "the modulus must be p**k with p prime, k >= 1 and p**k < 2**62; for a composite modulus, "
    "evaluate at each prime power and recombine by CRT"
)
WORK_REMEDIATION = (
    "lower k, use a smaller prime, or ask for an index the recurrence reaches without crossing "
    "so many singular steps"
)


@pytest.mark.parametrize(
    "args, code, detail, remediation",
    [
        (
            (10, 3, 7, 0),
            "E-HOLO-006",
            "unsupported modulus: precision k must be at least 1; p^0 = 1 has one residue and "
            "says nothing",
            UNSUPPORTED_REMEDIATION,
        ),
        (
            (10, 3, 9, 2),
            "E-HOLO-006",
            "unsupported modulus: 9 is not prime; binomial_mod needs a prime power modulus",
            UNSUPPORTED_REMEDIATION,
        ),
        (
            (10, 3, 1, 1),
            "E-HOLO-006",
            "unsupported modulus: 1 is not prime; binomial_mod needs a prime power modulus",
            UNSUPPORTED_REMEDIATION,
        ),
        (
            (10, 3, 2, 63),
            "E-HOLO-006",
            "unsupported modulus: 2^63 does not fit the machine-word backend, whose ceiling is "
            "2^62; reduce k, or use a smaller prime",
            UNSUPPORTED_REMEDIATION,
        ),
        (
            (10, 3, 3, 2**32 - 1),
            "E-HOLO-006",
            "unsupported modulus: 3^4294967295 does not fit the machine-word backend, whose "
            "ceiling is 2^62; reduce k, or use a smaller prime",
            UNSUPPORTED_REMEDIATION,
        ),
        (
            (U64_MAX, 5, 18446744073709551557, 1),  # the largest 64-bit prime
            "E-HOLO-006",
            "unsupported modulus: 18446744073709551557^1 does not fit the machine-word backend, "
            "whose ceiling is 2^62; reduce k, or use a smaller prime",
            UNSUPPORTED_REMEDIATION,
        ),
        (
            # 2147483659 · 1 · (1 + 3 digits) = 8589934636 > 2^31.
            (U64_MAX, 5, 2147483659, 1),
            "E-HOLO-008",
            "work limit exceeded: binomial(18446744073709551615, 5) mod 2147483659^1 needs "
            "about 8589934636 unit operations, past the budget of 2147483648; the cost is "
            "O(p·k³), so lower k or p",
            WORK_REMEDIATION,
        ),
    ],
)
def test_error_texts(args, code, detail, remediation):
    with pytest.raises(vx.HolonomicError) as e:
        vx.binomial_mod(*args)
    assert e.value.code == code
    assert e.value.remediation == remediation
    assert str(e.value) == f"[{code}] holonomic: {detail}\nRemediation: {remediation}"


def test_refusals_come_before_the_zero_cases():
    with pytest.raises(vx.HolonomicError):
        vx.binomial_mod(3, -1, 4, 1)
    with pytest.raises(vx.HolonomicError):
        vx.binomial_mod(3, 5, 7, 0)


@pytest.mark.parametrize(
    "args, exc, text",
    [
        ((-1, 0, 2, 1), OverflowError, None),
        ((2**64, 0, 2, 1), OverflowError, None),
        ((5, 2**127, 2, 1), OverflowError, "argument 'b'"),
        ((5, -(2**127) - 1, 2, 1), OverflowError, "argument 'b'"),
        ((5, 0, -2, 1), OverflowError, None),
        ((5, 0, 2, 2**32), OverflowError, "argument 'k'"),
        ((5.0, 0, 2, 1), TypeError, "argument 'a'"),
        ((5, "2", 2, 1), TypeError, "argument 'b'"),
        ((5, 2.0, 2, 1), TypeError, "argument 'b'"),
    ],
)
def test_argument_widths(args, exc, text):
    with pytest.raises(exc, match=text):
        vx.binomial_mod(*args)


# b is converted after a, p and k: with b bad too, their error is the one.
@pytest.mark.parametrize(
    "args, exc, text",
    [
        ((5, "2", -2, 1), OverflowError, "negative int"),
        ((5, 2**127, 2, "k"), TypeError, "argument 'k'"),
        ((-1, 2.0, 2, 1), OverflowError, "negative int"),
    ],
)
def test_the_other_arguments_are_refused_before_b(args, exc, text):
    with pytest.raises(exc, match=text):
        vx.binomial_mod(*args)


def test_keywords():
    assert vx.binomial_mod(b=2, a=5, k=1, p=3) == 10 % 3


def test_work_polls_the_budget():
    vx.push_budget(max_steps=2)
    try:
        with pytest.raises(vx.BudgetExceededError):
            vx.binomial_mod(U64_MAX, 2**40, 1000003, 3)
    finally:
        vx.pop_budget()
    assert vx.binomial_mod(10, 5, 1000003, 1) == 252
