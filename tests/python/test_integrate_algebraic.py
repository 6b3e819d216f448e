"""Algebraic-function integration through `integrate`: which route answers
(the last step's tag), that the answer differentiates back to the integrand
(SymPy differentiates, mpmath-precision values compare at random points of
the integrand's real domain), and the texts of the declines."""
import random
import re
import shutil
import subprocess

import pytest
import sympy

import vortanix as vx
from vortanix import asin, log, sin, sqrt

import sympy_bridge

X = sympy.Symbol("x")


def build(pool, text):
    x = pool.symbol("x")
    env = {"x": x, "sqrt": sqrt, "log": log, "sin": sin, "cos": vx.cos, "asin": asin, "exp": vx.exp,
           "R": lambda n, d: pool.rational(n, d)}
    return x, eval(text, env)


def to_sympy(e):
    return sympy_bridge.to_sympy(e, {"x": X})


def assert_differentiates_back(F, f, lo, hi, seed):
    dF = sympy.diff(to_sympy(F), X)
    fs = to_sympy(f)
    rng = random.Random(seed)
    for _ in range(6):
        t = sympy.Float(rng.uniform(lo, hi), 30)
        want = complex(fs.subs(X, t).evalf(30))
        got = complex(dF.subs(X, t).evalf(30))
        assert abs(got - want) <= 1e-12 * (1 + abs(want)), (t, got, want)


# (integrand, real interval inside its domain, tag of the last step, the
# expected antiderivative or None)
ANSWERED = [
    ("sqrt(x+1)", (0, 3), "algebraic_risch", "2*(x+1)**(3/2)/3"),
    ("x*sqrt(x+1)", (0, 3), "algebraic_risch", None),
    ("(x+1)**-2*sqrt(x+1)", (0, 3), "algebraic_risch", "-2*(x+1)**(-1/2)"),
    ("R(1,2)*(x+1)**3*sqrt(x+1)", (0, 3), "algebraic_risch", "(x+1)**(9/2)/9"),
    # P^(-1/2) is read as 1/sqrt(P), and takes its route
    ("(x**2+1)**R(-1,2)", (-3, 3), "algebraic_risch", "log(x+sqrt(x**2+1))"),
    ("1/sqrt(1-x**2)", (-0.9, 0.9), "algebraic_arcsin_quadratic", "asin(x)"),
    ("x**2*(x**3+1)**R(1,3)", (0, 3), "simple_radical_risch", "(x**3+1)**(4/3)/4"),
    ("x**R(1,3)", (0.1, 3), "algebraic_genus0_parametrize", "3*x**(4/3)/4"),
    ("sqrt((x+1)/(x-1))", (1.5, 4), "algebraic_genus0_parametrize", None),
    ("1/(x*sqrt(x+1))", (0.5, 3), "algebraic_genus0_parametrize", None),
    ("(2*x**2+3)**R(-1,2)", (-3, 3), "algebraic_risch", None),
    ("(2*x**2+1)**R(-1,2)", (-3, 3), "algebraic_risch", None),
    ("1/(x*sqrt(3-2*x-x**2))", (0.2, 0.9), "algebraic_genus0_euler_conic_point", None),
    ("(3-2*x-x**2)**R(-1,2)", (-2.5, 0.5), "algebraic_arcsin_quadratic", "asin((x+1)/2)"),
    ("x**3*sqrt(4-x**2)", (-1.5, 1.5), "algebraic_arcsin_quadratic", None),
    ("x**2*sqrt(x**2+1)", (-3, 3), "algebraic_genus0_euler", None),
    ("(x**2+1)*sqrt(x**2+1)", (-3, 3), "algebraic_genus0_euler", None),
    ("sqrt(x)**2", (0, 3), "algebraic_risch", "x**2/2"),
    ("x*sqrt(x**2+2*x+2)", (-3, 3), "algebraic_risch", None),
    # the algebraic cases of the 25-integrand mix
    ("sqrt(x**2+1)", (-3, 3), "algebraic_risch", None),
    ("1/sqrt(x**2+1)", (-3, 3), "algebraic_risch", None),
    ("x**2/sqrt(1-x**2)", (-0.9, 0.9), "algebraic_arcsin_quadratic", None),
    ("1/((x**2+1)*sqrt(x**2+2))", (-3, 3), "algebraic_genus0_euler", None),
    ("x/sqrt(x**4+1)", (-3, 3), "alg_power_pullback", None),
    # inner rational integrals whose RootSums expand through biquadratic factors
    ("sqrt(x)/(1+x**2)", (0.1, 3), "algebraic_genus0_parametrize", None),
    ("sqrt(x)/(x**2+2*x+3)", (0.1, 3), "algebraic_genus0_parametrize", None),
    ("x**R(1,3)/(1+x)", (0.1, 3), "algebraic_genus0_parametrize", None),
    ("1/((x**2+1)*sqrt(x**2+4))", (-3, 3), "algebraic_genus0_euler", None),
    ("(x+1)**R(3,2)/(1+x**2)", (0.1, 3), "algebraic_genus0_parametrize", None),
    # genus 1: elliptic outputs
    ("1/sqrt(x**3-x)", (1.5, 4), "genus1_elliptic_firstkind_output", None),
    ("1/sqrt(x**3+1)", (0, 3), "genus1_elliptic_firstkind_output", None),
    # 1/((x-2)*sqrt(x**3+1)) left this table: its higher-kind output carried
    # rounded doubles (test_integrate_exactness.py checks that it is declined).
    # radicals of transcendental radicands, after the square-root routes
    # The Risch stage runs first and takes single radicals over one exponential
    # (exp(x)^(1/3), √(exp(x) + 1)); the substitutions answer what it leaves.
    ("exp(x)**R(1,3) + exp(x)**R(1,2)", (-2, 2), "rationalizing_substitution",
     "3*exp(x)**(1/3) + 2*exp(x)**(1/2)"),
    ("sqrt(1 + sin(x))*cos(x)", (-1.5, 1.5), "generator_substitution",
     "2*(1 + sin(x))**(3/2)/3"),
    # torsion residue divisors on odd-degree curves
    ("1/(x*sqrt(x**5+1))", (0.2, 3), "algebraic_risch", None),
    ("1/(x*sqrt(x**3+1))", (0.2, 3), "genus1_elliptic_log", None),
    ("(3*x**2)/(2*sqrt(x**3+1))", (0, 3), "genus1_elliptic_higherkind_output", "sqrt(x**3+1)"),
]


