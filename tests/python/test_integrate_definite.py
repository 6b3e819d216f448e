import math
import re
from fractions import Fraction

import mpmath
import pytest

import vortanix as vx
from test_integrate import value

mpmath.mp.dps = 30


class VxNs:
    """The functions the table's integrands use, over a pool."""

    def __init__(self, pool):
        self.pool = pool
        self.pi = pool.symbol("pi")
        self.c = pool.symbol("c")
        self.exp, self.cos, self.sin, self.log, self.sqrt = vx.exp, vx.cos, vx.sin, vx.log, vx.sqrt

    def q(self, n, d=1):
        return self.pool.rational(n, d)


class MpNs:
    def __init__(self, c):
        self.c = c
        self.pi = mpmath.pi
        self.exp, self.cos, self.sin, self.log = mpmath.exp, mpmath.cos, mpmath.sin, mpmath.log

    @staticmethod
    def q(n, d=1):
        return mpmath.mpf(n) / d


def prod_squares(x, ks):
    out = 1
    for k in ks:
        out = out * (x**2 + k**2)
    return out


OO = "oo"
C = 0.83  # the value of the parameter c where a value comes back

DIVERGENT_DEGREE = "divergent integral: ∫_{-∞}^{∞} of a rational function converges only when"
DIVERGENT_ROOT = "divergent integral: the denominator has a real root (isolated in ["
CAP = "(the residue-theorem route did not apply: denominator degree {} exceeds the residue route's cap of 24)"
SPECTRAL = ("(the residue-theorem route did not apply: the spectral factorisation of the rotated "
            "denominator is not rational: the irreducible factor of degree {} has roots in both "
            "half-planes")
POLE = "improper integral: the integrand has a pole at x = "
BLOWUP = "improper integral: the integrand blows up at x ≈ "
NOT_FINITE = "is not finite (the improper integral may diverge)"

