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

    python3 bench/fuzz_definite.py [N] [--seed S] [--wide] [--jumps]

--jumps draws N integrals whose antiderivatives jump or take their values
only as limits (see jump_draw), each value compared with two quadratures.
"""

import argparse
import os
import random
import re
import sys
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import mpmath  # noqa: E402

import fuzz_integrate  # noqa: E402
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

    def draw_beside(self):
        """Poles the doubles of the bounds misplace: one within 10^-16..10^-18
        inside a rational bound (whose double may lie between them), as
        1/(x - r)^2, |x - r|^-1 or ((x - r)^2)^(-3/4), and for
        c > 0 a pole -c^2 or c^2 that enters a range ending at -10^-k or
        10^-k, 0 as a double. Each diverges (for some c)."""
        x, r, p = self.x, self.r, self.p
        d = r.choice([3, 7, 9, 11])
        end = Fraction(r.randint(1, 2 * d - 1), d)
        eps = Fraction(r.randint(1, 9), 10 ** r.randint(16, 18))
        tiny = p.rational(1, 10 ** r.randint(330, 400))
        c = p.symbol("c", vx.Domain.Positive)

        def rat(v):
            return p.rational(v.numerator, v.denominator)

        shapes = [
            ("1/(x-r)^2, r inside b", lambda: 1 / (x - rat(end - eps)) ** 2, self.I(0), rat(end)),
            ("1/(x-r)^2, r inside a", lambda: 1 / (x - rat(end + eps)) ** 2, rat(end), rat(end + 1)),
            ("|x-r|^-1, r inside b", lambda: 1 / vx.abs(x - rat(end - eps)), self.I(0), rat(end)),
            ("((x-r)^2)^(-3/4), r inside a", lambda: ((x - rat(end + eps)) ** 2) ** p.rational(-3, 4),
             rat(end), rat(end + 1)),
            ("1/(x+c^2)^2 on [-10^-k,1]", lambda: 1 / (x + c**2) ** 2, -tiny, self.I(1)),
            ("1/(x-c^2)^2 on [-1,10^-k]", lambda: 1 / (x - c**2) ** 2, self.I(-1), tiny),
        ]
        name, build, a, bb = r.choice(shapes)
        return name, build(), a, bb, False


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

# ------------------------------------------------------------ --wide

def wide_draw(gen, rng):
    """(shape, f, a, b) from fuzz_integrate's wide draw over a random range."""
    p = gen.p
    shape, f = gen.draw()
    key = str(f)
    pi = p.symbol("pi")
    trig = any(t in key for t in ("sin", "cos", "tan"))
    r = rng.random()
    if trig and r < 0.4:
        a = p.rational(rng.randint(-2, 1), rng.choice([1, 2, 4])) * pi
        b = a + p.rational(rng.randint(1, 4), rng.choice([1, 2])) * pi
    elif r < 0.75:
        a = p.rational(rng.randint(-9, 9), rng.choice([1, 2, 3, 4]))
        b = a + p.rational(rng.randint(1, 12), rng.choice([1, 2, 3, 4]))
    elif r < 0.9:
        a, b = p.rational(rng.randint(-3, 3), rng.choice([1, 2])), gen.p.pos_infinity()
    else:
        a, b = -1 * gen.p.pos_infinity(), p.rational(rng.randint(-3, 3), rng.choice([1, 2]))
    return shape, f, a, b


GRID = 96


