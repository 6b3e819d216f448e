"""series against SymPy's series on the same input, the remainder bounded
numerically with mpmath, and the refusals."""
import importlib.util
import pathlib

import mpmath
import pytest
import sympy

import vortanix as vx

# The fuzzer's readers of a Series (from its node tree) and its oracle.
_spec = importlib.util.spec_from_file_location(
    "fuzz_series", pathlib.Path(__file__).resolve().parents[2] / "bench" / "fuzz_series.py")
FUZZ = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(FUZZ)

SX = sympy.Symbol("x")


def _names(mod):
    return {n: getattr(mod, n) for n in ("sin", "cos", "tan", "exp", "log", "sqrt", "atan",
                                         "sinh", "cosh", "asin", "erf", "erfc")}


# (expression over a namespace, point, order)
CASES = [
    (lambda m, x: m["exp"](x), 0, 8),
    # erf's derivative carries 2/sqrt(pi) as a double; the series is exact.
    (lambda m, x: m["erf"](x), 0, 9),
    (lambda m, x: m["erf"](x) / x, 0, 6),
    (lambda m, x: m["erfc"](2 * x + x ** 2), 0, 5),
    (lambda m, x: m["erf"](x), 1, 4),
    (lambda m, x: m["sin"](x) / x, 0, 8),
    (lambda m, x: 1 / m["cos"](x), 0, 10),
    (lambda m, x: m["exp"](m["sin"](x)), 0, 7),
    (lambda m, x: m["tan"](m["sin"](x)) - m["sin"](m["tan"](x)), 0, 12),
    (lambda m, x: m["log"](1 + x), 0, 7),
    (lambda m, x: m["sqrt"](1 + x), 0, 6),
    (lambda m, x: m["atan"](x), 0, 8),
    (lambda m, x: m["asin"](x), 0, 6),
    (lambda m, x: (1 + x) ** 5 / (1 - 2 * x), 0, 7),
    (lambda m, x: m["exp"](x) / (1 + x ** 2), 0, 6),
    (lambda m, x: m["cosh"](x) * m["sinh"](x), 0, 7),
    (lambda m, x: 1 / x, 0, 3),
    (lambda m, x: 1 / m["sin"](x), 0, 5),
    (lambda m, x: 1 / (x ** 5 * (1 - x)), 0, 3),
    (lambda m, x: 1 / (x ** 2 * (1 - x)), 0, 6),
    (lambda m, x: m["cos"](x) / x ** 3, 0, 6),
    (lambda m, x: 1 / (m["exp"](x) - 1), 0, 5),
    (lambda m, x: x ** 5, 0, 3),
    (lambda m, x: m["log"](x), 1, 5),
    (lambda m, x: m["exp"](x), 2, 5),
    (lambda m, x: 1 / x, 1, 5),
    (lambda m, x: m["sin"](x), 1, 4),
]


def _split(series_obj):
    """(the terms as SymPy, the remainder exponent) from the printed form."""
    text = str(series_obj.expr).replace("^", "**")
    big = sympy.Function("BigO")
    parsed = sympy.sympify(text, locals={"O": big, "x": SX})
    rest = [t for t in sympy.Add.make_args(parsed) if isinstance(t, big)]
    assert len(rest) == 1, text
    base, exponent = rest[0].args[0].as_base_exp()
    return parsed - rest[0], exponent


