"""Coefficient asymptotics against exact coefficients, recurrence asymptotics
against exact forward runs to n = 10**4, verdicts and refusals."""
from fractions import Fraction
import math

import mpmath
import pytest
import sympy

import vortanix as vx

from test_sums import to_sympy

SN = sympy.Symbol("n")
SCALE = "asymptotic scale not supported by current rules"
GATE = "numeric o()-gate rejected the asymptotic expansion"


def series_coefficients(num, den, count):
    """[z^k] num/den for k < count, exactly (num, den: ascending int lists)."""
    a = []
    for i in range(count):
        s = Fraction(num[i] if i < len(num) else 0)
        for j in range(1, min(i, len(den) - 1) + 1):
            s -= den[j] * a[i - j]
        a.append(s / den[0])
    return a


def poly(pool, z, coeffs):
    e = pool.integer(0)
    for i, c in enumerate(coeffs):
        e = e + pool.integer(c) * z ** pool.integer(i)
    return e


@pytest.mark.parametrize("num,den", [
    ([1], [1, -1, -1]), ([1], [1, -4, 4]), ([1, 1], [1, -4, 3]), ([1], [1, 1]), ([2, -1], [2, -1, -1]),
])
def test_leading_term_against_exact_coefficients(pool, num, den):
    z, n = pool.symbol("z"), pool.symbol("n")
    r = vx.coefficient_asymptotics(poly(pool, z, num) / poly(pool, z, den), z, n)
    assert r.method == "singularity-analysis" and r.rigor == "numerically_consistent"
    assert [h[0] for h in r.hypotheses] == ["checked", "checked", "assumed", "assumed"]
    assert len(r.verification) == 4 and not r.all_hypotheses_checked
    lead = to_sympy(r.leading)
    exact = series_coefficients(num, den, 2001)
    errors = []
    for m in (500, 2000):
        ratio = sympy.N(lead.subs(SN, m), 40) / sympy.Rational(exact[m].numerator, exact[m].denominator)
        errors.append(abs(ratio - 1))
    if "multiplicity 1" in r.derivation[0]:
        # The next pole is exponentially smaller; what is left is the rounding
        # of C and 1/z0 to 12 decimals.
        assert max(errors) < 1e-6
    else:  # the lower powers of n fall off like 1/n
        assert errors[1] < errors[0] < 1e-2


@pytest.mark.parametrize("num,den", [
    # A double pole at 1/2 beside a simple one at 2/3, and a simple pole at
    # 3/5 beside a double one at 2/3: one Richardson step at k = 40, 48 left
    # the constant wrong in its fifth digit.
    ([1], [2, -11, 20, -12]),
    ([-192, -96], [288, -768, -54, 1469, -1175, 575, -375]),
])
def test_leading_constant_against_the_residue(pool, num, den):
    z, n = pool.symbol("z"), pool.symbol("n")
    r = vx.coefficient_asymptotics(poly(pool, z, num) / poly(pool, z, den), z, n)
    sz = sympy.Symbol("z")
    P = sum(c * sz**i for i, c in enumerate(num))
    Q = sum(c * sz**i for i, c in enumerate(den))
    z0 = min(sympy.roots(sympy.Poly(Q, sz)).items(), key=lambda kv: abs(kv[0]))
    (z0, m) = z0
    exact_c = m * P.subs(sz, z0) / (sympy.diff(Q, sz, m).subs(sz, z0) * (-z0)**m)
    # The term is C·n^(m-1)·s^n with s = 1/z0 to 12 decimals.
    got_c = sympy.N(to_sympy(r.leading).subs(SN, 1), 30) * z0
    assert abs(got_c / exact_c - 1) < 1e-9, (got_c, exact_c)


def test_fibonacci_report_lines(pool):
    z, n = pool.symbol("z"), pool.symbol("n")
    r = vx.coefficient_asymptotics(1 / (1 - z - z**2), z, n)
    assert r.derivation[0] == "dominant pole at z ≈ 0.618033988750 with multiplicity 1"
    assert r.derivation[1].startswith("leading constant by Richardson extrapolation of a_k/shape(k) at k = 40, 48: ")
    assert abs(float(sympy.N(to_sympy(r.leading).subs(SN, 1))) / 1.6180339887 - 0.7236067977) < 1e-9
    assert repr(r) == 'AsymptoticReport(method="singularity-analysis", terms=1, rigor="numerically_consistent")'


