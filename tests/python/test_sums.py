"""Sums and products: Gosper antidifferences checked by differencing in SymPy,
verdicts against SymPy's gosper_term, definite sums against direct summation
and mpmath, products against direct products and mpmath."""
import ast
from fractions import Fraction

import mpmath
import pytest
import sympy

import vortanix as vx

import sympy_bridge

SK, SN = sympy.symbols("k n")
SYMPY_NAMES = {"k": SK, "n": SN, "gamma": sympy.gamma, "pi": sympy.pi}


def build(pool, text, **names):
    """The expression `text` (Python syntax) in `pool`, integers as pool integers."""
    tree = ast.parse(text, mode="eval")

    class Ints(ast.NodeTransformer):
        def visit_Constant(self, node):
            if isinstance(node.value, int):
                return ast.Call(ast.Name("I", ast.Load()), [node], [])
            return node

    tree = ast.fix_missing_locations(Ints().visit(tree))
    env = {"I": pool.integer, "gamma": vx.gamma, **names}
    return eval(compile(tree, "<term>", "eval"), env)


def to_sympy(e):
    return sympy_bridge.to_sympy(e)


@pytest.fixture
def kn(pool):
    return pool.symbol("k"), pool.symbol("n")


# Hypergeometric summands; which of them are summable is SymPy's verdict.
TERMS = [
    "k", "k**2", "k**3", "k**4 + 3*k", "2**k", "k*2**k", "k**2*3**k", "(-1)**k*k",
    "(1/2)**k*k", "1/(k*(k + 1))", "1/((k + 1)*(k + 2))", "1/(k*(k + 2))",
    "(2*k + 1)/(k**2*(k + 1)**2)", "k*gamma(k + 1)", "(4*k + 1)*gamma(k + 1)/gamma(2*k + 2)",
    "gamma(k + 1)/gamma(k + 3)", "gamma(2*k + 1)/gamma(k + 1)**2/4**k", "k**2*gamma(k + 1)",
    "(k**2 + k - 1)*gamma(k + 1)", "3**k*(k**2 - 2*k + 1)", "(k + 1)*2**k/((k + 2)*(k + 3))",
    "k*2**k/((k + 1)*(k + 2))", "1/((2*k + 1)*(2*k + 3))", "gamma(2*k + 1)/gamma(k + 2)/gamma(k + 1)/4**k",
    "(k**3 + 1)/gamma(k + 4)", "4**k/gamma(2*k + 1)*(2*k - 1)",
    # not summable
    "1/k", "1/k**2", "gamma(k)", "gamma(k + 1)", "2**k/k", "1/(k**2 + 1)", "k/(k + 1)",
    "gamma(2*k + 1)/gamma(k + 1)**2", "2**k/gamma(k + 1)", "1/(2*k + 1)", "3**k/(k + 1)**2",
    "gamma(3*k + 1)/gamma(k + 1)**3", "k**2/(k + 3)", "(-1)**k/k",
]


def sympy_summable(text):
    from sympy.concrete.gosper import gosper_term

    return gosper_term(sympy.sympify(text, locals=SYMPY_NAMES), SK) is not None


@pytest.mark.parametrize("text", TERMS)
def test_gosper_antidifference_differences_back_and_verdict_agrees(pool, kn, text):
    k, _ = kn
    term = build(pool, text, k=k)
    t = sympy.sympify(text, locals=SYMPY_NAMES)
    if not sympy_summable(text):
        with pytest.raises(vx.SumError) as err:
            vx.sum_indefinite(term, k)
        assert err.value.code == "E-SUM-002"
        return
    r = vx.sum_indefinite(term, k)
    assert [s["rule"] for s in r.steps] == ["gosper_indefinite"]
    assert r.steps[0]["before"] == str(term)
    g = to_sympy(r.value)
    quotient = sympy.gammasimp(sympy.combsimp((g.subs(SK, SK + 1) - g) / t))
    assert sympy.simplify(quotient) == 1


