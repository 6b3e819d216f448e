"""The Risch cases over radicals through integrate: the exponential case over
√p, y^n = c, √p + √q and √(A + √B), and radicals over a transcendental
tower. Answers are differentiated back (SymPy and mpmath); verdicts of
non-elementarity are run past FriCAS when it is installed."""

import re
import shutil
import subprocess

import pytest
import sympy

import vortanix as vx
from vortanix import exp, log, sqrt
from test_integrate_risch import check_antiderivative, rules, to_sympy


# (integrand built from x and the pool's rationals, tag that must occur,
# expected value or None)
ANSWERS = [
    (lambda x, r: sqrt(x) * (1 + 1 / (2 * x)) * exp(x), "risch_exp_sqrt_poly",
     lambda x, r: sqrt(x) * exp(x)),
    (lambda x, r: (sqrt(x) + x ** r(3, 2)) * 2 * x * exp(x**2) + (1 + 3 * x) / (2 * sqrt(x)) * exp(x**2),
     "risch_exp_sqrt_poly", lambda x, r: (sqrt(x) + x ** r(3, 2)) * exp(x**2)),
    (lambda x, r: exp(x) * (1 / (2 * sqrt(x + 1)) + sqrt(x + 1)), "risch_exp_sqrt_poly",
     lambda x, r: sqrt(x + 1) * exp(x)),
    (lambda x, r: exp(-x) * (x / sqrt(x**2 + 1) - sqrt(x**2 + 1)), "risch_exp_sqrt_poly",
     lambda x, r: sqrt(x**2 + 1) * exp(-x)),
    (lambda x, r: x ** r(1, 3) * (1 + 1 / (3 * x)) * exp(x), "risch_exp_radical_poly",
     lambda x, r: x ** r(1, 3) * exp(x)),
    (lambda x, r: (2 * x * x ** r(1, 3) + x ** r(-2, 3) / 3) * exp(x**2), "risch_exp_radical_poly",
     lambda x, r: x ** r(1, 3) * exp(x**2)),
    (lambda x, r: ((x + 1) ** r(1, 6) * (1 + 1 / (6 * x + 6))) * exp(x), "risch_exp_radical_poly",
     lambda x, r: (x + 1) ** r(1, 6) * exp(x)),
    (lambda x, r: (sqrt(x) + sqrt(x + 1) + 1 / (2 * sqrt(x)) + 1 / (2 * sqrt(x + 1))) * exp(x),
     "risch_exp_compositum_poly", lambda x, r: (sqrt(x) + sqrt(x + 1)) * exp(x)),
    (lambda x, r: (sqrt(x) * sqrt(x + 1) + (2 * x + 1) / (2 * sqrt(x) * sqrt(x + 1))) * exp(x),
     "risch_exp_compositum_poly", lambda x, r: sqrt(x) * sqrt(x + 1) * exp(x)),
    (lambda x, r: (2 * x * sqrt(x) * sqrt(2 * x + 3) + (4 * x + 3) / (2 * sqrt(x) * sqrt(2 * x + 3)))
     * exp(x**2), "risch_exp_compositum_poly", lambda x, r: sqrt(x) * sqrt(2 * x + 3) * exp(x**2)),
    (lambda x, r: (sqrt(x + sqrt(x)) + (1 + 1 / (2 * sqrt(x))) / (2 * sqrt(x + sqrt(x)))) * exp(x),
     "risch_exp_nested_radical_poly", lambda x, r: sqrt(x + sqrt(x)) * exp(x)),
    (lambda x, r: (-sqrt(1 + sqrt(x)) + 1 / (4 * sqrt(x) * sqrt(1 + sqrt(x)))) * exp(-x),
     "risch_exp_nested_radical_poly", lambda x, r: sqrt(1 + sqrt(x)) * exp(-x)),
    # Radicals over a transcendental level.
    (lambda x, r: exp(x) * sqrt(exp(x) + 1), "risch_radical_over_transcendental",
     lambda x, r: r(2, 3) * (exp(x) + 1) * sqrt(exp(x) + 1)),
    (lambda x, r: exp(x) / sqrt(exp(x) + 4), "risch_radical_over_transcendental",
     lambda x, r: 2 * sqrt(exp(x) + 4)),
    (lambda x, r: sqrt(log(x)) / x, "risch_radical_over_transcendental",
     lambda x, r: r(2, 3) * log(x) * sqrt(log(x))),
    (lambda x, r: 1 / (x * sqrt(log(x))), "risch_radical_over_transcendental",
     lambda x, r: 2 * sqrt(log(x))),
    (lambda x, r: exp(x) * (exp(x) + 1) ** r(1, 3), "risch_radical_over_transcendental",
     lambda x, r: r(3, 4) * (exp(x) + 1) ** r(4, 3)),
    (lambda x, r: x * exp(x**2) * sqrt(exp(x**2) + 3), "risch_radical_over_transcendental", None),
]


