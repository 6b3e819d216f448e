"""q_zeilberger and its certificates, checked outside the engine: the
telescoping identity in Q(q)(q**n)(q**k) with SymPy rational functions built
from hand-derived shift quotients, the recurrence against S(n) summed
directly, and root-of-unity values against reduction modulo SymPy's
cyclotomic polynomials and numerically with mpmath."""
import mpmath
import pytest
import sympy as sp

import vortanix as vx

Q, Y, Z = sp.symbols("q y z")


@pytest.fixture(autouse=True)
def clean_state():
    yield
    while True:
        try:
            vx.pop_budget()
        except RuntimeError:
            break
    vx.clear_cancel()


def syms(pool):
    return pool.symbol("q"), pool.symbol("n"), pool.symbol("k")


def q_rational_of(e):
    """An Expr in q, n, k as a rational function of q, y = q**n, z = q**k."""
    n, k = sp.symbols("n k")
    s = sp.sympify(str(e).replace("^", "**"), locals={"q": Q, "n": n, "k": k})

    def monomial(p):
        ex = sp.expand(p.exp)
        a, b = ex.coeff(n), ex.coeff(k)
        return Q ** (ex - a * n - b * k) * Y**a * Z**b

    return sp.cancel(s.replace(lambda x: x.is_Pow and x.base == Q and x.exp.has(n, k), monomial))


def gauss(N, K):
    if K < 0 or K > N:
        return sp.Integer(0)
    return sp.cancel(sp.prod([(1 - Q ** (N - K + i)) / (1 - Q**i) for i in range(1, K + 1)]))


# (summand builder, F(n0, k0) exactly, F(n+i, k)/F(n, k) and F(n, k+1)/F(n, k)
# in q, y, z, derived by hand from the definitions).
def qbin_term(pool, q, n, k):
    return pool.func("qbinomial", [n, k])


def vandermonde_term(pool, q, n, k):
    b = pool.func("qbinomial", [n, k])
    return pool.mul([b, b, q ** pool.mul([k, k])])


def qbin_ratio(i):
    return sp.prod([(1 - Q**j * Y) / (1 - Q**j * Y / Z) for j in range(1, i + 1)])


CASES = {
    "qbinomial": (
        qbin_term,
        lambda n0, k0: gauss(n0, k0),
        qbin_ratio,
        (1 - Y / Z) / (1 - Q * Z),
    ),
    "q-vandermonde": (
        vandermonde_term,
        lambda n0, k0: gauss(n0, k0) ** 2 * Q ** (k0 * k0),
        lambda i: qbin_ratio(i) ** 2,
        ((1 - Y / Z) / (1 - Q * Z)) ** 2 * Q * Z**2,
    ),
}


@pytest.mark.parametrize("name", sorted(CASES))
def test_certificate_and_recurrence_hold_independently(pool, name):
    build, value, n_ratio, k_ratio = CASES[name]
    q, n, k = syms(pool)
    c = vx.q_zeilberger(build(pool, q, n, k), q, n, k)
    J = c.order
    a = [q_rational_of(e) for e in c.coeffs]
    assert len(a) == J + 1
    R = q_rational_of(c.certificate)
    # sum_i a_i F(n+i, k)/F(n, k) = R(k+1)·F(n,k+1)/F(n,k) − R(k), in Q(q, y, z).
    lhs = sum(a[i] * n_ratio(i) for i in range(J + 1))
    rhs = R.subs(Z, Q * Z) * k_ratio - R
    assert sp.cancel(lhs - rhs) == 0
    assert c.boundary == "vanishes" and c.implies_sum_recurrence
    # The recurrence on S(n) summed directly, and sum_term against it.
    S = [sp.cancel(sum(value(m, kk) for kk in range(0, m + 1))) for m in range(0, 11 + J)]
    for m in range(0, 11):
        assert sp.cancel(q_rational_of(c.sum_term(m)) - S[m]) == 0
        total = sum(a[i].subs(Y, Q**m) * S[m + i] for i in range(J + 1))
        assert sp.cancel(total) == 0
    if name == "q-vandermonde":
        assert all(sp.cancel(S[m] - gauss(2 * m, m)) == 0 for m in range(8))


def test_qbinomial_certificate_reads_as_documented(pool):
    q, n, k = syms(pool)
    c = vx.q_zeilberger(pool.func("qbinomial", [n, k]), q, n, k)
    assert c.boundary == "vanishes"
    # Cost order: (1,0)..(1,3) then (2,0); order 1 was not exhausted.
    assert (c.order, c.probes, c.order_is_minimal) == (2, 5, False)
    m = vx.q_zeilberger(pool.func("qbinomial", [n, k]), q, n, k, minimal=True)
    assert (m.order, m.probes, m.order_is_minimal) == (2, 8, True)
    assert c.support == ("0", "n")
    sc = c.side_conditions
    assert len(sc) == 3
    assert sc[2] == (
        "the sum over all integer k is the finite sum over 0 <= k <= n, where the summand was "
        "proved to vanish outside that window"
    )
    assert c.derivation.count("q_zeilberger_certificate") == 1
    assert sp.expand(q_rational_of(c.sum_term(3)) - (4 + 2 * Q + 2 * Q**2)) == 0
    assert c.boundary_reason.endswith("for every n >= 0")
    assert repr(c).startswith(f"QZeilbergerCertificate(order={c.order}")
    later = vx.q_zeilberger(pool.func("qbinomial", [n, k]), q, n, k, n_min=5)
    assert later.boundary_reason.endswith("n >= 5")
    assert "for every integer n >= 5 at which" in later.side_conditions[0]


