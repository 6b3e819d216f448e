"""guess_relation: every relation holds at twice the precision and agrees with
mpmath.pslq up to sign."""
import mpmath
import pytest

import vortanix as vx

# Constants as mpmath expressions of the working precision.
SETS = [
    lambda: [mpmath.mpf(1), mpmath.mpf(2)],
    lambda: [mpmath.pi, mpmath.atan(1)],
    lambda: [mpmath.log(6), mpmath.log(2), mpmath.log(3)],
    lambda: [mpmath.sqrt(2) + mpmath.sqrt(3), mpmath.sqrt(2), mpmath.sqrt(3), mpmath.mpf(1)],
    lambda: [mpmath.zeta(2), mpmath.pi ** 2],
    lambda: [mpmath.e ** 2, mpmath.e, mpmath.mpf(1), mpmath.cosh(1) * mpmath.e * 2],
    lambda: [mpmath.pi, mpmath.e, mpmath.log(2), mpmath.sqrt(2), mpmath.zeta(3),
             mpmath.pi + 2 * mpmath.e - 3 * mpmath.log(2)],
    # The minimal polynomial of 2^(1/4) + √3, of degree 8, from its powers.
    lambda: [(mpmath.root(2, 4) + mpmath.sqrt(3)) ** k for k in range(9)],
]


@pytest.mark.parametrize("case", range(len(SETS)))
def test_relation_holds_and_matches_pslq(case):
    bits = 664
    mpmath.mp.prec = bits
    texts = [mpmath.nstr(c, 210, min_fixed=-1, max_fixed=1) for c in SETS[case]()]
    found = vx.guess_relation(texts, precision_bits=bits)
    assert found is not None and any(found)
    mpmath.mp.prec = 2 * bits
    values = SETS[case]()
    residual = abs(mpmath.fsum(a * v for a, v in zip(found, values)))
    assert residual < mpmath.mpf(2) ** (-bits)
    mpmath.mp.prec = bits
    oracle = mpmath.pslq(SETS[case](), maxcoeff=10**6, maxsteps=10**6)
    assert oracle is not None
    assert found in (oracle, [-a for a in oracle])


def test_no_relation_among_independent_constants():
    # Nine constants with no small relation: every reduction stage runs and
    # the answer is None, at 664 bits as under a coefficient bound.
    mpmath.mp.prec = 664
    values = [mpmath.pi ** k * mpmath.e ** (k % 3) for k in range(9)]
    texts = [mpmath.nstr(c, 210, min_fixed=-1, max_fixed=1) for c in values]
    assert vx.guess_relation(texts, precision_bits=664) is None
    assert vx.guess_relation(texts, precision_bits=664, max_abs_coeff=10**6) is None


def test_refusals_and_bounds():
    with pytest.raises(vx.PslqError) as e:
        vx.guess_relation(["1"])
    assert e.value.code == "E-PSLQ-001"
    with pytest.raises(vx.PslqError) as e:
        vx.guess_relation(["1", "2"], precision_bits=63)
    assert e.value.code == "E-PSLQ-003" and "(63)" in str(e.value)
    assert vx.guess_relation(["1", "2"], precision_bits=64) in ([2, -1], [-2, 1])
    with pytest.raises(vx.PslqError) as e:
        vx.guess_relation(["0", "0"])
    assert e.value.code == "E-PSLQ-002"
    assert vx.guess_relation([1.0, 2.0]) in ([2, -1], [-2, 1])
    assert vx.guess_relation(["1", "2"], max_abs_coeff=0) is None
    mpmath.mp.prec = 664
    assert vx.guess_relation(["1", mpmath.nstr(mpmath.pi, 210)], max_abs_coeff=1000) is None


def test_coarse_and_full_scales_give_the_same_verdicts():
    # 1 and 1 + 2^-200 look equal to a lattice scaled by fewer bits: the
    # near-relation (1, -1) must still fail at the full precision.
    mpmath.mp.prec = 664
    near = [mpmath.mpf(1), 1 + mpmath.mpf(2) ** -200]
    texts = [mpmath.nstr(c, 210, min_fixed=-1, max_fixed=1) for c in near]
    assert vx.guess_relation(texts, precision_bits=664, max_abs_coeff=10**6) is None
    # A relation with 60-bit coefficients is out of the coarse lattice's reach
    # and found by the full one.
    p, q, r = 2**60 + 33, 2**59 - 7, 2**60 - 93
    a, b = mpmath.pi, mpmath.e
    values = [a, b, (p * a + q * b) / r]
    texts = [mpmath.nstr(c, 210, min_fixed=-1, max_fixed=1) for c in values]
    found = vx.guess_relation(texts, precision_bits=664)
    assert found in ([p, q, -r], [-p, -q, r])