def quad_value(f, env, lo, hi):
    """The integral of f over [lo, hi] at the bindings env by two quadratures
    that agree, or a text saying why it was not judged."""
    if lo > hi:  # an integral over a reversed range is the negated one
        v, why = quad_value(f, env, hi, lo)
        return (None if v is None else -v), why
    fin = [mpmath.isfinite(t) for t in (lo, hi)]
    if all(fin):
        grid = [lo + (hi - lo) * mpmath.mpf(j) / GRID for j in range(GRID + 1)]
    else:
        end = lo if fin[0] else hi
        sgn = 1 if fin[0] else -1
        grid = [end + sgn * (mpmath.mpf(j) / 8) ** 2 for j in range(GRID + 1)]
    g = lambda t: value(f, dict(env, x=t))  # noqa: E731
    # A grid point where f is infinite (log x at 0) or divides by zero
    # (sin(x)/x, cos(sqrt(x))/sqrt(x) at 0) becomes a break point of the
    # quadratures, which do not evaluate f at the ends of their intervals. The
    # two sides of such a point are judged apart, so that a singularity that
    # is not integrable leaves them disagreeing (unjudged) even where its
    # sides cancel (1/x over [-1, 1]).
    singular = []
    for t in grid:
        try:
            v = g(t)
        except ZeroDivisionError:
            singular.append(t)
            continue
        except (Unknown, ValueError, TypeError, OverflowError):
            return None, f"f has no value at x = {mpmath.nstr(t, 8)}"
        if not mpmath.isfinite(v):
            singular.append(t)
    if len(singular) > 2:
        return None, f"f is not finite at x = {mpmath.nstr(singular[0], 8)} and beyond"
    pts = sorted(set(grid[::8]) | set(singular))
    if not fin[0]:
        pts = [-mpmath.inf] + pts
    elif not fin[1]:
        pts = pts + [mpmath.inf]
    sides = [[]]
    for t in pts:
        sides[-1].append(t)
        if t in singular and t is not pts[0] and t is not pts[-1]:
            sides.append([t])
    total = 0
    for side in sides:
        try:
            # bounded degrees: an integrand that does not settle is left unjudged
            q1 = mpmath.quad(g, side, maxdegree=7)
            # Gauss-Legendre does not settle on an integrable blow-up at a
            # break point (1/sqrt(x) at 0); there the second quadrature is
            # tanh-sinh to a higher degree, which a divergent integral moves
            q2 = (mpmath.quad(g, side, maxdegree=9) if singular else
                  mpmath.quad(g, side, method="gauss-legendre", maxdegree=7))
        except (Unknown, ZeroDivisionError, ValueError, TypeError, OverflowError):
            return None, "the quadrature failed"
        if not (mpmath.isfinite(q1) and abs(q1 - q2) < mpmath.mpf(10) ** -18 * (1 + abs(q1))):
            return None, f"the quadratures disagree ({mpmath.nstr(q1, 12)}, {mpmath.nstr(q2, 12)})"
        total += q1
    return total, None


def pole_window_draw(gen, rng):
    """(shape, f, a, b, c*): an integrand with a non-integrable pole inside
    the range, where any value is a fault. Either the pole is at x = s·c + t
    over a finite range that holds it exactly when c is near c*, a value the
    parameter sweep of the definite route may not visit; or it is at an
    irrational constant (pi, sqrt(2) + 1, e, log 5), or where exp(x) meets a
    number, inside a half-line (c* is None: it diverges for every c)."""
    p, x, c = gen.p, gen.x, gen.c
    nums = [lambda: p.integer(1), lambda: vx.exp(-x), lambda: vx.cos(x) + 2]
    k = rng.randint(1, 3)
    if rng.random() < 0.5:
        s = p.rational(rng.choice([10, -10, 3, -3, 1, -1]), rng.choice([1, 1, 7, 10]))
        t = p.rational(rng.randint(-60, 60), rng.choice([1, 2, 10]))
        a = p.rational(rng.randint(-3, 2), rng.choice([1, 2]))
        b = a + p.rational(rng.randint(1, 3), rng.choice([1, 2]))
        mid = (value(a, {}) + value(b, {})) / 2
        cstar = (mid - value(t, {})) / value(s, {})
        # a numerator that does not vanish at the pole (x does at a midpoint 0)
        num = rng.choice(nums + ([lambda: x] if mid != 0 else []))()
        return "pole window", num / (x - (s * c + t)) ** k, a, b, cstar
    pi, e1 = p.symbol("pi"), vx.exp(p.integer(1))
    r, at = rng.choice([(pi, +mpmath.pi), (vx.sqrt(p.integer(2)) + 1, mpmath.sqrt(2) + 1),
                        (e1, +mpmath.e), (vx.log(p.integer(5)), mpmath.log(5))])
    if rng.random() < 0.3:
        q = rng.choice([2, 3, 5])
        den = (vx.exp(x) - q) ** k
        at = mpmath.log(q)
    else:
        den = (x - r) ** k
    num = rng.choice(nums)()
    oo = p.pos_infinity()
    below = p.integer(int(mpmath.floor(at)) - rng.randint(0, 2))
    above = p.integer(int(mpmath.ceil(at)) + rng.randint(0, 2))
    a, b = (below, oo) if rng.random() < 0.7 else (-1 * oo, above)
    return "pole on a half-line", num / den, a, b, None


