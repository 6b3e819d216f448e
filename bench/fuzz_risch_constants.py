#!/usr/bin/env python3
"""Fuzzing of the transcendental Risch cases on disguised constants (fixed seed).

The cases read their coefficients exactly where they lie in Q(x) or a field
of integer radicals, and through the simplifier elsewhere; a constant that
is zero but not reduced to 0 by the simplifier (log(2) + log(3) - log(6),
exp(1)·exp(-1) - 1, cos(1)² + sin(1)² - 1, an argument (x + 1)² - x² - 2x
that is the number 1) then reads as non-zero. The generator places such
disguised zeros, and disguised non-zeros (1 + Z), where the cases decide: the
rate κ of a nested exp(κ·exp(x)), the exponent derivative η', the argument of
a logarithm θ in a coefficient, the generator of the logarithmic case and its
derivative, a leading coefficient. Each integrand is drawn twice, as written
and with every disguised constant replaced by its value (the clean twin). The
judgement:

- an antiderivative F of the written integrand f: F' = f at sample points
  and F(b) - F(a) against a quadrature (fuzz_integrate.check_answer);
- an E-INT-004 verdict on f: a fault where the clean twin has an elementary
  antiderivative, from this system (checked the same way) or, with --sympy,
  from SymPy (differentiated back at three points).

    python3 bench/fuzz_risch_constants.py [N] [--seed S] [--sympy] [--show]

Prints each fault and a summary; exits 1 if there is any.
"""

import argparse
import os
import random
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import fuzz_integrate as fz  # noqa: E402

vx = fz.vx

ELEMENTARY = {"exp", "log", "sin", "cos", "tan", "atan", "asin", "acos", "sinh", "cosh", "tanh",
              "asinh", "acosh", "atanh", "sqrt", "cbrt"}


class Twin:
    """An expression as written (w) and its clean twin (v): every disguised
    constant replaced by its value."""

    def __init__(self, w, v):
        self.w, self.v = w, v

    def _lift(self, o):
        return o if isinstance(o, Twin) else Twin(o, o)

    def __add__(self, o):
        o = self._lift(o)
        return Twin(self.w + o.w, self.v + o.v)

    __radd__ = __add__

    def __sub__(self, o):
        o = self._lift(o)
        return Twin(self.w - o.w, self.v - o.v)

    def __rsub__(self, o):
        return self._lift(o) - self

    def __mul__(self, o):
        o = self._lift(o)
        return Twin(self.w * o.w, self.v * o.v)

    __rmul__ = __mul__

    def __truediv__(self, o):
        o = self._lift(o)
        return Twin(self.w / o.w, self.v / o.v)

    def __rtruediv__(self, o):
        return self._lift(o) / self

    def __pow__(self, k):
        return Twin(self.w ** k, self.v ** k)


def fn(f, a):
    return Twin(f(a.w), f(a.v)) if isinstance(a, Twin) else Twin(f(a), f(a))