def test_engine_examples(pool, kn):
    k, n = kn
    assert sympy.simplify(to_sympy(vx.sum_indefinite(k, k).value) - SK * (SK - 1) / 2) == 0
    g = to_sympy(vx.sum_indefinite(1 / (k * (k + 1)), k).value)
    assert sympy.simplify(g + 1 / SK) == 0


@pytest.mark.parametrize("text,lo,hi", [
    ("k**3", 1, 10), ("k*2**k", 0, 12), ("1/(k*(k + 1))", 1, 20), ("k*gamma(k + 1)", 0, 7),
    ("(4*k + 1)*gamma(k + 1)/gamma(2*k + 2)", 0, 9), ("k", 5, 3), ("(-1)**k*k", -4, 6),
])
def test_definite_sum_matches_direct_summation(pool, kn, text, lo, hi):
    k, _ = kn
    r = vx.sum_definite(build(pool, text, k=k), k, pool.integer(lo), pool.integer(hi))
    assert [s["rule"] for s in r.steps] == ["gosper_definite_telescope"]
    t = sympy.sympify(text, locals=SYMPY_NAMES)
    if lo <= hi:
        want = sum(t.subs(SK, j) for j in range(lo, hi + 1))
    else:  # G(hi+1) − G(lo), the telescoped value of an empty range
        want = -sum(t.subs(SK, j) for j in range(hi + 1, lo))
    assert sympy.nsimplify(sympy.gammasimp(to_sympy(r.value) - want)) == 0


def test_definite_sum_with_symbolic_bound(pool, kn):
    k, n = kn
    v = to_sympy(vx.sum_definite(k**3, k, pool.integer(1), n).value)
    assert sympy.expand(v - (SN * (SN + 1) / 2) ** 2) == 0


def test_ranges_through_a_pole_are_refused(pool, kn):
    k, _ = kn
    term = 1 / (k * (k + 1))
    with pytest.raises(vx.SumError) as err:
        vx.sum_definite(term, k, pool.integer(-3), pool.integer(3))
    assert err.value.code == "E-SUM-003"
    assert "undefined at k = -1," in str(err.value)


@pytest.mark.parametrize("text,lo,hi,pole", [
    ("1/((k - 3)*(k - 2))", "1", "n", 2), ("1/((k - 3)*(k - 2))", "n", "10", 2),
    ("1/((k - 3)*(k - 2))", "n", "n + 5", 2), ("k*2**k/((k + 1)*(k + 2))", "-3", "n", -2),
])
def test_symbolic_ranges_that_reach_a_pole_are_refused(pool, kn, text, lo, hi, pole):
    # the telescoped difference would give a value for every n, the sum has
    # none once the range takes in the pole
    k, n = kn
    bound = lambda t: build(pool, t, n=n)  # noqa: E731
    with pytest.raises(vx.SumError) as err:
        vx.sum_definite(build(pool, text, k=k), k, bound(lo), bound(hi))
    assert err.value.code == "E-SUM-003"
    assert f"undefined at k = {pole}," in str(err.value)


def test_symbolic_range_past_the_poles_is_summed(pool, kn):
    k, n = kn
    r = vx.sum_definite(1 / ((k - 3) * (k - 2)), k, pool.integer(5), n)
    v = to_sympy(r.value)
    for m in range(4, 12):
        want = sum((sympy.Rational(1, (j - 3) * (j - 2)) for j in range(5, m + 1)), sympy.Integer(0))
        assert v.subs(SN, m) == want


@pytest.mark.parametrize("p", [2, 4, 6, 10, 60])
def test_even_zeta_values_against_nsum(pool, kn, p):
    k, _ = kn
    r = vx.sum_definite(3 * k ** pool.integer(-p), k, pool.integer(1), pool.pos_infinity())
    assert [s["rule"] for s in r.steps] == ["basel_zeta_even"]
    with mpmath.workdps(30):
        want = 3 * mpmath.nsum(lambda j: j ** -p, [1, mpmath.inf])
        got = mpmath.mpf(sympy.N(to_sympy(r.value), 40))
        assert abs(got - want) <= mpmath.mpf(10) ** -28 * abs(want)
    assert r.certificate is None


