"""telescope2d / telescope_md: every certificate identity checked with SymPy on
the term ratios; "vanishes" verdicts checked against the box sums computed by
exact direct summation."""
import itertools
from fractions import Fraction
from math import comb

import pytest
import sympy as sp

import vortanix as vx

import sympy_bridge

N, J, K, L = sp.symbols("n j k l", integer=True)
SYMS = {"n": N, "j": J, "k": K, "l": L}


def to_sympy(e):
    return sympy_bridge.to_sympy(e, SYMS)


def binom(a, b):
    return comb(a, b) if 0 <= b <= a else 0


def identity_holds(coeffs, certs, F, xs):
    """sum_i a_i F(n+i)/F == sum_t [c_t(x+e_t) F(x+e_t)/F - c_t], exactly."""
    lhs = sum(to_sympy(a) * sp.combsimp(F.subs(N, N + i) / F) for i, a in enumerate(coeffs))
    rhs = 0
    for c, x in zip(certs, xs):
        c = to_sympy(c)
        rhs += c.subs(x, x + 1) * sp.combsimp(F.subs(x, x + 1) / F) - c
    return sp.cancel(sp.together(lhs - rhs)) == 0


def residue(coeffs, f, box, n0):
    """sum_i a_i(n0) S(n0+i), S(m) the sum of f(m, x) over the box."""
    total = Fraction(0)
    for i, a in enumerate(coeffs):
        m = n0 + i
        s = sum(f(m, *x) for x in itertools.product(*(range(lo, hi + 1) for lo, hi in box)))
        total += Fraction(str(to_sympy(a).subs(N, n0))) * s
    return total


def B(p, a, b):
    return p.func("binomial", [p.integer(a) if isinstance(a, int) else a, b])


# (name, builder(p, n, xs), SymPy F, index names, options, box or None, exact f)
CASES = [
    ("C(n,j)C(n,k)", lambda p, n, x: B(p, n, x[0]) * B(p, n, x[1]),
     sp.binomial(N, J) * sp.binomial(N, K), "jk", {}, None, None),
    ("multinomial", lambda p, n, x: p.func("factorial", [n])
     * (p.func("factorial", [x[0]]) * p.func("factorial", [x[1]])
        * p.func("factorial", [n - x[0] - x[1]])) ** -1,
     sp.factorial(N) / (sp.factorial(J) * sp.factorial(K) * sp.factorial(N - J - K)), "jk", {},
     None, None),
    ("C(n,j)C(j,k)", lambda p, n, x: B(p, n, x[0]) * B(p, x[0], x[1]),
     sp.binomial(N, J) * sp.binomial(J, K), "jk", {"max_cert_degree": 3}, None, None),
    ("C(5,j)C(n,j)", lambda p, n, x: B(p, 5, x[0]) * B(p, n, x[0]),
     sp.binomial(5, J) * sp.binomial(N, J), "j", {"max_cert_degree": 5}, [(0, 5)],
     lambda m, a: binom(5, a) * binom(m, a)),
    ("C(3,j)C(4,k)C(n,j+k)", lambda p, n, x: B(p, 3, x[0]) * B(p, 4, x[1]) * B(p, n, x[0] + x[1]),
     sp.binomial(3, J) * sp.binomial(4, K) * sp.binomial(N, J + K), "jk", {"max_cert_degree": 3},
     [(0, 3), (0, 4)],
     lambda m, a, b: binom(3, a) * binom(4, b) * binom(m, a + b)),
]


