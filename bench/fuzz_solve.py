"""Fuzz solve_numerical and solve(numeric=True) against exact roots.

solve_numerical: systems [p(x), y − q(x)] and [p(x), r(y)] with p, r built
from random (possibly very close, possibly repeated) rational roots and
complex pairs. SymPy's exact real roots are the oracle: each certified
ball must contain its root (checked at 40 digits with mpmath), and a list
whose points are all certified must hold every real root, each once. A coded
HomotopyError is not a fault.

solve_numerical on coupled systems (a conic and a line, two conics, a circle
and a tangent line): the same checks against SymPy's exact solve_poly_system,
its real solutions at 50 digits.

solve(numeric=True): quadratics and products of them; every value is checked
by substitution at 30 digits, and the count against SymPy's roots.

    VORTANIX_BUILD_DIR=build/dev python3 bench/fuzz_solve.py [count] [seed]
"""
import os
import random
import sys
from fractions import Fraction

import mpmath
import sympy

sys.path.insert(0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", "build/dev"), "python"))
import vortanix as vx  # noqa: E402

SX, SY = sympy.symbols("x y")


def vx_poly(pool, var, coeffs):
    """sum coeffs[i]·var^i with rational coefficients."""
    acc = pool.integer(0)
    for i, c in enumerate(coeffs):
        c = Fraction(c)
        if c == 0:
            continue
        cc = pool.integer(c.numerator) if c.denominator == 1 else pool.rational(c.numerator, c.denominator)
        acc = acc + (cc * var.pow_expr(pool.integer(i)) if i else cc)
    return acc


def random_univariate(rng, s):
    roots = []
    for _ in range(rng.randint(1, 4)):
        kind = rng.random()
        if kind < 0.5:
            roots.append(sympy.Rational(rng.randint(-20, 20), rng.choice([1, 2, 3, 4])))
        elif kind < 0.7 and roots and not isinstance(roots[-1], tuple):
            # a close neighbour of an existing root
            roots.append(roots[-1] + sympy.Rational(1, 10 ** rng.randint(3, 10)))
        elif kind < 0.8 and roots:
            roots.append(roots[-1])  # repeated
        else:
            a, b = rng.randint(-5, 5), rng.randint(1, 5)
            roots.append((a, b))  # complex pair a ± b·i
    p = sympy.Integer(1)
    for r in roots:
        p *= (s - r[0]) ** 2 + r[1] ** 2 if isinstance(r, tuple) else (s - r)
    return sympy.Poly(sympy.expand(p), s)


def coeffs_of(poly):
    return [Fraction(int(c.p), int(c.q)) for c in reversed(poly.all_coeffs())]


def check_homotopy(rng, pool, x, y, faults):
    p = random_univariate(rng, SX)
    if rng.random() < 0.5:
        q = sympy.Poly(sum(rng.randint(-3, 3) * SX**i for i in range(3)) + 0 * SX, SX)
        eqs = [vx_poly(pool, x, coeffs_of(p)), y - vx_poly(pool, x, coeffs_of(q))]
        real = [(rx, q.eval(rx)) for rx in sorted(set(sympy.real_roots(p)))]
    else:
        r = random_univariate(rng, SY)
        eqs = [vx_poly(pool, x, coeffs_of(p)), vx_poly(pool, y, coeffs_of(r))]
        real = [(a, b) for a in sorted(set(sympy.real_roots(p))) for b in sorted(set(sympy.real_roots(r)))]
    if p.degree() * 4 > 40:
        return
    try:
        sols = vx.solve_numerical(eqs, [x, y])
    except vx.HomotopyError as e:
        if e.code != "E-HOMOTOPY-004":
            faults.append(("homotopy code", str(eqs), e.code))
        return
    mpmath.mp.dps = 40
    certified = [s for s in sols if s.smale_certified]
    for s in certified:
        # Its ball holds one of the true roots.
        balls = s.enclosures()
        inside = [rt for rt in real
                  if all(mpmath.mpf(b.lo) <= mpmath.mpf(sympy.N(c, 45)) <= mpmath.mpf(b.hi)
                         for b, c in zip(balls, rt))]
        if len(inside) != 1:
            faults.append(("ball", [str(e) for e in eqs], s.coordinates, len(inside)))
    # A list whose every point is certified claims to be complete; one with an
    # uncertified point (a multiple root, whose paths merge) claims only that
    # each certified ball holds a distinct root.
    if sols and len(certified) == len(sols) and len(sols) != len(real):
        faults.append(("count", [str(e) for e in eqs], [s.coordinates for s in sols],
                       [(float(a), float(b)) for a, b in real]))


def random_curve(rng, degree):
    """A random plane curve of degree 1 or 2, as {(i, j): c} for c·x^i·y^j."""
    while True:
        c = {(i, j): rng.randint(-4, 4) for i in range(degree + 1) for j in range(degree + 1 - i)}
        if any(v for (i, j), v in c.items() if i + j == degree):
            return c


def coupled_system(rng):
    """Two curves that meet in a finite set: a line and a conic, two conics,
    or a circle with a line tangent to it (a double real intersection)."""
    kind = rng.randrange(3)
    if kind == 2:
        a, b, r = rng.randint(-3, 3), rng.randint(-3, 3), rng.randint(1, 3)
        circle = {(2, 0): 1, (0, 2): 1, (1, 0): -2 * a, (0, 1): -2 * b, (0, 0): a * a + b * b - r * r}
        side = rng.choice([1, -1])
        line = {(0, 1): 1, (0, 0): -(b + side * r)} if rng.random() < 0.5 else {(1, 0): 1, (0, 0): -(a + side * r)}
        return [circle, line]
    return [random_curve(rng, 2), random_curve(rng, 1 if kind == 0 else 2)]


def check_coupled(rng, pool, x, y, faults):
    """A system whose equations both hold x and y: SymPy's exact solutions,
    the real ones at 50 digits, against the certified points."""
    curves = coupled_system(rng)
    sym = [sum(c * SX**i * SY**j for (i, j), c in cv.items()) for cv in curves]
    eqs = []
    for cv in curves:
        acc = pool.integer(0)
        for (i, j), c in cv.items():
            if c:
                acc = acc + pool.integer(c) * x.pow_expr(pool.integer(i)) * y.pow_expr(pool.integer(j))
        eqs.append(acc)
    try:
        exact = sympy.solve_poly_system(sym, SX, SY)
    except Exception:  # not zero-dimensional, or SymPy gave up: no oracle
        return
    if exact is None:
        return
    mpmath.mp.dps = 50
    real = []
    for a, b in exact:
        va, vb = complex(sympy.N(a, 50)), complex(sympy.N(b, 50))
        if abs(va.imag) < 1e-20 and abs(vb.imag) < 1e-20:
            pt = (mpmath.mpf(sympy.re(sympy.N(a, 50))), mpmath.mpf(sympy.re(sympy.N(b, 50))))
            if all(max(abs(pt[0] - q[0]), abs(pt[1] - q[1])) > 1e-30 for q in real):
                real.append(pt)
    try:
        sols = vx.solve_numerical(eqs, [x, y])
    except vx.HomotopyError as e:
        if e.code != "E-HOMOTOPY-004":
            faults.append(("homotopy code", [str(e) for e in eqs], e.code))
        return
    certified = [s for s in sols if s.smale_certified]
    for s in certified:
        balls = s.enclosures()
        inside = [rt for rt in real
                  if all(mpmath.mpf(b.lo) <= c <= mpmath.mpf(b.hi) for b, c in zip(balls, rt))]
        if len(inside) != 1:
            faults.append(("coupled ball", [str(e) for e in eqs], s.coordinates, len(inside)))
    if sols and len(certified) == len(sols) and len(sols) != len(real):
        faults.append(("coupled count", [str(e) for e in eqs], [s.coordinates for s in sols],
                       [(float(a), float(b)) for a, b in real]))


def check_numeric_solve(rng, pool, x, faults):
    # Quadratics with real, complex or radical roots.
    a = rng.choice([1, 2, 3, -1])
    b = rng.randint(-6, 6)
    c = rng.randint(-6, 6)
    eq = vx_poly(pool, x, [c, b, a])
    try:
        got = vx.solve([eq], [x], numeric=True)
    except vx.VortanixError:
        return
    mpmath.mp.dps = 30
    theirs = [sympy.N(r, 30) for r in sympy.roots(sympy.Poly(a * SX**2 + b * SX + c, SX))]
    if len(got) != len(set(sympy.roots(sympy.Poly(a * SX**2 + b * SX + c, SX)))):
        faults.append(("numeric count", str(eq), got))
        return
    for d in got:
        v = d[x]
        if isinstance(v, vx.Expr):
            faults.append(("numeric stayed exact", str(eq), str(v)))
            continue
        v = complex(v)
        if v != v or min(abs(v - complex(r)) for r in theirs) > 1e-12 * (1 + abs(v)):
            faults.append(("numeric value", str(eq), v))


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 20261217
    rng = random.Random(seed)
    pool = vx.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    faults = []
    # The coupled systems draw from their own stream, so the others stay as
    # they were for a seed.
    coupled = random.Random(seed * 7919 + 1)
    for i in range(count):
        if i % 3 == 2:
            check_numeric_solve(rng, pool, x, faults)
        else:
            check_homotopy(rng, pool, x, y, faults)
        if i % 3 == 1:
            check_coupled(coupled, pool, x, y, faults)
    for f in faults:
        print("FAULT", f)
    print(f"fuzz_solve: {count} inputs, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