def test_improper_sums_outside_the_table(pool, kn):
    k, _ = kn
    inf = pool.pos_infinity()
    for term, lo in [(k ** pool.integer(-3), 1), (k ** pool.integer(-2), 2),
                     (k ** pool.integer(-62), 1)]:
        with pytest.raises(vx.SumError) as err:
            vx.sum_definite(term, k, pool.integer(lo), inf)
        assert err.value.code == "E-SUM-002"


# Sums to infinity as the limit of the Gosper antidifference, against mpmath's
# nsum; and the refusals, each with a reason that holds for the input.
INFINITE_SUMS = [
    ("1/(k*(k + 1))", 1), ("1/(k*(k + 1))", 3), ("1/((2*k - 1)*(2*k + 1))", 1),
    ("1/(k*(k + 1)*(k + 2))", 1), ("k/2**k", 1), ("(k**2 + 1)/3**k", 0),
    ("(2*k + 1)/(k**2*(k + 1)**2)", 1), ("1/((k + 3)*(k + 5))", -2),
]


@pytest.mark.parametrize("text,lo", INFINITE_SUMS)
def test_infinite_sums_are_limits_of_the_antidifference(pool, kn, text, lo):
    k, _ = kn
    r = vx.sum_definite(build(pool, text, k=k), k, pool.integer(lo), pool.pos_infinity())
    assert [s["rule"] for s in r.steps] == ["gosper_definite_telescope"]
    assert r.verification["status"] == "numerically_checked"
    f = sympy.lambdify(SK, sympy.sympify(text.replace("**", "**"), locals={"k": SK}), "mpmath")
    with mpmath.workdps(30):
        want = mpmath.nsum(f, [lo, mpmath.inf])
        got = mpmath.mpf(sympy.N(to_sympy(r.value), 40))
        assert abs(got - want) <= mpmath.mpf(10) ** -20 * max(1, abs(want))


@pytest.mark.parametrize("text,lo,want", [
    ("gamma(k - 5)/gamma(k + 1)", 6, sympy.Rational(1, 600)),
    ("gamma(k)/gamma(k + 3)", 1, sympy.Rational(1, 4)),
])
def test_gamma_quotient_sums_to_infinity(pool, kn, text, lo, want):
    # The terms outrun double range before their tail is negligible: the
    # numeric check cannot confirm these, and must not refuse them.
    k, _ = kn
    r = vx.sum_definite(build(pool, text, k=k), k, pool.integer(lo), pool.pos_infinity())
    assert sympy.simplify(to_sympy(r.value) - want) == 0
    assert sympy.summation(sympy.sympify(text, locals={"k": SK}), (SK, lo, sympy.oo)) == want


@pytest.mark.parametrize("text,lo,code,reason", [
    ("2**k", 1, "E-SUM-003", "grow without bound"),
    ("k", 1, "E-SUM-003", "grow without bound"),
    ("(-1)**k*k", 1, "E-SUM-003", "oscillate"),
    ("1/(k*(k + 1))", 0, "E-SUM-003", "undefined at k = 0"),
    ("1/((k - 4)*(k - 3))", 1, "E-SUM-003", "undefined at k = 3"),
    ("k**(-3)", 1, "E-SUM-002", "not Gosper-summable"),
])
def test_infinite_sum_refusals_say_why(pool, kn, text, lo, code, reason):
    k, _ = kn
    with pytest.raises(vx.SumError) as err:
        vx.sum_definite(build(pool, text, k=k), k, pool.integer(lo), pool.pos_infinity())
    assert err.value.code == code
    assert reason in str(err.value)