# (name, integrand, lower, upper, expected): expected is "value" (must come
# back and agree with mpmath), or a text the refusal must hold.
CASES = [
    # residue route, closed forms
    ("1/(x^2+1)", lambda x, M: 1 / (x**2 + 1), "-oo", OO, "value"),
    ("3/(2x^2+8)", lambda x, M: 3 / (2 * x**2 + 8), "-oo", OO, "value"),
    ("1/(x^2+2)", lambda x, M: 1 / (x**2 + 2), "-oo", OO, "value"),
    ("(x^2+3)/(x^4+1)", lambda x, M: (x**2 + 3) / (x**4 + 1), "-oo", OO, "value"),
    ("x^2/(x^4+5x^2+4)", lambda x, M: x**2 / (x**4 + 5 * x**2 + 4), "-oo", OO, "value"),
    ("1/(x^4+1)", lambda x, M: 1 / (x**4 + 1), "-oo", OO, "value"),
    ("1/(x^4+2x^2+2)", lambda x, M: 1 / (x**4 + 2 * x**2 + 2), "-oo", OO, "value"),
    ("1/(x^4+x^2+1)", lambda x, M: 1 / (x**4 + x**2 + 1), "-oo", OO, "value"),
    ("x/(x^2+1)^2", lambda x, M: x / (x**2 + 1) ** 2, "-oo", OO, "value"),
    ("1/(x^2+2x+2)", lambda x, M: 1 / (x**2 + 2 * x + 2), "-oo", OO, "value"),
    ("(x+3)/(x^2+x+1)^2", lambda x, M: (x + 3) / (x**2 + x + 1) ** 2, "-oo", OO, "value"),
    ("1/((x^2+1)(x^2+4))", lambda x, M: 1 / prod_squares(x, [1, 2]), "-oo", OO, "value"),
    ("0/(x^2-1)", (lambda x, M: 0 * x / (x**2 - 1), lambda x, M: 0 * x), "-oo", OO, "value"),
    ("x^3/(x^6+x^2+7)", lambda x, M: x**3 / (x**6 + x**2 + 7), "-oo", OO, None),
    # residue route, spectral factorisation (degrees 6 to 24)
    ("1/(x^6+1)", lambda x, M: 1 / (x**6 + 1), "-oo", OO, "value"),
    ("1/((x^2+1)(x^2+4)(x^2+9))", lambda x, M: 1 / prod_squares(x, [1, 2, 3]), "-oo", OO, "value"),
    ("1/(x^2+1)^3", lambda x, M: 1 / (x**2 + 1) ** 3, "-oo", OO, "value"),
    ("x^4/(x^2+1)^4", lambda x, M: x**4 / (x**2 + 1) ** 4, "-oo", OO, "value"),
    ("(x^2+x+1)/(x^2+2)^3", lambda x, M: (x**2 + x + 1) / (x**2 + 2) ** 3, "-oo", OO, "value"),
    ("deg 8", lambda x, M: (x**2 + 5) / prod_squares(x, [1, 2, 3, 4]), "-oo", OO, "value"),
    ("deg 10", lambda x, M: 1 / prod_squares(x, [1, 2, 3, 4, 5]), "-oo", OO, "value"),
    ("deg 12", lambda x, M: x**4 / prod_squares(x, [1, 2, 3, 5, 7, 11]), "-oo", OO, "value"),
    ("deg 14", lambda x, M: 1 / prod_squares(x, [1, 2, 3, 4, 5, 6, 7]), "-oo", OO, "value"),
    ("deg 16", lambda x, M: (x**6 + 1) / prod_squares(x, range(1, 9)), "-oo", OO, "value"),
    ("deg 20", lambda x, M: 1 / prod_squares(x, range(1, 11)), "-oo", OO, "value"),
    ("deg 24", lambda x, M: (x**2 + 1) / prod_squares(x, range(1, 13)), "-oo", OO, "value"),
    ("(x^2+1)^6", lambda x, M: 1 / (x**2 + 1) ** 6, "-oo", OO, "value"),
    ("(x^2+1)^12", lambda x, M: 1 / (x**2 + 1) ** 12, "-oo", OO, "value"),
    ("shifted deg 6", lambda x, M: 1 / ((x**2 + 2 * x + 2) * (x**2 + 1) * (x**2 + 4)), "-oo", OO, "value"),
    ("(x^2+1)(x^4+1)", lambda x, M: 1 / ((x**2 + 1) * (x**4 + 1)), "-oo", OO, None),
    # no rational Hurwitz factor: declined, then the fundamental theorem
    ("1/(x^6+2)", lambda x, M: 1 / (x**6 + 2), "-oo", OO, SPECTRAL.format(6)),
    ("1/(x^8+1)", lambda x, M: 1 / (x**8 + 1), "-oo", OO, SPECTRAL.format(8)),
    ("1/(x^26+1)", lambda x, M: 1 / (x**26 + 1), "-oo", OO, CAP.format(26)),
    ("deg 26 product", lambda x, M: 1 / prod_squares(x, range(1, 14)), "-oo", OO, CAP.format(26)),
    # divergent over the real line
    ("x/(x^2+1)", lambda x, M: x / (x**2 + 1), "-oo", OO, DIVERGENT_DEGREE),
    ("1/(x-1)^2", lambda x, M: 1 / (x - 1) ** 2, "-oo", OO, DIVERGENT_ROOT),
    ("1/(x^3+1)", lambda x, M: 1 / (x**3 + 1), "-oo", OO, DIVERGENT_ROOT),
    ("(x^2-1)/((x-1)(x^2+1))", lambda x, M: (x**2 - 1) / ((x - 1) * (x**2 + 1)), "-oo", OO,
     DIVERGENT_DEGREE),
    ("x^2/(x^2+1)", lambda x, M: x**2 / (x**2 + 1), "-oo", OO, DIVERGENT_DEGREE),
    ("1/(x^2-2)", lambda x, M: 1 / (x**2 - 2), "-oo", OO, DIVERGENT_ROOT),
    # fundamental theorem, finite intervals
    ("x^2 on [0,3]", lambda x, M: x**2, 0, 3, "value"),
    ("exp(x) on [-1,2]", lambda x, M: M.exp(x), -1, 2, "value"),
    ("sin(x) on [0,pi]", lambda x, M: M.sin(x), 0, "pi", "value"),
    ("cos(x) on [0,pi/2]", lambda x, M: M.cos(x), 0, "pi/2", "value"),
    ("x sin(x) on [0,2pi]", lambda x, M: x * M.sin(x), 0, "2pi", "value"),
    ("1/x on [1,2]", lambda x, M: 1 / x, 1, 2, "value"),
    ("1/x on [-2,-1]", lambda x, M: 1 / x, -2, -1, "improper application of the fundamental theorem: the antiderivative log(x) is undefined across [-2, "),
    ("log(x) on [1,3]", lambda x, M: M.log(x), 1, 3, "value"),
    ("x exp(-x^2) on [0,2]", lambda x, M: x * M.exp(-x**2), 0, 2, "value"),
    ("1/(x^2+1) on [0,1]", lambda x, M: 1 / (x**2 + 1), 0, 1, "value"),
    ("1/(1+x) on [0,1]", lambda x, M: 1 / (1 + x), 0, 1, "value"),
    ("x/(x^2+1) on [-1,3]", lambda x, M: x / (x**2 + 1), -1, 3, "value"),
    ("(x^2-1)/(x-1) on [0,2]", (lambda x, M: (x**2 - 1) / (x - 1), lambda x, M: x + 1), 0, 2, "value"),
    ("sin(x)^2 on [0,pi]", lambda x, M: M.sin(x) ** 2, 0, "pi", "value"),
    ("exp(x)cos(x) on [0,1]", lambda x, M: M.exp(x) * M.cos(x), 0, 1, "value"),
    ("x^3-2x on [-2,1]", lambda x, M: x**3 - 2 * x, -2, 1, "value"),
    ("1/(x+pi) on [0,1]", lambda x, M: 1 / (x + M.pi), 0, 1, "value"),
    ("reversed bounds", lambda x, M: x**2, 2, 0, "value"),
    # fundamental theorem, infinite intervals
    ("exp(-x) on [0,oo)", lambda x, M: M.exp(-x), 0, OO, "value"),
    ("exp(-2x) on [1,oo)", lambda x, M: M.exp(-2 * x), 1, OO, "value"),
    ("1/x^2 on [1,oo)", lambda x, M: 1 / x**2, 1, OO, "value"),
    ("1/(x^2+1) on [0,oo)", lambda x, M: 1 / (x**2 + 1), 0, OO, "value"),
    ("x exp(-x) on [0,oo)", lambda x, M: x * M.exp(-x), 0, OO, "value"),
    ("exp(x) on (-oo,0]", lambda x, M: M.exp(x), "-oo", 0, "value"),
    ("1/x on [1,oo)", lambda x, M: 1 / x, 1, OO, NOT_FINITE),
    ("exp(x) on [0,oo)", lambda x, M: M.exp(x), 0, OO, NOT_FINITE),
    ("sin(x)/(x^2+1) over R", lambda x, M: M.sin(x) / (x**2 + 1), "-oo", OO,
     "integrate: no elementary antiderivative exists: sin(x) divided by a polynomial"),
    # poles, blow-ups and jumps inside the interval
    ("1/(x-1) on [0,2]", lambda x, M: 1 / (x - 1), 0, 2, POLE + "1, inside the interval of integration [0, 2]"),
    ("1/(x^2-2) on [0,2]", lambda x, M: 1 / (x**2 - 2), 0, 2, POLE + "in [1, 2], inside"),
    ("1/x on [0,1]", lambda x, M: 1 / x, 0, 1, POLE + "0, inside"),
    ("1/x^2 on [-1,1]", lambda x, M: 1 / x**2, -1, 1, POLE + "0, inside"),
    ("1/(x-0.5) float", lambda x, M: 1 / (x - 0.5), 0, 1, BLOWUP + "0.49999"),
    ("tan(x) on [0,2]", lambda x, M: M.sin(x) / M.cos(x), 0, 2, BLOWUP),
    ("1/(2+cos x) on [0,2pi]", lambda x, M: 1 / (2 + M.cos(x)), 0, "2pi", "value"),
    ("1/(2+cos x) on [0,7]", lambda x, M: 1 / (2 + M.cos(x)), 0, 7, "value"),
    ("1/(3+sin x) on [0,2pi]", lambda x, M: 1 / (3 + M.sin(x)), 0, "2pi", "value"),
    ("1/(x-pi) on [3,4]", lambda x, M: 1 / (x - M.pi), 3, 4, BLOWUP),
    # on a half-line no blow-up search runs: rational poles are found exactly
    ("1/(x-3/2)^2 on [1,oo)", lambda x, M: 1 / (x - M.q(3, 2)) ** 2, 1, OO,
     POLE + "1.5, inside the interval of integration [1, inf]"),
    ("1/(x+5/3)^3 on (-oo,0]", lambda x, M: 1 / (x + M.q(5, 3)) ** 3, "-oo", 0,
     "inside the interval of integration [-inf, 0]"),
    ("exp(-x)/(x-1/2) on [0,oo)", lambda x, M: M.exp(-x) / (x - M.q(1, 2)), 0, OO,
     "inside the interval of integration [0, inf]"),
    # parameters
    ("1/(x-c) on [0,2]", lambda x, M: 1 / (x - M.c), 0, 2,
     "This holds at c = 0.274; the answer would be returned for every value of c, so it is "
     "refused rather than stated without the side condition that keeps the pole outside [0, 2]"),
    ("c/(2+cos x) on [0,7]", lambda x, M: M.c / (2 + M.cos(x)), 0, 7,
     "may jump or be singular at x = pi inside the interval"),
    ("c x^2 on [0,1]", lambda x, M: M.c * x**2, 0, 1, "value"),
    ("c exp(-x) on [0,oo)", lambda x, M: M.c * M.exp(-x), 0, OO, "value"),
    ("exp(-c x^2)... x exp(-x) c on [0,2]", lambda x, M: M.c * x * M.exp(-x), 0, 2, "value"),
    ("1/(x^2+c^2) on [0,1]", lambda x, M: 1 / (x**2 + M.c**2), 0, 1, None),
    # bounds
    ("x on [0, c]", lambda x, M: x, 0, "c", "the bound c has no numeric value"),
]


