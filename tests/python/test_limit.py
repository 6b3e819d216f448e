"""Limits against SymPy on the same input; infinite answers by the sign of the
function near the point. A coded refusal (E-LIMIT-005 or -004) is acceptable,
a different value never."""
import math

import mpmath
import pytest
import sympy

import vortanix as vx
from test_integrate import value

ACCEPTED_REFUSALS = ("E-LIMIT-004", "E-LIMIT-005")


class VxNs:
    """The few names a case uses, built in one pool."""

    def __init__(self, pool):
        self.pool = pool
        self.x = pool.symbol("x")
        self.oo = pool.pos_infinity()
        self.zero = pool.integer(0)
        for name in ("sin", "cos", "tan", "exp", "log", "sqrt", "atan", "sinh", "cosh",
                     "tanh", "asin", "erf", "erfc", "gamma"):
            setattr(self, name, getattr(vx, name))

    def num(self, p, q=1):
        return self.pool.rational(p, q) if q != 1 else self.pool.integer(p)

    def neg_oo(self):
        return -1 * self.oo


class SyNs:
    def __init__(self):
        self.x = sympy.Symbol("x", real=True)
        self.oo = sympy.oo
        self.zero = sympy.Integer(0)
        for name in ("sin", "cos", "tan", "exp", "log", "sqrt", "atan", "sinh", "cosh",
                     "tanh", "asin", "erf", "erfc", "gamma"):
            setattr(self, name, getattr(sympy, name))

    def num(self, p, q=1):
        return sympy.Rational(p, q)

    def neg_oo(self):
        return -sympy.oo