INFINITE_PRODUCTS = [
    ("k/(k + 1)", 1, 0), ("(k + 1)**2/(k*(k + 2))", 1, 2), ("(k - 1)*(k + 1)/k**2", 2, 0.5),
    ("(2*k)**2/((2*k - 1)*(2*k + 1))", 1, float(mpmath.pi / 2)), ("1/(k + 1)", 1, 0),
    ("(k - 3)/(k + 1)", 1, 0), ("(k + 2)/(2*k)", 1, 0), ("-k/(k + 1)", 1, 0),
    ("(9*k**2 - 1)/(9*k**2)", 1, float(3 * mpmath.sqrt(3) / (2 * mpmath.pi))),
]


@pytest.mark.parametrize("text,lo,want", INFINITE_PRODUCTS)
def test_infinite_products_are_limits_of_partial_products(pool, kn, text, lo, want):
    k, _ = kn
    r = vx.product_definite(build(pool, text, k=k), k, pool.integer(lo), pool.pos_infinity())
    got = float(sympy.N(to_sympy(r.value), 30))
    assert got == pytest.approx(want, rel=1e-12, abs=1e-300)
    assert r.verification["status"] == "numerically_checked"
    # The partial products head for the same value (they converge like 1/n).
    f = sympy.lambdify(SK, sympy.sympify(text, locals={"k": SK}), "mpmath")
    with mpmath.workdps(20):
        partial = mpmath.fprod(f(j) for j in range(lo, 20000))
    assert abs(partial - want) < 1e-3


@pytest.mark.parametrize("text,lo,reason", [
    ("(k + 1)/k", 1, "grow without bound"), ("2*k/(k + 1)", 1, "grow without bound"),
    ("-(k + 1)**2/(k*(k + 2))", 1, "alternate in sign"), ("k + 1", 1, "grow without bound"),
    ("k/(k - 3)", 1, "pole at an integer k >= 1"),
])
def test_infinite_product_refusals_say_why(pool, kn, text, lo, reason):
    k, _ = kn
    with pytest.raises(vx.ProductError) as err:
        vx.product_definite(build(pool, text, k=k), k, pool.integer(lo), pool.pos_infinity())
    assert err.value.code == "E-PROD-004"
    assert reason in str(err.value)


def test_refusals_and_argument_checks(pool, kn):
    k, n = kn
    with pytest.raises(vx.SumError, match=r"E-SUM-001.*non-integer exponent"):
        vx.sum_indefinite(pool.integer(2) ** n, k)
    # The gamma argument must be an integer polynomial in k.
    with pytest.raises(vx.SumError, match=r"E-SUM-001.*gamma argument must be polynomial"):
        vx.sum_indefinite(vx.gamma(k + pool.rational(1, 2)), k)
    # A number stands for an Expr of the summand's pool; other objects do not.
    assert vx.sum_definite(k, k, 1, n).value == vx.sum_definite(k, k, pool.integer(1), n).value
    with pytest.raises(TypeError, match="argument 'lo'"):
        vx.sum_definite(k, k, "1", n)
    other = vx.ExprPool()
    with pytest.raises(vx.PoolError):
        vx.sum_definite(k, k, pool.integer(1), other.symbol("n"))
    deep = k
    for _ in range(2100):
        deep = vx.sin(deep)
    with pytest.raises(vx.DepthLimitError):
        vx.sum_indefinite(deep, k)
    with pytest.raises(vx.SumError, match="size limit"):
        vx.sum_indefinite((k + 1) ** pool.integer(2**31 - 1), k)


def test_certificates_are_offered_for_finite_sums(pool, kn):
    k, n = kn
    assert vx.sum_indefinite(k**3, k).certificate
    assert vx.sum_definite(k, k, pool.integer(1), n).certificate


# ------------------------------------------------------------ products

def exact_product(text, lo, hi):
    t = sympy.sympify(text, locals=SYMPY_NAMES)
    v = sympy.Integer(1)
    for j in range(lo, hi + 1):
        v *= t.subs(SK, j)
    return v


