"""zeilberger: certificates checked with SymPy on the term ratios, boundary
verdicts checked against the sums themselves by exact direct summation."""
from fractions import Fraction
from math import comb

import pytest
import sympy as sp

import vortanix as vx

import sympy_bridge

N, K = sp.symbols("n k", integer=True)


def to_sympy(e):
    return sympy_bridge.to_sympy(e, {"n": N, "k": K})


def binom(a, b):
    return comb(a, b) if 0 <= b <= a else 0


# (name, builder in the pool, SymPy summand, exact summand, expected order)
CLASSICAL = [
    ("binomial", lambda p, n, k: p.func("binomial", [n, k]),
     sp.binomial(N, K), lambda a, j: Fraction(binom(a, j)), 1),
    ("binomial^2", lambda p, n, k: p.func("binomial", [n, k]) ** 2,
     sp.binomial(N, K) ** 2, lambda a, j: Fraction(binom(a, j) ** 2), 1),
    ("Franel", lambda p, n, k: p.func("binomial", [n, k]) ** 3,
     sp.binomial(N, K) ** 3, lambda a, j: Fraction(binom(a, j) ** 3), 2),
    ("Delannoy", lambda p, n, k: p.func("binomial", [n, k]) * p.func("binomial", [n + k, k]),
     sp.binomial(N, K) * sp.binomial(N + K, K), lambda a, j: Fraction(binom(a, j) * binom(a + j, j)), 2),
    ("2^k binomial", lambda p, n, k: p.func("binomial", [n, k]) * p.integer(2) ** k,
     sp.binomial(N, K) * 2 ** K, lambda a, j: Fraction(binom(a, j) * 2 ** j), 1),
    ("Vandermonde", lambda p, n, k: p.func("binomial", [n, k]) * p.func("binomial", [n, n - k]),
     sp.binomial(N, K) * sp.binomial(N, N - K), lambda a, j: Fraction(binom(a, j) * binom(a, a - j)), 1),
]


def certificate_holds(c, F):
    """sum_i a_i(n) F(n+i,k)/F(n,k) == R(n,k+1) F(n,k+1)/F(n,k) - R(n,k), exactly."""
    a = [to_sympy(e) for e in c.coeffs]
    R = to_sympy(c.certificate)
    lhs = sum(ai * sp.combsimp(F.subs(N, N + i) / F) for i, ai in enumerate(a))
    rhs = R.subs(K, K + 1) * sp.combsimp(F.subs(K, K + 1) / F) - R
    return sp.cancel(sp.together(lhs - rhs)) == 0


def recurrence_residue(c, f, n0):
    """sum_i a_i(n0) S(n0+i) with S(m) = sum_{k=0}^{m} f(m, k)."""
    total = Fraction(0)
    for i, e in enumerate(c.coeffs):
        m = n0 + i
        ai = Fraction(str(to_sympy(e).subs(N, n0)))
        total += ai * sum(f(m, j) for j in range(m + 1))
    return total


@pytest.mark.parametrize("name, build, F, f, order", CLASSICAL, ids=[c[0] for c in CLASSICAL])
def test_classical_sums(pool, name, build, F, f, order):
    n, k = pool.symbol("n"), pool.symbol("k")
    c = vx.zeilberger(build(pool, n, k), n, k, minimal=True, max_degree=6)
    assert c.order == order and len(c.coeffs) == order + 1
    assert c.order_is_minimal
    assert certificate_holds(c, F)
    assert c.boundary == "vanishes" and c.implies_sum_recurrence
    assert all(recurrence_residue(c, f, n0) == 0 for n0 in range(26))
    # G = R·F, as SymPy sees it.
    assert sp.simplify(sp.combsimp(to_sympy(c.boundary_term) / F) - to_sympy(c.certificate)) == 0


def test_binomial_first_candidate(pool):
    n, k = pool.symbol("n"), pool.symbol("k")
    c = vx.zeilberger(pool.func("binomial", [n, k]), n, k)
    assert [to_sympy(e) for e in c.coeffs] == [-2, 1]
    assert sp.cancel(to_sympy(c.certificate) - K / (K - N - 1)) == 0
    assert c.order_is_minimal
    assert c.limits == (pool.integer(0), n)
    assert c.side_conditions[0].startswith("the boundary difference for k = 0..n was proved")
    assert "zeilberger_certificate" in c.derivation
    assert repr(c).startswith("ZeilbergerCertificate(order=1 [minimal], boundary=vanishes")


def test_repr_without_established_minimality(pool):
    n, k = pool.symbol("n"), pool.symbol("k")
    c = vx.zeilberger(pool.func("binomial", [n, k]) ** 3, n, k)
    assert c.order == 2 and not c.order_is_minimal
    text = repr(c)
    assert text.startswith("ZeilbergerCertificate(order=2, boundary=vanishes, coeffs=[")
    assert text.count(", ") >= 3 and text.endswith(")")
    unknown = vx.zeilberger(pool.func("binomial", [n, k]), n, k, limits=(0, n / 2))
    assert "boundary=unknown," in repr(unknown)
    assert unknown.boundary_rhs is None and not unknown.implies_sum_recurrence