# (expression, point, direction); point "oo", "-oo" or a rational pair.
CASES = [
    (lambda m: m.sin(m.x) / m.x, 0, None),
    (lambda m: (1 - m.cos(m.x)) / m.x**2, 0, None),
    (lambda m: (m.exp(m.x) - 1) / m.x, 0, None),
    (lambda m: (m.tan(m.x) - m.x) / m.x**3, 0, None),
    (lambda m: (m.x - m.sin(m.x)) / m.x**3, 0, None),
    (lambda m: m.log(1 + m.x) / m.x, 0, None),
    (lambda m: (m.sqrt(1 + m.x) - 1) / m.x, 0, None),
    (lambda m: m.x * m.log(m.x), 0, "+"),
    (lambda m: m.x**2 * m.log(m.x), 0, "+"),
    (lambda m: m.x**m.x, 0, "+"),
    (lambda m: 1 / m.x**2, 0, None),
    (lambda m: 1 / m.x**2, 0, "-"),
    (lambda m: -1 / m.x**2, 0, None),
    (lambda m: 1 / m.x, 0, "+"),
    (lambda m: 1 / m.x, 0, "-"),
    (lambda m: m.log(m.x), 0, "+"),
    (lambda m: m.exp(-1 / m.x), 0, "+"),
    (lambda m: m.exp(1 / m.x), 0, "-"),
    (lambda m: m.exp(1 / m.x), 0, "+"),
    (lambda m: (m.x**2 - 1) / (m.x - 1), 1, None),
    (lambda m: (m.x**3 - 8) / (m.x - 2), 2, None),
    (lambda m: m.sin(m.x) / (m.x - m.num(0)), 0, None),
    (lambda m: 1 / m.sin(m.x) - 1 / m.x, 0, None),
    (lambda m: 1 / m.x - 1 / m.tan(m.x), 0, None),
    (lambda m: (m.cos(m.x) - 1 + m.x**2 / 2) / m.x**4, 0, None),
    (lambda m: m.sin(3 * m.x) / m.sin(5 * m.x), 0, None),
    (lambda m: (1 + m.x)**(1 / m.x), 0, "+"),
    (lambda m: (m.exp(m.x) - 1 - m.x) / m.x**2, 0, None),
    (lambda m: m.atan(m.x) / m.x, 0, None),
    (lambda m: m.sinh(m.x) / m.x, 0, None),
    (lambda m: (m.x + 1) / (m.x - 1), 1, "+"),
    (lambda m: (m.x + 1) / (m.x - 1), 1, "-"),
    (lambda m: m.sqrt(m.x), 0, "+"),
    (lambda m: m.cos(m.x), 0, None),
    (lambda m: m.exp(m.x) * m.x, 2, None),
    # at +oo
    (lambda m: (2 * m.x**2 + 3) / (m.x**2 + 1), "oo", None),
    (lambda m: -m.x**3 + m.x, "oo", None),
    (lambda m: (m.x**3 + 1) / (m.x**2 + 5), "oo", None),
    (lambda m: m.x**2 / m.exp(m.x), "oo", None),
    (lambda m: m.exp(m.x) / m.x**5, "oo", None),
    (lambda m: m.log(m.x) / m.x, "oo", None),
    (lambda m: m.x / m.log(m.x), "oo", None),
    (lambda m: m.log(m.x)**3 / m.sqrt(m.x), "oo", None),
    (lambda m: (1 + 1 / m.x)**m.x, "oo", None),
    (lambda m: (1 + 2 / m.x)**m.x, "oo", None),
    (lambda m: m.x * m.sin(1 / m.x), "oo", None),
    (lambda m: m.sqrt(m.x**2 + m.x) - m.x, "oo", None),
    (lambda m: m.sqrt(m.x + 1) - m.sqrt(m.x), "oo", None),
    (lambda m: m.exp(m.x + 1) - 2 * m.exp(m.x), "oo", None),
    (lambda m: m.exp(m.x) - m.exp(m.x - 1), "oo", None),
    (lambda m: m.exp(m.x) * (m.exp(1 / m.x) - 1), "oo", None),
    (lambda m: m.exp(m.exp(m.x)) / m.exp(m.exp(m.x) - m.x), "oo", None),
    (lambda m: m.exp(m.x) * (m.exp(1 / m.x + m.exp(-m.x)) - m.exp(1 / m.x)), "oo", None),
    (lambda m: m.exp(m.exp(m.x - m.exp(-m.x)) / (1 - 1 / m.x)) - m.exp(m.exp(m.x)), "oo", None),
    (lambda m: m.exp(-m.x) / m.exp(-2 * m.x), "oo", None),
    (lambda m: m.log(m.x**2 + m.exp(m.x)) / m.x, "oo", None),
    (lambda m: m.log(m.log(m.x)) / m.log(m.x), "oo", None),
    (lambda m: m.x**(1 / m.x), "oo", None),
    (lambda m: m.exp(m.x) / m.exp(2 * m.x), "oo", None),
    (lambda m: (m.exp(m.x) + m.x) / m.exp(m.x), "oo", None),
    (lambda m: m.tanh(m.x), "oo", None),
    (lambda m: m.cosh(m.x) / m.exp(m.x), "oo", None),
    (lambda m: m.x * (m.exp(1 / m.x) - 1), "oo", None),
    (lambda m: m.log(m.x + 1) - m.log(m.x), "oo", None),
    (lambda m: m.x**2 * (m.cos(1 / m.x) - 1), "oo", None),
    (lambda m: m.exp(m.x) * m.sin(m.x), "oo", None),
    (lambda m: m.sin(m.x), "oo", None),
    (lambda m: m.exp(-m.x) * m.sin(m.x), "oo", None),
    (lambda m: m.atan(m.x), "oo", None),
    (lambda m: m.erf(m.x), "oo", None),
    (lambda m: m.gamma(m.x) / m.exp(m.x), "oo", None),
    (lambda m: m.exp(m.x * m.exp(-m.x)) - 1, "oo", None),
    (lambda m: m.x * m.log(m.x) / (m.x + 1), "oo", None),
    # at -oo
    (lambda m: m.exp(m.x), "-oo", None),
    (lambda m: m.x**3 - m.x, "-oo", None),
    (lambda m: (m.x**2 + 1) / (3 * m.x**2), "-oo", None),
    (lambda m: m.x * m.exp(m.x), "-oo", None),
    (lambda m: m.sqrt(m.x**2 + 1) + m.x, "-oo", None),
]


def _point(m, p):
    if p == "oo":
        return m.oo
    if p == "-oo":
        return m.neg_oo()
    return m.num(p)


