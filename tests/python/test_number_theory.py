"""Number theory: nt_* functions and DirichletChi, against SymPy where it is
installed and against brute force or a Miller-Rabin of our own otherwise."""

import math
import random

import pytest

import vortanix as vx

try:
    import sympy
except ImportError:  # pragma: no cover - the oracles below stand in
    sympy = None


def miller_rabin(n):
    """Deterministic below 3.3e24, and a strong probable-prime test above."""
    if n < 2:
        return False
    small = [2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41]
    for q in small:
        if n % q == 0:
            return n == q
    d, s = n - 1, 0
    while d % 2 == 0:
        d //= 2
        s += 1
    for a in small:
        x = pow(a, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def is_prime(n):
    return sympy.isprime(n) if sympy else miller_rabin(n)


def totient_brute(n):
    return sum(1 for k in range(1, n + 1) if math.gcd(k, n) == 1)


def jacobi_brute(a, n):
    """Product of Legendre symbols by Euler's criterion over n's prime factors."""
    result, m, p = 1, n, 3
    while m > 1:
        while m % p == 0:
            m //= p
            r = pow(a % p, (p - 1) // 2, p)
            result *= 0 if r == 0 else (1 if r == 1 else -1)
        p += 2
    return result


def code_of(excinfo):
    return excinfo.value.code


# ------------------------------------------------------------ text protocol


@pytest.mark.parametrize("text", ["42", " 42 ", "+42", "4_2", "4 2", 42, "\u00a042\u2003"])
def test_integer_text_forms_read_as_42(text):
    assert vx.nt_totient(text) == "12"


@pytest.mark.parametrize("bad", ["", "-", "_42", "4a2", "--42", "0x61", 9.5, True, 97.0])
def test_malformed_integer_text_is_e_nt_001(bad):
    with pytest.raises(vx.NumberTheoryError) as e:
        vx.nt_isprime(bad)
    assert code_of(e) == "E-NT-001"
    assert str(e.value).startswith("[E-NT-001] invalid decimal integer string\nRemediation: ")


def test_str_failure_of_the_argument_propagates():
    class Bad:
        def __str__(self):
            raise KeyError("no text")

    with pytest.raises(KeyError):
        vx.nt_isprime(Bad())


# ------------------------------------------------------------ primality and factoring


def test_isprime_against_the_oracle():
    for n in list(range(1, 2000)) + [2**61 - 1, 2**64 - 59, 2**89 - 1, 3215031751, 2**67 - 1]:
        assert vx.nt_isprime(n) is is_prime(n), n
    assert vx.nt_isprime(" 97 ") is True
    assert vx.nt_isprime(1) is False


@pytest.mark.parametrize("n", [0, -7])
def test_isprime_domain(n):
    with pytest.raises(vx.NumberTheoryError) as e:
        vx.nt_isprime(n)
    assert code_of(e) == "E-NT-002"
    assert "isprime expects a positive integer" in str(e.value)


def test_factorint_multiplies_back_into_primes():
    rng = random.Random(5)
    cases = [-12, 1, -1, 2, 2**64 + 1, 10**20 + 39, (2**61 - 1) * (2**31 - 1) ** 2, 600851475143]
    cases += [rng.randrange(2, 10**18) * rng.choice([1, -1]) for _ in range(30)]
    for n in cases:
        sign, factors = vx.nt_factorint(n)
        product = sign
        primes = []
        for p_text, e in factors:
            assert isinstance(p_text, str) and isinstance(e, int)
            p = int(p_text)
            assert is_prime(p), (n, p)
            primes.append(p)
            product *= p**e
        assert product == n
        assert primes == sorted(primes)
        if sympy:
            assert {int(p): e for p, e in factors} == sympy.factorint(abs(n))
    assert vx.nt_factorint(-12) == (-1, [("2", 2), ("3", 1)])
    assert vx.nt_factorint(1) == (1, [])
    with pytest.raises(vx.NumberTheoryError, match="factorint\\(0\\) is undefined"):
        vx.nt_factorint(0)


def test_nextprime_is_the_next_prime():
    for n in [-5, 0, 1, 2, 7, 11, 13, 89, 10**12, 2**64]:
        q = int(vx.nt_nextprime(n))
        assert q > n and is_prime(q)
        assert not any(is_prime(m) for m in range(max(n + 1, 0), q))
        assert vx.nt_nextprime(n, proved=False) == str(q)
    assert vx.nt_nextprime(7) == "11"
    with pytest.raises(TypeError, match="proved"):
        vx.nt_nextprime(13, proved=1)


def test_totient_and_jacobi_against_brute_force():
    for n in range(1, 300):
        assert vx.nt_totient(n) == str(totient_brute(n))
    for n in range(3, 120, 2):
        for a in range(-5, 2 * n):
            assert vx.nt_jacobi(a, n) == jacobi_brute(a, n), (a, n)
    assert vx.nt_jacobi(2, 15) == 1 and vx.nt_jacobi(3, 15) == 0


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: vx.nt_totient(0), "expected a positive integer"),
        (lambda: vx.nt_totient(-3), "expected a non-negative integer"),
        (lambda: vx.nt_jacobi(2, 8), "Jacobi denominator must be odd and greater than 1"),
        (lambda: vx.nt_jacobi(2, 1), "Jacobi denominator must be odd and greater than 1"),
        (lambda: vx.nt_jacobi(2, -3), "expected a non-negative integer"),
        (lambda: vx.nt_jacobi(2, 0), "expected a positive integer"),
        (lambda: vx.nt_discrete_log(1, 2, 1), "modulus must be at least 2"),
        (lambda: vx.nt_discrete_log(1, 2, 0), "expected a positive integer"),
    ],
)
def test_domain_errors_are_e_nt_002(call, message):
    with pytest.raises(vx.NumberTheoryError) as e:
        call()
    assert code_of(e) == "E-NT-002"
    assert str(e.value) == (
        f"[E-NT-002] {message}\nRemediation: check parity, positivity, and defined ranges"
    )


