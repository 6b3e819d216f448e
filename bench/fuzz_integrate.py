#!/usr/bin/env python3
"""Differential fuzzing of `integrate` (fixed seed).

Draws integrands of the shapes the integrators accept (rational functions,
polynomials times exp/sin/cos of a linear argument, exponentials over
exponentials, logarithms of linear and polynomial arguments, Gaussians,
square roots, the non-elementary shapes with their elementary neighbours,
parameters among the constants) and checks every answer:

- an antiderivative F: F' = f at several points (mpmath, 30 digits, F'
  by numeric differentiation of the tree walked with mpmath, so none of the
  system's own evaluators takes part), and F(b) - F(a) against mpmath.quad;
- an E-INT-004 verdict: the integrand goes to Maxima and FriCAS (bench/setup
  installs them), and with --sympy to SymPy's integrate (10 s each); an
  antiderivative from any of them that is elementary and differentiates back
  is a fault of ours.

    python3 bench/fuzz_integrate.py [N] [--seed S] [--no-cas] [--sympy]

Prints each fault and a summary: inputs, answers, verdicts, declines, faults.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", os.path.join(HERE, "..", "build", "dev")), "python"))

import mpmath  # noqa: E402

import vortanix as vx  # noqa: E402

mpmath.mp.dps = 30

MP = {
    "sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan, "exp": mpmath.exp,
    "log": mpmath.log, "sqrt": mpmath.sqrt, "sinh": mpmath.sinh, "cosh": mpmath.cosh,
    "tanh": mpmath.tanh, "atan": mpmath.atan, "asin": mpmath.asin, "acos": mpmath.acos,
    "asinh": mpmath.asinh, "acosh": mpmath.acosh, "atanh": mpmath.atanh, "erf": mpmath.erf,
    "erfi": mpmath.erfi, "Ei": mpmath.ei, "li": mpmath.li, "Si": mpmath.si, "Ci": mpmath.ci,
    "Shi": mpmath.shi, "Chi": mpmath.chi, "fresnels": mpmath.fresnels,
    "fresnelc": mpmath.fresnelc, "dilog": lambda z: mpmath.polylog(2, z),
    "EllipticF": mpmath.ellipf, "EllipticE": mpmath.ellipe, "EllipticPi": mpmath.ellippi,
    "abs": abs, "sign": mpmath.sign, "LambertW": mpmath.lambertw, "cbrt": mpmath.cbrt,
}


class Unknown(Exception):
    pass


# mpmath reduces the argument of these at a precision that grows with its
# size (the bits of |a| for exp and the trigonometric and hyperbolic
# functions, their square for erfi and the Fresnel integrals), so an
# astronomically large argument, as a quadrature node far out on a half-line
# makes of exp(-e^x), runs for minutes. Past these magnitudes (log2 |a|),
# where one call already takes a tenth of a second or more, the value is
# Unknown; nothing else depends on them, so the walk stays deterministic.
HUGE_MAG = dict.fromkeys(["exp", "sin", "cos", "tan", "sinh", "cosh", "Ei", "Si", "Ci", "Shi",
                          "Chi"], 2 ** 16)
HUGE_MAG.update(dict.fromkeys(["erfi", "fresnels", "fresnelc"], 2 ** 10))
# An exponent's bits set the working precision of mpmath's powers.
HUGE_EXPONENT_MAG = 2 ** 12


def too_large(a, limit):
    """a is a finite number with log2 |a| above limit."""
    return (isinstance(a, (mpmath.mpf, mpmath.mpc)) and mpmath.isfinite(a) and a != 0
            and mpmath.mag(a) > limit)


def value(e, env):
    """e at the bindings env, walked with mpmath."""
    node = e.node()
    tag = node[0]
    ev = lambda a: value(a, env)  # noqa: E731
    if tag == "symbol":
        name = node[1]
        if name in env:
            return env[name]
        if name == "pi":
            return +mpmath.pi
        if name == "I":
            return mpmath.mpc(0, 1)
        raise Unknown(name)
    if tag == "integer":
        return mpmath.mpf(int(node[1]))
    if tag == "rational":
        return mpmath.mpf(int(node[1])) / int(node[2])
    if tag == "float":
        return mpmath.mpf(node[1])
    if tag == "add":
        return mpmath.fsum(ev(a) for a in node[1])
    if tag == "mul":
        return mpmath.fprod(ev(a) for a in node[1])
    if tag == "pow":
        base, k = ev(node[1]), ev(node[2])
        if too_large(k, HUGE_EXPONENT_MAG):
            raise Unknown("an astronomically large exponent")
        return mpmath.power(base, k)
    if tag == "func":
        if node[1] not in MP:
            raise Unknown(node[1])
        args = [ev(a) for a in node[2]]
        if node[1] in HUGE_MAG and any(too_large(a, HUGE_MAG[node[1]]) for a in args):
            raise Unknown(f"{node[1]} of an astronomically large argument")
        return MP[node[1]](*args)
    if tag == "root_sum":
        return root_sum_value(node[1], node[2], node[3], env)
    if tag == "piecewise":
        for cond, val in node[1]:
            if ev(cond):
                return ev(val)
        return ev(node[2])
    if tag == "predicate":
        kind, args = node[1], [ev(a) for a in node[2]]
        return {"gt": lambda a, b: a > b, "lt": lambda a, b: a < b, "ge": lambda a, b: a >= b,
                "le": lambda a, b: a <= b, "eq": lambda a, b: a == b,
                "ne": lambda a, b: a != b, "and": lambda *a: all(a),
                "or": lambda *a: any(a)}[kind](*args)
    raise Unknown(tag)


def degree_in(e, name):
    node = e.node()
    if node[0] == "symbol":
        return 1 if node[1] == name else 0
    if node[0] == "pow":
        d = degree_in(node[1], name)
        if d == 0:
            return 0
        k = node[2].node()
        if k[0] != "integer" or int(k[1]) < 0:
            raise Unknown("root_sum polynomial")
        return d * int(k[1])
    if node[0] == "add":
        return max(degree_in(a, name) for a in node[1])
    if node[0] == "mul":
        return sum(degree_in(a, name) for a in node[1])
    if node[0] in ("integer", "rational", "float"):
        return 0
    raise Unknown("root_sum polynomial")


def root_sum_value(poly, var, body, env):
    """Σ body(r) over the roots r of poly, each root found by mpmath."""
    name = var.node()[1]
    d = degree_in(poly, name)
    if d < 1:
        raise Unknown("root_sum degree")
    # The coefficients from d + 1 values, then the roots at working precision.
    xs = [mpmath.mpf(j) for j in range(d + 1)]
    ys = [value(poly, dict(env, **{name: t})) for t in xs]
    A = mpmath.matrix([[t ** i for i in range(d, -1, -1)] for t in xs])
    coeffs = mpmath.lu_solve(A, mpmath.matrix(ys))
    roots = mpmath.polyroots([coeffs[i] for i in range(d + 1)], maxsteps=200, extraprec=200)
    return mpmath.fsum(value(body, dict(env, **{name: r})) for r in roots)


# ------------------------------------------------------------ Maxima/FriCAS text

def to_cas(e, dialect):
    node = e.node()
    tag = node[0]
    r = lambda a: to_cas(a, dialect)  # noqa: E731
    if tag == "symbol":
        name = node[1]
        if name == "pi":
            return "%pi" if dialect == "maxima" else "%pi"
        if name == "I":
            return "%i"
        return name
    if tag == "integer":
        return f"({node[1]})"
    if tag == "rational":
        return f"({node[1]}/{node[2]})"
    if tag == "float":
        raise Unknown("float")
    if tag == "add":
        return "(" + " + ".join(r(a) for a in node[1]) + ")"
    if tag == "mul":
        return "(" + " * ".join(r(a) for a in node[1]) + ")"
    if tag == "pow":
        return f"({r(node[1])})^({r(node[2])})"
    if tag == "func":
        names = {"exp": "exp", "log": "log", "sin": "sin", "cos": "cos", "sqrt": "sqrt",
                 "sinh": "sinh", "cosh": "cosh", "atan": "atan", "tan": "tan"}
        if node[1] not in names:
            raise Unknown(node[1])
        return f"{names[node[1]]}(" + ", ".join(r(a) for a in node[2]) + ")"
    raise Unknown(tag)


# The function names an elementary answer of the peers may hold.
ELEMENTARY_NAMES = {
    "exp", "log", "sin", "cos", "tan", "cot", "sec", "csc", "atan", "atan2", "asin", "acos",
    "acot", "sinh", "cosh", "tanh", "coth", "asinh", "acosh", "atanh", "acoth", "sqrt",
    "nthRoot", "abs", "rootOf", "float", "rectform"}


def elementary_text(t, fricas):
    heads = re.findall(r"\(([A-Za-z%][\w%]*)" if fricas else r"([A-Za-z%][\w%]*)\(", t)
    return (all(h in ELEMENTARY_NAMES for h in heads) and "integr" not in t and "'" not in t
            and "[" not in t)


def maxima_elementary(text, params):
    """Maxima's antiderivative when it is elementary and differentiates back."""
    if shutil.which("maxima") is None:
        return None
    pts = ["0.731", "1.377", "2.113"]
    pv = "".join(f", {p}=0.61{i}" for i, p in enumerate(params))
    checks = ", ".join(
        f"abs(float(rectform(subst([x={t}{pv}], diff(r_, x) - ({text})))))" for t in pts)
    prog = (f"display2d:false$ assume(c > 0)$ r_: integrate({text}, x)$ print(\"RES\", string(r_))$ "
            f"print(\"CHK\", [{checks}])$")
    try:
        out = subprocess.run(["maxima", "--very-quiet", "--batch-string=" + prog],
                             capture_output=True, text=True, timeout=60,
                             stdin=subprocess.DEVNULL).stdout
    except subprocess.TimeoutExpired:
        return None
    res = re.search(r"RES (.*)", out)
    chk = re.search(r"CHK \[(.*)\]", out)
    if not res or not chk or not elementary_text(res.group(1), False):
        return None
    try:
        vals = [float(v) for v in chk.group(1).split(",")]
    except ValueError:
        return None
    return res.group(1) if all(v < 1e-8 for v in vals) else None