def _vx_value_text(v):
    return str(v)


def _sympy_of_vx(v, sy):
    """The vortanix value as a SymPy number, through its printed form."""
    text = str(v).replace("∞", "oo").replace("^", "**")
    return sympy.sympify(text, locals={"exp": sympy.exp, "log": sympy.log, "sqrt": sympy.sqrt,
                                       "pi": sympy.pi, "E": sympy.E, "I": sympy.I})


@pytest.mark.parametrize("case", range(len(CASES)))
def test_limit_matches_sympy(case):
    make, p, d = CASES[case]
    pool = vx.ExprPool()
    m = VxNs(pool)
    sy = SyNs()
    try:
        got = vx.limit(make(m), m.x, _point(m, p), d).value
    except vx.LimitError as e:
        assert e.code in ACCEPTED_REFUSALS, e
        return
    expect = sympy.limit(make(sy), sy.x, _point(sy, p), d if d else "+-")
    value = _sympy_of_vx(got, sy)
    if expect.is_infinite:
        assert value == expect, (got, expect)
        # The sign of the function near the point agrees.
        f = sympy.lambdify(sy.x, make(sy), "mpmath")
        mpmath.mp.dps = 50
        if p in ("oo", "-oo"):
            near = mpmath.mpf(30) if p == "oo" else mpmath.mpf(-30)
        else:
            side = -1 if d == "-" else 1
            near = mpmath.mpf(p) + side * mpmath.mpf("1e-12")
        assert (f(near) > 0) == (expect == sympy.oo)
        return
    assert abs(complex(sympy.N(value - expect, 40))) < 1e-30, (got, expect)


def test_acceptance_cases(pool):
    x = pool.symbol("x")
    zero = pool.integer(0)
    assert str(vx.limit(vx.sin(x) / x, x, zero).value) == "1"
    with pytest.raises(vx.LimitError) as e:
        vx.limit(vx.log(x), x, zero)
    assert e.value.code == "E-LIMIT-003"
    assert "one-sided" in str(e.value)
    # The remedy names what a Python caller passes, not an engine type.
    assert "dir='+' or dir='-'" in str(e.value) and "::" not in str(e.value)
    assert str(vx.limit(vx.log(x), x, zero, "+").value) == str(-1 * pool.pos_infinity())
    for d in (None, "+", "-", " + ", "+-", "both"):
        assert str(vx.limit(1 / x**2, x, zero, d).value) == "∞"
    # log from below is no real function: the pole is reached from above only.
    with pytest.raises(vx.LimitError) as e:
        vx.limit(vx.log(x), x, zero, "-")
    assert e.value.code == "E-LIMIT-003"
    r = vx.limit(vx.sin(x) / x, x, zero)
    assert r.steps == [] if hasattr(r, "steps") else True


def test_direction_texts(pool):
    x = pool.symbol("x")
    zero = pool.integer(0)
    inf, ninf = str(pool.pos_infinity()), str(-1 * pool.pos_infinity())
    assert str(vx.limit(1 / x, x, zero, " + ").value) == inf
    assert str(vx.limit(1 / x, x, zero, "-").value) == ninf
    for d in (None, "+-", "", "  ", "plus", "+ -"):
        with pytest.raises(vx.LimitError) as e:
            vx.limit(1 / x, x, zero, d)
        assert e.value.code == "E-LIMIT-003"
    with pytest.raises(TypeError):
        vx.limit(1 / x, x, zero, 1)


def test_unknown_signs_are_refused(pool):
    """A leading coefficient of unknown sign never becomes +oo."""
    x, a = pool.symbol("x"), pool.symbol("a")
    oo = pool.pos_infinity()
    for e, point in ((vx.exp(x) * vx.sin(x), oo), (a * vx.exp(x), oo),
                     (a / x**2, pool.integer(0))):
        with pytest.raises(vx.LimitError) as err:
            vx.limit(e, x, point)
        assert err.value.code == "E-LIMIT-005"
    b = pool.symbol("b", vx.Domain.Positive) if hasattr(vx, "Domain") else None
    if b is not None:
        assert str(vx.limit(b * vx.exp(x), x, oo).value) == "∞"
        assert str(vx.limit(-1 * b * vx.exp(x), x, oo).value) == str(-1 * oo)


