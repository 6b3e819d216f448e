"""Puiseux expansions and factoring over number fields, from the engine's
driver program, against independent oracles: Singular's hnoether.lib for the
branches of singular curves, SymPy for norms and factorisations over
algebraic extensions, and PARI/GP's nffactor where gp is installed."""

import cmath
import json
import math
import os
import shutil
import subprocess
from collections import Counter
from fractions import Fraction

import pytest
import sympy as sp

_root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
PROBE = os.path.join(_build, "tests", "cpp", "puiseux", "puiseux_probe")

x, y, t = sp.symbols("x y t")

pytestmark = pytest.mark.skipif(not os.path.exists(PROBE), reason="puiseux_probe not built")


def probe(lines):
    out = subprocess.run(
        [PROBE], input="\n".join(lines) + "\n", capture_output=True, text=True, check=True
    ).stdout
    return [json.loads(line) for line in out.splitlines()]


def curve_terms(f):
    p = sp.Poly(sp.expand(f), x, y)
    return " ".join(f"{i},{j},{sp.Rational(c)}" for (i, j), c in p.terms())


def rat_list(p, var):
    """Coefficients of p in var, constant first, as the driver writes them."""
    c = sp.Poly(p, var).all_coeffs()[::-1]
    return ",".join(str(sp.Rational(v)) for v in c)


def kpoly_arg(f):
    """f(x) over Q[t]: its x-coefficients, each a list in t, joined by ';'."""
    coeffs = sp.Poly(sp.expand(f), x).all_coeffs()[::-1]
    return ";".join(rat_list(c, t) if c != 0 else "-" for c in coeffs)


# Singular curves: the same number of places, ramification indices and
# leading exponents.
CURVES = [
    y**2 - x**3,
    y**3 - x**2,
    (y**2 - x**3) ** 2 - 4 * x**5 * y - x**7,
    y**4 - 2 * x**3 * y**2 + x**6 - x**7,
    y**2 - 2 * x**2,
    y**2 - x**2 - x**3,
    y**3 - x**7,
    y**2 - 2 * x**5,
    y**2 + x**4 + x**5,
    y**5 - x**3,
    (y - x**2) ** 2 - x**5,
    x**3 - y**2 + y**5,
    (y**3 - x**2) * (y - x),
    y**3 - 3 * x**2 * y + x**4,
    y**6 - x**4,
    y**2 + x**2,
    (y**2 - 3 * x**3) * (y - 2 * x**2) + x**9,
]
ORDER = 8

SINGULAR = r"""
LIB "hnoether.lib";
proc report(poly f)
{
  def L = hnexpansion(f);
  int i;
  if (typeof(L[1]) == "ring") {
    def HNring = L[1]; setring HNring;
    for (i=1; i<=size(hne); i++) { list pp = param(hne[i], 0); ideal p = pp[1];
      print("place " + string(ord(p[1])) + " " + string(ord(p[2]))); kill pp; kill p; }
  } else {
    for (i=1; i<=size(L); i++) { list pp = param(L[i], 0); ideal p = pp[1];
      print("place " + string(ord(p[1])) + " " + string(ord(p[2]))); kill pp; kill p; }
  }
  print("end");
}
ring r = 0,(x,y),ds;
"""


def singular_places(curves):
    script = SINGULAR + "".join(f"report({str(c).replace('**', '^')});\n" for c in curves)
    script += "quit;\n"
    out = subprocess.run(
        ["Singular", "-q", "--no-warn"], input=script, capture_output=True, text=True, timeout=300
    ).stdout
    result, cur = [], Counter()
    for line in out.splitlines():
        if line.startswith("place "):
            ox, oy = map(int, line.split()[1:])
            cur[(ox, Fraction(oy, ox))] += 1
        elif line.strip() == "end":
            result.append(cur)
            cur = Counter()
    return result


def element_value(coeffs, theta):
    return sum(float(Fraction(c)) * theta**i for i, c in enumerate(coeffs))


def our_places(expansions):
    """Places through the origin: every expansion carried into C by each
    embedding of its field and each conjugation x^(1/e) → ζ·x^(1/e), the
    distinct series counted, and each place made of e of them."""
    seen = set()
    counts = Counter()
    for e in expansions:
        terms = [(Fraction(ex), c) for ex, c in e["terms"]]
        if not terms or terms[0][0] == 0:
            continue  # y does not tend to 0: not a branch through the origin
        mod = e["modulus"]
        thetas = [0.0] if mod is None else list(
            __import__("numpy").roots([float(Fraction(c)) for c in reversed(mod)])
        )
        r = e["ram"]
        for th in thetas:
            vals = [(ex, element_value(c, th)) for ex, c in terms]
            for k in range(r):
                z = cmath.exp(2j * math.pi * k / r)
                s = tuple(
                    (ex, round((v * z ** int(ex * r)).real, 6), round((v * z ** int(ex * r)).imag, 6))
                    for ex, v in vals
                )
                if s in seen:
                    continue
                seen.add(s)
                ram = math.lcm(*[ex.denominator for ex, _ in terms])
                counts[(ram, terms[0][0])] += 1
    places = Counter()
    for (ram, lead), n in counts.items():
        assert n % ram == 0, (ram, lead, n)
        places[(ram, lead)] = n // ram
    return places