def test_nonzero_boundary_is_the_true_inhomogeneous_recurrence(pool):
    n, k = pool.symbol("n"), pool.symbol("k")
    term = pool.func("binomial", [n, k]) / (k + 1)
    c = vx.zeilberger(term, n, k)
    assert certificate_holds(c, sp.binomial(N, K) / (K + 1))
    assert c.boundary == "nonzero" and c.implies_sum_recurrence
    b = to_sympy(c.boundary_rhs)
    f = lambda a, j: Fraction(binom(a, j), j + 1)  # noqa: E731
    for n0 in range(26):
        assert recurrence_residue(c, f, n0) == Fraction(str(b.subs(N, n0)))
    assert c.boundary_reason.startswith("the boundary difference is not identically zero: b(")
    # Another range: decided again, the certificate's own verdict unchanged.
    other = c.boundary_at(0, n - 1)
    assert set(other) == {"boundary", "rhs", "reason", "side_conditions"}
    assert other["boundary"] == "nonzero"
    b2 = to_sympy(other["rhs"])
    for n0 in range(26):
        got = recurrence_residue(c, lambda a, j: f(a, j) if j < a else Fraction(0), n0)
        assert got == Fraction(str(b2.subs(N, n0)))
    assert c.boundary == "nonzero" and c.limits == (pool.integer(0), n)
    assert to_sympy(c.boundary_rhs) == b


def test_undecided_ranges(pool):
    n, k = pool.symbol("n"), pool.symbol("k")
    c = vx.zeilberger(pool.func("binomial", [n, k]), n, k)
    cases = [
        ((0, n / 2), "upper limit k_hi: `"),
        ((0, n + k), "depends on the summation index k"),
        ((0, 2**63 - 1), "an endpoint offset leaves the signed 64-bit range"),
    ]
    for (lo, hi), text in cases:
        got = c.boundary_at(lo, hi)
        assert got["boundary"] == "unknown" and got["rhs"] is None
        assert text in got["reason"]
        assert "NOTHING follows" in got["side_conditions"][0]


def test_refusals(pool):
    n, k = pool.symbol("n"), pool.symbol("k")
    b = pool.func("binomial", [n, k])
    cases = [
        (lambda: vx.zeilberger(b, n, n), "E-HOLO-004", "must be distinct symbols"),
        (lambda: vx.zeilberger(b, n, k, max_order=0), "E-HOLO-004", "at least 1"),
        (lambda: vx.zeilberger(pool.func("sin", [k]), n, k), "E-HOLO-001", "`sin/1`"),
        (lambda: vx.zeilberger(pool.integer(2) ** 2000, n, k), "E-HOLO-001", "(|e| ≤ 32)"),
        (lambda: vx.zeilberger(b ** 3, n, k, max_order=1, max_degree=2), "E-HOLO-002",
         "order <= 1 with certificate degree <= 2"),
    ]
    for call, code, text in cases:
        with pytest.raises(vx.HolonomicError) as info:
            call()
        assert info.value.code == code and text in str(info.value)
    with pytest.raises(TypeError):
        vx.zeilberger(b, n, k, limits=[0, n])
    with pytest.raises(TypeError, match="limits\\[0\\] must be an vortanix Expr or an int"):
        vx.zeilberger(b, n, k, limits=(0.5, n))
    other = vx.ExprPool()
    with pytest.raises(vx.PoolError):
        vx.zeilberger(b, other.symbol("n"), k)
    with pytest.raises(vx.PoolError):
        vx.zeilberger(b, n, k, limits=(0, other.symbol("n")))
    deep = k
    for _ in range(3000):
        deep = pool.func("f", [deep])
    with pytest.raises(vx.DepthLimitError):
        vx.zeilberger(deep, n, k)
    with pytest.raises(vx.DepthLimitError):
        vx.zeilberger(b, n, k, limits=(0, deep))
    c = vx.zeilberger(b, n, k)
    with pytest.raises(TypeError, match="k_lo must be an vortanix Expr or an int"):
        c.boundary_at(0.5, other.symbol("n"))
    with pytest.raises(vx.PoolError):
        c.boundary_at(other.symbol("n"), deep)
    with pytest.raises(vx.DepthLimitError):
        c.boundary_at(deep, 0.5)
    # limits is read after the other arguments: their errors come first.
    with pytest.raises(OverflowError):
        vx.zeilberger(b, n, k, limits=[0], max_order=-1)
    with pytest.raises(TypeError, match="argument 'minimal'"):
        vx.zeilberger(b, n, k, limits=(0, deep), minimal=3)


def test_search_stops_on_budget_and_cancellation(pool):
    n, k = pool.symbol("n"), pool.symbol("k")
    term = pool.func("binomial", [n, k]) ** 4
    vx.push_budget(max_steps=50)
    try:
        with pytest.raises(vx.BudgetExceededError):
            vx.zeilberger(term, n, k, max_order=2**63, max_degree=2**63)
    finally:
        vx.pop_budget()
    vx.request_cancel()
    try:
        with pytest.raises(vx.BudgetExceededError):
            vx.zeilberger(term, n, k)
    finally:
        vx.clear_cancel()