def vx_bound(ns, b):
    p = ns.pool
    if b == OO:
        return p.pos_infinity()
    if b == "-oo":
        return -p.pos_infinity()
    if b == "pi":
        return ns.pi
    if b == "2pi":
        return 2 * ns.pi
    if b == "pi/2":
        return ns.pi / 2
    if b == "c":
        return ns.c
    return p.integer(b)


def mp_bound(b):
    return {OO: mpmath.inf, "-oo": -mpmath.inf, "pi": mpmath.pi, "2pi": 2 * mpmath.pi,
            "pi/2": mpmath.pi / 2}.get(b, b if not isinstance(b, int) else mpmath.mpf(b))


@pytest.mark.parametrize("name, build, lower, upper, expected", CASES, ids=[c[0] for c in CASES])
def test_definite_integrals(pool, name, build, lower, upper, expected):
    x = pool.symbol("x")
    ns = VxNs(pool)
    # A pair: the integrand, and an equal form for mpmath's samples.
    build, mp_build = build if isinstance(build, tuple) else (build, build)
    f = build(x, ns)
    a, b = vx_bound(ns, lower), vx_bound(ns, upper)
    try:
        r = vx.integrate_definite(f, x, a, b)
    except vx.IntegrationError as err:
        assert expected != "value", str(err)
        assert err.code in ("E-INT-001", "E-INT-004")
        if expected is not None:
            assert expected in str(err), str(err)
        return
    assert expected in ("value", None), f"returned {r.value} where a refusal was expected"
    got = value(r.value, {"pi": mpmath.pi, "c": mpmath.mpf(C)})
    want = mpmath.quad(lambda t: mp_build(t, MpNs(mpmath.mpf(C))), [mp_bound(lower), mp_bound(upper)])
    assert abs(got - want) <= mpmath.mpf(10) ** -20 * (1 + abs(want)), (r.value, got, want)
    rules = [s["rule"] for s in r.steps]
    assert rules[0] in ("residue_theorem", "fundamental_theorem_of_calculus") or \
        "fundamental_theorem_of_calculus" in rules


def test_the_table_covers_what_it_says():
    assert len(CASES) >= 80


def test_the_residue_route_records_one_step_on_the_integrand(pool):
    x = pool.symbol("x")
    f = 1 / (x**2 + 1)
    oo = pool.pos_infinity()
    r = vx.integrate_definite(f, x, -oo, oo)
    assert r.value == pool.symbol("pi")
    assert [(s["rule"], s["before"]) for s in r.steps] == [("residue_theorem", str(f))]
    # Bounds that only simplify to ±∞ take the same route.
    r2 = vx.integrate_definite(f, x, -1 * (oo + 0), oo * 1)
    assert [s["rule"] for s in r2.steps] == ["residue_theorem"]