class Gen:
    def __init__(self, pool, rng):
        self.p, self.r = pool, rng
        self.x = pool.symbol("x")

    def q(self, lo=1, hi=3):
        n = self.r.randint(lo, hi)
        return self.p.integer(n * self.r.choice([1, -1]))

    def zero(self):
        """A constant that is 0, written so that the simplifier keeps it."""
        p, i = self.p, self.p.integer
        exp, log, sqrt, sin, cos = vx.exp, vx.log, vx.sqrt, vx.sin, vx.cos
        w = self.r.choice([
            lambda: log(i(2)) + log(i(3)) - log(i(6)),
            lambda: exp(i(1)) * exp(i(-1)) - 1,
            lambda: sqrt(i(2)) * sqrt(i(8)) - 4,
            lambda: cos(i(1)) ** 2 + sin(i(1)) ** 2 - 1,
            lambda: log(exp(i(2))) - 2,
            lambda: log(i(4)) - 2 * log(i(2)),
            lambda: (1 + sqrt(i(2))) ** 2 - 3 - 2 * sqrt(i(2)),
            lambda: exp(i(2)) - exp(i(1)) ** 2,
        ])()
        return Twin(w, p.integer(0))

    def constant(self):
        """A disguised zero, a disguised non-zero q + Z, or a plain number."""
        k = self.r.random()
        if k < 0.45:
            return self.zero()
        if k < 0.8:
            return self.q() + self.zero()
        c = self.q()
        return Twin(c, c)

    def unit_arg(self):
        """A number written with x, and its value: (x + a)² - x² - 2a·x is a²,
        x·x - x² + a, a·x·x^-1, √x·√x - x + a and √(x + a)² - x are a; a = 1
        often (its logarithm is 0)."""
        x = self.x
        a = self.r.choice([1, 1, 1, 2, -1])
        ai = self.p.integer(a)
        return self.r.choice([
            lambda: Twin((x + ai) ** 2 - x ** 2 - 2 * ai * x, self.p.integer(a * a)),
            lambda: Twin(x * x - x ** 2 + ai, ai),
            lambda: Twin(ai * x * x ** -1, ai),
            lambda: Twin(vx.sqrt(x) * vx.sqrt(x) - x + ai, ai),
            lambda: Twin(vx.sqrt(x + ai) ** 2 - x, ai),
        ])()

    def zero_poly(self):
        """A polynomial in x that is 0: x² - x·x, (x + 1)² - x² - 2x - 1."""
        x = self.x
        w = self.r.choice([
            lambda: x ** 2 - x * x,
            lambda: (x + 1) ** 2 - x ** 2 - 2 * x - 1,
            lambda: x * (x + 1) - x ** 2 - x,
        ])()
        return Twin(w, self.p.integer(0))

    def rational(self):
        x, q = self.x, self.q
        return self.r.choice([
            lambda: 1 / (x ** 2 + abs_q(self)),
            lambda: x / (x ** 2 + abs_q(self)),
            lambda: 1 / (x ** 2 - 2),
            lambda: q() / x,
            lambda: 1 / (x + q()),
            lambda: x + q(),
            lambda: x ** 2,
        ])()

    def draw(self):
        x, r = self.x, self.r
        exp, log = vx.exp, vx.log
        X = Twin(x, x)
        shapes = [
            # the rate κ of exp(κ·exp(x)): a simple pole in exp(x), or a
            # Laurent polynomial in it
            lambda: fn(exp, X) / (fn(exp, X) + abs_q(self)) * fn(exp, self.constant() * fn(exp, X)),
            lambda: fn(exp, r.randint(1, 2) * X) * fn(exp, self.constant() * fn(exp, X)),
            lambda: (fn(exp, X) + X) * fn(exp, self.constant() * fn(exp, X)),
            # η' exactly 0: exp of a polynomial that is 0
            lambda: self.const_exp(),
            # a logarithm θ of a constant inside an exp coefficient
            lambda: fn(exp, X ** 2) * (2 * X + fn(log, self.unit_arg()) * r.choice([1, x])),
            lambda: fn(exp, X) * (1 + fn(log, self.unit_arg()) / X),
            # the logarithmic case over a generator that is a constant
            lambda: self.log_unit(),
            # leading coefficients with disguised constants
            lambda: fn(log, X) * self.constant() / (X ** 2 - 2),
            lambda: fn(log, X) ** 2 * self.constant() / (X ** 2 - 2) + fn(log, X) / X,
            lambda: (self.constant() * X ** 2 + 1) * fn(exp, X ** 2),
            lambda: (self.constant() * fn(log, X) + 1) / (X * fn(log, X)),
            # a log-derivative multiple over log(u) with u' a disguised zero
            lambda: self.log_of_constant_line(),
        ]
        i = r.randrange(len(shapes))
        return i, shapes[i]()

    def const_exp(self):
        c = self.rational()
        return Twin(vx.exp(self.zero_poly().w) * c, c)

    def log_unit(self):
        x = self.x
        other = self.r.choice([vx.log(x), vx.exp(x), 1 / vx.log(x + 2), x])
        c = self.rational()
        return fn(vx.log, self.unit_arg()) * Twin(other * c, other * c) + 1


    def log_of_constant_line(self):
        u = abs_q(self) + self.zero() * Twin(self.x, self.x)
        return fn(vx.log, u) ** self.r.randint(1, 2) / u


def abs_q(g):
    return g.p.integer(g.r.randint(1, 3))


def elementary_answer(F):
    heads = re.findall(r"([A-Za-z_]\w*)\(", str(F))
    return all(h in ELEMENTARY for h in heads)


def integrate(f, x, steps):
    vx.push_budget(max_steps=steps)
    try:
        r = vx.integrate(f, x)
        return "answer", r.value, r.steps[0]["rule"] if r.steps else ""
    except vx.BudgetExceededError:
        return "budget", None, ""
    except vx.IntegrationError as e:
        return ("verdict" if e.code == "E-INT-004" else "decline"), str(e), ""
    finally:
        vx.pop_budget()


def clean_is_elementary(v, x, steps, sympy):
    """An elementary antiderivative of the clean twin that differentiates back."""
    kind, F, _ = integrate(v, x, steps)
    if kind == "answer" and elementary_answer(F) and fz.check_answer(F, v, {}) is None:
        return str(F)
    if sympy:
        try:
            return fz.sympy_elementary(fz.to_cas(v, "maxima"), [])
        except fz.Unknown:
            return None
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("n", nargs="?", type=int, default=400)
    ap.add_argument("--seed", type=int, default=20261228)
    ap.add_argument("--steps", type=int, default=2_000_000)
    ap.add_argument("--sympy", action="store_true", help="ask SymPy about each clean twin too")
    ap.add_argument("--show", action="store_true", help="print every integrand and its outcome")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    counts = dict(inputs=0, answers=0, verdicts=0, declines=0, budget=0, unchecked=0, faults=0)
    seen = set()
    for _ in range(args.n):
        pool = vx.ExprPool()
        g = Gen(pool, rng)
        shape, t = g.draw()
        f, v = t.w, vx.simplify(t.v).value
        key = str(f)
        if key in seen:
            continue
        seen.add(key)
        counts["inputs"] += 1
        kind, out, method = integrate(f, g.x, args.steps)
        counts[{"answer": "answers", "verdict": "verdicts", "decline": "declines",
                "budget": "budget"}[kind]] += 1
        why = None
        if kind == "answer":
            why = fz.check_answer(out, f, {})
            if why == "unchecked":
                counts["unchecked"] += 1
                why = None
            elif why:
                why = f"{method} answers {out}: {why}"
        elif kind == "verdict":
            got = clean_is_elementary(v, g.x, args.steps, args.sympy)
            if got:
                why = f"E-INT-004, but its clean twin {v} integrates to {got}"
        if args.show:
            print(f"[shape {shape}] {f} -> {kind}: {str(out)[:160]}", flush=True)
        if why:
            counts["faults"] += 1
            print(f"FAULT [shape {shape}] {f}: {why}", flush=True)
    print(" ".join(f"{k}={v}" for k, v in counts.items()))
    return 1 if counts["faults"] else 0


if __name__ == "__main__":
    sys.exit(main())