@pytest.mark.parametrize("case", range(len(CASES)))
def test_series_matches_sympy(case):
    make, point, order = CASES[case]
    pool = vx.ExprPool()
    x = pool.symbol("x")
    got, big_o = _split(vx.series(make(_names(vx), x), x, pool.integer(point), order))
    h = sympy.Symbol("h")
    shifted = make(_names(sympy), SX).subs(SX, h + point)
    s = sympy.series(shifted, h, 0, order + 8).leadterm(h)[1]
    expect_e = order if s >= 0 else min(1, s + order)
    assert big_o == expect_e and big_o <= s + order
    upto = sympy.series(shifted, h, 0, max(expect_e, 1)).removeO()
    truth = sum((t for t in sympy.Add.make_args(sympy.expand(upto)) if t.as_coeff_exponent(h)[1] < expect_e),
                sympy.Integer(0))
    assert sympy.expand(got.subs(SX, h + point) - truth) == 0, (got, truth)
    # |f - S| / |h|^E stays bounded as h shrinks.
    mpmath.mp.dps = 120
    f = sympy.lambdify(h, shifted, "mpmath")
    g = sympy.lambdify(h, got.subs(SX, h + point), "mpmath")
    ratios = [abs(f(mpmath.mpf(10) ** -k) - g(mpmath.mpf(10) ** -k)) * mpmath.mpf(10) ** (k * expect_e)
              for k in range(2, 7)]
    assert max(ratios) <= 10 * ratios[0] + 1e-20


def test_acceptance_and_remainders(pool):
    x = pool.symbol("x")
    zero = pool.integer(0)
    assert str(vx.series(1 / x, x, zero, 3)) == "(x^-1 + O(x^1))"
    # A Laurent expansion never claims terms it did not compute.
    text = str(vx.series(1 / (x**5 * (1 - x)), x, zero, 3))
    assert "O(x^-2)" in text and "x^-4" in text and "x^-3" in text
    # Zero below the order: still the sum node, holding O(x^3) alone.
    only = vx.series(x**5, x, zero, 3)
    assert only.expr.node()[0] == "add" and [str(t) for t in only.expr.node()[1]] == ["O(x^3)"]
    assert str(only) == "O(x^3)"
    # At a pole of gamma: Gamma(x) = Gamma(x + n + 1) / (x (x + 1) ... (x + n)).
    assert str(vx.series(x * vx.gamma(x), x, zero, 1)) == "(1 + O(x^1))"
    assert str(vx.series((x + 1) * vx.gamma(x), x, pool.integer(-1), 1)) == "(-1 + O((x + 1)^1))"


def test_refusals(pool):
    x = pool.symbol("x")
    zero = pool.integer(0)
    with pytest.raises(vx.SeriesError) as e:
        vx.series(x, x, zero, 0)
    assert e.value.code == "E-SERIES-002"
    with pytest.raises(ValueError, match="series order must be at most 1048576 \\(got 1048577\\)"):
        vx.series(x, x, zero, 1048577)
    # a negative order is the same coded order error as 0, an order past any
    # integer the cap's ValueError
    for bad in (-1, -2**70):
        with pytest.raises(vx.SeriesError) as e:
            vx.series(vx.sin(x), x, zero, bad)
        assert e.value.code == "E-SERIES-002" and "order must be >= 1" in str(e.value)
    with pytest.raises(ValueError, match="series order must be at most 1048576"):
        vx.series(x, x, zero, 2**70)
    with pytest.raises(TypeError, match="series order must be an int"):
        vx.series(x, x, zero, 2.5)
    with pytest.raises(vx.SeriesError) as e:
        vx.series(vx.exp(1 / x), x, zero, 3)
    assert e.value.code == "E-SERIES-002"
    other = vx.ExprPool()
    with pytest.raises(vx.PoolError):
        vx.series(x, x, other.integer(0), 3)
    with pytest.raises(ValueError, match="__lt_inf"):
        vx.series(pool.symbol("__lt_inf") * x, x, zero, 3)
    # int and float points are taken into the pool.
    assert "O(" in str(vx.series(vx.exp(x), x, 1, 3))
    assert "O(" in str(vx.series(vx.exp(x), x, 0.5, 3))