# ------------------------------------------------------------ roots and logarithms


def test_nthroot_mod_roots_are_roots():
    for p in [3, 5, 7, 11, 13, 101, 2**61 - 1]:
        for a in range(0, min(p, 60)):
            for k in [1, 2, 3, 5, 7]:
                try:
                    x = int(vx.nt_nthroot_mod(a, k, p))
                except vx.NumberTheoryError as e:
                    if k == 2:
                        assert e.code == "E-NT-003" and pow(a, (p - 1) // 2, p) == p - 1
                    else:
                        assert e.code == "E-NT-005" and math.gcd(k, p - 1) != 1
                    continue
                assert 0 <= x < p and pow(x, k, p) == a % p, (a, k, p)


def test_nthroot_mod_over_two_returns_a_mod_2():
    for a in range(-4, 5):
        for k in [1, 2, 3, 4, 9]:
            assert vx.nt_nthroot_mod(a, k, 2) == str(a % 2)


@pytest.mark.parametrize(
    "args, code",
    [((3, 2, 7), "E-NT-003"), ((2, 3, 7), "E-NT-005"), ((2, 2, 9), "E-NT-004"),
     ((1, 3, 1), "E-NT-004"), ((2, 0, 7), "E-NT-001")],
)
def test_nthroot_mod_errors(args, code):
    with pytest.raises(vx.NumberTheoryError) as e:
        vx.nt_nthroot_mod(*args)
    assert code_of(e) == code


def test_nthroot_mod_checks_k_before_reading_texts():
    with pytest.raises(OverflowError):
        vx.nt_nthroot_mod("not a number", -1, "x")
    with pytest.raises(vx.NumberTheoryError, match="root degree must be ≥ 1"):
        vx.nt_nthroot_mod("junk", 0, "junk")


def smallest_log(r, b, p):
    x = 1
    for e in range(p - 1):
        if x == r % p:
            return e
        x = x * b % p
    return None


def test_discrete_log_is_the_smallest_exponent():
    for p in [2, 3, 5, 7, 23, 61, 97]:
        for b in range(1, p):
            for r in range(1, p):
                want = smallest_log(r, b, p)
                if want is None:
                    with pytest.raises(vx.NumberTheoryError) as e:
                        vx.nt_discrete_log(r, b, p)
                    assert code_of(e) == "E-NT-003"
                else:
                    assert vx.nt_discrete_log(r, b, p) == str(want)
    assert vx.nt_discrete_log(-1, 3, 7) == "3"
    assert vx.nt_discrete_log(0, 0, 7) == "1"
    with pytest.raises(vx.NumberTheoryError):
        vx.nt_discrete_log(1, 0, 7)


def test_discrete_log_large_primes():
    # 2**127 - 2 has a 37-bit prime factor: one long baby-step giant-step piece.
    p = 2**127 - 1
    e = 0x1234_5678_9ABC_DEF0_1234
    r = pow(3, e, p)
    got = int(vx.nt_discrete_log(r, 3, p))
    assert pow(3, got, p) == r and got <= e
    with pytest.raises(vx.NumberTheoryError) as err:
        vx.nt_discrete_log(3, 2, 7)
    assert code_of(err) == "E-NT-003"
    with pytest.raises(vx.NumberTheoryError) as err:
        vx.nt_discrete_log(2, 3, 91)
    assert code_of(err) == "E-NT-004"


def test_discrete_log_obeys_the_budget():
    # A safe prime near 2**100: the prime piece needs ~2**80 giant steps.
    p = int(vx.nt_nextprime(2**100))
    while not vx.nt_isprime((p - 1) // 2):
        p = int(vx.nt_nextprime(p))
    vx.push_budget(wall_ms=200)
    try:
        with pytest.raises(vx.BudgetExceededError):
            vx.nt_discrete_log(pow(3, 2**90 + 12345, p), 3, p)
    finally:
        vx.pop_budget()


# ------------------------------------------------------------ DirichletChi


def test_dirichlet_chi_values_are_jacobi_symbols():
    for q in [3, 5, 15, 105, 1001]:
        chi = vx.DirichletChi(q)
        assert chi.conductor == str(q)
        assert repr(chi) == str(chi) == f"DirichletChi({q})"
        for n in range(-10, 3 * q):
            v = chi.eval(n)
            assert v == jacobi_brute(n, q)
            assert (v == 0) == (math.gcd(n, q) > 1)
    chi5 = vx.DirichletChi("5")
    assert (chi5.eval(2), chi5.eval(10), chi5.eval(-1)) == (-1, 0, 1)


@pytest.mark.parametrize(
    "q, message",
    [(9, "conductor must be square-free"), (4, "quadratic Dirichlet conductor must be odd and ≥ 3"),
     (1, "quadratic Dirichlet conductor must be odd and ≥ 3"),
     (2, "quadratic Dirichlet conductor must be odd and ≥ 3"),
     (0, "expected a positive integer"), (-3, "expected a non-negative integer")],
)
def test_dirichlet_chi_refuses_bad_conductors(q, message):
    with pytest.raises(vx.NumberTheoryError, match=message):
        vx.DirichletChi(q)


@pytest.mark.parametrize(
    "call, code, message, remediation",
    [
        (lambda: vx.nt_nthroot_mod(3, 2, 7), "E-NT-003",
         "no discrete logarithm or modular root exists",
         "verify solvability: residue in ⟨base⟩, or quadratic residue for k=2"),
        (lambda: vx.nt_discrete_log(2, 3, 9), "E-NT-004", "operation requires a prime modulus",
         "use a prime modulus (nt_isprime tells which are)"),
        (lambda: vx.nt_nthroot_mod(2, 3, 7), "E-NT-005",
         "nth root modulo p requires k=2 or gcd(k,p−1)=1",
         "use k = 2, or a prime p with gcd(k,p−1)=1; Tonelli–Shanks chains are deferred"),
        (lambda: vx.nt_nthroot_mod(2, 0, 7), "E-NT-001", "root degree must be ≥ 1",
         "pass integers as Python ints or decimal strings without spaces, and a root degree k ≥ 1"),
    ],
)
def test_error_texts(call, code, message, remediation):
    with pytest.raises(vx.NumberTheoryError) as e:
        call()
    assert e.value.code == code
    assert e.value.remediation == remediation
    assert str(e.value) == f"[{code}] {message}\nRemediation: {remediation}"


# Semiprimes of one sieve each (two 20-25 digit primes, past the sizes FLINT
# factors in one call) and of the in-one-call range, factored from several
# threads at once: the calls run without the interpreter lock.
CONCURRENT_FACTORING = r"""
import sys, threading
sys.path.insert(0, sys.argv[1])
import vortanix as vx

def next_prime(n):
    return int(vx.nt_nextprime(n))

pairs = [(next_prime(10**19 + 1000 * i), next_prime(10**24 + 7000 * i)) for i in range(6)]
pairs += [(next_prime(10**15 + 99 * i), next_prime(10**18 + 77 * i)) for i in range(6)]
wrong = []

def work(i):
    for k in range(4):
        p, q = pairs[(i + k) % len(pairs)]
        got = vx.nt_factorint(p * q)
        if got != (1, [(str(p), 1), (str(q), 1)]):
            wrong.append((p, q, got))

threads = [threading.Thread(target=work, args=(i,)) for i in range(6)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print("wrong", wrong)
"""


def test_factorint_from_several_threads_at_once(tmp_path):
    import os
    import subprocess
    import sys

    build = os.path.dirname(vx.__file__)
    if os.path.basename(build) == "vortanix":
        build = os.path.dirname(build)
    out = subprocess.run([sys.executable, "-c", CONCURRENT_FACTORING, build], cwd=tmp_path,
                         capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.strip() == "wrong []"


# FLINT's sieve keeps a file in the working directory; where none can be
# made the factorisation must still finish.
FACTORING_WITHOUT_A_WORKING_DIRECTORY = r"""
import os, sys
sys.path.insert(0, sys.argv[1])
import vortanix as vx
os.chdir(sys.argv[2])
os.rmdir(sys.argv[2])
for p, q in [(10**19 + 51, 10**24 + 7), (10**15 + 37, 10**18 + 9)]:
    print(vx.nt_factorint(p * q) == (1, [(str(p), 1), (str(q), 1)]))
"""


def test_factorint_in_a_removed_working_directory(tmp_path):
    import os
    import subprocess
    import sys

    assert all(vx.nt_isprime(p) for p in (10**19 + 51, 10**24 + 7, 10**15 + 37, 10**18 + 9))
    gone = tmp_path / "gone"
    gone.mkdir()
    out = subprocess.run([sys.executable, "-c", FACTORING_WITHOUT_A_WORKING_DIRECTORY,
                          os.path.dirname(vx.__file__), str(gone)],
                         capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.split() == ["True", "True"]


def test_factorint_of_a_large_prime_stops_within_its_budget():
    """2^44497 - 1, a prime of 13395 digits: the probable-prime test of a
    cofactor that large polls, so the stop comes at once (FLINT's test is one
    call of half a minute there)."""
    import sys
    import time

    old = sys.get_int_max_str_digits()
    sys.set_int_max_str_digits(0)
    try:
        text = str(2**44497 - 1)
    finally:
        sys.set_int_max_str_digits(old)
    vx.push_budget(wall_ms=200)
    t0 = time.perf_counter()
    try:
        with pytest.raises(vx.BudgetExceededError):
            vx.nt_factorint(text)
    finally:
        vx.pop_budget()
    assert time.perf_counter() - t0 < 5


def test_factorint_of_a_large_perfect_power():
    """3·q^64 for a 65-bit prime q: a cofactor of 4100 bits, which the polled
    probable-prime test finds composite before the perfect-power stage."""
    q = int(vx.nt_nextprime(2**64 + 12345))
    assert (q**64).bit_length() >= 4096
    sign, factors = vx.nt_factorint(str(3 * q**64))
    assert sign == 1 and factors == [("3", 1), (str(q), 64)]
    assert vx.nt_isprime(q)


def test_factorint_finds_a_small_factor_of_a_large_cofactor_by_ecm():
    """A 12-digit prime times a 44-digit one: the cofactor is above the ECM
    threshold, whose first level splits it; factors are proved primes whose
    product is the input."""
    p = int(vx.nt_nextprime(10**11 + 12345))
    q = int(vx.nt_nextprime(3 * 10**43))
    sign, factors = vx.nt_factorint(-p * q)
    assert sign == -1
    assert [(int(f), e) for f, e in factors] == [(p, 1), (q, 1)]
    assert all(vx.nt_isprime(int(f)) for f, _ in factors)