def test_the_fundamental_theorem_step_follows_the_antiderivative_s_steps(pool):
    x = pool.symbol("x")
    r = vx.integrate_definite(vx.exp(-x), x, pool.integer(0), pool.pos_infinity())
    assert r.value == pool.integer(1)
    rules = [s["rule"] for s in r.steps]
    k = rules.index("fundamental_theorem_of_calculus")
    assert rules[0] == vx.integrate(vx.exp(-x), x).steps[0]["rule"]
    assert r.steps[k]["after"] == "1"


def test_refusals_carry_the_residue_route_s_reason_after_a_decline(pool):
    x = pool.symbol("x")
    oo = pool.pos_infinity()
    with pytest.raises(vx.IntegrationError) as err:
        vx.integrate_definite(1 / (x**26 + 1), x, -oo, oo)
    assert str(err.value).split("\nRemediation")[0].endswith(CAP.format(26))


def test_pi_is_a_value_and_not_a_parameter(pool):
    x = pool.symbol("x")
    pi = pool.symbol("pi")
    # With pi taken for a parameter, the sweep would put the pole -pi inside [0, 1].
    r = vx.integrate_definite(1 / (x + pi), x, pool.integer(0), pool.integer(1))
    assert abs(value(r.value, {"pi": mpmath.pi}) - mpmath.log((1 + mpmath.pi) / mpmath.pi)) < 1e-25
    # With the bound 2·pi unevaluated the jump at pi would not be looked for, and 0 would
    # come back.
    r = vx.integrate_definite(1 / (2 + vx.cos(x)), x, pool.integer(0), 2 * pi)
    assert abs(value(r.value, {"pi": mpmath.pi}) - 2 * mpmath.pi / mpmath.sqrt(3)) < 1e-25


def test_a_parameter_does_not_switch_the_jump_search_off(pool):
    # The half-angle form jumps at pi; with a parameter in front its one-sided
    # limit there is not taken, and F(7) - F(0) is not returned across it.
    x, c = pool.symbol("x"), pool.symbol("c")
    with pytest.raises(vx.IntegrationError) as err:
        vx.integrate_definite(c / (2 + vx.cos(x)), x, pool.integer(0), pool.integer(7))
    assert "may jump or be singular at x = pi inside the interval" in str(err.value)


@pytest.mark.parametrize(
    "build, lower, upper, expected",
    [
        # The blow-up search once took the steep end of x^100 for a pole.
        (lambda x, pi: x**100, 0, 2, mpmath.mpf(2) ** 101 / 101),
        (lambda x, pi: x**200 / 7, 0, 30, mpmath.mpf(30) ** 201 / 1407),
        (lambda x, pi: 3 * x**5 - pi * x**2 + x / 2 - 7, -4, 5, None),
    ],
)
def test_polynomials_are_not_refused_for_their_size(pool, build, lower, upper, expected):
    x, pi = pool.symbol("x"), pool.symbol("pi")
    r = vx.integrate_definite(build(x, pi), x, pool.integer(lower), pool.integer(upper))
    got = value(r.value, {"pi": mpmath.pi})
    if expected is None:
        expected = mpmath.quad(lambda t: 3 * t**5 - mpmath.pi * t**2 + t / 2 - 7, [lower, upper])
    assert abs(got - expected) <= abs(expected) * mpmath.mpf(10) ** -25


def test_integrate_definite_checks_depth_and_pools(pool):
    x = pool.symbol("x")
    e = x
    for _ in range(2100):
        e = vx.sin(e)
    with pytest.raises(vx.DepthLimitError) as err:
        vx.integrate_definite(e, x, pool.integer(0), pool.integer(1))
    assert err.value.code == "E-DEPTH-001"
    other = vx.ExprPool()
    for args in [(other.symbol("x"), pool.integer(0), pool.integer(1)),
                 (x, other.integer(0), pool.integer(1)),
                 (x, pool.integer(0), other.integer(1))]:
        with pytest.raises(vx.PoolError):
            vx.integrate_definite(x**2, *args)


def test_the_definite_result_carries_its_problem(pool):
    x = pool.symbol("x")
    r = vx.integrate_definite(x**2, x, pool.integer(0), pool.integer(3))
    assert r.value == pool.integer(9)
    assert r.verification["status"] == "certificate_available"


# A step cap met inside the limit at an infinite bound is the budget's error,
# not a refusal of the integral that quotes it; with enough steps the value.
# So is a cap met while the bound values are simplified: the unsimplified
# difference must be neither taken for a divergent one nor returned (it held
# sin(0)^2 * 0^-1 for sin(kx)^2/x^2).
SIN2 = mpmath.quad(lambda t: mpmath.sin(7 * t / 3)**2 / t**2, [0, 1])


@pytest.mark.parametrize("name, build, lower, upper, want, caps", [
    ("exp(-x) on [0, oo)", lambda x: vx.exp(-x), 0, None, mpmath.mpf(1), range(1, 400, 3)),
    ("x^2 exp(-x^2) on (-oo, oo)", lambda x: x**2 * vx.exp(-x**2), None, None,
     mpmath.sqrt(mpmath.pi) / 2, range(1, 400, 3)),
    ("sqrt(x) log(x) on [0, 1]", lambda x: vx.sqrt(x) * vx.log(x), 0, 1, mpmath.mpf(-4) / 9,
     range(1, 400, 3)),
    ("sin(7x/3)^2/x^2 on [0, 1]", lambda x: vx.sin(x * 7 / 3)**2 / x**2, 0, 1, SIN2,
     range(1800, 2600, 20)),
])
def test_a_step_cap_in_the_bound_limits_is_the_budget_error(pool, name, build, lower, upper, want,
                                                           caps):
    x = pool.symbol("x")
    oo = pool.pos_infinity()
    a = pool.integer(lower) if lower is not None else -oo
    b = pool.integer(upper) if upper is not None else oo
    stopped = 0
    for cap in caps:
        vx.push_budget(max_steps=cap)
        try:
            r = vx.integrate_definite(build(x), x, a, b)
        except vx.BudgetExceededError as err:
            stopped += 1
            assert err.code == "E-BUDGET-002", str(err)
            assert f"step limit {cap} reached" in str(err), str(err)
            continue
        finally:
            vx.pop_budget()
        assert abs(value(r.value, {"pi": mpmath.pi}) - want) <= mpmath.mpf(10) ** -25, r.value
    assert stopped > 0