@pytest.mark.parametrize("text,domain,tag,expected", ANSWERED)
def test_algebraic_integrands_are_answered_and_differentiate_back(pool, text, domain, tag,
                                                                  expected):
    x, f = build(pool, text)
    r = vx.integrate(f, x)
    assert r.steps[-1]["rule"] == tag
    assert_differentiates_back(r.value, f, *domain, seed=text)
    if expected is not None:
        diff = sympy.simplify(to_sympy(r.value) - sympy.sympify(expected, locals={"x": X}))
        # an antiderivative may differ by a constant
        assert sympy.diff(diff, X).equals(0), diff


@pytest.mark.parametrize("text", [
    "sqrt(x**2*(x+1))", "x*sqrt(x**2*(x+1))", "sqrt(x**3+x**2)", "1/sqrt((x**2+1)**2*(x+3))",
])
def test_a_radicand_with_a_repeated_factor_gets_an_exact_answer_on_both_sides_of_it(pool, text):
    # the square factor is |x| or x² + 1 under the root, not a curve of genus 1: no elliptic
    # form (whose coefficients would only be doubles), and no x pulled out of the root
    # as if it were positive
    x, f = build(pool, text)
    r = vx.integrate(f, x)
    assert "Elliptic" not in str(r.value)
    assert_differentiates_back(r.value, f, -0.9, 3, seed=text)


@pytest.mark.parametrize("text,rule", [
    ("sqrt(x+1)", "alg_poly_linear"),
    ("(x+1)**-2*sqrt(x+1)", "alg_p_power_linear"),
    ("R(1,2)*(x+1)**3*sqrt(x+1)", "alg_rational_linear"),
    ("sqrt(x**2+1)", "alg_const_sqrt_quad"),
    ("(x**2+1)**-1*sqrt(x**2+1)", "alg_j0_quad"),
    ("1/sqrt(x**2+1)", "alg_j0_quad"),
    ("x*sqrt(x**2+2*x+2)", "alg_linear_sqrt_quad"),
])
def test_the_closed_form_rule_is_named_before_the_dispatcher_step(pool, text, rule):
    x, f = build(pool, text)
    assert rule in [s["rule"] for s in vx.integrate(f, x).steps]


def test_a_genus0_route_records_exactly_one_step(pool):
    x, f = build(pool, "(x**2+1)**R(-3,2)")
    r = vx.integrate(f, x)
    assert [s["rule"] for s in r.steps] == ["algebraic_genus0_euler"]
    assert "euler" not in str(r.value)


SIMPLE_RADICAL = ("simple-radical route: {} — reported without a logarithmic-part analysis, so "
                  "it is a decline, not a proof of non-elementarity")