def test_powers_of_zero_with_a_symbolic_exponent(pool):
    """x^c at 0 is 0, 1 or +oo by the sign of c: 0^c is no value. A real c of
    unknown sign is refused; a positive one gives 0."""
    x, zero = pool.symbol("x"), pool.integer(0)
    c, p = pool.symbol("c"), pool.symbol("p", vx.Domain.Positive)
    for e, side in ((x**c, "+"), (x**c, None), (x ** (c + 1), "+"), (x**c * vx.exp(x), "+"),
                    (vx.sin(x) ** (4 * c), "+")):
        with pytest.raises(vx.LimitError) as err:
            vx.limit(e, x, zero, side)
        assert err.value.code in ACCEPTED_REFUSALS
    for e in (x**p, x ** (p + 1), x**p * vx.cos(x), vx.sin(x) ** (2 * p)):
        assert str(vx.limit(e, x, zero, "+").value) == "0", e


def test_growth_correction_factor(pool):
    """exp(x + 1) - 2 exp(x) grows like (e - 2) exp(x) > 0."""
    x = pool.symbol("x")
    oo = pool.pos_infinity()
    assert str(vx.limit(vx.exp(x + 1) - 2 * vx.exp(x), x, oo).value) == "∞"
    assert str(vx.limit(vx.exp(x + 1) - 3 * vx.exp(x), x, oo).value) == str(-1 * oo)


def test_one_sided_domain(pool):
    x = pool.symbol("x")
    with pytest.raises(vx.LimitError) as e:
        vx.limit(vx.sqrt(x), x, pool.integer(0), "-")
    assert e.value.code == "E-LIMIT-005"


def test_pools_and_reserved_names(pool):
    x = pool.symbol("x")
    other = vx.ExprPool()
    with pytest.raises(vx.PoolError):
        vx.limit(x, other.symbol("x"), pool.integer(0))
    with pytest.raises(vx.PoolError):
        vx.limit(x, x, other.integer(0))
    t = pool.symbol("__sxp")
    with pytest.raises(ValueError, match="__sxp"):
        vx.limit(t * x, x, pool.integer(0))


def test_budget_stop_is_budget_error(pool):
    x = pool.symbol("x")
    vx.push_budget(max_steps=1)
    try:
        with pytest.raises(vx.BudgetExceededError):
            vx.limit(vx.exp(vx.exp(x)) / vx.exp(vx.exp(x) - x), x, pool.pos_infinity())
    finally:
        vx.pop_budget()


def test_limit_record_offers_certificate(pool):
    x = pool.symbol("x")
    r = vx.limit(vx.sin(x) / x, x, pool.integer(0))
    # The record is read by the Lean writer; it must not fail on a limit.
    assert isinstance(vx.to_lean(r), str)


# ------------------------------------------------------------ multilimit

