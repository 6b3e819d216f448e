"""lat_lll_reduce_rows and guess_relation, checked with exact rationals and mpmath."""
import math
import random
from fractions import Fraction

import mpmath
import pytest

import vortanix as vx

REMEDIATION = {
    "E-LAT-001": "pass a non-empty list of equally long integer coefficient rows",
    "E-LAT-002": "pad or trim rows so every basis vector lies in ℤ^m for fixed m",
    "E-LAT-003": "use the default δ = ¾, or choose another rational strictly between ¼ and 1",
}


def gram_schmidt(rows):
    bstar, norms, mu = [], [], []
    for i, b in enumerate(rows):
        w = [Fraction(x) for x in b]
        m = [Fraction(0)] * i
        for j in range(i):
            if norms[j] == 0:
                continue
            m[j] = sum(Fraction(x) * y for x, y in zip(b, bstar[j])) / norms[j]
            w = [a - m[j] * c for a, c in zip(w, bstar[j])]
        bstar.append(w)
        norms.append(sum(x * x for x in w))
        mu.append(m)
    return mu, norms


def assert_reduced(rows, delta):
    mu, norms = gram_schmidt(rows)
    for i in range(1, len(rows)):
        assert all(abs(m) <= Fraction(1, 2) for m in mu[i]), (i, mu[i])
        if norms[i - 1] != 0:
            assert norms[i] >= (delta - mu[i][i - 1] ** 2) * norms[i - 1], i


def gram_det(rows):
    n = len(rows)
    g = [[Fraction(sum(a * b for a, b in zip(r, s))) for s in rows] for r in rows]
    det = Fraction(1)
    for c in range(n):
        p = next((r for r in range(c, n) if g[r][c] != 0), None)
        if p is None:
            return Fraction(0)
        if p != c:
            g[c], g[p] = g[p], g[c]
            det = -det
        det *= g[c][c]
        for r in range(c + 1, n):
            f = g[r][c] / g[c][c]
            g[r] = [a - f * b for a, b in zip(g[r], g[c])]
    return det


def knapsack(n, bits, seed):
    rng = random.Random(seed)
    return [[int(i == j) for j in range(n)] + [rng.getrandbits(bits)] for i in range(n)]


@pytest.mark.parametrize(
    "rows, delta",
    [
        (knapsack(15, 60, 1), (3, 4)),
        (knapsack(20, 60, 2), (99, 100)),
        (knapsack(10, 60, 3), (26, 100)),
        ([[random.Random(4 * i + j).randint(-99, 99) for j in range(6)] for i in range(6)], (1, 2)),
        ([[1, 2, 3], [2, 4, 6], [1, 0, 1]], (3, 4)),
        ([[1, 1], [1, 0]], (3, 4)),
    ],
)
def test_lll_reduces_the_same_lattice(rows, delta):
    out = vx.lat_lll_reduce_rows(rows, *delta)
    assert len(out) == len(rows) and all(isinstance(x, int) for r in out for x in r)
    assert_reduced(out, Fraction(*delta))
    assert gram_det(out) == gram_det(rows)


def test_lll_defaults_and_unchanged_bases():
    rows = knapsack(8, 40, 9)
    assert vx.lat_lll_reduce_rows(rows, 3, 4) == vx.lat_lll_reduce_rows(rows)
    assert vx.lat_lll_reduce_rows(tuple(tuple(r) for r in rows)) == vx.lat_lll_reduce_rows(rows)
    for basis in ([[0, 0, 0]], [[5, -7]], [[1, 0], [0, 1]]):
        assert vx.lat_lll_reduce_rows(basis) == basis


@pytest.mark.parametrize(
    "args, code, message",
    [
        (([],), "E-LAT-001", "LLL expects at least one basis row"),
        (([[1, 2], [3]],), "E-LAT-002", "row 1 has length 1; expected ambient dimension 2"),
        (([[1, 2], [3]], 1, 4), "E-LAT-002", "row 1 has length 1; expected ambient dimension 2"),
        (([[1, 0], [0, 1]], 1, 4), "E-LAT-003", "LLL Lovász factor δ must lie strictly between ¼ and 1"),
        (([[1, 0], [0, 1]], 1, 1), "E-LAT-003", "LLL Lovász factor δ must lie strictly between ¼ and 1"),
        # A zero or missing denominator is refused, not replaced by the default.
        (([[1, 0], [0, 1]], 1, 0), "E-LAT-003", "LLL Lovász factor δ must lie strictly between ¼ and 1"),
        (([[1, 0], [0, 1]], 99), "E-LAT-003", "LLL Lovász factor δ must lie strictly between ¼ and 1"),
        (([[1, 0], [0, 1]], None, 4), "E-LAT-003", "LLL Lovász factor δ must lie strictly between ¼ and 1"),
    ],
)
def test_lll_errors(args, code, message):
    with pytest.raises(vx.LatticeError) as info:
        vx.lat_lll_reduce_rows(*args)
    e = info.value
    assert e.code == code and e.remediation == REMEDIATION[code] and e.span is None
    assert str(e) == f"[{code}] {message}\nRemediation: {REMEDIATION[code]}"