@pytest.mark.skipif(shutil.which("Singular") is None, reason="Singular not installed")
def test_branches_agree_with_singular():
    theirs = singular_places(CURVES)
    assert len(theirs) == len(CURVES)
    ours = probe([f"origin {ORDER} {curve_terms(c)}" for c in CURVES])
    for c, mine, other in zip(CURVES, ours, theirs):
        assert our_places(mine["expansions"]) == other, str(c)


# Factorisation over Q(alpha): (minimal polynomial of alpha, alpha, f).
FIELDS = [
    (t**2 - 2, sp.sqrt(2), x**4 - 10 * x**2 + 1),
    (t**2 - 2, sp.sqrt(2), (x**2 - 3) * (x - t) * (x**2 + t * x + 1)),
    (t**3 - 2, sp.cbrt(2), x**6 - 4),
    (t**3 - 2, sp.cbrt(2), (x**3 - 2) * (x**2 + t)),
    (t**2 + 1, sp.I, x**4 + 1),
    (t**2 + 3, sp.sqrt(3) * sp.I, x**3 - 1),
    (t**4 - 10 * t**2 + 1, sp.sqrt(2) + sp.sqrt(3), x**4 - 5 * x**2 + 6),
    (t**2 - 5, sp.sqrt(5), x**5 - 5 * x**3 + 5 * x - t),
    # Factors whose coefficients outgrow one word prime.
    (t**2 - 2, sp.sqrt(2),
     (x**2 + sp.Rational(10**30, 7) * t * x - 3) * (x**3 - t * x + sp.Rational(10**25, 3))),
    (t**3 - 2, sp.cbrt(2), (x**2 - sp.Rational(3**40, 11) * t**2) * (x**2 + t * x + 1)),
]


def as_expr(kpoly, alpha):
    return sp.expand(
        sum(
            sum(sp.Rational(c) * alpha**i for i, c in enumerate(coeff)) * x**j
            for j, coeff in enumerate(kpoly)
        )
    )


def test_factor_in_field_against_sympy():
    ours = probe([f"factor {rat_list(m, t)} {kpoly_arg(f)}" for m, _, f in FIELDS])
    for (m, alpha, f), r in zip(FIELDS, ours):
        mine = [sp.expand(x - as_expr([root], alpha)) for root in r["roots"]]
        mine += [as_expr(g, alpha) for g in r["factors"]]
        _, theirs = sp.factor_list(sp.expand(f.subs(t, alpha)), x, extension=alpha)
        theirs = [sp.expand(g / sp.Poly(g, x).LC()) for g, _ in theirs]
        assert len(mine) == len(theirs), (f, mine, theirs)
        for g in mine:
            assert any(sp.simplify(g - h) == 0 for h in theirs), (f, g, theirs)


def test_norm_against_sympy_resultant():
    cases = [(t**2 - 2, x - t), (t**2 - 2, x**2 - 2), (t**3 - 2, x**2 + t * x - 1),
             (t**4 - 10 * t**2 + 1, x**3 - t**2 * x + 3 * t),
             # A monic minimal polynomial with fractions, and one that is not monic.
             (t**3 - sp.Rational(1, 2) * t + sp.Rational(2, 3),
              sp.Rational(3, 4) * x**2 + (t**2 - t / 5) * x + sp.Rational(1, 7)),
             (2 * t**2 - 1, x - t)]
    ours = probe([f"norm {rat_list(m, t)} {kpoly_arg(g)}" for m, g in cases])
    for (m, g), r in zip(cases, ours):
        want = sp.Poly(sp.resultant(m, g, t), x).all_coeffs()[::-1]
        assert [Fraction(c) for c in r["norm"]] == [Fraction(str(c)) for c in want], (m, g)


@pytest.mark.skipif(shutil.which("gp") is None, reason="PARI/GP not installed")
def test_factor_in_field_against_pari():
    ours = probe([f"factor {rat_list(m, t)} {kpoly_arg(f)}" for m, _, f in FIELDS])
    script = "default(output, 0);\n"
    for m, _, f in FIELDS:
        script += (
            f"K = nfinit({m}); F = nffactor(K, {sp.expand(f)})[,1]; "
            "for (i = 1, #F, print(apply(c -> Vecrev(lift(c)), Vecrev(lift(F[i]))))); print(\"end\");\n"
        ).replace("**", "^")
    out = subprocess.run(["gp", "-q", "-f"], input=script, capture_output=True, text=True,
                         timeout=120).stdout
    blocks, cur = [], []
    for line in out.splitlines():
        if line.strip() == "end":
            blocks.append(cur)
            cur = []
        elif line.strip():
            vec = sp.sympify(line.replace("[", "(").replace("]", ")").replace(";", ","))
            cur.append(tuple(tuple(Fraction(str(c)) for c in coeff) if isinstance(coeff, tuple)
                             else (Fraction(str(coeff)),) for coeff in vec))
    assert len(blocks) == len(FIELDS)

    def canon(k):
        def elem(c):
            c = [Fraction(v) for v in c]
            while c and c[-1] == 0:
                c.pop()
            return tuple(c)
        return tuple(elem(c) for c in k)

    for r, theirs in zip(ours, blocks):
        mine = [canon([[str(-Fraction(v)) for v in root] if root else [], ["1"]]) for root in r["roots"]]
        mine += [canon(g) for g in r["factors"]]
        assert sorted(mine) == sorted(canon(g) for g in theirs)