@pytest.mark.parametrize("name, build, F, names, opts, box, f", CASES, ids=[c[0] for c in CASES])
def test_certificates_and_box_sums(pool, name, build, F, names, opts, box, f):
    n = pool.symbol("n")
    xs = [pool.symbol(s) for s in names]
    term = build(pool, n, xs)
    c = vx.telescope_md(term, n, xs, **opts)
    coeffs, certs = c.coeffs(), c.certs()
    assert len(coeffs) == c.order + 1 and len(certs) == len(xs)
    assert to_sympy(coeffs[-1]) != 0
    assert identity_holds(coeffs, certs, F, [SYMS[s] for s in names])
    if len(xs) == 2:
        c2 = vx.telescope2d(term, n, xs[0], xs[1], **{"max_cert_degree": 2, **opts})
        assert c2.order == c.order and c2.coeffs == coeffs
        assert [c2.cert1, c2.cert2] == certs
        assert len(c2.coeffs) == c2.order + 1
    if box is None:
        return
    status = c.boundary_status(box)
    assert list(status) == ["status", "implies_sum_recurrence", "side_conditions"]
    assert status["status"] == "vanishes" and status["implies_sum_recurrence"] is True
    assert all(residue(coeffs, f, box, n0) == 0 for n0 in range(26))
    ranges = ", ".join(f"{s} = {lo}..{hi}" for s, (lo, hi) in zip(names, box))
    assert status["side_conditions"] == [
        f"all {2 * len(box)} boundary faces for {ranges} were proved to vanish identically "
        "(pointwise, which is sufficient but not necessary), so the homogeneous recurrence "
        f"sum_i a_i(n)*S(n+i) = 0 holds for the {len(box)}-fold sum"]
    if len(xs) == 2:
        s2 = c2.boundary_status(box[0][0], box[0][1], box[1][0], box[1][1])
        assert s2["status"] == "vanishes"
        assert s2["side_conditions"][0].startswith(
            f"all four boundary strips for j = 0..3, k = 0..4 were proved")


def test_repr_and_two_index_labels(pool):
    n, a, b = pool.symbol("n"), pool.symbol("a"), pool.symbol("b")
    c = vx.telescope2d(B(pool, n, a) * B(pool, n, b), n, a, b)
    text = repr(c)
    assert text.startswith("Telescoping2dCertificate(order=1, coeffs=[4, -1], cert1=")
    assert ", cert2=" in text and text.endswith(")")
    # The 2-D ranges are labelled j and k whatever the symbols are called.
    got = c.boundary_status(0, n, 0, 5)
    assert got["status"] == "unknown" and got["implies_sum_recurrence"] is False
    assert got["side_conditions"][0].startswith(
        "the 2-D boundary for j = 0..n, k = 0..5 could not be decided (limit n depends on n or "
        "on a bound index")
    md = vx.telescope_md(B(pool, n, a), n, [a])
    assert repr(md).startswith("TelescopingMdCertificate(order=1, coeffs=[2, -1], certs=[")
    got = md.boundary_status([(0, pool.rational(1, 2))])
    assert got["side_conditions"][0].startswith(
        "the boundary for a = 0..1/2 could not be decided (limit 1/2 is not an integer)")


