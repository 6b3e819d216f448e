"""Algebraic integrands with elementary antiderivatives on curves the
genus-0 routes do not see: binomial differentials (Chebyshev's three cases),
radicals of two linear factors, square roots of reciprocal-symmetric
radicands (u = x + c/x), and a genus-1 log part from a torsion divisor with
its places at infinity. Every answer is differentiated back by SymPy and
compared with the integrand at random points of its real domain; the
neighbouring non-elementary integrands must stay without an elementary
answer."""
import pytest

import vortanix as vx
from test_integrate_algebraic import assert_differentiates_back, build

# (integrand, real interval inside its domain, tag of the last step)
ANSWERED = [
    # third case: (m + 1)/n + p an integer
    ("(x**3+1)**R(-1,3)", (0.2, 3), "alg_binomial_chebyshev"),
    ("x/(x**3+1)**R(2,3)", (0.2, 3), "alg_binomial_chebyshev"),
    ("x**R(-5,2)*(x**3+1)**R(-1,2)", (0.2, 3), "alg_binomial_chebyshev"),
    ("(1-x**3)**R(-1,3)", (0.2, 0.9), "alg_binomial_chebyshev"),
    ("x**2*(x**3+1)**R(-1,3)/x**3/(x**3+1)", (0.3, 3), "alg_binomial_chebyshev"),
    # second case: (m + 1)/n an integer
    ("(x**3+1)**R(1,3)/x", (0.5, 3), "alg_binomial_chebyshev"),
    ("(x**3+8)**R(2,3)/x", (0.3, 3), "alg_binomial_chebyshev"),
    ("(1-8*x**3)**R(-1,3)/x", (0.1, 0.45), "alg_binomial_chebyshev"),
    # first case: p an integer
    ("x**R(1,2)/(1+x**R(1,3))", (0.1, 3), "alg_binomial_chebyshev"),
    # radicals of two linear factors
    ("1/((x+1)**R(2,3)*(x-1)**R(1,3))", (1.5, 4), "algebraic_genus0_parametrize"),
    ("(x+2)**R(1,3)/(x-1)**R(1,3)", (1.5, 4), "algebraic_genus0_parametrize"),
    ("x*(x+1)**R(1,4)*(x-2)**R(3,4)", (2.5, 4), "algebraic_genus0_parametrize"),
    # x⁴ + 1 and x⁴ + 4 by u = x ∓ c/x; the first is continuous across 0
    ("(x**2-1)/((x**2+1)*sqrt(x**4+1))", (-3, 3), "alg_reciprocal_substitution"),
    ("(x**2+1)/((x**2-1)*sqrt(x**4+1))", (1.2, 3), "alg_reciprocal_substitution"),
    ("(x**2+1)/((x**2-1)*sqrt(x**4+1))", (-0.9, 0.9), "alg_reciprocal_substitution"),
    ("(x**2-2)/((x**2+2)*sqrt(x**4+4))", (-3, 3), "alg_reciprocal_substitution"),
    ("(x**2-1)/((x**2+x+1)*sqrt(x**4+x**3+x**2+x+1))", (-3, 3), "alg_reciprocal_substitution"),
    # a torsion divisor supported at the two places at infinity
    ("x/sqrt(x**4+10*x**2-96*x-71)", (5, 8), "genus1_elliptic_log"),
    ("x/sqrt(x**4+10*x**2-96*x-71)", (-4, -1), "genus1_elliptic_log"),
]


@pytest.mark.parametrize("text,domain,tag", ANSWERED)
def test_answers_differentiate_back_with_their_route(pool, text, domain, tag):
    x, f = build(pool, text)
    r = vx.integrate(f, x)
    assert r.steps[-1]["rule"] == tag
    assert_differentiates_back(r.value, f, *domain, seed=text)


ELLIPTIC = ("EllipticF", "EllipticE", "EllipticPi")


# Neighbours of the answered integrands whose antiderivatives are not
# elementary (Chebyshev's cases fail, a non-torsion divisor, no symmetry):
# a decline or a verdict is right, an elliptic answer is too, an elementary
# one is wrong.
@pytest.mark.parametrize("text", [
    "(x**3+1)**R(1,3)",
    "(x**3+1)**R(-1,2)",
    "x*(x**3+1)**R(-1,3)",
    "x**2/(x**3+1)**R(1,3)/x**4",
    "1/((x+1)**R(1,3)*(x-1)**R(1,3))",
    "x/sqrt(x**4+10*x**2-96*x-70)",
    "(x**2+1)/sqrt(x**4+1)",
    "(x**2-1)/((x**2+2)*sqrt(x**4+1))",
])
def test_non_elementary_neighbours_get_no_elementary_answer(pool, text):
    x, f = build(pool, text)
    try:
        F = vx.integrate(f, x).value
    except vx.IntegrationError:
        return
    assert any(name in str(F) for name in ELLIPTIC), (text, F)


def test_the_simple_radical_decline_text_stands_when_no_substitution_answers(pool):
    x, f = build(pool, "(x**3+1)**R(1,3)")
    with pytest.raises(vx.IntegrationError) as info:
        vx.integrate(f, x)
    assert "E-INT-001" in str(info.value)
    assert ("reported without a logarithmic-part analysis, so it is a decline, not a proof of "
            "non-elementarity") in str(info.value)


@pytest.mark.parametrize("text", ["(x**3+1)**R(-1,3)", "(x**2-1)/((x**2+1)*sqrt(x**4+1))"])
def test_a_budget_stop_inside_the_substitution_is_not_a_decline(pool, text):
    """The inner integration's budget stop ends the call; it never turns into
    a decline of the route."""
    x, f = build(pool, text)
    outcomes = set()
    for steps in (30, 100, 300, 1000, 3000, 10000):
        vx.push_budget(max_steps=steps)
        try:
            vx.integrate(f, x)
            outcomes.add("answered")
        except vx.BudgetExceededError:
            outcomes.add("stopped")
        finally:
            vx.pop_budget()
    assert "stopped" in outcomes
    # the same integrand is answered once the budget is lifted
    assert vx.integrate(f, x).steps[-1]["rule"].startswith("alg_")