def fricas_elementary(text, params):
    """FriCAS's antiderivative when it is elementary and differentiates back."""
    if shutil.which("fricas") is None:
        return None
    subs = ", ".join([f"x = {t}" for t in ("0.731",)] + [f"{p} = 0.61{i}" for i, p in enumerate(params)])
    prog = (f")set output algebra on\n)set messages type off\nrr := integrate({text}, x)\n"
            f"rr::InputForm\nnumeric(abs(eval(D(rr, x) - ({text}), [{subs}])))\n)quit\n")
    try:
        out = subprocess.run(["fricas", "-nosman"], input=prog, capture_output=True,
                             text=True, timeout=90).stdout
    except subprocess.TimeoutExpired:
        return None
    # the InputForm is output (2), over as many lines as it takes
    form = re.search(r"\(2\)\s+(\(.*?)\n\s*\(3\) ->", out, re.S)
    num = re.search(r"\(3\)\s+([0-9.E+-]+)\s*$", out, re.M)
    if not form or not num:
        return None
    text_form = " ".join(form.group(1).split())
    if not elementary_text(text_form, True) or "integral" in out:
        return None
    try:
        return text_form if float(num.group(1)) < 1e-8 else None
    except ValueError:
        return None


SYMPY_ELEMENTARY = {"exp", "log", "sin", "cos", "tan", "cot", "sec", "csc", "asin", "acos",
                    "atan", "acot", "sinh", "cosh", "tanh", "coth", "asinh", "acosh", "atanh",
                    "acoth"}