@pytest.mark.parametrize("make", [
    lambda p, x: vx.sqrt(x**2), lambda p, x: x * vx.sqrt(x**2), lambda p, x: vx.sqrt(x**2 + x**3),
    lambda p, x: vx.sqrt(1 - vx.cos(x)), lambda p, x: 1 / vx.sqrt(x**2),
    lambda p, x: (x**3).pow_expr(p.rational(1, 3)),
])
def test_roots_of_an_even_zero_are_not_expanded_as_one_sided(pool, make):
    # sqrt(x^2) is |x|: no power series at 0, whatever the right side says
    x = pool.symbol("x")
    with pytest.raises(vx.SeriesError) as e:
        vx.series(make(pool, x), x, pool.integer(0), 4)
    assert e.value.code == "E-SERIES-002"


def test_roots_and_logs_whose_argument_crosses_the_cut_are_refused(pool):
    # -1 + i·x lies above the negative reals for x > 0 and below for x < 0:
    # sqrt is near i on one side and near -i on the other
    x, i = pool.symbol("x"), pool.imaginary_unit()
    for e in [vx.sqrt(-1 + i * x), vx.log(-1 + i * x), vx.sqrt(-1 - i * x**2),
              (pool.symbol("c") + i * x).pow_expr(pool.rational(1, 3)), vx.atan(2 * i + x)]:
        with pytest.raises(vx.SeriesError) as err:
            vx.series(e, x, pool.integer(0), 3)
        assert err.value.code == "E-SERIES-002"
    # on the cut with a real tail the branch is the same on both sides
    assert "O(x^3)" in str(vx.series(vx.sqrt(x - 1), x, pool.integer(0), 3))
    assert "O(x^3)" in str(vx.series(vx.log(x**2 - 1), x, pool.integer(0), 3))


def test_roots_whose_power_stays_even_are_expanded(pool):
    x = pool.symbol("x")
    got = vx.series(vx.sqrt(x**4 + x**6), x, pool.integer(0), 6)
    sx = sympy.Symbol("x", real=True)
    want = sympy.series(sx**2 * sympy.sqrt(1 + sx**2), sx, 0, 6).removeO()
    assert sympy.expand(sympy.sympify(str(got).replace("^", "**").split(" + O(")[0].lstrip("("), locals={"x": sx}) - want) == 0


def test_ceiling_and_budget(pool):
    x = pool.symbol("x")
    zero = pool.integer(0)
    # Nested radicals grow by a constant factor per coefficient.
    e = vx.sqrt(1 + vx.sqrt(1 + vx.sqrt(1 + vx.sin(x) + vx.exp(x))))
    with pytest.raises(vx.SeriesError) as err:
        vx.series(e, x, zero, 400)
    assert err.value.code == "E-SERIES-003"
    assert "refusing to return a shorter series" in str(err.value)
    vx.push_budget(max_steps=3)
    try:
        with pytest.raises(vx.BudgetExceededError):
            vx.series(vx.exp(vx.sin(x)), x, zero, 30)
    finally:
        vx.pop_budget()


def _top_level_terms(text):
    """The operands of the outermost sum in a fully parenthesised text."""
    if not (text.startswith("(") and text.endswith(")")):
        return [text]
    terms, depth, start = [], 0, 1
    for i, ch in enumerate(text[1:-1], 1):
        depth += ch == "("
        depth -= ch == ")"
        if depth == 0 and text.startswith(" + ", i):
            terms.append(text[start:i])
            start = i + 3
    return terms + [text[start:-1]]