def test_unknown_verdict_claims_nothing(pool):
    q, n, k = syms(pool)
    c = vx.q_zeilberger(q**k, q, n, k)
    assert c.boundary == "unknown" and not c.implies_sum_recurrence
    assert c.support is None
    assert c.boundary_reason == (
        "at the n-shift 0, no factor forces the summand to vanish for all large k, so its "
        "support in k was not established"
    )
    assert len(c.side_conditions) == 2
    with pytest.raises(vx.HolonomicError) as e:
        c.sum_term(2)
    assert e.value.code == "E-HOLO-024"
    s = c.specialize_at_root_of_unity(3, 1)
    assert s.status == "unknown" and not s.specializes
    assert s.window is None and not s.leading_coefficient_survives
    assert s.reason.startswith('the generic boundary verdict is already "unknown", so')
    assert len(s.side_conditions) == 1
    with pytest.raises(ValueError, match='the specialisation is "unknown"'):
        s.sum_value(0)


@pytest.mark.parametrize("d", [1, 2, 3, 4, 6, 12])
def test_root_of_unity_values_match_cyclotomic_reduction(pool, d):
    q, n, k = syms(pool)
    c = vx.q_zeilberger(pool.func("qbinomial", [n, k]), q, n, k)
    n0 = 4
    s = c.specialize_at_root_of_unity(d, n0)
    assert s.status == "specializes" and s.d == d and s.n == n0
    phi = sp.cyclotomic_poly(d, Q)
    assert sp.expand(q_rational_of(s.modulus()) - phi) == 0
    zeta = mpmath.exp(2j * mpmath.pi / d)
    for i in range(c.order + 1):
        generic = sum(gauss(n0 + i, kk) for kk in range(n0 + i + 1))
        exact = sp.rem(sp.expand(sp.cancel(generic)), phi, Q)
        got = q_rational_of(s.sum_value(i))
        assert sp.expand(got - exact) == 0
        num = complex(sp.lambdify(Q, generic, "mpmath")(zeta))
        val = complex(sp.lambdify(Q, got, "mpmath")(zeta)) if got.free_symbols else complex(got)
        assert abs(num - val) < 1e-9
        assert s.sum_valuation(i) is not None
    assert sp.expand(q_rational_of(s.sum_value()) - q_rational_of(s.sum_value(0))) == 0
    assert len(s.effective_support) <= n0 + 1 and s.window == (0, n0)
    with pytest.raises(IndexError, match="shift index 3 is out of range for a recurrence of order 2"):
        s.sum_value(c.order + 1)


def test_q_lucas_support_shrinks(pool):
    q, n, k = syms(pool)
    c = vx.q_zeilberger(pool.func("qbinomial", [n, k]), q, n, k)
    s = c.specialize_at_root_of_unity(2, 2)
    # [2;1]_q = 1 + q vanishes at q = -1.
    assert s.support_shrinks and s.effective_support == [0, 2]
    assert s.window == (0, 2)
    assert any("the support shrank under specialisation: 1 of the 3 terms" in t
               for t in s.side_conditions)
    assert "support shrinks" in repr(s)


@pytest.mark.parametrize("d", [0, 513])
def test_root_of_unity_order_is_checked(pool, d):
    q, n, k = syms(pool)
    c = vx.q_zeilberger(pool.func("qbinomial", [n, k]), q, n, k)
    with pytest.raises(vx.HolonomicError) as e:
        c.specialize_at_root_of_unity(d, 3)
    assert e.value.code == "E-HOLO-023"
    assert f"must be between 1 and 512, got {d}" in str(e.value)
    assert c.specialize_at_root_of_unity(512, 3).d == 512
    with pytest.raises(vx.HolonomicError, match="covers n >= 0"):
        c.specialize_at_root_of_unity(2, -1)


def test_refusals_and_argument_checks(pool):
    q, n, k = syms(pool)
    cases = [
        ((n, q, n, k), "E-HOLO-020"),
        ((pool.func("qpochhammer", [k, pool.integer(2), k]), q, n, k), "E-HOLO-024"),
        ((pool.func("qbinomial", [n, k]), q, q, k), "E-HOLO-023"),
    ]
    for args, code in cases:
        with pytest.raises(vx.HolonomicError) as e:
            vx.q_zeilberger(*args)
        assert e.value.code == code
    with pytest.raises(vx.HolonomicError) as e:
        vx.q_zeilberger(pool.func("qbinomial", [n, k]), q, n, k, max_order=1, max_degree=1)
    assert e.value.code == "E-HOLO-021"
    with pytest.raises(vx.PoolError):
        vx.q_zeilberger(pool.func("qbinomial", [n, k]), vx.ExprPool().symbol("q"), n, k)
    deep = q
    for _ in range(2100):
        deep = vx.sin(deep)
    with pytest.raises(vx.DepthLimitError) as e:
        vx.q_zeilberger(deep, q, n, k)
    assert e.value.code == "E-DEPTH-001"


@pytest.mark.parametrize("how, code", [("steps", "E-BUDGET-002"), ("cancel", "E-BUDGET-003")])
def test_search_stops_for_the_budget(pool, how, code):
    q, n, k = syms(pool)
    term = pool.func("qbinomial", [n, k])
    before = vx.q_zeilberger(term, q, n, k).order
    if how == "steps":
        vx.push_budget(max_steps=2)
    else:
        vx.request_cancel()
    with pytest.raises(vx.BudgetExceededError) as e:
        vx.q_zeilberger(term, q, n, k, max_order=2**62, max_degree=2**62)
    assert e.value.code == code
    if how == "steps":
        vx.pop_budget()
    else:
        vx.clear_cancel()
    assert vx.q_zeilberger(term, q, n, k).order == before