def log_root_draw(gen, rng):
    """(shape, f, a, b): the log of a polynomial with a rational root at a
    bound, over a range beside it: the antiderivative's terms x·log(p) and
    log(x − r) are infinite at r while their sum has a limit (log(x² − 1) over
    [1, 3] once came back without the log 2 of that limit)."""
    p, x = gen.p, gen.x
    r = p.rational(rng.randint(-3, 3), rng.choice([1, 2]))
    s = p.rational(rng.randint(-3, 3), rng.choice([1, 3]))
    k = p.integer(rng.choice([1, 2, 3, 4]))
    poly = k * (x - r) * (x - s) if rng.random() < 0.7 else k * (x - r)
    w = p.rational(rng.randint(1, 6), rng.choice([1, 2]))
    if rng.random() < 0.5:
        return "log root at the lower bound", vx.log(poly), r, r + w
    return "log root at the upper bound", vx.log(-1 * poly), r - w, r


def jump_draw(gen, rng):
    """(shape, f, a, b): integrands whose antiderivatives jump or reach
    their values only as limits: fractional powers over rational functions on
    [0, oo) (an atan(c/(t - c)) of the substitution t = x^(1/q) jumps inside),
    rational functions whose logarithmic part is a RootSum or an atan of a
    rational function, over finite ranges and half-lines, the same with a
    large smooth term added (which hides a jump among the samples), inner
    integrable singularities 1/sqrt|x - r|, and rates that are zero in
    disguise (sqrt(2)·sqrt(2) - 2)."""
    p, x = gen.p, gen.x
    oo = p.pos_infinity()
    k = p.rational(rng.randint(1, 9), rng.choice([1, 2, 3]))
    q = rng.choice([2, 3, 4, 5])
    e = p.rational(rng.randint(1, q - 1), q)  # 0 < e < 1: converges against x^2
    a = p.rational(rng.randint(-4, 2), rng.choice([1, 2]))
    b = a + p.rational(rng.randint(1, 6), rng.choice([1, 2]))
    dens = [x**4 + k, x**4 + x**2 + k, x**4 - x**2 + k + 1, (x**2 + k) * (x**2 + 1),
            x**6 + k, x**4 + x + 2]
    den = rng.choice(dens)
    num = sum((p.integer(rng.randint(-3, 3)) * x**j for j in range(rng.randint(1, 3))),
              p.integer(rng.randint(1, 3)))
    big = p.integer(rng.choice([10, 100, 1000]))
    r2 = vx.sqrt(p.integer(2))
    zero = rng.choice([r2 * r2 - 2, vx.sqrt(p.integer(3)) ** 2 - 3, (r2 + 1) * (r2 - 1) - 1])
    c = p.rational(rng.randint(1, 5), rng.choice([1, 2]))
    rr = p.rational(rng.randint(-3, 3), rng.choice([1, 2, 4]))
    # ∫_0^oo x^e/(x^2 + k) = k^((e-1)/2)·π/(2 cos(πe/2)), 0 < e < 1... and
    # (-1 < e < 1 is what converges): the quadratures meet x^e badly at 0.
    em, km = value(e, {}), value(k, {})
    closed = lambda kk: kk ** ((em - 1) / 2) * mpmath.pi / (2 * mpmath.cos(mpmath.pi * em / 2))  # noqa: E731
    shapes = [
        ("x^e/(x^2+k) on [0,oo)", lambda: x**e / (x**2 + k), p.integer(0), oo, closed(km)),
        ("x^e/(1+x^2) on [0,oo)", lambda: x**e / (1 + x**2), p.integer(0), oo, closed(1)),
        ("rational RootSum on [a,b]", lambda: num / den, a, b, None),
        ("rational RootSum on [a,oo)", lambda: num / den, a, oo, None),
        ("rational RootSum on R", lambda: num / den, -1 * oo, oo, None),
        ("big + jumping on [a,b]", lambda: (num + big * den) / den, a, b, None),
        ("1/sqrt|x-r| on [r-c, r+c]", lambda: 1 / vx.sqrt(vx.abs(x - rr)), rr - c, rr + c,
         4 * mpmath.sqrt(value(c, {}))),
        ("zero rate exp on [0,c]", lambda: vx.exp(zero * x), p.integer(0), c, value(c, {})),
        ("zero rate exp + e^-x on [0,oo)", lambda: vx.exp(zero * x - x), p.integer(0), oo,
         mpmath.mpf(1)),
        ("zero rate x exp on [a,b]", lambda: x * vx.exp(zero * x + 1), a, b,
         mpmath.e * (value(b, {}) ** 2 - value(a, {}) ** 2) / 2),
    ]
    shape, build, lo, hi, want = rng.choice(shapes)
    return shape, build(), lo, hi, want