@pytest.mark.parametrize("build,tag,want", ANSWERS)
def test_answers_differentiate_back_with_their_tags(pool, build, tag, want):
    x = pool.symbol("x")
    f = build(x, pool.rational)
    res = vx.integrate(f, x)
    assert tag in rules(res), rules(res)
    check_antiderivative(res.value, f)
    if want is not None:
        assert sympy.simplify(to_sympy(res.value) - to_sympy(want(x, pool.rational))) == 0


def test_a_square_radicand_is_no_generator(pool):
    # √(x² + 2x + 1) = x + 1 on the sample points, so this is 2x·exp(x²): over
    # the pair (1, √(x² + 2x + 1)) the part without the root alone has no
    # solution, which proves nothing since the split is not unique.
    x = pool.symbol("x")
    f = (1 + sqrt(x**2 + 2 * x + 1) * (2 * x - 1) / (x + 1)) * exp(x**2)
    try:
        res = vx.integrate(f, x)
    except vx.IntegrationError as e:
        assert e.code != "E-INT-004", str(e)
        return
    check_antiderivative(res.value, f)


def test_a_huge_power_of_a_square_root_is_declined(pool):
    x = pool.symbol("x")
    with pytest.raises(vx.IntegrationError) as e:
        vx.integrate((1 + sqrt(x)) ** pool.integer(10**12) * exp(x), x)
    assert e.value.code != "E-INT-004", str(e.value)


def test_huge_exponents_are_declined_without_expanding(pool):
    x = pool.symbol("x")
    big = pool.integer(10**12)
    cases = [(1 + x ** pool.rational(1, 3)) ** big * exp(x),
             x ** pool.rational(1, 10**9) * exp(x), x ** pool.rational(1, 10**12) * exp(x),
             (x + 1) ** pool.rational(10**12 + 1, 2) * exp(x), sqrt(x + sqrt(x)) ** big * exp(x),
             (sqrt(x) + sqrt(x + 1)) ** big * exp(x), (exp(x) + 1) ** pool.rational(1, 10**12) * exp(x)]
    for f in cases:
        with pytest.raises(vx.IntegrationError) as e:
            vx.integrate(f, x)
        assert e.value.code != "E-INT-004", str(e.value)


# ------------------------------------------------------------ verdicts

# Radical-over-exponential integrands, as text for FriCAS as well.
TABLE = [
    "sqrt(x)*exp(x)", "sqrt(x)*exp(x**2)", "exp(x)/sqrt(x)", "exp(-x)*sqrt(x+1)",
    "exp(2*x)*sqrt(x**2+1)", "x*sqrt(x)*exp(x)", "(sqrt(x)+x**2)*exp(x)", "exp(x)*sqrt(x)/(x+1)",
    "exp(x**2)/sqrt(x)", "exp(x)*sqrt(x**3+1)", "exp(x)*sqrt(x+1)/x",
    "x**(1/3)*exp(x)", "x**(1/3)*exp(x**2)", "exp(x)/(x+1)**(1/3)", "x*(x**2+1)**(1/3)*exp(x)",
    "(sqrt(x)+sqrt(x+1))*exp(x)", "sqrt(x)*sqrt(x+1)*exp(x)", "(sqrt(x)+sqrt(2*x+1))*exp(-x)",
    "exp(x)/(sqrt(x)+sqrt(x+1))", "sqrt(x+sqrt(x))*exp(x)", "sqrt(1+sqrt(x))*exp(x)",
    "sqrt(x**2+sqrt(x))*exp(x)", "exp(x)/sqrt(x+sqrt(x))",
    "x*sqrt(exp(x)+2)/(exp(x)+1)", "x*sqrt(exp(x)+1)/(exp(x)+2)", "sqrt(exp(x)+2)/(x*(exp(x)+1))",
    "x*exp(x)/((exp(x)+1)*sqrt(exp(x)+2))", "x**2*sqrt(exp(x)+3)/(exp(x)-1)",
    "sqrt(log(x)+2)/(log(x)+1)", "sqrt(log(x)+3)/(x*log(x)+x)",
    # Elementary or undecided here: no verdict may come out.
    "exp(x)*sqrt(exp(x)+2)/(exp(x)+1)", "exp(x)*sqrt(exp(x)+1)", "sqrt(exp(x)+1)",
    "exp(x)/sqrt(exp(x)+4)", "sqrt(log(x))/x", "sqrt(x)*(1+1/(2*x))*exp(x)", "x*sqrt(exp(x)+1)",
    "sqrt(exp(x**2)+1)", "exp(x)*sqrt(x**2+2*x+1)", "(sqrt(x)+sqrt(4*x))*exp(x)",
    "exp(x)*sqrt((10**8*x+1)**2*(exp(x)+2))/((exp(x)+1)*(10**8*x+1))",
]