def test_coefficient_asymptotics_refusals(pool):
    z, n = pool.symbol("z"), pool.symbol("n")
    one = pool.integer(1)
    cases = [
        (1 / (1 + z**2), SCALE), (1 / (1 - z**2), SCALE), (1 / (1 - z**3), SCALE), (1 / z, SCALE),
        (1 + z, SCALE), (vx.exp(z), SCALE), (pool.integer(0) * z, GATE), ((1 - z) * (1 - z) ** -1, GATE),
        (1 / (1 - z) ** pool.integer(9), SCALE),
    ]
    for gf, text in cases:
        with pytest.raises(ValueError, match=text.replace("(", r"\(").replace(")", r"\)")):
            vx.coefficient_asymptotics(gf, z, n)
    with pytest.raises(ValueError, match="n_terms must be >= 1"):
        vx.coefficient_asymptotics(one / (1 - z), z, z)
    with pytest.raises(vx.PoolError):
        vx.coefficient_asymptotics(1 / (1 - z), z, vx.ExprPool().symbol("n"))
    with pytest.raises(TypeError):
        vx.AsymptoticReport()


# ------------------------------------------------------------ recurrences

def run(coeffs, terms, count):
    """u(0..count-1) of Σ p_i(n)·u(n+i) = 0 in exact rationals."""
    ev = lambda c, m: sum(a * m**i for i, a in enumerate(c))  # noqa: E731
    j = len(coeffs) - 1
    u = [Fraction(t) for t in terms]
    for m in range(count - j):
        if m + j < len(u):
            continue
        u.append(-sum(ev(coeffs[i], m) * u[m + i] for i in range(j)) / ev(coeffs[j], m))
    return u


SQ2 = mpmath.sqrt(2)
SEQUENCES = {
    # name: (coeffs, terms, rho, alpha, C)
    "central_binomial": ([[2, 4], [-1, -1]], [1], 4, -0.5, 1 / mpmath.sqrt(mpmath.pi)),
    "catalan": ([[2, 4], [-2, -1]], [1], 4, -1.5, 1 / mpmath.sqrt(mpmath.pi)),
    "apery": ([[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]], [1, 5], 17 + 12 * SQ2, -1.5,
              (1 + SQ2) ** 2 / (2 ** mpmath.mpf(2.25) * mpmath.pi ** 1.5)),
}


@pytest.mark.parametrize("name", sorted(SEQUENCES))
def test_growth_law_against_an_exact_run_to_ten_thousand(pool, name):
    coeffs, terms, rho, alpha, c = SEQUENCES[name]
    n = pool.symbol("n")
    r = vx.asymptotics_from_recurrence(coeffs, n, terms=terms)
    assert r.verdict == "single_dominant_root" and r.follows_dominant_root is True
    assert r.connection_constant_converged
    assert abs(r.growth_rate - float(rho)) < 1e-9 * float(rho)
    assert abs(r.polynomial_exponent - alpha) < 1e-9
    assert abs(r.connection_constant - float(c)) < 1e-8 * float(c)
    big = 10**4
    u = run(coeffs, terms, big + 1)[big]
    with mpmath.workdps(40):
        normalised = mpmath.mpf(u.numerator) / u.denominator / (rho**big * mpmath.mpf(big) ** alpha)
        assert abs(normalised / r.connection_constant - 1) < 1e-3
        lead = to_sympy(r.leading_term)
        assert abs(mpmath.mpf(str(sympy.N(lead.subs(SN, 2000) / (sympy.Float(str(rho), 40) ** 2000), 40)))
                   / (mpmath.mpf(2000) ** alpha * c) - 1) < 1e-6
    assert r.max_relative_error is not None and r.max_relative_error < 0.05
    rep = r.report()
    assert rep.method == "poincare-perron" and len(rep.terms) == 1


def test_exact_growth_and_evidence(pool):
    n = pool.symbol("n")
    r = vx.asymptotics_from_recurrence([2 * (2 * n + 1), -(n + 1)], n, terms=[1])
    assert str(r.growth_rate_exact) == "4" and str(r.polynomial_exponent_exact) == "-1/2"
    assert "characteristic polynomial χ(t) = -t + 4" in r.report().derivation
    ev = r.evidence()
    assert list(ev) == ["derived", "fitted", "follows_dominant_root", "max_relative_error"]
    assert ev["fitted"]["fitted_at"] == 1024 and ev["fitted"]["refit_at"] == 512
    assert ev["derived"]["roots"] == r.roots() and r.roots()[0][3] == 1
    assert repr(r).startswith('RecurrenceAsymptotics(verdict="single_dominant_root", growth_rate=4, '
                              "polynomial_exponent=-0.5, connection_constant=")