@pytest.mark.parametrize("text,lo,hi", [
    ("k", 1, 8), ("k + 1/2", 1, 6), ("(k**2 - 1)/k**2", 2, 9), ("(2*k + 3)/(3*k + 1)", 0, 7),
    ("1 - k", 2, 6), ("k**3/(k + 2)**2", 1, 5), ("4", 3, 7),
    # rational in k only once the simplifier has cancelled x
    ("k + x - x", 1, 6), ("(x + 1)*(k + 2)/(x + 1)/(2*k + 1)", 0, 5),
])
def test_definite_product_matches_direct_product(pool, kn, text, lo, hi):
    k, _ = kn
    term = build(pool, text, k=k, x=pool.symbol("x"))
    r = vx.product_definite(term, k, pool.integer(lo), pool.integer(hi))
    assert [s["rule"] for s in r.steps] == ["product_definite"]
    got = sympy.N(to_sympy(r.value), 40)
    want = exact_product(text, lo, hi)
    assert abs(got - want) <= sympy.Float(10) ** -30 * abs(want)


def test_gamma_forms_carry_no_powers_of_one(pool, kn):
    k, n = kn

    def unit_powers(e):
        node = e.node()
        if node[0] == "pow" and list(node[1].node()) == ["integer", "1"]:
            return 1
        kids = node[1] if node[0] in ("add", "mul") else node[1:] if node[0] == "pow" else []
        return sum(unit_powers(c) for c in kids if isinstance(c, vx.Expr))

    for text in ["(k**2 - 1)/k**2", "(k + 1)/(k + 5)", "k**3/(k + 2)**2", "(2*k - 1)/(2*k)"]:
        v = vx.product_definite(build(pool, text, k=k), k, pool.integer(1), n).value
        assert unit_powers(v) == 0, (text, str(v))


@pytest.mark.parametrize("text", ["k", "k + 1/2", "(k**2 - 1)/k**2", "(2*k + 3)/(3*k + 1)", "1 - k"])
def test_gamma_form_at_numeric_n(pool, kn, text):
    k, n = kn
    v = to_sympy(vx.product_definite(build(pool, text, k=k), k, pool.integer(2), n).value)
    for m in (5, 11):
        assert abs(sympy.N(v.subs(SN, m), 30) - exact_product(text, 2, m)) < sympy.Float(1e-20) * abs(
            exact_product(text, 2, m))


def test_indefinite_product_satisfies_its_recurrence(pool, kn):
    k, _ = kn
    for text in ["k", "2", "k + 1/2", "(2*k + 3)/(3*k + 1)", "1 - k"]:
        v = to_sympy(vx.product_indefinite(build(pool, text, k=k), k).value)
        t = sympy.sympify(text, locals=SYMPY_NAMES)
        for j in (sympy.Rational(7, 3), sympy.Integer(5)):
            q = sympy.N(v.subs(SK, j + 1) / v.subs(SK, j), 30)
            assert abs(q - t.subs(SK, j)) < sympy.Float(1e-25), text


def test_products_through_zero_or_pole(pool, kn):
    k, n = kn
    r = vx.product_definite(k, k, pool.integer(0), pool.integer(5))
    assert (str(r.value), [s["rule"] for s in r.steps]) == ("0", ["product_definite_zero"])
    r = vx.product_definite(k - 3, k, pool.integer(1), pool.integer(5))
    assert (str(r.value), r.steps[0]["rule"]) == ("0", "product_definite_zero")
    with pytest.raises(vx.ProductError) as err:
        vx.product_definite(1 / k, k, pool.integer(-2), pool.integer(3))
    assert err.value.code == "E-PROD-004"
    # Roots outside the range change nothing.
    r = vx.product_definite(k - 3, k, pool.integer(4), pool.integer(6))
    assert str(r.value) == "6"