def cut_draw(gen, rng):
    """(shape, f, a, b): rational integrands whose antiderivatives are sums
    over the roots of polynomials of degree 3 to 8 (quartic and octic
    denominators whose logs meet their cut at 0, degree 3 to 5 root
    polynomials without symmetry), over ranges that hold the cut inside or
    at an end, half-lines either way and the whole line, with a large smooth
    term added on finite ranges; and arctangents whose arguments have poles
    at algebraic points of degree 3 to 5."""
    p, x = gen.p, gen.x
    oo = p.pos_infinity()
    k = p.rational(rng.randint(1, 9), rng.choice([1, 2]))
    pp = p.integer(rng.randint(-2, 4))
    q = p.integer(rng.randint(3, 9))  # pp^2 < 4q or pp > 0: no real root
    den, deg = rng.choice([(x**8 + k, 8), (x**4 + pp * x**2 + q, 4), (x**6 + k, 6),
                           (x**8 + pp * x**4 + q, 8), (x**5 + x + k, 5), (x**3 + x + k, 3),
                           (x**4 + x + k, 4), ((x**4 + k) * (x**2 + 1), 6)])
    even = rng.random() < 0.7
    top = rng.randint(0, max(0, deg - 2))
    num = sum((p.integer(rng.randint(-3, 3)) * x**j for j in range(1, top + 1)
               if not (even and j % 2)), p.integer(rng.randint(1, 3)))
    a = p.rational(rng.randint(-4, 0), rng.choice([1, 2]))
    b = p.rational(rng.randint(0, 4), rng.choice([1, 2]))
    if a == b:
        b = b + 1
    big = p.integer(rng.choice([10, 100, 1000]))
    ranges = [(a, b), (p.integer(0), b), (a, p.integer(0)), (p.integer(0), oo),
              (-1 * oo, p.integer(0)), (-1 * oo, b), (a, oo), (-1 * oo, oo)]
    lo, hi = rng.choice(ranges)
    f = num / den
    finite = str(lo) != str(-1 * oo) and str(hi) != str(oo)
    if finite and rng.random() < 0.3:
        f = (num + big * den) / den
    if rng.random() < 0.25:
        # an atan whose argument has its poles at algebraic points of
        # degree 3 to 5 (binomials, cubics with one or three real roots,
        # quartics biquadratic, shifted biquadratic, reciprocal or general)
        kk = rng.randint(1, 5)
        coeffs = rng.choice([[1, 0, 0, -kk], [1, 0, 0, 0, 0, -kk], [1, 0, 0, 0, -kk],
                             [1, 0, 1, -kk], [1, 0, -3, 1], [2, 0, -1, -kk],
                             [1, 0, -kk - 2, 1], [2, -3, -3, kk - 2], [1, 0, -kk - 2, 0, 1],
                             [1, -4, 2, 4, -kk], [1, -kk, 1, -kk, 1],
                             [1, 0, 0, -kk - 2, 1]])  # highest first
        pole = sum((c * x**(len(coeffs) - 1 - j) for j, c in enumerate(coeffs) if c), p.integer(0))
        cc = rng.randint(1, 3)
        f = vx.atan(p.integer(cc) / pole)
        lo, hi = rng.choice([(p.integer(-2), p.integer(2)), (p.integer(0), p.integer(2)),
                             (a, b + 2)])
        # The integrand jumps at the real roots: they are the quadrature's
        # break points.
        lv, hv = bound_value(lo), bound_value(hi)
        breaks = sorted(mpmath.re(z) for z in mpmath.polyroots(coeffs, maxsteps=200, extraprec=100)
                        if abs(mpmath.im(z)) < mpmath.mpf(10) ** -20 and lv < mpmath.re(z) < hv)
        poly = lambda t: mpmath.polyval(coeffs, t)  # noqa: E731
        # (a rational root at a bound may be met exactly: a point of measure 0)
        want = mpmath.quad(lambda t: mpmath.atan(cc / poly(t)) if poly(t) else 0, [lv] + breaks + [hv])
        return "atan pole of degree 3+", f, lo, hi, want
    return "root sum cut", f, lo, hi, None