@pytest.mark.parametrize("coeffs,terms,verdict,extra", [
    ([[-1], [-1], [1]], None, "single_dominant_root", None),              # Fibonacci
    ([[2], [-3], [1]], [1, 1], "single_dominant_root", False),             # constant sequence
    ([[1], [0], [1]], None, "equal_modulus_roots", None),
    ([[1], [-2], [1]], None, "repeated_dominant_root", None),
    ([[0, 0, 1], [1]], None, "degenerate_leading_coefficient", None),
    ([[-4, 2], [-1, -1]], [1], "eventually_zero", None),
])
def test_verdicts(pool, coeffs, terms, verdict, extra):
    n = pool.symbol("n")
    r = vx.asymptotics_from_recurrence(coeffs, n, terms=terms)
    assert r.verdict == verdict
    if verdict != "single_dominant_root":
        assert r.growth_rate is None and r.leading_term is None and r.report().terms == []
        assert r.verdict_reason in r.report().derivation or verdict == "degenerate_leading_coefficient"
    assert r.follows_dominant_root is extra
    if verdict == "eventually_zero":
        assert "from 3 on" in r.verdict_reason


def test_fibonacci_exponent_is_a_signed_zero(pool):
    n = pool.symbol("n")
    r = vx.asymptotics_from_recurrence([[-1], [-1], [1]], n)
    assert r.polynomial_exponent == 0 and math.copysign(1, r.polynomial_exponent) == -1
    assert "no connection constant: 0 initial terms were supplied and 2 are needed" in r.report().derivation[-1]


def test_supplied_terms_are_checked_against_the_recurrence(pool):
    n = pool.symbol("n")
    good = vx.asymptotics_from_recurrence([[2, 4], [-1, -1]], n, terms=[1, 2, 6, 20])
    assert ("checked", "every supplied term beyond the first J satisfies the recurrence exactly") in good.report().hypotheses
    bad = vx.asymptotics_from_recurrence([[2, 4], [-1, -1]], n, terms=[1, 2, 7, 20])
    statuses = dict((s, t) for t, s in bad.report().hypotheses)
    mismatch = [s for s in statuses if s.startswith("the supplied terms do not all satisfy")]
    assert mismatch and "u(2)" in mismatch[0] and statuses[mismatch[0]] == "assumed"
    assert not bad.report().all_hypotheses_checked


def test_far_start_is_refused_before_the_run(pool):
    n = pool.symbol("n")
    r = vx.asymptotics_from_recurrence([[2, 4], [-1, -1]], n, terms=[1], start=-(10**12))
    assert r.connection_constant is None
    assert "beyond the limit of 65536" in r.report().derivation[-1]


def test_recurrence_refusals(pool):
    n = pool.symbol("n")
    with pytest.raises(ValueError, match="n_terms must be >= 1"):
        vx.asymptotics_from_recurrence([[1]], n)
    with pytest.raises(ValueError, match="n_terms must be >= 1"):
        vx.asymptotics_from_recurrence([[1], [0]], n)
    for coeffs in ([1 / n, pool.integer(1)], [vx.sin(n), pool.integer(1)], [[0], [0, 0, 1]]):
        with pytest.raises(ValueError, match=SCALE):
            vx.asymptotics_from_recurrence(coeffs, n)
    with pytest.raises(TypeError, match=r"coeffs\[0\]\[0\] is a float"):
        vx.asymptotics_from_recurrence([[1.0], [1]], n)
    with pytest.raises(TypeError, match=r"terms\[0\] is a float"):
        vx.asymptotics_from_recurrence([[1], [1]], n, terms=[0.5])
    with pytest.raises(TypeError, match=r"coeffs\[1\] must be an vortanix Expr"):
        vx.asymptotics_from_recurrence([[1], "x"], n)
    with pytest.raises(TypeError):
        vx.asymptotics_from_recurrence("ab", n)
    with pytest.raises(ZeroDivisionError, match=r"terms\[0\] has a zero denominator"):
        vx.asymptotics_from_recurrence([[1], [1]], n, terms=[(1, 0)])
    with pytest.raises(vx.PoolError):
        vx.asymptotics_from_recurrence([vx.ExprPool().integer(1), [1]], n)
    deep = n
    for _ in range(2100):
        deep = vx.sin(deep)
    with pytest.raises(vx.DepthLimitError):
        vx.asymptotics_from_recurrence([deep, [1]], n)


# ------------------------------------------------------------ Euler–Maclaurin

def expansion_value(report, n_value):
    total = 0
    for t in report.terms:
        total += sympy.N(to_sympy(t).subs(SN, n_value), 40)
    return mpmath.mpf(str(total))