# On a half-line or the whole line, a denominator whose zeros are not located
# exactly (irrational or symbolic coefficients, or not a polynomial) must be
# shown zero-free, or the integral is declined: each of these diverges.
@pytest.mark.parametrize("name, build, lower, upper", [
    ("1/(x-pi)^2 on [0, oo)", lambda x, pi: 1 / (x - pi)**2, 0, "oo"),
    ("1/(x-pi)^2 on the line", lambda x, pi: 1 / (x - pi)**2, "-oo", "oo"),
    ("1/(x-sqrt2)^2", lambda x, pi: 1 / (x - vx.sqrt(2 + 0 * x))**2, 0, "oo"),
    ("x/(x^2-pi)^2", lambda x, pi: x / (x**2 - pi)**2, 0, "oo"),
    ("exp(x)/(exp(x)-2)^2", lambda x, pi: vx.exp(x) / (vx.exp(x) - 2)**2, 0, "oo"),
    ("1/(x-log 5)^3", lambda x, pi: 1 / (x - vx.log(5 + 0 * x))**3, "-oo", 2),
])
def test_an_unlocated_pole_on_an_infinite_range_is_declined(pool, name, build, lower, upper):
    x, pi = pool.symbol("x"), pool.symbol("pi")
    oo = pool.pos_infinity()
    bound = {"oo": oo, "-oo": -oo}
    a = bound.get(lower, None) or pool.integer(lower)
    b = bound.get(upper, None) or pool.integer(upper)
    with pytest.raises(vx.IntegrationError) as err:
        vx.integrate_definite(build(x, pi), x, a, b)
    assert err.value.code == "E-INT-001"


# Zero-free denominators keep their values; a bound where the antiderivative
# has a pole (tan(pi/2), finite in doubles only because pi is rounded) is
# taken by the one-sided limit.
@pytest.mark.parametrize("name, build, lower, upper, want", [
    ("1/(x^2+pi) on [0, oo)", lambda x, pi: 1 / (x**2 + pi), 0, "oo",
     mpmath.pi / (2 * mpmath.sqrt(mpmath.pi))),
    ("1/(exp(x)+1) on [0, oo)", lambda x, pi: 1 / (vx.exp(x) + 1), 0, "oo", mpmath.log(2)),
    ("1/(2+cos x) on [0, pi]", lambda x, pi: 1 / (2 + vx.cos(x)), 0, "pi", mpmath.pi / mpmath.sqrt(3)),
])
def test_zero_free_denominators_and_poles_of_the_antiderivative(pool, name, build, lower, upper, want):
    x, pi = pool.symbol("x"), pool.symbol("pi")
    bound = {"oo": pool.pos_infinity(), "pi": pi}
    a = bound.get(lower, None) or pool.integer(lower)
    b = bound.get(upper, None) or pool.integer(upper)
    r = vx.integrate_definite(build(x, pi), x, a, b)
    assert abs(value(r.value, {"pi": mpmath.pi}) - want) <= mpmath.mpf(10) ** -20, r.value
    # Read exactly, tan(pi/2) is a pole: a value holding it is undefined.
    assert "tan" not in str(r.value), r.value



# A pole that enters the range for some values of a parameter c: the sweep of
# a few sample values passed between them, and one closed form came back for
# every c. Each row names a value of c in the window and the pole there,
# checked below by evaluating the integrand beside it.
# (name, integrand(x, c, q), domain of c, lower, upper, c in the window, pole)
POLE_WINDOWS = [
    ("1/(x-c-5)^2 on [0,1]", lambda x, c, q: 1 / (x - c - 5) ** 2, "real", 0, 1, -4.5, 0.5),
    ("1/(x-10c)^2 on [0,1]", lambda x, c, q: 1 / (x - 10 * c) ** 2, "real", 0, 1, 0.05, 0.5),
    ("1/(x-(11/2-10c))^2 on [-3/2,-1]", lambda x, c, q: 1 / (x - (q(11, 2) - 10 * c)) ** 2, "real",
     Fraction(-3, 2), -1, 0.675, -1.25),
    ("x/(x-(51-c/10))^3 on [0,3/2]", lambda x, c, q: x / (x - (51 - c / 10)) ** 3, "real",
     0, Fraction(3, 2), 502.5, 0.75),
    ("1/(x-(9-c))^3 on [-3,-2]", lambda x, c, q: 1 / (x - (9 - c)) ** 3, "real", -3, -2, 11.5, -2.5),
    ("1/(x-(c/7-24/5)) on [0,3/2]", lambda x, c, q: 1 / (x - (c / 7 - q(24, 5))), "real",
     0, Fraction(3, 2), 38.85, 0.75),
    ("x/(x+32+c) on [-3,-5/2]", lambda x, c, q: x / (x + 32 + c), "real", -3, Fraction(-5, 2),
     -29.25, -2.75),
    ("1+1/(x-c-5)^2: the pole in a term", lambda x, c, q: 1 + 1 / (x - c - 5) ** 2, "real",
     0, 1, -4.5, 0.5),
    ("1/(x+1)^2+1/(x-c-5)^2 on [0,oo)", lambda x, c, q: 1 / (x + 1) ** 2 + 1 / (x - c - 5) ** 2,
     "real", 0, OO, -4.5, 0.5),
    ("1/(x-10c)^2+1/(x+1)^2 on [1,oo)", lambda x, c, q: 1 / (x - 10 * c) ** 2 + 1 / (x + 1) ** 2,
     "real", 1, OO, 1.1, 11),
    ("tan(x/10+c) on [0,1]", lambda x, c, q: vx.tan(x / 10 + c), "real", 0, 1,
     mpmath.pi / 2 - mpmath.mpf("0.05"), 0.5),
    ("1/(x-10c)^2, c > 0 on [0,1]", lambda x, c, q: 1 / (x - 10 * c) ** 2, "positive", 0, 1,
     0.05, 0.5),
]

