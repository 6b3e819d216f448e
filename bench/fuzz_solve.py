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
by substitution at 30 digits, and the count against SymPy's roots (the real
ones for a variable of the default domain Real, all for a Complex one).

solve on parametric systems in x, y with a parameter b (products of factors
linear in b, scrambled by adding multiples of one equation to another): at
three rational values of b every returned solution must satisfy the
equations (30 digits) and hold no nan, and the set must equal SymPy's real
solutions at that b wherever the solver's hypotheses hold there. A coded
SolverError or a GroebnerBasis is not a fault.

subs into quantified formulas: ∃x/∀x over a comparison of a polynomial in x
and y, with y := a·x + c; decide's verdict on ∀x of the result must agree
with z3 (whose substitution cannot capture), when z3 is installed.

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
    # Quadratics with real, complex or radical roots; x of domain Real or Complex.
    a = rng.choice([1, 2, 3, -1])
    b = rng.randint(-6, 6)
    c = rng.randint(-6, 6)
    if rng.random() < 0.5:
        x = pool.symbol("z", vx.Domain.Complex)
    complex_var = "z" in str(x)
    eq = vx_poly(pool, x, [c, b, a])
    try:
        got = vx.solve([eq], [x], numeric=True)
    except vx.VortanixError:
        return
    mpmath.mp.dps = 30
    exact = set(sympy.roots(sympy.Poly(a * SX**2 + b * SX + c, SX)))
    if not complex_var:
        exact = {r for r in exact if r.is_real}
    theirs = [sympy.N(r, 30) for r in exact]
    if len(got) != len(exact):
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


B = sympy.Symbol("b")


def _linear_in_b(rng):
    return rng.randint(-3, 3) * B + rng.randint(-4, 4)


def parametric_system(rng):
    """Three equations in x, y, b whose solutions are known factors."""
    r1, r2, r3 = (_linear_in_b(rng) for _ in range(3))
    k = rng.choice([0, 1, _linear_in_b(rng)])
    templates = [
        [(SX - r1) * (SX - r2), (SX - r3) * SY, SY**2 - k * SY],
        [(SX - r1) * (SX - r2), 2 * (SX - r3) * SY, SY**2],
        [SX**2 - SX - B**2 - B, 2 * SX * SY - 2 * SY, SY**2],
        [(SX - r1) * SY, SY**2 - r2 * SY, SX**2 - r3**2],
        [B * SX * SY - SY, SY**2, SX**2 - r1 * SX],
        [SX + SY - r1, (SX - r2) * (SY - r3)],
    ]
    eqs = [sympy.expand(e) for e in rng.choice(templates)]
    if len(eqs) > 1 and rng.random() < 0.5:
        i, j = rng.sample(range(len(eqs)), 2)
        eqs[i] = sympy.expand(eqs[i] + rng.randint(-2, 2) * eqs[j])
    return eqs


def _to_vx(pool, e, names):
    return eval(str(e).replace("^", "**"), {"__builtins__": {}}, names)


def check_parametric(rng, pool, faults):
    eqs = parametric_system(rng)
    names = {"x": pool.symbol("x"), "y": pool.symbol("y"), "b": pool.symbol("b")}
    veqs = [_to_vx(pool, e, names) for e in eqs]
    try:
        got = vx.solve(veqs, [names["x"], names["y"]])
    except vx.SolverError:
        return
    if not isinstance(got, list):
        return
    conds = [sympy.sympify(c.split(" ≠ ")[0].replace("^", "**"), locals={"b": B})
             for c in vx.solve_side_conditions()]
    if any(sympy.simplify(c) == 0 for c in conds):
        faults.append(("parametric hypothesis 0 ≠ 0", [str(e) for e in eqs], vx.solve_side_conditions()))
        return
    vals = [{n: sympy.sympify(str(d[names[n]]).replace("^", "**"), locals={"b": B}) for n in "xy"}
            for d in got]
    mpmath.mp.dps = 30
    for bv in (sympy.Rational(3, 7), sympy.Rational(-5, 2), sympy.Rational(11, 3)):
        if any(sympy.N(c.subs(B, bv), 30) == 0 for c in conds):
            continue
        at = [{n: sympy.N(v[n].subs(B, bv), 30) for n in "xy"} for v in vals]
        for p in at:
            if any(not z.is_finite or z.has(sympy.nan) for z in p.values()):
                faults.append(("parametric nan", [str(e) for e in eqs], str(bv), vals))
                return
            for e in eqs:
                r = complex(sympy.N(e.subs({SX: p["x"], SY: p["y"], B: bv}), 30))
                if abs(r) > 1e-20:
                    faults.append(("parametric residual", [str(e) for e in eqs], str(bv), vals))
                    return
        theirs = sympy.solve([e.subs(B, bv) for e in eqs], [SX, SY], dict=True)
        theirs = [t for t in theirs if all(sympy.N(t.get(s, s), 30).is_real for s in (SX, SY))]
        if len(theirs) != len({(complex(p["x"]), complex(p["y"])) for p in at}):
            mine = sorted({(round(complex(p["x"]).real, 12), round(complex(p["y"]).real, 12)) for p in at})
            want = sorted({(round(complex(sympy.N(t.get(SX, SX))).real, 12),
                            round(complex(sympy.N(t.get(SY, SY))).real, 12)) for t in theirs})
            if mine != want:
                faults.append(("parametric set", [str(e) for e in eqs], str(bv), mine, want))
                return


def check_quantified_subs(rng, faults):
    try:
        import z3
    except ImportError:
        return
    q = vx.ExprPool()
    x, y = q.symbol("x"), q.symbol("y")
    X, Y = z3.Reals("x y")
    cx, cy, c0, cxx = (rng.randint(-3, 3) for _ in range(4))
    body = cxx * x * x + cx * x + cy * y + c0
    body3 = cxx * X * X + cx * X + cy * Y + c0
    rel = rng.choice(["gt", "lt", "ge", "le"])
    ours_body = getattr(q, rel)(body, q.integer(0))
    ops3 = {"gt": lambda a: a > 0, "lt": lambda a: a < 0, "ge": lambda a: a >= 0, "le": lambda a: a <= 0}
    exists = rng.random() < 0.5
    f = vx.Exists(x, ours_body) if exists else vx.Forall(x, ours_body)
    f3 = z3.Exists([X], ops3[rel](body3)) if exists else z3.ForAll([X], ops3[rel](body3))
    a, c = rng.randint(-2, 2), rng.randint(-2, 2)
    sub = vx.subs(f, {y: a * x + c})
    try:
        verdict, _ = vx.decide(vx.Forall(x, sub))
    except vx.VortanixError:
        return
    s = z3.Solver()
    s.add(z3.Not(z3.ForAll([X], z3.substitute(f3, (Y, a * X + c)))))
    r = s.check()
    if r == z3.unknown or verdict is None:
        return
    if verdict != (r == z3.unsat):
        faults.append(("subs capture", str(f), f"y := {a}x + {c}", str(sub), verdict))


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
    parametric = random.Random(seed * 104729 + 3)
    for i in range(count):
        if i % 3 == 2:
            check_numeric_solve(rng, pool, x, faults)
        else:
            check_homotopy(rng, pool, x, y, faults)
        if i % 3 == 1:
            check_coupled(coupled, pool, x, y, faults)
        if i % 3 == 0:
            check_parametric(parametric, pool, faults)
            check_quantified_subs(parametric, faults)
    for f in faults:
        print("FAULT", f)
    print(f"fuzz_solve: {count} inputs, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