def test_series_text_reads_in_rising_powers_with_the_remainder_last(pool):
    # str is the expansion in rising powers of u with the O term last and no
    # unit factors; repr wraps it in Series(...); read back, it is SymPy's
    # series.
    x, zero = pool.symbol("x"), pool.integer(0)
    sx = sympy.Symbol("x")
    cases = [(vx.sin(x), sympy.sin(sx), 0), (1 / (1 - x), 1 / (1 - sx), 0),
             (vx.log(1 + x), sympy.log(1 + sx), 0), (vx.cos(x) ** 2, sympy.cos(sx) ** 2, 0),
             (1 / (x**3 * (1 - x)), 1 / (sx**3 * (1 - sx)), 0), (vx.exp(x), sympy.exp(sx), 1)]
    for e, se, at in cases:
        s = vx.series(e, x, pool.integer(at), 6)
        text = str(s)
        assert repr(s) == f"Series({text})"
        assert "* 1)" not in text and "(1 *" not in text, text
        terms = _top_level_terms(text)
        assert terms[-1].startswith("O(") and all("O(" not in t for t in terms[:-1]), text
        back = sympy.sympify(text.replace("^", "**"), locals={"O": sympy.Function("BigO"), "x": sx})
        rest = [t for t in sympy.Add.make_args(back) if isinstance(t, sympy.Function("BigO"))]
        h = sympy.Symbol("h")
        got = (back - rest[0]).subs(sx, h + at)
        exponents = [sympy.Poly(sympy.expand(sympy.sympify(t.replace("^", "**"), locals={"x": sx})
                                             .subs(sx, h + at) * h**10), h).monoms()[-1][0] - 10
                     for t in terms[:-1]]
        assert exponents == sorted(exponents), text
        e_big = rest[0].args[0].subs(sx, h + at).as_base_exp()[1]
        truth = sympy.series(se.subs(sx, h + at), h, 0, e_big).removeO()
        assert sympy.expand(got - truth) == 0, (text, truth)


# Functions whose series a series writes with derivatives of its own:
# gamma, digamma and trigamma away from their poles. Each coefficient against
# mpmath's Taylor coefficients (digamma(n) folds to a double, so 1e-12).
GAMMA_FAMILY = [
    ("gamma", (1, 1), 4, mpmath.gamma),
    ("gamma", (1, 2), 5, mpmath.gamma),
    ("gamma", (3, 1), 6, mpmath.gamma),
    ("digamma", (1, 1), 4, mpmath.digamma),
    ("trigamma", (2, 1), 5, lambda t: mpmath.psi(1, t)),
    ("gamma_of_square", (1, 1), 5, lambda t: mpmath.gamma(t * t)),
]


@pytest.mark.parametrize("name,point,order,oracle", GAMMA_FAMILY)
def test_series_of_the_gamma_family_at_regular_points(pool, name, point, order, oracle):
    x = pool.symbol("x")
    build = {"gamma": vx.gamma, "digamma": vx.digamma, "trigamma": vx.trigamma,
             "gamma_of_square": lambda e: vx.gamma(e * e)}[name]
    s = vx.series(build(x), x, pool.rational(*point), order)
    mpmath.mp.dps = 30
    want = mpmath.taylor(oracle, mpmath.mpf(point[0]) / point[1], order - 1)
    got, big = FUZZ.terms_of(s)
    assert big == order and set(got) <= set(range(order))
    for k in range(order):
        value = mpmath.fsum(mpmath.fprod(FUZZ.mp_value(f) for f in c) for c in got.get(k, []))
        assert abs(value - want[k]) <= 1e-12 * max(1, abs(want[k])), (name, k, value, want[k])


def _heads(e, out):
    node = e.node()
    if node[0] == "func":
        out.add(node[1])
    kids = node[1] if node[0] in ("add", "mul") else node[1:] if node[0] in ("pow", "big_o") else \
        node[2] if node[0] == "func" else []
    for k in kids:
        _heads(k, out)
    return out