def sympy_elementary(text, params, seconds=10):
    """SymPy's antiderivative when it is elementary (no Integral, Piecewise or
    special function) and differentiates back at three points; the peer where
    neither Maxima nor FriCAS is installed."""
    try:
        import signal
        import sympy
    except ImportError:
        return None
    x = sympy.Symbol("x")
    names = {"x": x, "pi": sympy.pi, "I": sympy.I}
    names.update({p: sympy.Symbol(p, positive=True) for p in params})
    f = sympy.sympify(text.replace("%pi", "pi").replace("%i", "I").replace("^", "**"), locals=names)

    def stop(*_):
        raise TimeoutError

    old = signal.signal(signal.SIGALRM, stop)
    signal.alarm(seconds)
    try:
        F = sympy.integrate(f, x)
        if F.has(sympy.Integral, sympy.Piecewise) or any(
                type(g).__name__ not in SYMPY_ELEMENTARY for g in F.atoms(sympy.Function)):
            return None
        d = sympy.diff(F, x) - f
        sub = {names[p]: sympy.Rational(61 + i, 100) for i, p in enumerate(params)}
        for t in ("0.731", "1.377", "2.113"):
            at = {**sub, x: sympy.Rational(t)}
            if not abs(complex(d.subs(at).evalf(30))) < 1e-8 * (1 + abs(complex(f.subs(at).evalf(30)))):
                return None
        return str(F)
    except Exception:  # the oracle failing (a timeout too) is no verdict
        return None
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, old)