def test_lll_conversions():
    # Entries of any size cross exactly, both ways.
    assert vx.lat_lll_reduce_rows([[2**63, 0]]) == [[2**63, 0]]
    with pytest.raises(TypeError):
        vx.lat_lll_reduce_rows("ab")
    # The rows are read after the factor: a bad factor is reported first.
    with pytest.raises(TypeError, match="argument 'delta_num'"):
        vx.lat_lll_reduce_rows(5, "x", 1)
    with pytest.raises(OverflowError):
        vx.lat_lll_reduce_rows([["a"]], 1, 2**70)
    with pytest.raises(TypeError, match="argument 'rows'"):
        vx.lat_lll_reduce_rows([["a"]], 1, 2)


def in_span(rows, v):
    """v as an integer combination of the independent square basis rows, or None."""
    import sympy
    c = sympy.Matrix(rows).T.solve(sympy.Matrix(v))
    return c if all(x.is_integer for x in c) else None


@pytest.mark.parametrize("seed", [1, 2])
def test_lll_of_200_bit_entries(seed):
    rng = random.Random(seed)
    n = 5
    rows = [[rng.getrandbits(200) - 2**199 for _ in range(n)] for _ in range(n)]
    reduced = vx.lat_lll_reduce_rows(rows)
    assert_reduced(reduced, Fraction(3, 4))
    # The same lattice: each basis is an integer combination of the other.
    assert abs(gram_det(reduced)) == abs(gram_det(rows))
    assert all(in_span(rows, r) is not None for r in reduced)
    assert all(in_span(reduced, r) is not None for r in rows)

def mp(expr, bits):
    with mpmath.workprec(bits):
        return mpmath.nstr(expr(), int(bits * 0.30103) + 5, strip_zeros=False)


def proportional(found, expected):
    assert found is not None
    sign = 1 if found[0] * expected[0] > 0 else -1
    assert [sign * c for c in found] == expected


@pytest.mark.parametrize(
    "exprs, relation",
    [
        # Machin: π/4 = 4·arctan(1/5) − arctan(1/239).
        ([lambda: mpmath.pi, lambda: mpmath.atan(mpmath.mpf(1) / 5), lambda: mpmath.atan(mpmath.mpf(1) / 239)],
         [1, -16, 4]),
        ([lambda: mpmath.phi**2, lambda: mpmath.phi, lambda: mpmath.mpf(1)], [1, -1, -1]),
        ([lambda: mpmath.log(2), lambda: mpmath.log(3), lambda: mpmath.log(6)], [1, 1, -1]),
    ],
)
@pytest.mark.parametrize("bits", [256, 664])
def test_guess_relation_finds_known_relations(exprs, relation, bits):
    found = vx.guess_relation([mp(f, bits) for f in exprs], precision_bits=bits)
    proportional(found, relation)


def test_guess_relation_rejects_random_constants():
    rng = random.Random(5)
    digits = lambda: "0." + "".join(rng.choice("0123456789") for _ in range(200))
    assert vx.guess_relation([digits() for _ in range(3)], max_abs_coeff=10**6) is None
    assert vx.guess_relation(["1", mp(lambda: mpmath.pi, 664)], max_abs_coeff=1000) is None
    assert vx.guess_relation([1.0, 2.0], max_abs_coeff=0) is None


def test_guess_relation_claims_no_vanishing_constant_nor_chance_relation():
    """A row under the tolerance only because it touches constants far below
    the largest would claim that a nonzero constant vanishes; a row no smaller
    than chance gives for its coefficients is an artefact of low precision."""
    big = lambda c: mp(lambda: c() * mpmath.mpf(10) ** 30, 120)
    for consts, bits in [
        (["1e30", "1"], 64),
        (["1e-30", "1"], 64),
        ([big(lambda: mpmath.e), mp(lambda: mpmath.zeta(3), 120), mp(lambda: mpmath.pi, 120)], 128),
        ([big(lambda: mpmath.pi), mp(lambda: mpmath.log(2), 700)], 664),
        ([mp(f, 100) for f in (lambda: mpmath.sqrt(2), lambda: mpmath.log(2), lambda: mpmath.pi**2,
                               lambda: mpmath.e, lambda: mpmath.catalan)], 64),
    ]:
        assert vx.guess_relation(consts, precision_bits=bits) is None, consts
    # Relations still hold among small constants beside a large one, and a
    # constant that is zero is one.
    small = lambda k: mp(lambda: k * mpmath.sqrt(2) / mpmath.mpf(10) ** 30, 700)
    proportional(vx.guess_relation([small(1), small(2), "1"]), [2, -1, 0])
    assert vx.guess_relation(["0", "1.5"], precision_bits=64) == [1, 0]
    proportional(vx.guess_relation([big(lambda: mpmath.pi), big(lambda: 2 * mpmath.pi)], 128), [2, -1])