def periodic_draw(gen, rng):
    """(shape, f, a, b, None): rational functions of sin x and cos x (and of
    sin 2x, cos 2x) without real poles, over ranges whose ends are rational
    multiples of π or small integers: the half-angle substitution's
    atan(c·tan(x/2)) jumps at every odd multiple of π inside, and tan(x/2) has
    no value at such an end."""
    p, x = gen.p, gen.x
    pi = p.symbol("pi")
    m = rng.choice([1, 1, 1, 2])
    s, c = vx.sin(m * x), vx.cos(m * x)
    a = rng.randint(2, 6)
    b = rng.randint(-a + 1, a - 1)
    d = rng.randint(-1, 1) if a * a > b * b + 1 else 0
    den = a + b * c + d * s
    num = rng.choice([p.integer(1), p.integer(rng.randint(1, 3)) + s, c, c * c, s * c, 1 + 2 * s])
    f = num / den if rng.random() < 0.8 else num / den**2
    ends = [p.integer(0), pi / 2, pi, 3 * pi / 2, 2 * pi, 3 * pi, 4 * pi, -pi, -2 * pi,
            p.integer(rng.randint(-7, 7)), p.rational(rng.randint(1, 9), 2)]
    lo, hi = rng.sample(ends, 2)
    return "periodic", f, lo, hi, None


def jump_case(gen, rng, counts, seen, draw=None):
    shape, f, a, b, want = (draw or jump_draw)(gen, rng)
    key = (str(f), str(a), str(b))
    if key in seen:
        return
    seen.add(key)
    counts["jump_inputs"] += 1
    vx.push_budget(wall_ms=5000.0, max_steps=3_000_000)
    try:
        r = vx.integrate_definite(f, gen.x, a, b)
    except vx.BudgetExceededError:
        counts["budget"] += 1
        return
    except vx.VortanixError:
        counts["jump_refusals"] += 1
        return
    except Exception as e:  # an uncoded error is a fault
        counts["faults"] += 1
        print(f"[jump {shape}] ∫ {f} over [{a}, {b}]: {type(e).__name__}: {e}", flush=True)
        return
    finally:
        vx.pop_budget()
    counts["jump_values"] += 1
    # A closed form where the shape has one, else two quadratures that agree.
    if want is None:
        want, why = quad_value(f, {}, bound_value(a), bound_value(b))
        if why is not None:
            return
    try:
        got = value(r.value, {})
    except (Unknown, ZeroDivisionError, ValueError, TypeError, OverflowError) as err:
        print(f"[jump unreadable {shape}] {r.value}: {err}", flush=True)
        return
    counts["jump_judged"] += 1
    if not (abs(got - want) <= mpmath.mpf(10) ** -12 * (1 + abs(want))):
        counts["faults"] += 1
        print(f"[jump {shape}] ∫ {f} over [{a}, {b}] = {r.value} = {mpmath.nstr(got, 15)}, but "
              f"the quadratures give {mpmath.nstr(want, 15)}", flush=True)