def test_product_shapes(pool, kn):
    k, n = kn
    r = vx.product_definite(k, k, pool.integer(5), pool.integer(3))
    assert (str(r.value), r.steps[0]["rule"]) == ("1", "product_definite_empty")
    r = vx.product_definite(pool.integer(0), k, pool.integer(1), n)
    assert (str(r.value), r.steps[0]["rule"]) == ("0", "product_definite_zero")
    cases = [
        (lambda: vx.product_definite(k**2 + 1, k, pool.integer(1), n), "E-PROD-003", "non-linear"),
        (lambda: vx.product_indefinite(pool.integer(0), k), "E-PROD-001", "indefinite product of zero"),
        (lambda: vx.product_indefinite(vx.sin(k), k), "E-PROD-001", "not a rational function"),
        (lambda: vx.product_indefinite(n, k), "E-PROD-001", "free symbol `n`"),
        (lambda: vx.product_indefinite(1 / k + 1, k), "E-PROD-001", "polynomial expected in k"),
        (lambda: vx.product_indefinite(k ** pool.rational(1, 2), k), "E-PROD-001", "non-constant exponent"),
        (lambda: vx.product_indefinite(k ** pool.integer(2**31), k), "E-PROD-001", "exponent out of range"),
        (lambda: vx.product_indefinite((k + 1) ** pool.integer(2**31 - 1), k), "E-PROD-001", "size limit"),
    ]
    for call, code, text in cases:
        with pytest.raises(vx.ProductError) as err:
            call()
        assert err.value.code == code and text in str(err.value)
    assert vx.product_definite(k, k, pool.integer(1), pool.integer(4)).certificate_status is not None


# Summands whose Gosper certificate shares a factor with the summand's own
# polynomial part: the bare product t·R is 0/0 at the shared roots. The
# closed form must have a value wherever the sum has one, and a numeric range
# through those roots is summed, not refused as undefined.
SHARED_FACTOR_TERMS = [
    "-3*(k - 5)*(6 - k)", "2*(-k - 3)", "(4 - k)*2**k", "(k - 7)*(3*k - 6)",
    "(2 - k)*(k + 5)*(k - 1)", "(2*k + 5)*(6 - k)*2**k",
]


@pytest.mark.parametrize("text", SHARED_FACTOR_TERMS)
def test_closed_forms_are_defined_wherever_the_sum_is(pool, kn, text):
    k, n = kn
    term = build(pool, text, k=k)
    t = sympy.sympify(text, locals=SYMPY_NAMES)
    for lo in range(-4, 5):
        v = to_sympy(vx.sum_definite(term, k, pool.integer(lo), n).value)
        want = sympy.Integer(0)
        for m in range(lo - 1, lo + 10):
            if m >= lo:
                want += t.subs(SK, m)
            got = v.subs(SN, m)
            assert got.is_finite and got == want, (text, lo, m, v)
            if m >= lo:
                r = vx.sum_definite(term, k, pool.integer(lo), pool.integer(m)).value
                assert to_sympy(r) == want, (text, lo, m)
    g = to_sympy(vx.sum_indefinite(term, k).value)
    assert sympy.simplify(sympy.gammasimp(g.subs(SK, SK + 1) - g - t)) == 0


@pytest.mark.parametrize("text,lo,hi", [
    ("k*gamma(k + 1)", -1, 3), ("(k - 4)*gamma(k - 3)", -4, -4), ("3*(k - 2)*gamma(k - 1)", 1, 3),
    ("3*(k - 2)*gamma(k - 1)", 1, "n"), ("2*(k - 1)*gamma(k)", -3, "n"),
])
def test_ranges_through_a_pole_of_gamma_are_refused(pool, kn, text, lo, hi):
    # the telescoped difference holds gamma at 0, -1, ...: no value, as the
    # sum has none
    k, n = kn
    bound = lambda b: n if b == "n" else pool.integer(b)  # noqa: E731
    with pytest.raises(vx.SumError) as err:
        vx.sum_definite(build(pool, text, k=k), k, bound(lo), bound(hi))
    assert err.value.code == "E-SUM-003"
    # past the poles the same summand is summed
    r = vx.sum_definite(build(pool, text, k=k), k, pool.integer(5), pool.integer(7)).value
    t = sympy.sympify(text, locals=SYMPY_NAMES)
    assert to_sympy(r) == sum(t.subs(SK, j) for j in range(5, 8))