# At a regular point away from 0 the coefficients of tan and tanh (and of the
# sin/cos quotient) are polynomials in tan(a) or tanh(a), and numbers where
# tan(a) folds: no sin, cos, sinh or cosh of the point is written, and each
# answers well inside a 5 s budget. The last field: the function heads the
# series may hold.
TAN_AT_A_POINT = [
    (lambda x: vx.tan(x**2 + x), ("pi", 6), 11, {"tan"}),
    (lambda x: vx.tanh(x), (1, 6), 11, {"tanh"}),
    (lambda x: vx.sin(x**2 + x) / vx.cos(x**2 + x), ("pi", 6), 11, {"tan"}),
    (lambda x: vx.cosh(x) / vx.sinh(x), (12, 1), 6, {"tanh"}),
    (lambda x: vx.tan(x), ("pi", 4), 9, set()),
    (lambda x: vx.tan(2 * x), ("pi", 6), 9, {"sqrt"}),
    (lambda x: vx.sin(x) / vx.cos(x), ("pi", 3), 7, {"sqrt"}),
    (lambda x: vx.tanh(2 * x + 1) * vx.exp(x), (1, 3), 8, {"tanh", "exp"}),
]


@pytest.mark.parametrize("case", range(len(TAN_AT_A_POINT)))
def test_tan_and_tanh_away_from_zero_stay_polynomials_in_their_value(pool, case):
    make, (a, b), order, allowed = TAN_AT_A_POINT[case]
    x = pool.symbol("x")
    pi = pool.symbol("pi", vx.Domain.Positive)
    point = pi / b if a == "pi" else pool.rational(a, b)
    e = make(x)
    vx.push_budget(wall_ms=5000)
    try:
        s = vx.series(e, x, point, order)
    finally:
        vx.pop_budget()
    assert _heads(s.expr, set()) == allowed
    mpmath.mp.dps = 40
    x0 = mpmath.pi / b if a == "pi" else mpmath.mpf(a) / b
    got, big = FUZZ.terms_of(s)
    want = FUZZ.laurent(lambda z: FUZZ.mp_value(e, {"x": z}), x0, 0, order - 1)
    assert big == order and want is not None
    for k in range(order):
        value = mpmath.fsum(mpmath.fprod(FUZZ.mp_value(f) for f in c) for c in got.get(k, []))
        assert abs(value - want[k]) <= mpmath.mpf(10) ** -20 * max(1, abs(want[k])), (k, value, want[k])


def test_a_value_the_evaluator_declines_is_not_taken_for_a_regular_one(pool):
    # digamma(0) and trigamma(0) are poles that the double kernels decline:
    # never a series starting with digamma(0) (the true one is Laurent).
    x = pool.symbol("x")
    for e in (vx.digamma(x), vx.trigamma(x) * x**2, vx.digamma(x) * x):
        with pytest.raises(vx.SeriesError):
            vx.series(e, x, pool.integer(0), 3)
    # A symbolic point stays generic: gamma(a) is taken as regular there.
    a = pool.symbol("a")
    assert "digamma(a)" in str(vx.series(vx.gamma(x), x, a, 2))


def test_refusals_name_their_true_reason(pool):
    """The order is no reason when it is >= 1: a fractional power, an
    essential singularity or an unknown function is."""
    x = pool.symbol("x")
    zero = pool.integer(0)
    f = pool.func("f", [x])
    cases = [
        # (expression, order, code, text in the message, text not in it)
        (vx.sqrt(x) * vx.exp(x), 3, "E-SERIES-002", "fractional powers", "order must be"),
        (vx.exp(1 / x), 3, "E-SERIES-002", "no Taylor or Laurent expansion", "order must be"),
        (vx.log(x), 2, "E-SERIES-002", "no Taylor or Laurent expansion", "order must be"),
        (f, 2, "E-SERIES-001", "cannot differentiate 'f': no derivative rule", "order must be"),
        (vx.sin(x) * f, 3, "E-SERIES-001", "cannot differentiate 'f'", "order must be"),
    ]
    for e, order, code, said, unsaid in cases:
        with pytest.raises(vx.SeriesError) as err:
            vx.series(e, x, zero, order)
        assert err.value.code == code, (str(e), err.value)
        assert said in str(err.value) and unsaid not in str(err.value), (str(e), err.value)


