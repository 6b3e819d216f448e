"""Real algebra against Z3 (in process) and SymPy, in one run.

    VORTANIX_BUILD_DIR=build/dev python3 bench/real_bench.py [decide|sos|routh]

decide: 30 sentences in one and two variables, each timed against Z3's check;
the geometric mean of the ratios is the figure. sos: 20 non-negative
polynomials up to degree 6 in 3 variables, with the certificate size, beside
Z3's time to prove the universal statement. sos_edge: 12 sums of two or three
squares with singular Gram matrices, and how many get a certificate. routh: a symbolic degree-12 table
against a SymPy script building the same first column.
"""
import math
import os
import random
import sys
import time
from fractions import Fraction

_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))

import sympy  # noqa: E402
import z3  # noqa: E402

import vortanix as vx  # noqa: E402


def best_of(f, runs=3):
    best, out = math.inf, None
    for _ in range(runs):
        t = time.perf_counter()
        out = f()
        best = min(best, time.perf_counter() - t)
    return best, out


def poly_terms(pool, syms, zsyms, coeffs):
    terms, z = [], z3.RealVal(0)
    for exps, c in coeffs.items():
        c = Fraction(c)
        f = [pool.integer(c.numerator) if c.denominator == 1 else pool.rational(c.numerator, c.denominator)]
        zt = z3.RealVal(str(c))
        for s, zs, e in zip(syms, zsyms, exps):
            if e:
                f.append(s if e == 1 else s.pow_expr(pool.integer(e)))
                zt = zt * zs**e
        terms.append(f[0] if len(f) == 1 else pool.mul(f))
        z = z + zt
    return pool.add(terms), z


def bench_decide():
    rng = random.Random(2024)
    ratios = []
    print(f"{'sentence':70} {'vortanix ms':>12} {'z3 ms':>8} {'ratio':>7}")
    for k in range(30):
        pool = vx.ExprPool()
        two = k % 2 == 1
        syms = [pool.symbol("x"), pool.symbol("y")][: 2 if two else 1]
        zs = [z3.Real("x"), z3.Real("y")][: len(syms)]
        atoms = []
        for _ in range(rng.randint(1, 2)):
            coeffs = {}
            for _ in range(3):
                e = (rng.randint(0, 3),) + ((rng.randint(0, 2),) if two else ())
                coeffs[e] = rng.randint(-4, 4) or 1
            e, z = poly_terms(pool, syms, zs, coeffs)
            rel = rng.choice(["lt", "gt", "le", "ge"])
            atoms.append((getattr(pool, rel)(e, pool.integer(0)),
                          {"lt": z < 0, "gt": z > 0, "le": z <= 0, "ge": z >= 0}[rel]))
        body, zbody = atoms[0]
        for a, za in atoms[1:]:
            body, zbody = vx.And(body, a), z3.And(zbody, za)
        qs = [rng.choice("EA") for _ in syms]
        s, zsent = body, zbody
        for q, v, zv in reversed(list(zip(qs, syms, zs))):
            s = (vx.Exists if q == "E" else vx.Forall)(v, s)
            zsent = (z3.Exists if q == "E" else z3.ForAll)([zv], zsent)

        def ours():
            try:
                return vx.decide(s)[0]
            except vx.CadError:
                return "refused"

        def theirs():
            solver = z3.Solver()
            solver.add(zsent)
            return solver.check()

        t1, r1 = best_of(ours)
        t2, r2 = best_of(theirs)
        ratios.append(t1 / t2)
        print(f"{str(s)[:70]:70} {t1 * 1e3:12.3f} {t2 * 1e3:8.3f} {t1 / t2:7.2f}  {r1} / {r2}")
    print(f"decide: geometric mean ratio vortanix/z3 = {math.exp(sum(map(math.log, ratios)) / len(ratios)):.3f}")