def test_refusals(pool):
    n, j, k = pool.symbol("n"), pool.symbol("j"), pool.symbol("k")
    t = B(pool, n, j)
    cases = [
        (lambda: vx.telescope_md(t, n, []), "E-HOLO-042", "at least one bound index is required"),
        (lambda: vx.telescope_md(t, n, [j, j]), "E-HOLO-042", "pairwise distinct symbols"),
        (lambda: vx.telescope_md(t, n, [n]), "E-HOLO-042", "pairwise distinct symbols"),
        (lambda: vx.telescope2d(t, n, j, k, max_order=0), "E-HOLO-042",
         "max_order must be at least 1"),
        (lambda: vx.telescope2d(pool.func("sin", [j]), n, j, k), "E-HOLO-040", "`sin/1`"),
        (lambda: vx.telescope_md(pool.integer(2) ** 40, n, [j]), "E-HOLO-040",
         "(|e| <= 32)"),
        (lambda: vx.telescope_md(t, n, [j], max_order=1, max_a_degree=0, max_cert_degree=0),
         "E-HOLO-041", "no verified 1-index certificate of order <= 1 was found for "),
    ]
    for call, code, text in cases:
        with pytest.raises(vx.HolonomicError) as info:
            call()
        assert info.value.code == code and text in str(info.value)
        assert "Remediation: " in str(info.value)
    with pytest.raises(OverflowError):
        vx.telescope2d(t, n, j, k, max_order=-1)
    with pytest.raises(TypeError, match="indices"):
        vx.telescope_md(t, n, "jk")
    other = vx.ExprPool()
    with pytest.raises(vx.PoolError):
        vx.telescope_md(t, n, [other.symbol("j")])
    with pytest.raises(vx.PoolError):
        vx.telescope2d(t, other.symbol("n"), j, k)
    deep = j
    for _ in range(3000):
        deep = pool.func("f", [deep])
    with pytest.raises(vx.DepthLimitError):
        vx.telescope_md(deep, n, [j])
    c = vx.telescope2d(B(pool, n, j) * B(pool, n, k), n, j, k)
    with pytest.raises(TypeError, match="j_lo must be an vortanix Expr or an int, got .*float"):
        c.boundary_status(0.5, 3, 0, 3)
    with pytest.raises(vx.PoolError):
        c.boundary_status(0, other.symbol("m"), 0, 3)
    # The bounds are read in their order, each against the certificate's pool.
    with pytest.raises(vx.PoolError):
        c.boundary_status(0, other.symbol("m"), 0.5, deep)
    with pytest.raises(vx.DepthLimitError):
        c.boundary_status(0, deep, other.symbol("m"), 0.5)
    md = vx.telescope_md(B(pool, n, j) * B(pool, n, k), n, [j, k])
    with pytest.raises(ValueError, match=r"expected 2 \(lo, hi\) limit pairs, one per bound "
                                         r"index, got 3"):
        md.boundary_status([(0, 1), (0, 1), (0, 1)])
    with pytest.raises(TypeError, match=r"limits\[1\]\[0\]"):
        md.boundary_status([(0, 1), ("x", 1)])
    with pytest.raises(TypeError):
        md.boundary_status("ab")


def test_exhausted_message_names_the_ceilings(pool):
    n, j = pool.symbol("n"), pool.symbol("j")
    term = B(pool, n, j) ** 3
    # Up to degree 11 every probe has fewer than 150 unknowns: nothing refused.
    with pytest.raises(vx.HolonomicError) as info:
        vx.telescope_md(term, n, [j], max_order=1, max_a_degree=0, max_cert_degree=11)
    assert str(info.value).split("\n")[0].endswith("and certificate degree <= 11")
    # Degree 12 is a large probe (171 unknowns), 13 would pass the cumulative
    # ceiling (171 + 198 > 300), 20 the single one (441 > 400).
    with pytest.raises(vx.HolonomicError) as info:
        vx.telescope_md(term, n, [j], max_order=1, max_a_degree=0, max_cert_degree=20)
    text = str(info.value)
    assert info.value.code == "E-HOLO-041"
    assert "no verified 1-index certificate of order <= 1 was found for binomial(n, j)^3" in text
    assert ("refused by this module's resource ceilings (MAX_ANSATZ_UNKNOWNS = 400 unknowns for "
            "any single probe; MAX_CUMULATIVE_LARGE_PROBE_UNKNOWNS = 300 total across every probe "
            "at or above 150 unknowns in one search call)") in text


def test_search_stops_on_budget_and_cancellation(pool):
    n, j, k = pool.symbol("n"), pool.symbol("j"), pool.symbol("k")
    term = B(pool, n, j) ** 3 * B(pool, n, k)
    vx.push_budget(max_steps=50)
    try:
        with pytest.raises(vx.BudgetExceededError):
            vx.telescope_md(term, n, [j, k], max_order=2**63, max_a_degree=2**63,
                            max_cert_degree=2**63)
    finally:
        vx.pop_budget()
    vx.request_cancel()
    try:
        with pytest.raises(vx.BudgetExceededError):
            vx.telescope2d(term, n, j, k)
    finally:
        vx.clear_cancel()