# ------------------------------------------------------------ integrands

class Gen:
    def __init__(self, pool, rng, wide=False):
        self.p, self.r, self.wide = pool, rng, wide
        self.x = pool.symbol("x")
        self.c = pool.symbol("c")

    def q(self, lo=-3, hi=3, nonzero=True):
        while True:
            n = self.r.randint(lo, hi)
            if n or not nonzero:
                d = self.r.choice([1, 1, 1, 2, 3])
                return self.p.rational(n, d)

    def const(self):
        return self.c if self.r.random() < 0.25 else self.q()

    def poly(self, deg):
        x = self.x
        out = self.q()
        for k in range(1, deg + 1):
            out = out + self.q(nonzero=False) * x**k
        return out

    def linear(self):
        return self.q() * self.x + self.q(nonzero=False)

    def draw(self):
        x, p, r = self.x, self.p, self.r
        exp, log, sin, cos, sqrt = vx.exp, vx.log, vx.sin, vx.cos, vx.sqrt
        k = r.randint(1, 3)
        shapes = [
            lambda: self.poly(r.randint(0, 3)) / self.poly(r.randint(1, 3)),
            lambda: self.poly(r.randint(0, 2)) * exp(self.linear()),
            lambda: self.poly(r.randint(0, 2)) * r.choice([sin, cos])(self.linear()),
            lambda: exp(k * x) * exp(self.const() * exp(x)),
            lambda: exp(r.randint(-2, 3) * x) * exp(self.q() * exp(x)),
            lambda: 1 / (x * log(self.const() * x) ** k),
            lambda: 1 / (self.linear() * log(self.linear()) ** k),
            lambda: log(x) ** k * self.poly(r.randint(0, 2)),
            lambda: log(self.linear()) / self.poly(1),
            lambda: r.choice([exp, sin, cos, vx.sinh, vx.cosh])(self.linear()) / self.poly(r.randint(1, 2)),
            lambda: r.choice([exp, sin, cos])(self.const() * x) / x,
            lambda: exp(self.q(-3, -1) * x**2 + self.q(nonzero=False) * x) * x ** r.randint(0, 2),
            lambda: sin(self.q() * x**2) * r.choice([1, x]),
            lambda: self.poly(r.randint(0, 2)) * sqrt(self.linear()),
            lambda: 1 / sqrt(self.poly(2)),
            lambda: exp(log(x) / r.choice([2, 3])) / self.poly(1),
            lambda: exp(x) / log(x),
            lambda: exp(self.linear()) / (self.const() * x + self.q()),
            lambda: self.poly(1) / (self.poly(1) * log(self.linear())),
            lambda: exp(x) * self.poly(r.randint(0, 2)) / self.poly(1) ** r.randint(1, 2),
            lambda: x ** r.randint(1, 3) * exp(-x ** r.choice([2, 4])),
            lambda: log(self.poly(2)) * self.poly(r.randint(0, 1)),
            lambda: self.poly(1) / sqrt(self.poly(r.choice([3, 4]))),
        ]
        if self.wide:
            shapes += self.wide_shapes()
        i = r.randrange(len(shapes))
        return i, shapes[i]()

    def wide_shapes(self):
        """Nested radicals, products of exp and trig with parameters, radicals
        of exponentials and the inverse functions: shapes the base draw never
        makes."""
        x, r = self.x, self.r
        exp, log, sin, cos, sqrt = vx.exp, vx.log, vx.sin, vx.cos, vx.sqrt
        trig = lambda: r.choice([sin, cos])  # noqa: E731
        return [
            lambda: sqrt(self.q(1, 3) + sqrt(x)) * r.choice([1, x, 1 / x]),
            lambda: 1 / sqrt(self.q(1, 3) + sqrt(self.linear())),
            lambda: sqrt(x + sqrt(x**2 + self.const())),
            lambda: sqrt(1 + sqrt(1 + self.q(1, 3) * x)) / x,
            lambda: self.poly(r.randint(0, 1)) * exp(self.linear()) * trig()(self.const() * x + self.q(nonzero=False)),
            lambda: exp(self.const() * x) * trig()(self.linear()) * trig()(self.linear()),
            lambda: x ** r.randint(1, 2) * exp(self.const() * x) * trig()(x),
            lambda: trig()(self.linear()) ** r.randint(2, 4) * exp(self.q() * x),
            lambda: trig()(self.const() * x) * vx.sinh(self.linear()),
            lambda: exp(sqrt(self.linear())) * r.choice([1, x]),
            lambda: trig()(sqrt(x)) * r.choice([1, x, 1 / sqrt(x)]),
            lambda: sqrt(exp(x) + self.q()),
            lambda: exp(x) / (exp(2 * x) + self.const()),
            lambda: 1 / (exp(self.linear()) + self.const()),
            lambda: r.choice([vx.atan, vx.asin, vx.asinh])(self.linear()) * self.poly(r.randint(0, 1)),
            lambda: vx.tan(self.linear()) ** r.randint(1, 3),
            lambda: (self.linear()) ** self.p.rational(r.choice([1, 2]), 3) * self.poly(r.randint(0, 1)),
            lambda: trig()(self.linear()) / (self.const() + trig()(x)),
            lambda: log(x) * trig()(self.linear()),
            lambda: log(sqrt(x) + self.q(1, 3)),
            lambda: exp(self.const() * x) / (1 + exp(x)) ** r.randint(1, 2),
        ]