@pytest.mark.parametrize("text,fragment", [
    ("(x**3+1)**R(1,3)", SIMPLE_RADICAL.split("{}")[1]),
    ("(x**3+1)**R(1,3)", "simple-radical route: "),
    ("1/((x-1)*sqrt(x**3+1))", "logarithmic part with algebraic residues on y² = P, deg P = 3 "
                                "squarefree ⇒ genus 1: not decided"),
    ("x/sqrt(x**4+10*x**2-96*x-70)", "NotDecided: residue divisor on y² = P, deg P = 4 "
                                      "squarefree ⇒ genus 1: FIND-ORDER could not decide "
                                      "whether the divisor is torsion, so elementarity is "
                                      "unknown.  This is not the genus-≥2 Coates gap"),
    ("x**2/sqrt(x**6+2*x+1)", "NotDecided: residue divisor on y² = P, deg P = 6 squarefree ⇒ "
                               "genus 2: FIND-ORDER could not decide whether the divisor is "
                               "torsion, so elementarity is unknown\n"),
    ("sqrt(x)*sin(x)", "∫ B(x)·sqrt(P(x)) with P linear: B = sin(x) not handled"),
])
def test_undecided_integrands_decline_with_their_reason(pool, text, fragment):
    x, f = build(pool, text)
    with pytest.raises(vx.IntegrationError) as info:
        vx.integrate(f, x)
    assert "E-INT-001" in str(info.value)
    assert fragment in str(info.value)


EMPTY_DIVISOR = ("∫ B·√P over a genus ≥ 1 curve with no logarithmic part (certified-complete "
                 "empty residue divisor) and no algebraic primitive (the Risch DE b' + (P'/2P)b = "
                 "B provably has no rational solution): non-elementary")
FIND_ORDER = "residue divisor is non-torsion (FIND-ORDER): no elementary log part"
TRAGER = ("Trager ℚ-basis criterion: a residue component is non-torsion ⇒ no elementary "
          "logarithmic part")


@pytest.mark.parametrize("text,verdict", [
    ("1/sqrt(x**5+1)", EMPTY_DIVISOR),
    ("x/sqrt(x**5+1)", EMPTY_DIVISOR),
    ("sqrt(x**5+x+1)", EMPTY_DIVISOR),
    ("1/((x-3)*sqrt(x**5+1))", TRAGER),
    ("1/((x-1)*sqrt(x**5+x+3))", TRAGER),
    ("1/(x*sqrt(x**3+x+1))", FIND_ORDER),
    ("x/sqrt(x**4+2*x+3)", FIND_ORDER),
    ("1/(x*sqrt(x**5+x+1))", FIND_ORDER),
])
def test_proved_verdicts_raise_non_elementary(pool, text, verdict):
    x, f = build(pool, text)
    with pytest.raises(vx.IntegrationError) as info:
        vx.integrate(f, x)
    assert "E-INT-004" in str(info.value)
    assert verdict in str(info.value)


def test_a_budget_stop_inside_a_route_leaves_root_sums_allowed(pool):
    """A stop that unwinds through a genus-0 route must not leave the thread
    refusing RootSum log parts."""
    x, f = build(pool, "1/((x**2+1)*sqrt(x**2+2))")
    stopped = 0
    for steps in (20, 60, 150, 400, 1000, 3000):
        vx.push_budget(max_steps=steps)
        try:
            vx.integrate(f, x)
        except vx.BudgetExceededError:
            stopped += 1
        finally:
            vx.pop_budget()
    assert stopped > 0
    r = vx.integrate(1 / (x**3 + x + 1), x)
    assert "RootSum" in str(r.value) or "rootsum" in str(r.value).lower(), r.value


# Integrands we prove non-elementary, on curves of genus 1 and 2; FriCAS, an
# independent decider, must not find an elementary antiderivative for any.
FRICAS_TABLE = ["1/sqrt(x**5+1)", "x/sqrt(x**5+1)", "x**3/sqrt(x**5+x+1)", "sqrt(x**5+x+1)",
                "1/((x-1)*sqrt(x**5+x+3))", "1/sqrt(x**6+x+1)", "1/(x*sqrt(x**3+x+1))",
                "1/(x*sqrt(x**5+x+1))", "1/((x-1)*sqrt(x**5+x-1))", "x/sqrt(x**4+2*x+3)"]


@pytest.mark.skipif(shutil.which("fricas") is None, reason="FriCAS is not installed")
def test_non_elementary_verdicts_agree_with_fricas(pool):
    for text in FRICAS_TABLE:
        x, f = build(pool, text)
        with pytest.raises(vx.IntegrationError) as info:
            vx.integrate(f, x)
        assert "E-INT-004" in str(info.value), text
    prog = ")set output algebra off\n" + "".join(
        'output("R", unparse(integrate(%s, x)::InputForm))\n' % t.replace("**", "^")
        for t in FRICAS_TABLE) + ")quit\n"
    out = subprocess.run(["fricas", "-nosman"], input=prog, capture_output=True, text=True,
                         timeout=120).stdout
    answers = re.findall(r'R\s+"(.*)"', out)
    assert len(answers) == len(FRICAS_TABLE), out
    for text, answer in zip(FRICAS_TABLE, answers):
        assert answer.startswith("integral("), (text, answer)