@pytest.mark.parametrize(
    "consts, truth",
    [
        # (inputs, the constants they stand for or None for "no small relation")
        ([math.pi, math.e], None),
        ([math.pi, math.e, 1.0], None),
        ([math.sqrt(2), math.sqrt(3), math.log(2)], None),
        (["3.14159", "2.71828"], None),
        (["3.14159265358979", "2.71828182845905", "1"], None),
        ([0.1, 0.3], lambda: [mpmath.mpf(1) / 10, mpmath.mpf(3) / 10]),
        ([math.log(2), math.log(3), math.log(6)], lambda: [mpmath.log(2), mpmath.log(3), mpmath.log(6)]),
        ([math.pi, math.atan(1)], lambda: [mpmath.pi, mpmath.pi / 4]),
        (["0.693147180559945", "1.09861228866811", "1.79175946922805"],
         lambda: [mpmath.log(2), mpmath.log(3), mpmath.log(6)]),
    ],
)
def test_guess_relation_reads_floats_and_short_decimals_to_their_own_precision(consts, truth):
    """A relation is evidence about the constants the inputs stand for: one
    that holds only among the rounded values (π and e as doubles, or as six
    digits) is not returned, and one the true constants satisfy still is;
    each answer is checked against the constants at 50 digits."""
    found = vx.guess_relation(consts)
    if truth is None:
        assert found is None
        return
    assert found is not None and any(found)
    with mpmath.workdps(50):
        truth = truth()
        scale = max(abs(v) for v in truth)
        assert abs(mpmath.fsum(a * v for a, v in zip(found, truth))) < mpmath.mpf(10) ** -40 * scale
        assert max(abs(a) for a in found) < 100


def test_guess_relation_simple_and_inputs():
    a, b = vx.guess_relation([1.0, 2.0])
    assert a + 2 * b == 0 and (a, b) != (0, 0)
    a, b = vx.guess_relation([3, 1.5])
    assert 3 * a + 1.5 * b == 0 and (a, b) != (0, 0)
    # 200 digits of √2 carry a relation with √8 that 53 bits do not pin down as well.
    s2, s8 = mp(lambda: mpmath.sqrt(2), 700), mp(lambda: mpmath.sqrt(8), 700)
    proportional(vx.guess_relation([s2, s8]), [2, -1])
    # Ints past the interpreter's 4,300-digit limit on decimal text.
    big = 7**6000 + 1
    proportional(vx.guess_relation([3 * big, big]), [1, -3])


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: vx.guess_relation((1.0, 2.0)), TypeError, "constants must be a list"),
        (lambda: vx.guess_relation([1.0, "abc"]), ValueError, "could not parse decimal string as floating constant"),
        (lambda: vx.guess_relation([1.0, None]), TypeError, "each constant must be a float or decimal string"),
        (lambda: vx.guess_relation([True, 1.0]), ValueError, "could not parse integer constant as a floating constant"),
        (lambda: vx.guess_relation([1.0, 2.0], precision_bits=0), ValueError,
         "precision must be between 1 and 16777216 bits (got 0)"),
    ],
)
def test_guess_relation_argument_errors(call, exc, text):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == text


@pytest.mark.parametrize(
    "args, kwargs, code, message",
    [
        ([[1.0]], {}, "E-PSLQ-001", "guess_relation needs at least two constants"),
        ([[]], {}, "E-PSLQ-001", "guess_relation needs at least two constants"),
        ([[1.0, 2.0]], {"precision_bits": 32}, "E-PSLQ-003", "precision_bits (32); require ≥64 MPFR bits"),
        ([[0.0, 0.0]], {}, "E-PSLQ-002", "the constants are all zero or not all finite, so they carry no relation"),
        ([[1.0, float("inf")]], {}, "E-PSLQ-002", "the constants are all zero or not all finite, so they carry no relation"),
    ],
)
def test_guess_relation_engine_errors(args, kwargs, code, message):
    with pytest.raises(vx.PslqError) as info:
        vx.guess_relation(*args, **kwargs)
    assert info.value.code == code
    assert str(info.value).startswith(f"[{code}] {message}\nRemediation: ")


def test_sample_of_the_lattice_fuzzer():
    """A fixed-seed sample of bench/fuzz_lll.py: dense, knapsack, nearly
    dependent, dependent and wide bases and hidden relations, each answer
    checked exactly (size reduction and Lovász for its δ, and the same
    Hermite normal form as the input)."""
    import importlib.util
    import pathlib

    path = pathlib.Path(__file__).resolve().parents[2] / "bench" / "fuzz_lll.py"
    where = importlib.util.spec_from_file_location("fuzz_lll", path)
    fuzz = importlib.util.module_from_spec(where)
    where.loader.exec_module(fuzz)
    rng = random.Random(52)
    seen, faults = set(), []
    for case in range(120):
        kind, rows = fuzz.gen(rng)
        num, den = rng.choice(fuzz.DELTAS)
        if len(rows) > 16:
            continue
        found, out, _ = fuzz.check(rows, num, den)
        if out is not None:
            seen.add(kind)
        faults += [(case, kind, f) for f in found]
    assert seen == {"dense", "knapsack", "near", "dependent", "wide", "relation"}
    assert faults == []