# At +-oo the expansion is in powers of 1/x: f minus the expansion is
# O(x^-order), so at large X, scaled by X^order, it stays bounded, and it is
# checked against SymPy's series at oo term by term.
AT_INFINITY = [
    lambda m, x: 1 / (x + 1),
    lambda m, x: m.exp(1 / x),
    lambda m, x: x**2 / (x - 1),
    lambda m, x: m.sqrt(x**2 + 1),
    lambda m, x: x * m.sin(1 / x),
    lambda m, x: m.log(1 + 1 / x),
    lambda m, x: (2 * x**3 + x) / (x**3 - 4),
    lambda m, x: m.cos(1 / x) / (1 + 1 / x**2),
]


@pytest.mark.parametrize("case", range(len(AT_INFINITY)))
@pytest.mark.parametrize("sign", [1, -1])
def test_series_at_infinity_is_in_powers_of_one_over_x(case, sign):
    import sympy
    pool = vx.ExprPool()
    x = pool.symbol("x")
    e = AT_INFINITY[case](vx, x)
    point = pool.pos_infinity() if sign > 0 else -1 * pool.pos_infinity()
    order = 4
    s = vx.series(e, x, point, order)
    text = str(s)
    assert "∞" not in text, text
    sx = sympy.Symbol("x", real=True)
    u = sympy.Symbol("u", positive=True)
    read = lambda t: sympy.sympify(str(t).replace("^", "**"), locals={"x": sx})  # noqa: E731
    parts = s.expr.node()[1]
    (big_o,) = [t for t in parts if t.node()[0] == "big_o"]
    remainder = read(big_o.node()[1])  # x^-E
    E = -sympy.degree(sympy.together(remainder).as_numer_denom()[1], sx) \
        if remainder.is_Pow else (-1 if remainder == sx else 0)
    E = -E if E < 0 else E
    approx = sympy.Add(*[read(t) for t in parts if t.node()[0] != "big_o"])
    f = AT_INFINITY[case](sympy, sx)
    # f minus the expansion is O(x^-E) on that side: in u = 1/x (x = sign/u)
    # its series in u starts at u^E or later.
    rest = sympy.series((f - approx).subs(sx, sign / u), u, 0, E).removeO()
    assert sympy.simplify(rest) == 0, (text, rest)
    with mpmath.workdps(40):
        fm = sympy.lambdify(sx, f - approx, "mpmath")
        scaled = [abs(fm(sign * X) * X ** E) for X in (mpmath.mpf(10) ** 6, mpmath.mpf(10) ** 9)]
        assert scaled[1] <= 10 * scaled[0] + 1e-20, (text, scaled)


@pytest.mark.parametrize("order", [60, 120])
def test_long_rational_series_match_flint(pool, order):
    # Orders the coefficient recurrences used to give up on (the work ceiling),
    # each coefficient held exactly against python-flint's series over Q.
    flint = pytest.importorskip("flint")
    x = pool.symbol("x")
    cases = [(vx.sin(vx.tan(x)) - vx.tan(vx.sin(x)), lambda s: s.tan().sin() - s.sin().tan()),
             (vx.exp(vx.sin(x)), lambda s: s.sin().exp()),
             (1 / vx.cos(x) + vx.atan(vx.sinh(x)), lambda s: 1 / s.cos() + s.sinh().atan()),
             (vx.log(1 + x) * vx.sqrt(1 + 2 * x), lambda s: (1 + s).log() * (1 + 2 * s).sqrt())]
    old_cap = flint.ctx.cap
    flint.ctx.cap = order
    try:
        for expr, oracle in cases:
            terms, big = _split(vx.series(expr, x, pool.integer(0), order))
            assert big == order
            poly = sympy.Poly(terms, SX)
            want = oracle(flint.fmpq_series([0, 1])).coeffs()
            want += [0] * (order - len(want))
            got = [poly.coeff_monomial(SX**k) for k in range(order)]
            assert got == [sympy.Rational(int(c.p), int(c.q)) for c in
                           (flint.fmpq(w) for w in want)]
    finally:
        flint.ctx.cap = old_cap