# The same shapes where no value of c admitted puts a pole in the range, or
# where the singularity is removable for every c: these keep their values.
# (name, integrand(x, c, q), domain of c, lower, upper, values of c to compare at)
POLE_FREE = [
    ("1/(x+c+5)^2, c > 0 on [0,1]", lambda x, c, q: 1 / (x + c + 5) ** 2, "positive", 0, 1,
     [0.01, 0.83, 7]),
    ("1/(x-10c)^2, c > 0 on [-2,-1]", lambda x, c, q: 1 / (x - 10 * c) ** 2, "positive", -2, -1,
     [0.001, 0.83]),
    ("1/(x+c^2+1)^2 on [0,1]", lambda x, c, q: 1 / (x + c**2 + 1) ** 2, "real", 0, 1,
     [-4.5, 0, 0.83]),
    ("2x/(x^2+c^2+1) on [0,1]", lambda x, c, q: 2 * x / (x**2 + c**2 + 1), "real", 0, 1,
     [-4.5, 0.83]),
    ("e^x/(e^x+c^2+1) on [0,1]", lambda x, c, q: vx.exp(x) / (vx.exp(x) + c**2 + 1), "real", 0, 1,
     [-1, 0.05, 2]),
    ("sin(x-c)/(x-c) on [0,1]", lambda x, c, q: vx.sin(x - c) / (x - c), "real", 0, 1,
     [-4.5, 0.37, 0.61]),
]

DOMAINS = {"real": vx.Domain.Real, "positive": vx.Domain.Positive}


def _integrand(pool, build, domain):
    x, c = pool.symbol("x"), pool.symbol("c", DOMAINS[domain])
    return x, build(x, c, pool.rational)


def _bound(pool, b):
    if b == OO:
        return pool.pos_infinity()
    return pool.rational(b.numerator, b.denominator) if isinstance(b, Fraction) else pool.integer(b)


def _mp_bound(b):
    if b == OO:
        return mpmath.inf
    return mpmath.mpf(b.numerator) / b.denominator if isinstance(b, Fraction) else mpmath.mpf(b)


@pytest.mark.parametrize("name, build, domain, lower, upper, c_in, pole", POLE_WINDOWS,
                         ids=[r[0] for r in POLE_WINDOWS])
def test_a_pole_that_enters_the_range_for_some_parameter_values_is_declined(
        pool, name, build, domain, lower, upper, c_in, pole):
    x, f = _integrand(pool, build, domain)
    # The oracle: at c_in the integrand is unbounded beside the pole.
    for side in (-1, 1):
        at = {"x": mpmath.mpf(pole) + side * mpmath.mpf(10) ** -9, "c": mpmath.mpf(c_in)}
        assert abs(value(f, at)) > 10**6, (name, at)
    with pytest.raises(vx.IntegrationError) as err:
        vx.integrate_definite(f, x, _bound(pool, lower), _bound(pool, upper))
    text = str(err.value)
    assert err.value.code == "E-INT-001", text
    assert "for some values of c" in text or "This holds at c = " in text, text


@pytest.mark.parametrize("name, build, domain, lower, upper, cs", POLE_FREE,
                         ids=[r[0] for r in POLE_FREE])
def test_a_parameter_whose_admitted_values_keep_poles_out_keeps_the_value(
        pool, name, build, domain, lower, upper, cs):
    x, f = _integrand(pool, build, domain)
    r = vx.integrate_definite(f, x, _bound(pool, lower), _bound(pool, upper))
    for cv in cs:
        env = {"c": mpmath.mpf(cv)}
        got = value(r.value, env)
        want = mpmath.quad(lambda t: value(f, dict(env, x=t)), [_mp_bound(lower), _mp_bound(upper)])
        assert abs(got - want) <= mpmath.mpf(10) ** -20 * (1 + abs(want)), (r.value, cv, got, want)


# An antiderivative substituted at a bound where it is infinite, its limit
# not taken: log(0) and Ci(0) (which doubles do not evaluate) were left in
# the value. Each must be the integral's value or a refusal.
@pytest.mark.parametrize("name, build, upper", [
    ("log(x) sin(x+1) on [0,1]", lambda x: vx.log(x) * vx.sin(x + 1), 1),
    ("log(x) cos(2x+2) on [0,9/4]", lambda x: vx.log(x) * vx.cos(2 + 2 * x), Fraction(9, 4)),
], ids=lambda v: v if isinstance(v, str) else "")
def test_a_function_left_at_its_pole_is_not_a_value(pool, name, build, upper):
    x = pool.symbol("x")
    try:
        r = vx.integrate_definite(build(x), x, pool.integer(0), _bound(pool, upper))
    except vx.IntegrationError as err:
        assert err.code == "E-INT-001", str(err)
        return
    want = mpmath.quad(lambda t: value(build(x), {"x": t}), [0, _mp_bound(upper)])
    assert abs(value(r.value, {}) - want) <= mpmath.mpf(10) ** -20, r.value


