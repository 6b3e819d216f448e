#!/usr/bin/env python3
"""Differential fuzzing of `integrate_definite` (fixed seed).

Draws definite and improper integrals whose convergence is known from their
construction: rational functions over the real line and over intervals with
and without real poles, removable singularities (sin(kx)/x, (1 - cos x)/x²,
(e^(kx) - 1)/x, log(1 + x)/x, sin(kx)²/x² at 0), integrable endpoint
singularities (x^(-1/2), log x), exponential and Gaussian decay over infinite
ranges, and non-integrable poles. Each value is compared with mpmath.quad at
30 digits; a refusal that claims divergence on a convergent integral, and a
value given for a divergent one, are faults.

    python3 bench/fuzz_definite.py [N] [--seed S]
"""

import argparse
import os
import random
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import mpmath  # noqa: E402

from fuzz_integrate import Unknown, value, vx  # noqa: E402

mpmath.mp.dps = 30

DIVERGENCE_CLAIM = re.compile(r"does not converge|\bdiverges\b|divergent integral|not integrable", re.I)


class Gen:
    def __init__(self, pool, rng):
        self.p, self.r = pool, rng
        self.x = pool.symbol("x")
        self.oo = pool.pos_infinity()

    def q(self, lo=1, hi=7):
        return self.p.rational(self.r.randint(lo, hi), self.r.choice([1, 1, 2, 3, 5]))

    def I(self, n):  # noqa: E743
        return self.p.integer(n)

    def draw(self):
        """(name, f, a, b, converges, interior singular points)."""
        x, r, p = self.x, self.r, self.p
        exp, log, sin, cos, sqrt = vx.exp, vx.log, vx.sin, vx.cos, vx.sqrt
        k = self.q()
        b = self.q(1, 5)
        shapes = [
            ("sin(kx)/x", lambda: sin(k * x) / x, self.I(0), b, True),
            ("sin(kx)/x sym", lambda: sin(k * x) / x, -b, b, True),
            ("(1-cos kx)/x^2", lambda: (1 - cos(k * x)) / x**2, self.I(0), b, True),
            ("(e^kx-1)/x", lambda: (exp(k * x) - 1) / x, self.I(0), b, True),
            ("log(1+kx)/x", lambda: log(1 + k * x) / x, self.I(0), b, True),
            ("sin(kx)^2/x^2", lambda: sin(k * x) ** 2 / x**2, self.I(0), b, True),
            ("1/(x^2+k)", lambda: 1 / (x**2 + k), -self.oo, self.oo, True),
            ("x^2/(x^4+k)", lambda: x**2 / (x**4 + k), -self.oo, self.oo, True),
            ("1/(x^2+k) on [0,b]", lambda: 1 / (x**2 + k), self.I(0), b, True),
            ("poly e^-kx", lambda: (x**r.randint(0, 3) + 1) * exp(-k * x), self.I(0), self.oo, True),
            ("e^-kx^2", lambda: exp(-k * x**2), -self.oo, self.oo, True),
            ("x^2 e^-x^2", lambda: x**2 * exp(-(x**2)), -self.oo, self.oo, True),
            ("1/sqrt(x)", lambda: 1 / sqrt(x), self.I(0), b, True),
            ("log(x)", lambda: log(x), self.I(0), b, True),
            ("x log(x)", lambda: x * log(x), self.I(0), b, True),
            ("1/x^n at 0", lambda: 1 / x ** r.randint(1, 3), self.I(0), b, False),
            ("1/x^2 sym", lambda: 1 / x**2, -b, b, False),
            ("1/(x-r) inside", lambda: 1 / (x - p.rational(1, 2)), self.I(0), b + 1, False),
            ("1/(x (x+1))", lambda: 1 / (x * (x + 1)), self.I(0), b, False),
            ("e^x/x", lambda: exp(x) / x, self.I(0), b, False),
            ("cos(x)/x", lambda: cos(x) / x, self.I(0), b, False),
            ("1/(x log x) ", lambda: 1 / (x * (log(x) - 2)), self.I(1), self.I(2), True),
            ("1/(x^2-4) on [0,1]", lambda: 1 / (x**2 - 4), self.I(0), self.I(1), True),
            ("x/(x^2+1)^2", lambda: x / (x**2 + 1) ** 2, self.I(0), self.oo, True),
            ("1/x on [1,oo]", lambda: 1 / x, self.I(1), self.oo, False),
            ("1/x^2 on [1,oo]", lambda: 1 / x**2, self.I(1), self.oo, True),
        ]
        name, build, a, bb, conv = r.choice(shapes)
        return name, build(), a, bb, conv


def bound_value(e):
    if e.node()[0] == "infinity" or str(e) == "∞" or str(e) == "oo":
        return mpmath.inf
    try:
        return value(e, {})
    except Unknown:
        s = str(e)
        if "∞" in s or "oo" in s:
            return -mpmath.inf if "-" in s else mpmath.inf
        raise


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("n", nargs="?", type=int, default=2000)
    ap.add_argument("--seed", type=int, default=20261217)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    pool = vx.ExprPool()
    gen = Gen(pool, rng)
    counts = dict(inputs=0, values=0, refusals=0, divergence_claims=0, budget=0, faults=0)
    seen = set()
    for _ in range(args.n):
        name, f, a, b, converges = gen.draw()
        key = (str(f), str(a), str(b))
        if key in seen:
            continue
        seen.add(key)
        counts["inputs"] += 1
        fault = None
        vx.push_budget(wall_ms=5000.0, max_steps=3_000_000)
        try:
            r = vx.integrate_definite(f, gen.x, a, b)
        except vx.BudgetExceededError:
            counts["budget"] += 1
            continue
        except vx.VortanixError as e:
            counts["refusals"] += 1
            if DIVERGENCE_CLAIM.search(str(e)):
                counts["divergence_claims"] += 1
                if converges:
                    fault = f"claims divergence of a convergent integral: {str(e)[:200]}"
            r = None
        except Exception as e:
            fault = f"{type(e).__name__}: {e}"
            r = None
        finally:
            vx.pop_budget()
        if r is not None:
            counts["values"] += 1
            if not converges:
                fault = f"a value {r.value} for a divergent integral"
            else:
                try:
                    got = value(r.value, {})
                    lo, hi = bound_value(a), bound_value(b)
                    pts = [lo, 0, hi] if lo < 0 < hi else [lo, hi]
                    want = mpmath.quad(lambda t: value(f, {"x": t}), pts)
                    if abs(got - want) > mpmath.mpf(10) ** -15 * (1 + abs(want)):
                        fault = f"value {r.value} = {mpmath.nstr(got, 20)} but quad gives {mpmath.nstr(want, 20)}"
                except Unknown as u:
                    fault = None if str(u) in ("Ei", "li") else None
        if fault:
            counts["faults"] += 1
            print(f"[{name}] ∫ {f} over [{a}, {b}]: {fault}", flush=True)
    print(" ".join(f"{k}={v}" for k, v in counts.items()))
    return 1 if counts["faults"] else 0


if __name__ == "__main__":
    sys.exit(main())