def bench_sos():
    rng = random.Random(7)
    X = sympy.symbols("x y z")
    print(f"{'target':60} {'ms':>9} {'squares':>8} {'z3 ms':>9}")
    for k in range(20):
        pool = vx.ExprPool()
        syms = [pool.symbol(n) for n in "xyz"]
        zs = [z3.Real(n) for n in "xyz"]
        qs = [sum(rng.randint(-2, 2) * m for m in (1, X[0], X[1], X[2], X[0] * X[1], X[2] ** 2 if k % 2 else X[0] * X[2]))
              for _ in range(2)]
        # Strictly inside the SOS cone: a few squares plus the squares of the
        # basis monomials (low-rank sums alone sit on the cone's boundary).
        inner = 1 + X[0] ** 2 + X[1] ** 2 + X[2] ** 2 + X[0] ** 2 * X[1] ** 2 + X[2] ** 4
        target = sympy.expand(sum(q**2 for q in qs) + inner + (X[0] ** 6 if k % 3 == 0 else 0))
        poly = sympy.Poly(target, *X)
        expr, z = poly_terms(pool, syms, zs, {m: int(c) for m, c in poly.terms()})

        def ours():
            try:
                return vx.sos_decompose(expr, syms).num_squares
            except vx.SosError as e:
                return e.code

        def theirs():
            solver = z3.Solver()
            solver.set("timeout", 20000)
            solver.add(z3.Not(z3.ForAll(zs, z >= 0)))
            return solver.check()

        t1, r1 = best_of(ours, 1)
        t2, r2 = best_of(theirs, 1)
        print(f"{str(target)[:60]:60} {t1 * 1e3:9.1f} {str(r1):>8} {t2 * 1e3:9.1f}  z3: {r2}")


def bench_sos_edge():
    """Sums of two or three random squares with nothing added: their Gram
    matrices are singular, on the boundary of the cone."""
    rng = random.Random(11)
    X = sympy.symbols("x y z")
    print(f"{'target (low rank)':60} {'ms':>9} {'squares':>8}")
    found = 0
    for k in range(12):
        pool = vx.ExprPool()
        syms = [pool.symbol(n) for n in "xyz"]
        zs = [z3.Real(n) for n in "xyz"]
        monos = (1, X[0], X[1], X[0] * X[1], X[0] ** 2, X[1] ** 2) + ((X[2],) if k % 2 else ())
        qs = [sum(rng.randint(-2, 2) * m for m in monos) for _ in range(2 + k % 2)]
        target = sympy.expand(sum(q**2 for q in qs))
        if target == 0:
            continue
        poly = sympy.Poly(target, *X)
        expr, _ = poly_terms(pool, syms, zs, {m: int(c) for m, c in poly.terms()})
        used = [v for v, x in zip(syms, X) if x in target.free_symbols]

        def ours():
            try:
                return vx.sos_decompose(expr, used).num_squares
            except vx.SosError as e:
                return e.code

        t1, r1 = best_of(ours, 1)
        found += isinstance(r1, int)
        print(f"{str(target)[:60]:60} {t1 * 1e3:9.1f} {str(r1):>8}")
    print(f"certified: {found} of 12")


def bench_routh(n=12):
    pool = vx.ExprPool()
    s = pool.symbol("s")
    ps = [pool.symbol(f"a{k}") for k in range(n)]
    terms = [s.pow_expr(pool.integer(n))] + [pool.mul([ps[k], s.pow_expr(pool.integer(k)) if k > 1 else s]) if k else ps[0] for k in range(n)]
    poly = pool.add(terms)
    t1, _ = best_of(lambda: vx.routh_hurwitz(poly, s), 1)

    def sympy_table():
        S = sympy.Symbol("s")
        A = sympy.symbols(f"a0:{n}")
        coeffs = [sympy.Integer(1)] + [A[k] for k in reversed(range(n))]  # highest first
        width = n // 2 + 1
        rows = [coeffs[0::2] + [0] * (width - len(coeffs[0::2])), coeffs[1::2] + [0] * (width - len(coeffs[1::2]))]
        for i in range(2, n + 1):
            a, b = rows[i - 2], rows[i - 1]
            rows.append([sympy.cancel((b[0] * (a[j + 1] if j + 1 < width else 0) - a[0] * (b[j + 1] if j + 1 < width else 0)) / b[0])
                         for j in range(width)])
        return [sympy.numer(sympy.together(r[0])) for r in rows]

    t2, _ = best_of(sympy_table, 1)
    print(f"routh_hurwitz degree {n}: vortanix {t1:.3f} s, sympy {t2:.3f} s, speed-up {t2 / t1:.1f}x")


if __name__ == "__main__":
    which = sys.argv[1:] or ["decide", "sos", "routh"]
    for name in which:
        if name.startswith("routh") and name != "routh":  # routh8: another degree
            bench_routh(int(name[5:]))
        else:
            globals()[f"bench_{name}"]()