# An antiderivative whose terms are infinite at a bound while their sum has a
# limit there: x·log(x² − 1) − log(x − 1) at 1 tends to log 2, but simplified
# as a whole after substitution log(0) − log(0) cancels to 0, which lost the
# log 2 (∫₁³ log(x² − 1) dx came back as 3 log 8 − 4).
@pytest.mark.parametrize("name, build, lower, upper", [
    ("log(x^2-1) on [1,3]", lambda x: vx.log(x**2 - 1), 1, 3),
    ("log(3x^2-3) on [1,3]", lambda x: vx.log(3 * x**2 - 3), 1, 3),
    ("log(x^2-4) on [2,3]", lambda x: vx.log(x**2 - 4), 2, 3),
    ("log(3x^2+3x) on [0,2]", lambda x: vx.log(3 * x**2 + 3 * x), 0, 2),
    ("log(1-x^2) on [0,1]", lambda x: vx.log(1 - x**2), 0, 1),
    ("log(4x^2-1) on [1/2,2]", lambda x: vx.log(4 * x**2 - 1), Fraction(1, 2), 2),
], ids=lambda v: v if isinstance(v, str) else "")
def test_terms_infinite_at_a_bound_are_not_cancelled_by_substitution(pool, name, build, lower,
                                                                     upper):
    x = pool.symbol("x")
    try:
        r = vx.integrate_definite(build(x), x, _bound(pool, lower), _bound(pool, upper))
    except vx.IntegrationError as err:
        assert err.code == "E-INT-001", str(err)
        return
    want = mpmath.quad(lambda t: value(build(x), {"x": t}), [_mp_bound(lower), _mp_bound(upper)])
    assert abs(value(r.value, {}) - want) <= mpmath.mpf(10) ** -20 * (1 + abs(want)), r.value


# An integrand with no real value on a stretch of the range: its value is not
# real (∫₀¹ log(x² − x) dx = −2 + iπ, ∫₀² log(x(x − 2)) dx = 4 log 2 − 4 + 2πi),
# and the limits at the bounds, taken on the real line, dropped the iπ: −2 and
# 2 log 2 − 4 came back. Declined; a real integrand beside them is answered.
@pytest.mark.parametrize("build, lower, upper, real", [
    (lambda x: vx.log(x**2 - x), 0, 1, False),
    (lambda x: vx.log(x * (x - 2)), 0, 2, False),
    (lambda x: vx.log(4 * x * (x - 2)), 0, 3, False),
    (lambda x: vx.sqrt(1 - x**2), -2, 2, False),
    (lambda x: vx.log(x**2 - x), 1, 2, True),
    (lambda x: vx.sqrt(1 - x**2), -1, 1, True),
])
def test_an_integrand_not_real_on_a_stretch_is_declined(pool, build, lower, upper, real):
    x = pool.symbol("x")
    f = build(x)
    if not real:
        with pytest.raises(vx.IntegrationError) as err:
            vx.integrate_definite(f, x, pool.integer(lower), pool.integer(upper))
        assert err.value.code == "E-INT-001", str(err.value)
        return
    r = vx.integrate_definite(f, x, pool.integer(lower), pool.integer(upper))
    want = mpmath.quad(lambda t: value(f, {"x": t}), [lower, upper])
    assert abs(value(r.value, {}) - want) <= mpmath.mpf(10) ** -20 * (1 + abs(want)), r.value


# A zero of the denominator whose isolating interval sticks out of the range
# is narrowed until it lies inside or outside: 1/(x^3 - x - 1)^2 up to
# 1.324718, just past the real root 1.3247179572..., diverges; up to 1.32 and
# 1.3247179 it has a value.
@pytest.mark.parametrize("build, lower, upper", [
    (lambda x: 1 / (x**3 - x - 1)**2, (0, 1), (1324718, 10**6)),
    (lambda x: 1 / (x**3 - x - 1), (1, 1), (1324718, 10**6)),
    (lambda x: 1 / (x**2 - 2)**2, (14142135, 10**7), (2, 1)),
    (lambda x: x / (x**2 - 2)**2, (14142135, 10**7), (14142136, 10**7)),
    (lambda x: 1 / (x**3 - x - 1)**2, (0, 1), (132, 100)),
    (lambda x: 1 / (x**3 - x - 1)**2, (0, 1), (13247179, 10**7)),
    (lambda x: x / (x**2 - 2)**2, (0, 1), (14142135, 10**7)),
])
def test_a_root_near_a_bound_is_placed_on_its_side(pool, build, lower, upper):
    x = pool.symbol("x")
    f = build(x)
    a, b = pool.rational(*lower), pool.rational(*upper)
    lo, hi = (mpmath.mpf(n) / d for n, d in (lower, upper))
    poles = [r for r in mpmath.polyroots([1, 0, -1, -1]) + [mpmath.sqrt(2), -mpmath.sqrt(2)]
             if abs(mpmath.im(r)) < 1e-20 and abs(value(f, {"x": mpmath.re(r) * (1 + 1e-12)})) > 1e8]
    inside = any(lo <= mpmath.re(r) <= hi for r in poles)
    if inside:
        with pytest.raises(vx.IntegrationError) as err:
            vx.integrate_definite(f, x, a, b)
        assert "pole" in str(err.value), str(err.value)
    else:
        got = value(vx.integrate_definite(f, x, a, b).value, {})
        want = mpmath.quad(lambda t: value(f, {"x": t}), [lo, hi])
        assert abs(got - want) <= mpmath.mpf(10) ** -12 * (1 + abs(want)), (got, want)