def test_multilimit_verdicts(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    z, one, two = pool.integer(0), pool.integer(1), pool.integer(2)
    cases = [
        (x * y / (x**2 + y**2), z, z, ("dne", "v = 0 (the u-axis)", "v = u")),
        (x**2 * y / (x**4 + y**2), z, z, ("dne", "v = 0 (the u-axis)", "v = u²")),
        (x**3 + y**3 + 2, z, z, ("value", 2)),
        (x * y + 3, one, two, ("value", 5)),
        (x**2 * y / (x**2 + y**2), z, z, ("value", 0)),
        (vx.sin(x * y) / (x * y), z, z, ("undecided",)),
    ]
    for f, a, b, want in cases:
        r = vx.multilimit(f, x, y, a, b)
        assert r["status"] == want[0], (f, r)
        if want[0] == "value":
            assert set(r) == {"status", "value"}
            assert vx.eval_expr(r["value"], {}) == want[1]
        elif want[0] == "dne":
            assert list(r["path_a"]) == ["description", "value", "value_numeric"]
            assert (r["path_a"]["description"], r["path_b"]["description"]) == want[1:]
            assert abs(r["path_a"]["value_numeric"] - r["path_b"]["value_numeric"]) > 1e-4
        else:
            assert set(r) == {"status"}
    assert vx.multilimit(x, x, x, z, z) == {"status": "undecided"}


def test_multilimit_checks_depth_and_pools(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    deep = x
    for _ in range(2100):
        deep = vx.sin(deep)
    with pytest.raises(vx.DepthLimitError):
        vx.multilimit(deep, x, y, pool.integer(0), pool.integer(0))
    other = vx.ExprPool()
    with pytest.raises(vx.PoolError):
        vx.multilimit(x * y, x, y, other.integer(0), pool.integer(0))
    with pytest.raises(ValueError, match="__ml_u"):
        vx.multilimit(pool.symbol("__ml_u") * x, x, y, pool.integer(0), pool.integer(0))


def test_no_value_at_a_pole_written_with_pi(pool):
    """tan(x) at pi/2 is a pole even though tan(pi/2) is a well-formed node."""
    x = pool.symbol("x")
    half_pi = pool.rational(1, 2) * pool.symbol("pi")
    for d in (None, "+", "-"):
        try:
            value = str(vx.limit(vx.tan(x), x, half_pi, d).value)
        except vx.LimitError as e:
            assert e.code in ACCEPTED_REFUSALS + ("E-LIMIT-003",)
            continue
        assert value == {"+": str(-1 * pool.pos_infinity()), "-": "∞"}[d]


def test_roots_of_exponentials_are_answered():
    """Half and third powers of the growing quantity need a root of ω; these
    limits are found, and equal SymPy's."""
    cases = [
        (lambda m: m.sqrt(m.x + 1) - m.sqrt(m.x), "oo", None),
        (lambda m: m.log(m.x)**3 / m.sqrt(m.x), "oo", None),
        (lambda m: m.x**m.num(3, 2) - m.x * m.sqrt(m.x + 1), "oo", None),
        (lambda m: m.sqrt(m.x) * m.log(m.x), 0, "+"),
    ]
    for make, p, d in cases:
        pool = vx.ExprPool()
        m = VxNs(pool)
        got = vx.limit(make(m), m.x, _point(m, p), d).value
        sy = SyNs()
        expect = sympy.limit(make(sy), sy.x, _point(sy, p), d if d else "+-")
        assert _sympy_of_vx(got, sy) == expect, (got, expect)


ANSWERED = [
    # erf, erfc and gamma of a growing argument
    (lambda m: m.erf(m.x), "oo", None),
    (lambda m: m.erf(m.x), "-oo", None),
    (lambda m: m.erfc(m.x) * m.exp(m.x**2) * m.x, "oo", None),
    (lambda m: (m.erf(m.x) - 1) * m.exp(m.x**2) * m.x, "oo", None),
    (lambda m: m.erf(m.x) * m.exp(m.x**2) * m.x, "oo", None),
    (lambda m: m.x * m.erf(1 / m.x), "oo", None),
    (lambda m: m.gamma(m.x), "oo", None),
    (lambda m: m.x / m.gamma(m.x), "oo", None),
    (lambda m: m.exp(m.x) / m.gamma(m.x), "oo", None),
    (lambda m: m.gamma(m.x + 1) / m.gamma(m.x), "oo", None),
    (lambda m: m.log(m.gamma(m.x)) / (m.x * m.log(m.x)), "oo", None),
    (lambda m: m.exp(m.x) * (m.erf(m.x - m.exp(-m.exp(m.x))) - m.erf(m.x)), "oo", None),
    # a bounded oscillation against a part that vanishes or grows
    (lambda m: m.cos(m.x) / m.x, "oo", None),
    (lambda m: m.sin(m.x) / m.x, "oo", None),
    (lambda m: (2 + m.sin(m.x)) / m.x**2, "oo", None),
    (lambda m: m.x + m.sin(m.x), "oo", None),
    (lambda m: m.cos(m.x) - m.x**3, "oo", None),
    (lambda m: m.cos(m.x) / m.x, "-oo", None),
    # 0/0 where no power series exists: L'Hôpital
    (lambda m: (m.x**m.x - 1) / m.x, 0, "+"),
    (lambda m: (m.x**m.x - 1) / m.log(m.x), 0, "+"),
    (lambda m: (m.x**m.sin(m.x) - 1) / (m.x * m.log(m.x)), 0, "+"),
    # a sum of terms with limits, after multiplying out
    (lambda m: m.sin(m.x) / m.x + 1, "oo", None),
    (lambda m: (m.x + m.sin(m.x)) / m.x, "oo", None),
    (lambda m: (m.x**2 + m.cos(m.x)) / (m.x**2 + 1), "oo", None),
    # gamma at its poles
    (lambda m: m.x * m.gamma(m.x), 0, None),
    (lambda m: (m.x + 1) * m.gamma(m.x), -1, None),
    (lambda m: (m.x + 2) * m.gamma(m.x), -2, None),
    (lambda m: m.gamma(m.x), 0, "+"),
    (lambda m: m.gamma(m.x), 0, "-"),
    (lambda m: m.gamma(1 / m.x) / m.x, "oo", None),
    # erf at a point
    (lambda m: m.erf(m.x) / m.x, 0, None),
    (lambda m: (m.erf(m.x) - 2 * m.x / m.sqrt(m.pi())) / m.x**3, 0, None),
    # the tails of erfc and log gamma past their leading terms
    (lambda m: (m.erfc(m.x) * m.exp(m.x**2) * m.x * m.sqrt(m.pi()) - 1) * m.x**2, "oo", None),
    (lambda m: ((m.erfc(m.x) * m.exp(m.x**2) * m.x * m.sqrt(m.pi()) - 1) * m.x**2 + m.num(1, 2))
     * m.x**2, "oo", None),
    (lambda m: (m.log(m.gamma(m.x)) - (m.x - m.num(1, 2)) * m.log(m.x) + m.x
                - m.log(2 * m.pi()) / 2) * m.x, "oo", None),
]


@pytest.mark.parametrize("case", range(len(ANSWERED)))
def test_special_functions_bounded_factors_and_lhopital_are_answered(case):
    make, p, d = ANSWERED[case]
    pool = vx.ExprPool()
    m = VxNs(pool)
    m.pi = lambda: pool.symbol("pi")
    got = vx.limit(make(m), m.x, _point(m, p), d).value
    sy = SyNs()
    sy.pi = lambda: sympy.pi
    expect = sympy.limit(make(sy), sy.x, _point(sy, p), d if d else "+-")
    value = _sympy_of_vx(got, sy)
    if expect.is_infinite:
        assert value == expect, (got, expect)
        return
    assert abs(complex(sympy.N(value - expect, 40))) < 1e-30, (got, expect)
    # mpmath along x -> point closes in on the value (digits enough for the
    # cancellations of erf near 1).
    f = sympy.lambdify(sy.x, make(sy), "mpmath")
    with mpmath.workdps(300):
        if p in ("oo", "-oo"):
            near = [(1 if p == "oo" else -1) * mpmath.mpf(k) for k in (5, 10, 20)]
        else:
            near = [mpmath.mpf(p) + mpmath.mpf(10) ** -k for k in (8, 12, 16)]
        errors = [abs(f(t) - mpmath.mpf(sympy.N(expect, 50))) for t in near]
    assert errors[-1] < 1e-3 or errors[-1] < errors[0], (got, errors)


def test_complex_arguments_are_not_bounded(pool):
    # sin(I x) = I sinh(x) and cos(sqrt(-x)) = cosh(sqrt(x)) grow: neither
    # over x tends to 0.
    x, oo = pool.symbol("x"), pool.pos_infinity()
    i = pool.imaginary_unit()
    for e in (vx.sin(i * x) / x, vx.cos(vx.sqrt(-1 * x)) / x):
        try:
            got = vx.limit(e, x, oo).value
        except vx.LimitError as err:
            assert err.code in ACCEPTED_REFUSALS
            continue
        assert str(got) != "0", e


# Logarithms whose arguments vanish at the point: substituted and then
# simplified, log(0) − log(0) cancelled to 0, though log(−2x) − log(x) is
# log 2 + iπ for x > 0 (principal logarithms). The value beside the point is
# the oracle.
@pytest.mark.parametrize("build", [
    lambda x: vx.log(-x) - vx.log(x),
    lambda x: vx.log(-2 * x) - vx.log(x),
    lambda x: vx.log(x) - vx.log(x**2 - x),
    lambda x: vx.log(3 * x) - vx.log(x + x**2),
])
@pytest.mark.parametrize("direction, side", [("+", 1), ("-", -1)])
def test_logs_of_arguments_that_vanish_are_not_cancelled(pool, build, direction, side):
    x = pool.symbol("x")
    e = build(x)
    try:
        got = vx.limit(e, x, pool.integer(0), direction).value
    except vx.LimitError as err:
        assert err.code in ACCEPTED_REFUSALS, str(err)
        return
    want = value(e, {"x": side * mpmath.mpf(10) ** -30})
    assert abs(value(got, {}) - want) < 1e-20, (got, want)


def test_values_are_exact_or_refused(pool):
    # gamma(x) - 1/x at 0 is -EulerGamma; the rule that reaches it reads a
    # primitive's double for digamma(1), which must not pass as the value.
    x = pool.symbol("x")
    try:
        got = vx.limit(vx.gamma(x) - 1 / x, x, pool.integer(0)).value
    except vx.LimitError as e:
        assert e.code in ACCEPTED_REFUSALS
        return
    assert "e-" not in str(got) and "." not in str(got), got


def test_atan_of_a_growing_argument():
    cases = [
        (lambda m: m.atan(m.x), "oo", None),
        (lambda m: m.atan(m.x), "-oo", None),
        (lambda m: m.x * (2 * m.atan(m.x) - m.pool_pi()), "oo", None),
        (lambda m: m.atan(1 / m.x), 0, "-"),
        (lambda m: m.exp(m.atan(m.x**2)), "oo", None),
    ]
    for make, p, d in cases:
        pool = vx.ExprPool()
        m = VxNs(pool)
        m.pool_pi = lambda: pool.symbol("pi")
        got = vx.limit(make(m), m.x, _point(m, p), d).value
        sy = SyNs()
        sy.pool_pi = lambda: sympy.pi
        expect = sympy.limit(make(sy), sy.x, _point(sy, p), d if d else "+-")
        assert sympy.simplify(_sympy_of_vx(got, sy) - expect) == 0, (got, expect)


def test_nested_exponential_limits_within_a_small_step_budget():
    # Towers of exponentials whose growth classes compare the same exponents
    # many times; each limit is found once per run, so a few thousand steps
    # answer what took hundreds of thousands. Values checked against SymPy.
    sx = sympy.Symbol("x", positive=True)
    cases = [
        (lambda m: m.exp(m.exp(m.exp(m.x))) / m.exp(m.exp(m.exp(m.x - m.exp(-m.exp(m.exp(m.x))))))),
        (lambda m: m.exp(m.exp(m.exp(m.x))) / m.exp(m.exp(m.exp(m.x - m.exp(-m.exp(m.x)))))),
        (lambda m: m.exp(m.exp(m.exp(m.x) / (1 - 1 / m.x)))
         - m.exp(m.exp(m.exp(m.x) / (1 - 1 / m.x - m.log(m.x) ** (-m.log(m.x)))))),
    ]
    for make in cases:
        expect = sympy.limit(make(sympy_ns(sx)), sx, sympy.oo)
        pool = vx.ExprPool()
        x = pool.symbol("x", vx.Domain.Positive)
        e = make(vx_tower_ns(x))
        vx.push_budget(max_steps=20000)
        try:
            got = vx.limit(e, x, pool.pos_infinity()).value
        finally:
            vx.pop_budget()
        text = str(got).replace("∞", "oo").replace("^", "**")
        assert sympy.sympify(text) == expect


class _Tower:
    def __init__(self, mod, x):
        self.x, self.exp, self.log = x, mod.exp, mod.log


def sympy_ns(sx):
    return _Tower(sympy, sx)


def vx_tower_ns(x):
    return _Tower(vx, x)


def test_lean_certificates_of_known_limits(pool):
    # The whole certificate of each textbook limit the Lean writer knows:
    # its statement of the limit found and the library lemma that proves it.
    x, oo, zero = pool.symbol("x"), pool.pos_infinity(), pool.integer(0)
    at_top = "Filter.atTop"
    cases = [
        (vx.sin(x) / x, zero, "lim_{x→0} f(x) = (1 : ℝ)",
         "(fun (x : ℝ) => (Real.sin ((x : ℝ)) * ((x : ℝ))⁻¹)) (nhdsWithin (0 : ℝ) ({0} : Set ℝ)ᶜ) "
         "(nhds (1 : ℝ))",
         "by\n    have h := hasDerivAt_iff_tendsto_slope.mp (Real.hasDerivAt_sin (0 : ℝ))\n"
         "    simp only [cos_zero] at h\n    convert h using 1\n    ext x\n"
         "    simp [slope, sin_zero, sub_zero, smul_eq_mul, mul_comm]"),
        (vx.exp(-x), oo, "lim_{x→+∞} f(x) = (0 : ℝ)",
         f"(fun (x : ℝ) => Real.exp ((-(x : ℝ)))) {at_top} (nhds (0 : ℝ))",
         "tendsto_exp_neg_atTop_nhds_zero"),
        (x**3, oo, "lim_{x→+∞} f(x) = +∞",
         f"(fun (x : ℝ) => ((x : ℝ)) ^ (3 : ℕ)) {at_top} {at_top}",
         "tendsto_pow_atTop (Nat.succ_ne_zero 2)"),
        (vx.exp(x), oo, "lim_{x→+∞} f(x) = +∞",
         f"(fun (x : ℝ) => Real.exp ((x : ℝ))) {at_top} {at_top}", "tendsto_exp_atTop"),
        (x, oo, "lim_{x→+∞} f(x) = +∞", f"(fun (x : ℝ) => (x : ℝ)) {at_top} {at_top}", "tendsto_id"),
        ((1 + 2 / x)**x, oo, "lim_{x→+∞} f(x) = Real.exp ((2 : ℝ))",
         f"(fun (x : ℝ) => (((((x : ℝ))⁻¹ * (2 : ℝ)) + (1 : ℝ))) ^ (x : ℝ)) {at_top} "
         "(nhds (Real.exp ((2 : ℝ))))",
         "by\n    simpa [div_eq_mul_inv, one_div, mul_comm] using tendsto_one_plus_div_rpow_exp (2 : ℝ)"),
        (x**2 * vx.exp(-x), oo, "lim_{x→+∞} f(x) = (0 : ℝ)",
         f"(fun (x : ℝ) => (Real.exp ((-(x : ℝ))) * ((x : ℝ)) ^ (2 : ℕ))) {at_top} (nhds (0 : ℝ))",
         "by\n    simpa [mul_comm] using tendsto_pow_mul_exp_neg_atTop_nhds_zero 2"),
        (1 / x, oo, "lim_{x→+∞} f(x) = (0 : ℝ)",
         f"(fun (x : ℝ) => (((x : ℝ))⁻¹ * (1 : ℝ))) {at_top} (nhds (0 : ℝ))",
         "by\n    simpa [mul_one] using tendsto_inv_atTop_zero"),
    ]
    for f, point, claim, statement, proof in cases:
        r = vx.limit(f, x, point)
        text = vx.to_lean(r)
        assert text.startswith("import Mathlib.Tactic\n")
        assert text.endswith(f"-- Filter.Tendsto certificate: {claim}\n"
                             f"example : Filter.Tendsto {statement} :=\n  {proof}\n"), text
        assert r.certificate == text
        assert r.certificate_status["certifiable"] is True
    # A limit the writer has no lemma for is withheld, not guessed.
    r = vx.limit(vx.atan(x), x, oo)
    assert vx.to_lean(r) == "" and r.certificate is None
    assert r.certificate_status == {"certifiable": False, "reason": "withheld_tendsto_shape",
                                    "blocking_steps": []}