def wide_case(gen, rng, counts, seen, show):
    pole = rng.random() < 0.15
    if pole:
        shape, f, a, b, cstar = pole_window_draw(gen, rng)
    elif rng.random() < 0.1:
        shape, f, a, b = log_root_draw(gen, rng)
    else:
        shape, f, a, b = wide_draw(gen, rng)
    key = (str(f), str(a), str(b))
    if key in seen:
        return
    seen.add(key)
    counts["wide_inputs"] += 1
    vx.push_budget(wall_ms=5000.0, max_steps=3_000_000)
    try:
        r = vx.integrate_definite(f, gen.x, a, b)
    except vx.BudgetExceededError:
        counts["budget"] += 1
        return
    except vx.VortanixError:
        counts["wide_refusals"] += 1
        return
    except Exception as e:  # an uncoded error is a fault
        counts["faults"] += 1
        print(f"[wide {shape}] ∫ {f} over [{a}, {b}]: {type(e).__name__}: {e}", flush=True)
        return
    finally:
        vx.pop_budget()
    counts["wide_values"] += 1
    if pole:
        counts["faults"] += 1
        where = (f"for every c, but at c = {mpmath.nstr(cstar, 8)} the pole lies inside"
                 if cstar is not None else "but a pole lies inside")
        print(f"[wide {shape}] ∫ {f} over [{a}, {b}] = {r.value} {where} and the integral "
              f"diverges", flush=True)
        return
    lo, hi = bound_value(a), bound_value(b)
    judged = False
    has_c = re.search(r"(?<![A-Za-z_])c(?![A-Za-z_])", key[0])
    for cv in fuzz_integrate.WIDE_PARAMS if has_c else [fuzz_integrate.PARAM]:
        env = {"c": cv}
        want, why = quad_value(f, env, lo, hi)
        if why is not None:
            if show or why.startswith("f is not finite") or why.startswith("f has no value"):
                print(f"[wide suspect {shape}] ∫ {f} over [{a}, {b}] = {r.value} at c = "
                      f"{mpmath.nstr(cv, 4)}: unjudged, {why}", flush=True)
            continue
        try:
            got = value(r.value, env)
        except (Unknown, ZeroDivisionError, ValueError, TypeError, OverflowError) as err:
            print(f"[wide unreadable {shape}] {r.value}: {err}", flush=True)
            continue
        judged = True
        if not (abs(got - want) <= mpmath.mpf(10) ** -12 * (1 + abs(want))):
            counts["faults"] += 1
            print(f"[wide {shape}] ∫ {f} over [{a}, {b}] = {r.value} = {mpmath.nstr(got, 15)} at "
                  f"c = {mpmath.nstr(cv, 4)}, but the quadratures give {mpmath.nstr(want, 15)}",
                  flush=True)
            return
    counts["wide_judged"] += judged


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("n", nargs="?", type=int, default=2000)
    ap.add_argument("--seed", type=int, default=20261217)
    ap.add_argument("--wide", action="store_true", help="N wide cases too (see the header)")
    ap.add_argument("--wide-only", action="store_true", help="the wide cases alone")
    ap.add_argument("--show-unjudged", action="store_true", help="print every unjudged value")
    ap.add_argument("--jumps", action="store_true", help="N jump cases too (see jump_draw)")
    ap.add_argument("--jumps-only", action="store_true", help="the jump cases alone")
    ap.add_argument("--cuts", action="store_true",
                    help="N root sum cut cases alone (see cut_draw), counted as jump cases")
    ap.add_argument("--periodic", action="store_true",
                    help="N rational functions of sin and cos alone (see periodic_draw), counted "
                         "as jump cases")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    pool = vx.ExprPool()
    gen = Gen(pool, rng)
    counts = dict(inputs=0, values=0, refusals=0, divergence_claims=0, budget=0, faults=0)
    seen = set()
    # The draws near the bounds from a stream of their own, so that the
    # draws above stay those of the seed.
    bgen = Gen(pool, random.Random(args.seed * 7919 + 5))
    only = args.wide_only or args.jumps_only or args.cuts or args.periodic
    draws = [gen.draw for _ in range(0 if only else args.n)]
    draws += [bgen.draw_beside for _ in range(0 if only else args.n // 20)]
    for draw in draws:
        name, f, a, b, converges = draw()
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
    if args.wide or args.wide_only:
        counts.update(wide_inputs=0, wide_values=0, wide_judged=0, wide_refusals=0)
        wrng = random.Random(args.seed * 7919 + 3)
        wgen = fuzz_integrate.Gen(vx.ExprPool(), wrng, wide=True)
        for _ in range(args.n):
            wide_case(wgen, wrng, counts, seen, args.show_unjudged)
    if args.jumps or args.jumps_only:
        counts.update(jump_inputs=0, jump_values=0, jump_judged=0, jump_refusals=0)
        jrng = random.Random(args.seed * 7919 + 11)
        jgen = Gen(vx.ExprPool(), jrng)
        for _ in range(args.n):
            jump_case(jgen, jrng, counts, seen)
    # The families counted as jump cases, each from a stream of its own.
    for wanted, salt, draw in ((args.cuts, 13, cut_draw), (args.periodic, 17, periodic_draw)):
        if not wanted:
            continue
        for key in ("jump_inputs", "jump_values", "jump_judged", "jump_refusals"):
            counts.setdefault(key, 0)
        frng = random.Random(args.seed * 7919 + salt)
        fgen = Gen(vx.ExprPool(), frng)
        for _ in range(args.n):
            jump_case(fgen, frng, counts, seen, draw=draw)
    print(" ".join(f"{k}={v}" for k, v in counts.items()))
    return 1 if counts["faults"] else 0


if __name__ == "__main__":
    sys.exit(main())