def vx_from_text(text, x):
    pool = x.pool if hasattr(x, "pool") else None
    env = {"x": x, "exp": exp, "log": log, "sqrt": sqrt}
    src = text.replace("(1/3)", "R13")
    env["R13"] = RAT[0]
    return eval(src, {"__builtins__": {}}, env)  # noqa: S307 - a fixed table of ours


RAT = [None]


@pytest.fixture(scope="module")
def fricas_results():
    """FriCAS's integral of every table entry in one run: text ↦ whether it
    found an elementary antiderivative that differentiates back."""
    fricas = shutil.which("fricas")
    if fricas is None:
        return None
    lines = [")set output algebra on", ")set output length 245"]
    for i, text in enumerate(TABLE):
        f = text.replace("**", "^")
        lines += [f"f{i} := {f};", f"F{i} := integrate(f{i}, x);",
                  f'output("CASE{i} ", F{i}::InputForm)',
                  f'output("CHK{i} ", (normalize(D(F{i}, x) - f{i}) = 0)::Boolean)']
    lines.append(")quit")
    try:
        out = subprocess.run([fricas, "-nosman"], input="\n".join(lines) + "\n",
                             capture_output=True, text=True, timeout=300).stdout
    except subprocess.TimeoutExpired:
        return None
    special = re.compile(r"\b(erf\w*|Ei|li|dilog|polylog|Si|Ci|Gamma|fresnel\w*|integral)\b")
    results = {}
    for i, text in enumerate(TABLE):
        # The form may run over several lines, up to its check.
        m = re.search(rf"CASE{i}\s(.*?)CHK{i} +(true|false)", out, re.S)
        if m is not None:
            results[text] = special.search(m.group(1)) is None and m.group(2) == "true"
    return results


@pytest.mark.parametrize("text", TABLE)
def test_verdicts_agree_with_fricas(pool, text, fricas_results):
    x = pool.symbol("x")
    RAT[0] = pool.rational(1, 3)
    f = vx_from_text(text, x)
    try:
        answer = vx.integrate(f, x).value
        check_antiderivative(answer, f)
        return
    except vx.IntegrationError as e:
        if e.code != "E-INT-004":
            return
        verdict = str(e)
    if fricas_results is None:
        pytest.skip("FriCAS is not installed")
    assert not fricas_results.get(text, False), f"FriCAS integrates {text}; we said {verdict}"


def test_verdicts_come_from_the_radical_routes(pool):
    # The table's first rows are decided here, each by its own route.
    x = pool.symbol("x")
    RAT[0] = pool.rational(1, 3)
    want = {"sqrt(x)*exp(x)": "ℚ(x)(√(x))", "x**(1/3)*exp(x)": "ℚ(x)(x^(1/3))",
            "(sqrt(x)+sqrt(x+1))*exp(x)": "√p+√q", "sqrt(x+sqrt(x))*exp(x)": "√(a+√b)",
            "x*sqrt(exp(x)+2)/(exp(x)+1)": "residue criterion"}
    for text, marker in want.items():
        with pytest.raises(vx.IntegrationError) as e:
            vx.integrate(vx_from_text(text, x), x)
        assert e.value.code == "E-INT-004" and marker in str(e.value), (text, str(e.value))


def test_an_unproved_minimal_polynomial_gives_no_verdict(pool):
    # √x and √(4x) = 2√x: θ = √x + √(4x) has a reducible minimal polynomial.
    x = pool.symbol("x")
    with pytest.raises(vx.IntegrationError) as e:
        vx.integrate((sqrt(x) + sqrt(4 * x)) * exp(x), x)
    assert e.value.code != "E-INT-004"


def test_a_variable_named_like_an_eliminated_symbol_gives_no_residue_verdict(pool):
    for name in ["$p1_t$", "$p1_y$", "$p1_z$"]:
        z = pool.symbol(name)
        f = z * sqrt(exp(z) + 2) / (exp(z) + 1)
        try:
            vx.integrate(f, z)
        except vx.IntegrationError as e:
            assert "residue criterion" not in str(e)