# Negative points too: many integrands are real only left of 0 (log(−2x), √(1 − 3x)).
POINTS = [mpmath.mpf(s) for s in ("0.4137", "0.7719", "1.2331", "1.7718", "2.3137")]
NEG_POINTS = [mpmath.mpf(s) for s in ("-2.2163", "-1.6142", "-1.1093", "-0.6711", "-0.2873")]
PARAM = mpmath.mpf("0.83")
WIDE_PARAMS = [PARAM, mpmath.mpf("-1.37"), mpmath.mpf("2.71")]


def check_answer(F, f, env_base):
    """A text when F is not an antiderivative of f, else None."""
    checked = 0
    for t in NEG_POINTS + POINTS:
        env = dict(env_base, x=t)
        try:
            want = value(f, env)
            if not mpmath.isfinite(want) or abs(mpmath.im(want)) > 1e-25:
                continue
            got = mpmath.diff(lambda s: value(F, dict(env_base, x=s)), t)
        except (Unknown, ZeroDivisionError, ValueError, TypeError, OverflowError):
            continue
        if not mpmath.isfinite(got):
            return f"F' is not finite at x = {t} where f = {mpmath.nstr(want, 12)}"
        if abs(got - want) > mpmath.mpf(10) ** -15 * (1 + abs(want)):
            return f"F'({mpmath.nstr(t, 6)}) = {mpmath.nstr(got, 15)} but f = {mpmath.nstr(want, 15)}"
        checked += 1
    # one definite check on a stretch where f is real, finite and tame (no
    # pole between the points, where an antiderivative may jump by a constant)
    for side in (NEG_POINTS, POINTS):
        why = definite_check(F, f, env_base, side)
        if why:
            return why
    return None if checked else "unchecked"