def test_fast_moving_limits_are_decided_and_stop_on_the_budget(pool):
    # sum_{k=0}^{256n} C(n+k, k)/2^k: 256 range-shift corrections whose
    # coefficients are summed into one rational function of degree ~500 in n.
    n, k = pool.symbol("n"), pool.symbol("k")
    c = vx.zeilberger(pool.func("binomial", [n + k, k]) * pool.integer(2) ** (-k), n, k)
    got = c.boundary_at(0, 256 * n)
    assert got["boundary"] == "nonzero" and got["rhs"] is not None
    witness = int(got["reason"].split("b(")[1].split(")")[0])

    def S(m):
        return sum(Fraction(comb(m + j, j), 2**j) for j in range(256 * m + 1))

    a = [Fraction(str(to_sympy(e).subs(N, witness))) for e in c.coeffs]
    assert sum(ai * S(witness + i) for i, ai in enumerate(a)) != 0
    for enter, leave, code in [(lambda: vx.push_budget(max_steps=40), vx.pop_budget, "E-BUDGET-002"),
                               (vx.request_cancel, vx.clear_cancel, "E-BUDGET-003")]:
        enter()
        try:
            with pytest.raises(vx.BudgetExceededError) as info:
                c.boundary_at(0, 256 * n)
        finally:
            leave()
        assert info.value.code == code


def test_verify_wz_pair(pool):
    n, k = pool.symbol("n"), pool.symbol("k")
    # F = G = 0 is trivially a pair; a pair whose differences differ is not.
    assert vx.verify_wz_pair(pool.integer(0), pool.integer(0), n, k) is True
    assert vx.verify_wz_pair(n, pool.integer(0), n, k) is False


# Minimal orders against Maxima's Zeilberger, which raises the order one at a
# time; each entry is (Maxima text, builder).
MAXIMA_SUMS = [
    ("binomial(n,k)", lambda p, n, k: p.func("binomial", [n, k])),
    ("binomial(n,k)^2", lambda p, n, k: p.func("binomial", [n, k]) ** 2),
    ("binomial(n,k)^3", lambda p, n, k: p.func("binomial", [n, k]) ** 3),
    ("binomial(n,k)^4", lambda p, n, k: p.func("binomial", [n, k]) ** 4),
    ("binomial(n,k)*binomial(n+k,k)",
     lambda p, n, k: p.func("binomial", [n, k]) * p.func("binomial", [n + k, k])),
    ("binomial(n,k)^2*binomial(n+k,k)",
     lambda p, n, k: p.func("binomial", [n, k]) ** 2 * p.func("binomial", [n + k, k])),
    ("binomial(n,k)^2*binomial(n+k,k)^2",
     lambda p, n, k: p.func("binomial", [n, k]) ** 2 * p.func("binomial", [n + k, k]) ** 2),
    ("binomial(n,k)*binomial(2*k,k)",
     lambda p, n, k: p.func("binomial", [n, k]) * p.func("binomial", [2 * k, k])),
    ("(-1)^k*binomial(2*n,n+k)^3",
     lambda p, n, k: p.integer(-1) ** k * p.func("binomial", [2 * n, n + k]) ** 3),
    ("binomial(n,k)/(k+1)", lambda p, n, k: p.func("binomial", [n, k]) / (k + 1)),
    ("binomial(n,k)*2^k", lambda p, n, k: p.func("binomial", [n, k]) * p.integer(2) ** k),
    ("binomial(n,2*k)", lambda p, n, k: p.func("binomial", [n, 2 * k])),
]


@pytest.fixture(scope="module")
def maxima_orders():
    import re
    import shutil
    import subprocess

    exe = shutil.which("maxima")
    if exe is None:
        pytest.skip("maxima is not installed")
    lines = ["display2d: false$", "load(zeilberger)$"]
    for i, (text, _) in enumerate(MAXIMA_SUMS):
        lines.append(f'r: Zeilberger({text}, k, n)$ print("ORD", {i}, length(r[1][2]) - 1)$')
    out = subprocess.run([exe, "--very-quiet"], input="\n".join(lines) + "\n", text=True,
                         capture_output=True, timeout=600).stdout
    if "zeilberger not found" in out:
        pytest.skip("maxima's zeilberger package is not installed")
    return {int(m[1]): int(m[2]) for m in re.finditer(r"ORD (\d+) (\d+)", out)}


@pytest.mark.parametrize("i", range(len(MAXIMA_SUMS)), ids=[s[0] for s in MAXIMA_SUMS])
def test_minimal_order_matches_maxima(pool, maxima_orders, i):
    text, build = MAXIMA_SUMS[i]
    n, k = pool.symbol("n"), pool.symbol("k")
    # Lower orders are refused up to degree 6 first, which keeps the search short.
    c = vx.zeilberger(build(pool, n, k), n, k, minimal=True, max_degree=6)
    assert c.order_is_minimal
    assert c.order == maxima_orders[i]
    F = sp.sympify(text.replace("^", "**"), locals={"n": N, "k": K, "binomial": sp.binomial})
    assert certificate_holds(c, F)