# Exact questions that doubles of the bounds decided wrongly. A pole beside
# a rational bound, on the inside of it, where the bound's double lies
# between the pole and the bound (1/3 rounds down, past 0.33333333333333332);
# and a parameter whose pole enters a range whose end, -10^-400 or 10^-400,
# is 0 as a double (x + c^2 vanishes at x = -c^2 for c <= 10^-200); and
# zeros under a negative power that are not read as poles (|x - r|^-1,
# ((x - r)^2)^(-3/4)), beside a bound where the blow-up search does not look.
# Each diverges: the integrand is |x - r|^-s with s >= 1 and r inside the
# closed range.
@pytest.mark.parametrize("name, build, lower, upper, pole", [
    ("1/(x-0.33333333333333332)^2 on [0,1/3]",
     lambda x, c, p: 1 / (x - p.rational(33333333333333332, 10**17))**2,
     (0, 1), (1, 3), lambda c: Fraction(33333333333333332, 10**17)),
    ("1/(x-0.33333333333333334)^2 on [1/3,1]",
     lambda x, c, p: 1 / (x - p.rational(33333333333333334, 10**17))**2,
     (1, 3), (1, 1), lambda c: Fraction(33333333333333334, 10**17)),
    ("|x-0.33333333333333332|^-1 on [0,1/3]",
     lambda x, c, p: 1 / vx.abs(x - p.rational(33333333333333332, 10**17)),
     (0, 1), (1, 3), lambda c: Fraction(33333333333333332, 10**17)),
    ("((x-0.33333333333333332)^2)^(-3/4) on [0,1/3]",
     lambda x, c, p: ((x - p.rational(33333333333333332, 10**17))**2)**p.rational(-3, 4),
     (0, 1), (1, 3), lambda c: Fraction(33333333333333332, 10**17)),
    ("1/(x+c^2)^2, c > 0 on [-10^-400,1]", lambda x, c, p: 1 / (x + c**2)**2,
     (-1, 10**400), (1, 1), lambda c: -c**2),
    ("1/(x-c^2)^2, c > 0 on [-1,10^-400]", lambda x, c, p: 1 / (x - c**2)**2,
     (-1, 1), (1, 10**400), lambda c: c**2),
], ids=lambda v: v if isinstance(v, str) else "")
def test_a_pole_beside_a_bound_is_placed_exactly(pool, name, build, lower, upper, pole):
    x, c = pool.symbol("x"), pool.symbol("c", vx.Domain.Positive)
    f = build(x, c, pool)
    lo, hi = Fraction(*lower), Fraction(*upper)
    # The oracle: at c = 10^-201 the pole lies in [lo, hi] exactly.
    r = pole(Fraction(1, 10**201))
    assert lo <= r <= hi, (name, r)
    with pytest.raises(vx.IntegrationError) as err:
        vx.integrate_definite(f, x, pool.rational(*lower), pool.rational(*upper))
    assert err.value.code == "E-INT-001", str(err.value)


# Across 0, log(x) and Ci(x) take their imaginary parts from branches the
# fundamental theorem does not follow; a difference that holds log or Ci of
# a negative number is not the value (log(x)·sin(2 − 3x) over
# [−pi/4, 3pi/4] came out with Im = 0.80 where the integral has −0.07), even where a
# function without a double evaluation stands beside it.
@pytest.mark.parametrize("build, lower, upper", [
    (lambda x: vx.log(x) * vx.sin(2 - 3 * x), (-1, 4), (3, 4)),
    (lambda x: vx.log(x) * vx.cos(x + 1), (-1, 2), (1, 1)),
])
def test_a_difference_across_a_branch_cut_is_declined(pool, build, lower, upper):
    x, pi = pool.symbol("x"), pool.symbol("pi")
    with pytest.raises(vx.IntegrationError) as err:
        vx.integrate_definite(build(x), x, pi * pool.rational(*lower), pi * pool.rational(*upper))
    # Declined for the integrand (no real value left of 0) or, were that
    # check passed, for the difference.
    assert ("not a finite real number" in str(err.value)
            or "has no real value across" in str(err.value)), str(err.value)


def test_constant_subterms_of_a_value_are_folded():
    """Values with rational powers, powers of radicals and trigonometric
    functions at multiples of π left in them come back folded; each against
    mpmath's quadrature of the integrand."""
    pool = vx.ExprPool()
    x, pi = pool.symbol("x"), pool.symbol("pi")
    mpmath.mp.dps = 30
    cases = [
        (x * vx.log(x), pool.integer(0), pool.rational(1, 2), "(-1/16 + (log(1/2) * 1/8))",
         lambda t: t * mpmath.log(t), 0, mpmath.mpf(1) / 2),
        (vx.sin(x), pool.integer(0), 2 * pi, "0", mpmath.sin, 0, 2 * mpmath.pi),
        (vx.cos(x) ** 2, pool.integer(0), pi, "(pi * 1/2)", lambda t: mpmath.cos(t) ** 2, 0, mpmath.pi),
        (vx.sin(x) ** 2 / x**2, pool.integer(0), pool.rational(3, 5), "(Si(6/5) + (-5/3 * sin(3/5)^2))",
         lambda t: mpmath.sin(t) ** 2 / t**2, 0, mpmath.mpf(3) / 5),
    ]
    unfolded = re.compile(r"(?<![A-Za-z])\(-?\d+(/\d+)?\)\^|\d\^-?\d|(sin|cos)\(\(pi")
    for f, a, b, text, g, lo, hi in cases:
        r = vx.integrate_definite(f, x, a, b)
        # the operands' order follows the pool's node order, the value does not
        assert sorted(str(r.value)) == sorted(text) and not unfolded.search(str(r.value))
        got = vx.eval_expr(r.value, {pi: math.pi}) if text != "0" else 0.0
        assert got == pytest.approx(float(mpmath.quad(g, [lo, hi])), abs=1e-12)
