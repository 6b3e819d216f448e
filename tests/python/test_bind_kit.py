"""What the binding kit guarantees at the boundary: long calls let other
Python threads run, and ints of any size cross without the interpreter's
limit on decimal digits."""

import math
import sys
import threading
import time

import pytest

import vortanix as vx


def run_beside_a_counter(call):
    """call()'s result and how often another thread counted while it ran.

    With a switch interval far longer than the test, this thread keeps the
    interpreter lock unless the call gives it up, so any count taken between
    the two reads happened inside the call.
    """
    counter = [0]
    started, stop = threading.Event(), threading.Event()

    def count():
        started.set()
        while not stop.is_set():
            counter[0] += 1
            time.sleep(0)  # gives the lock back to the caller between counts

    old = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    worker = threading.Thread(target=count)
    worker.start()
    try:
        started.wait()
        before = counter[0]
        result = call()
        during = counter[0] - before
    finally:
        stop.set()
        sys.setswitchinterval(old)
        worker.join()
    return result, during


def wide_sum(pool, n):
    x = pool.symbol("x")
    return pool.add([vx.sin(x + pool.integer(i)) * pool.integer(1) + pool.integer(0)
                     for i in range(n)])


# Primes of about 20 digits: a product of two takes FLINT a tenth of a second
# or so to split, long enough for the other thread to be scheduled.
P, Q, R = 2**61 - 1, 10**18 + 3, 10**20 + 39


def same_as_simplify(args, result):
    return result.value == vx.simplify(args[0]).value


def multiplies_back(args, result):
    sign, factors = result
    return (sign == 1 and [int(p) for p, _ in factors] == sorted([P, R])
            and math.prod(int(p) ** e for p, e in factors) == args[0])


def is_the_next_prime(args, result):
    n, p = args[0], int(result)
    return p > n and vx.nt_isprime(p) and not any(vx.nt_isprime(k) for k in range(n + 1, p))


def jacobi(a, n):
    """The Jacobi symbol (a | n) for odd n > 0, by quadratic reciprocity."""
    a, result = a % n, 1
    while a:
        while a % 2 == 0:
            a //= 2
            if n % 8 in (3, 5):
                result = -result
        a, n = n, a
        if a % 4 == n % 4 == 3:
            result = -result
        a %= n
    return result if n == 1 else 0


def is_the_character(args, chi):
    return all(chi.eval(k) == jacobi(k, args[0]) for k in (2, 3, 5, P, R + 1, -7, 10**30 + 1))


def poly_mul_mod(a, b, p):
    out = [0] * (len(a) + len(b) - 1)
    for i, u in enumerate(a):
        for j, v in enumerate(b):
            out[i + j] = (out[i + j] + u * v) % p
    return out


def factors_multiply_back(args, result):
    coeffs, p = args
    inverse = pow(coeffs[-1], -1, p)
    product = [1]
    for factor, multiplicity in result.factor_list():
        for _ in range(multiplicity):
            product = poly_mul_mod(product, factor, p)
    return product == [c * inverse % p for c in coeffs]


def dense_coeffs_mod_p(degree, p):
    # A fixed pseudo-random polynomial whose leading coefficient is not 0 mod p.
    return [(i * 7919 + i * i * 104729 + 1) % p for i in range(degree)] + [1]


LONG_CALLS = [
    ("simplify_par", lambda pool: (wide_sum(pool, 20000),), same_as_simplify),
    ("simplify_redex", lambda pool: (wide_sum(pool, 20000),), same_as_simplify),
    ("simplify_auto", lambda pool: (wide_sum(pool, 20000),), same_as_simplify),
    ("nt_factorint", lambda pool: (P * R,), multiplies_back),
    ("nt_totient", lambda pool: (P * Q * R,),
     lambda args, r: int(r) == (P - 1) * (Q - 1) * (R - 1)),
    ("nt_nextprime", lambda pool: (2**400,), is_the_next_prime),
    ("DirichletChi", lambda pool: (P * R,), is_the_character),
    ("factor_univariate_mod_p", lambda pool: (dense_coeffs_mod_p(400, P), P),
     factors_multiply_back),
]


@pytest.mark.parametrize("name, make, holds", LONG_CALLS, ids=[c[0] for c in LONG_CALLS])
def test_other_threads_run_during_long_calls(pool, name, make, holds):
    args = make(pool)
    result, during = run_beside_a_counter(lambda: getattr(vx, name)(*args))
    assert during > 0
    assert holds(args, result)


# ------------------------------------------------------------ large ints

BIG = 10**5000 + 3819  # well past the 4,300 decimal digits str() allows


@pytest.mark.parametrize("n", [2**20000 + 1, 2**20000 + 3, 3 * 10**6000 + 21],
                         ids=["2**20000+1", "2**20000+3", "3*10**6000+21"])
def test_isprime_takes_ints_beyond_the_decimal_limit(n):
    # Each has a small factor (641 divides 2**20000 + 1): composite for sure.
    assert any(n % p == 0 for p in range(2, 1000))
    assert vx.nt_isprime(n) is False


def test_residue_symbols_of_large_ints_match_those_of_their_residues():
    for n in (15, 105, 1001):
        assert vx.nt_jacobi(BIG, n) == vx.nt_jacobi(BIG % n, n)
        assert vx.nt_jacobi(-BIG, n) == vx.nt_jacobi(-BIG % n, n)
        chi = vx.DirichletChi(n)
        assert chi.eval(BIG) == chi.eval(BIG % n)


def test_a_large_conductor_is_read_exactly():
    # 3**9000 has 4,295 digits; 3**9100 more than the limit: both are refused
    # for their square factor, which the engine finds only from the exact value.
    for q in (3**9000, 3**9100):
        with pytest.raises(vx.NumberTheoryError, match="conductor must be square-free"):
            vx.DirichletChi(q)


def test_large_results_come_back_exactly():
    n = 2**15001  # 4,516 digits; its totient is 2**15000
    old = sys.get_int_max_str_digits()
    sys.set_int_max_str_digits(0)
    try:
        assert int(vx.nt_totient(n)) == 2**15000
    finally:
        sys.set_int_max_str_digits(old)