def definite_check(F, f, env_base, points):
    good = [t for t in points if ok_real(f, dict(env_base, x=t))]
    for a, b in zip(good, good[1:]):
        grid = [a + (b - a) * j / 24 for j in range(25)]
        if not all(ok_real(f, dict(env_base, x=t)) for t in grid):
            continue
        vals = [mpmath.re(value(f, dict(env_base, x=t))) for t in grid]
        mags = sorted(abs(v) for v in vals)
        if mags[-1] > 20 * (1 + mags[len(mags) // 2]) or (min(vals) < 0 < max(vals)):
            continue
        try:
            want = mpmath.quad(lambda s: value(f, dict(env_base, x=s)), [a, b])
            got = value(F, dict(env_base, x=b)) - value(F, dict(env_base, x=a))
        except (Unknown, ZeroDivisionError, ValueError, TypeError, OverflowError):
            continue
        if mpmath.isfinite(want) and abs(got - want) > mpmath.mpf(10) ** -12 * (1 + abs(want)):
            return (f"F({mpmath.nstr(b, 6)}) - F({mpmath.nstr(a, 6)}) = {mpmath.nstr(got, 15)} but "
                    f"the quadrature gives {mpmath.nstr(want, 15)}")
        break
    return None


def ok_real(f, env):
    try:
        v = value(f, env)
    except (Unknown, ZeroDivisionError, ValueError, TypeError, OverflowError):
        return False
    return mpmath.isfinite(v) and abs(mpmath.im(v)) < 1e-25


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("n", nargs="?", type=int, default=2000)
    ap.add_argument("--seed", type=int, default=20261217)
    ap.add_argument("--no-cas", action="store_true")
    ap.add_argument("--sympy", action="store_true",
                    help="put each E-INT-004 verdict to SymPy's integrate too")
    ap.add_argument("--steps", type=int, default=2_000_000)
    ap.add_argument("--wall-ms", dest="wall_ms", type=float, default=3000.0)
    ap.add_argument("--wide", action="store_true",
                    help="add the wider shapes and judge every answer at c = 0.83, -1.37 and 2.71")
    ap.add_argument("--show-unchecked", action="store_true",
                    help="print every answer no sample point could judge")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    pool = vx.ExprPool()
    gen = Gen(pool, rng, args.wide)
    cvals = WIDE_PARAMS if args.wide else [PARAM]
    counts = dict(inputs=0, answers=0, verdicts=0, declines=0, budget=0, unchecked=0, faults=0)
    faults = []
    seen = set()
    for _ in range(args.n):
        shape, f = gen.draw()
        key = str(f)
        if key in seen:
            continue
        seen.add(key)
        counts["inputs"] += 1
        env = {"c": PARAM}
        vx.push_budget(wall_ms=args.wall_ms, max_steps=args.steps)
        try:
            r = vx.integrate(f, gen.x)
        except vx.BudgetExceededError:
            counts["budget"] += 1
            continue
        except vx.IntegrationError as e:
            if e.code == "E-INT-004":
                counts["verdicts"] += 1
                if args.no_cas:
                    continue
                params = ["c"] if "c" in key else []
                try:
                    text = to_cas(f, "maxima")
                except Unknown:
                    continue
                got = (maxima_elementary(text, params) or fricas_elementary(text, params)
                       or (args.sympy and sympy_elementary(text, params)))
                if got:
                    counts["faults"] += 1
                    faults.append(f"[shape {shape}] E-INT-004 on {f}: a peer integrates it to {got}")
                    print(faults[-1], flush=True)
            else:
                counts["declines"] += 1
            continue
        except Exception as e:  # an error of another kind is a fault
            counts["faults"] += 1
            faults.append(f"[shape {shape}] {f}: {type(e).__name__}: {e}")
            print(faults[-1], flush=True)
            continue
        finally:
            vx.pop_budget()
        counts["answers"] += 1
        # c is a real symbol: the answer must hold for every value, not one
        verdicts = []
        for cv in cvals if "c" in key else [PARAM]:
            v = check_answer(r.value, f, dict(env, c=cv))
            verdicts.append(f"{v} (c = {mpmath.nstr(cv, 6)})" if v and v != "unchecked" else v)
        faulty = [v for v in verdicts if v and v != "unchecked"]
        why = faulty[0] if faulty else ("unchecked" if all(verdicts) else None)
        if why == "unchecked":
            counts["unchecked"] += 1
            if args.show_unchecked:
                print(f"[unchecked, shape {shape}] {f} -> {r.value}", flush=True)
        elif why:
            counts["faults"] += 1
            faults.append(f"[shape {shape}] {f} -> {r.value}: {why}")
            print(faults[-1], flush=True)
    print(" ".join(f"{k}={v}" for k, v in counts.items()))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