@pytest.mark.parametrize("name", ["harmonic", "basel", "log"])
def test_euler_maclaurin_against_mpmath(pool, name):
    k, n = pool.symbol("k"), pool.symbol("n")
    summand, exact = {
        "harmonic": (1 / k, lambda m: mpmath.harmonic(m)),
        "basel": (k ** pool.integer(-2), lambda m: mpmath.zeta(2) - mpmath.zeta(2, m + 1)),
        "log": (vx.log(k), lambda m: mpmath.loggamma(m + 1)),
    }[name]
    r = vx.euler_maclaurin(summand, k, 1, n)
    assert r.method == "euler-maclaurin" and r.rigor == "numerically_consistent"
    assert r.hypotheses[0][0] == "checked" and r.hypotheses[1][0] == "assumed"
    with mpmath.workdps(30):
        for m in (10**3, 10**4, 10**5, 10**6):
            want = exact(m)
            assert abs(expansion_value(r, m) - want) <= 1e-11 * abs(want), (name, m)


def test_euler_maclaurin_constant_and_refusals(pool):
    k, n = pool.symbol("k"), pool.symbol("n")
    r = vx.euler_maclaurin(1 / k, k, 1, n)
    consts = [to_sympy(t) for t in r.terms if not to_sympy(t).free_symbols]
    assert len(consts) == 1 and abs(float(consts[0]) - float(mpmath.euler)) < 1e-12
    assert r.hypotheses[2] == ("assumed", "the additive constant was fitted numerically from the exact sum, "
                                          "not derived; it was refit at a second, larger point and agreed")
    assert len(r.derivation) == 5
    # With no correction the constant is still fitted with the first omitted
    # one: sum_{k=3}^n 1/k = log n + gamma - 3/2 + 1/(2n) + ..., to its 13 decimals.
    for corrections in (0, 1):
        r = vx.euler_maclaurin(1 / k, k, 3, n, corrections=corrections)
        consts = [to_sympy(t) for t in r.terms if not to_sympy(t).free_symbols]
        assert len(consts) == 1 and abs(float(consts[0]) - float(mpmath.euler - 1.5)) < 1e-12
    none = vx.euler_maclaurin(k**2, k, 1, n, corrections=0)
    assert none.hypotheses[2][0] == "checked" and len(none.derivation) == 3
    for call, text in [
        (lambda: vx.euler_maclaurin(1 / k, k, 1, n, corrections=9), "corrections must be at most 8"),
        (lambda: vx.euler_maclaurin(1 / k, k, 1, k), "k and n must be different"),
        (lambda: vx.euler_maclaurin(1 / (k - 100), k, 1, n), GATE.replace("(", r"\(").replace(")", r"\)")),
        # ∫ exp(k²)/(k + 1) dk has no closed form here (exp(k²)/k is Ei(k²)/2).
        (lambda: vx.euler_maclaurin(vx.exp(k**2) / (k + 1), k, 1, n), SCALE),
        (lambda: vx.euler_maclaurin(1 / k, k, -(2**40), n), GATE.replace("(", r"\(").replace(")", r"\)")),
    ]:
        with pytest.raises(ValueError, match=text):
            call()
    # The index and the limit are symbols: any other expression was read as
    # an opaque name, and a deep one ran for minutes past a budget.
    deep = k
    for _ in range(5000):
        deep = (deep + 1) ** -1
    for call in [lambda: vx.euler_maclaurin(n, deep, 2, k), lambda: vx.euler_maclaurin(1 / k, k, 1, n + 1),
                 lambda: vx.euler_maclaurin(n, k + 1, 1, n)]:
        with pytest.raises(TypeError, match="expected a symbol"):
            call()


# ------------------------------------------------------------ stops

@pytest.mark.parametrize("name", ["gosper", "forward_run", "direct_sums", "rsolve_roots"])
def test_long_loops_stop_on_a_step_budget(pool, name):
    k, n = pool.symbol("k"), pool.symbol("n")
    f = lambda e: pool.func("f", [e])  # noqa: E731
    call = {
        "gosper": lambda: vx.sum_indefinite(1 / (k * (k + 1)), k),
        "forward_run": lambda: vx.asymptotics_from_recurrence([[2, 4], [-1, -1]], n, terms=[1]),
        "direct_sums": lambda: vx.euler_maclaurin(1 / k, k, 1, n),
        "rsolve_roots": lambda: vx.rsolve(f(n) - 6 * f(n - 1) + 11 * f(n - 2) - 6 * f(n - 3), n, "f"),
    }[name]
    vx.push_budget(max_steps=2)
    try:
        with pytest.raises(vx.BudgetExceededError):
            call()
    finally:
        vx.pop_budget()
    call()  # and without the budget it completes
