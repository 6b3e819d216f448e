"""Differential fuzzer of the Gröbner routes against Singular.

Random systems from a fixed seed (2 to 4 variables, small degrees and
coefficients, some with fractions, some homogeneous, some unit ideals built
to look consistent, some with a parameter over Q(a), some with fewer equations than unknowns); for each system and
each order (grevlex, grlex, lex) every route the module offers computes the
reduced basis:

- ``compute``: Buchberger (modular lift or rational run) in grevlex/grlex, and
  in lex the grevlex-then-FGLM route or lex Buchberger;
- ``compute_f5``: signature-based completion directly in the order;
- ``compute`` with ``params=[a]``: the basis over Q(a)[vars].

Each is compared with Singular's reduced basis (``option(redSB); std``) as a
set of monic polynomials. A route that stops on the per-call budget where
Singular answered is counted as a stall; a basis that differs is a fault.

    VORTANIX_BUILD_DIR=build/dev python3 bench/fuzz_groebner.py [--n N] [--seed S]
        [--budget-ms MS] [--only KIND] [--verbose]
"""
import argparse
import itertools
import os
import random
import shutil
import subprocess
import sys
import time
from fractions import Fraction

if os.environ.get("VORTANIX_BUILD_DIR"):
    sys.path.insert(0, os.path.join(os.environ["VORTANIX_BUILD_DIR"], "python"))

import vortanix as vx

NAMES = ["x", "y", "z", "w"]
SINGULAR_ORDER = {"grevlex": "dp", "grlex": "Dp", "lex": "lp"}

# ------------------------------------------------------------ random systems
# A polynomial is a dict {exponent tuple: Fraction}.


def rand_coef(rng, fractions):
    c = 0
    while c == 0:
        c = rng.randint(-5, 5)
    if fractions and rng.random() < 0.4:
        return Fraction(c, rng.randint(2, 7))
    return Fraction(c)


def rand_poly(rng, n, max_deg, n_terms, fractions, homogeneous_deg=None):
    p = {}
    for _ in range(n_terms):
        if homogeneous_deg is not None:
            e = [0] * n
            for _ in range(homogeneous_deg):
                e[rng.randrange(n)] += 1
        else:
            d = rng.randint(0, max_deg)
            e = [0] * n
            for _ in range(d):
                e[rng.randrange(n)] += 1
        e = tuple(e)
        p[e] = p.get(e, 0) + rand_coef(rng, fractions)
        if p[e] == 0:
            del p[e]
    return p


def mul(a, b):
    out = {}
    for ea, ca in a.items():
        for eb, cb in b.items():
            e = tuple(i + j for i, j in zip(ea, eb))
            out[e] = out.get(e, 0) + ca * cb
    return {e: c for e, c in out.items() if c != 0}


def add(a, b):
    out = dict(a)
    for e, c in b.items():
        out[e] = out.get(e, 0) + c
    return {e: c for e, c in out.items() if c != 0}


def dense_quadric(rng, n):
    """Every monomial of degree at most 2 in n unknowns, each with a coefficient
    in [-3, 3] (a zero drops it)."""
    p = {}
    for e in itertools.product(range(3), repeat=n):
        if sum(e) <= 2:
            c = rng.randint(-3, 3)
            if c:
                p[e] = Fraction(c)
    return p


def random_system(rng):
    """(kind, n, polys): a system of one of the shapes the fuzzer covers."""
    n = rng.choice([2, 2, 3, 3, 4])
    kind = rng.choices(["plain", "frac", "homog", "unit", "square", "dense", "param", "curve"],
                       weights=[30, 15, 12, 15, 18, 6, 10, 12])[0]
    fractions = kind == "frac" or rng.random() < 0.15
    polys = []
    if kind == "homog":
        for _ in range(rng.randint(2, n + 1)):
            polys.append(rand_poly(rng, n, 0, rng.randint(2, 4), fractions,
                                   homogeneous_deg=rng.randint(1, 3)))
    elif kind == "unit":
        # f_1 .. f_k and a combination of them plus a constant: no common zero,
        # and nothing in the inputs shows it.
        k = rng.randint(1, min(3, n))
        base = [rand_poly(rng, n, 2, rng.randint(2, 3), fractions) for _ in range(k)]
        comb = {tuple([0] * n): rand_coef(rng, fractions)}
        for f in base:
            comb = add(comb, mul(f, rand_poly(rng, n, 1, rng.randint(1, 2), fractions)))
        polys = base + [comb]
        # Mix the generators so that the constant is hidden in each.
        if len(polys) > 1 and rng.random() < 0.7:
            i, j = rng.sample(range(len(polys)), 2)
            polys[i] = add(polys[i], mul(polys[j], rand_poly(rng, n, 1, 1, False)))
    elif kind == "dense":
        # n or n + 1 dense quadrics in n = 3 or 4 unknowns: bases of a few
        # dozen terms, and n + 1 of them a unit ideal as a rule (the shape on
        # which a lex run takes minutes).
        n = rng.choice([3, 4])
        polys += [dense_quadric(rng, n) for _ in range(n + rng.randint(0, 1))]
    elif kind == "curve":
        # Fewer equations than unknowns: positive-dimensional as a rule, so
        # the lex route cannot go through FGLM.
        n = rng.choice([3, 4])
        if rng.random() < 0.3:
            # n - 1 dense quadrics: a curve whose lex basis has elements of
            # a hundred terms (a lex run on the inputs took minutes).
            polys += [dense_quadric(rng, n) for _ in range(n - 1)]
        else:
            for _ in range(n - rng.randint(1, 2)):
                polys.append(rand_poly(rng, n, rng.choice([2, 3]), rng.randint(2, 4), fractions))
    elif kind == "square":
        # n equations in n unknowns: zero-dimensional as a rule.
        for _ in range(n):
            polys.append(rand_poly(rng, n, 2, rng.randint(2, 4), fractions))
    else:
        for _ in range(rng.randint(2, n + 1)):
            polys.append(rand_poly(rng, n, rng.choice([2, 2, 3]), rng.randint(2, 4), fractions))
    polys = [p for p in polys if p]
    if not polys:  # every term cancelled: an ideal the oracle can read
        polys = [{(1,) + (0,) * (n - 1): Fraction(1)}]
    if kind == "param":
        # One more slot, read as the parameter a: coefficients in Z[a].
        ext = []
        for p in polys:
            q = {}
            for e, c in p.items():
                ea = e + (rng.choice([0, 0, 1]),)
                q[ea] = q.get(ea, 0) + c
            q = {e: c for e, c in q.items() if c != 0}
            if q:
                ext.append(q)
        polys = ext
    return kind, n, polys


# ------------------------------------------------------------ texts


def mono_text(e, names):
    parts = []
    for v, k in zip(names, e):
        if k == 1:
            parts.append(v)
        elif k > 1:
            parts.append(f"{v}^{k}")
    return "*".join(parts)


def poly_text(p, names):
    if not p:
        return "0"
    out = []
    for e, c in sorted(p.items()):
        m = mono_text(e, names)
        cs = f"({c.numerator}/{c.denominator})" if c.denominator != 1 else f"({c.numerator})"
        out.append(f"{cs}*{m}" if m else cs)
    return "+".join(out)


# ------------------------------------------------------------ Singular

DUMP = """
proc vxdump(ideal g) {
  int i; poly p; string s;
  for (i = 1; i <= size(g); i++) {
    p = g[i]; s = "";
    while (p != 0) { s = s + string(leadexp(p)) + ":" + string(leadcoef(p)) + ";"; p = p - lead(p); }
    print(s);
  }
}
option(redSB);
"""


def singular_bases(jobs, timeout=600):
    """Singular's reduced bases of `jobs` [(n, polys, order, param)], each a
    list of {exponents: coefficient} (for param jobs: {exponents: text}), or
    None where Singular failed."""
    script = [DUMP]
    for k, (n, polys, order, param) in enumerate(jobs):
        names = NAMES[:n]
        if param:
            script.append(f"ring r{k} = (0,a),({','.join(names)}),{SINGULAR_ORDER[order]}; short = 0;")
            texts = [poly_text(p, names + ["a"]) for p in polys]
        else:
            script.append(f"ring r{k} = 0,({','.join(names)}),{SINGULAR_ORDER[order]};")
            texts = [poly_text(p, names) for p in polys]
        script.append(f"ideal i = {','.join(texts)};")
        # A lex std can take minutes where the FGLM or Hilbert-driven route of
        # groebner() takes milliseconds.
        method = "groebner" if order == "lex" else "std"
        script.append(f'print("@@{k}"); vxdump(interred({method}(i))); kill r{k};')
    script.append("quit;")
    res = subprocess.run([shutil.which("Singular"), "-q", "--no-warn"], input="\n".join(script),
                         capture_output=True, text=True, timeout=timeout)
    out = [None] * len(jobs)
    cur = None
    for line in res.stdout.splitlines():
        line = line.strip()
        if line.startswith("@@"):
            cur = int(line[2:])
            out[cur] = []
            continue
        if cur is None or not line:
            continue
        terms = []
        for t in line.split(";"):
            if not t:
                continue
            e, c = t.split(":", 1)
            terms.append((tuple(int(v) for v in e.split(",")), c))
        out[cur].append(terms)
    return out


def monic_set_rational(gens):
    """Singular generators (lead term first) as a set of monic term sets."""
    out = set()
    for terms in gens:
        lc = Fraction(terms[0][1])
        out.add(frozenset((e, Fraction(c) / lc) for e, c in terms))
    return out


def vx_set(basis):
    return {frozenset((tuple(e), Fraction(c)) for e, c in g.terms()) for g in basis}


# ------------------------------------------------------------ vortanix


def to_vx(pool, vs, p):
    total = pool.integer(0)
    for e, c in p.items():
        term = pool.rational(c.numerator, c.denominator)
        for v, k in zip(vs, e):
            if k:
                term = term * v**k
        total = total + term
    return total


def run(call, budget_ms):
    vx.push_budget(wall_ms=budget_ms)
    t0 = time.perf_counter()
    try:
        return call(), time.perf_counter() - t0
    except vx.BudgetExceededError:
        return "stall", time.perf_counter() - t0
    finally:
        vx.pop_budget()


def param_set(basis, sp_vars, a, order):
    """A parametric basis as a set of monic polynomials over Q(a), each a
    frozenset of (exponents, canonical coefficient text)."""
    import sympy
    out = set()
    for g in basis.to_exprs():
        e = sympy.sympify(str(g).replace("^", "**"))
        out.add(sympy_monic(e, sp_vars, a, order))
    return out


def sympy_monic(expr, sp_vars, a, order=None):
    import sympy
    num, den = sympy.fraction(sympy.together(expr))
    poly = sympy.Poly(sympy.expand(num), *sp_vars, domain=sympy.QQ.frac_field(a))
    terms = poly.terms(order=order) if order else poly.terms()
    lc = terms[0][1]
    return frozenset((e, str(sympy.factor(sympy.cancel(poly.domain.to_sympy(c / lc)))))
                     for e, c in terms)


def singular_param_set(gens, sp_vars, a, order):
    import sympy
    out = set()
    for terms in gens:
        expr = 0
        for e, c in terms:
            m = 1
            for v, k in zip(sp_vars, e):
                m *= v**k
            expr += sympy.sympify(c.replace("^", "**"), locals={"a": a}) * m
        out.add(sympy_monic(expr, sp_vars, a, order))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--n", type=int, default=3000)
    ap.add_argument("--seed", type=int, default=47)
    ap.add_argument("--budget-ms", type=int, default=10000)
    ap.add_argument("--only", default=None)
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    systems = [random_system(rng) for _ in range(args.n)]
    if args.only:
        systems = [s for s in systems if s[0] == args.only]
    orders = ["grevlex", "grlex", "lex"]
    jobs, where = [], []
    for si, (kind, n, polys) in enumerate(systems):
        for o in orders:
            jobs.append((n, polys, o, kind == "param"))
            where.append((si, o))
    t0 = time.perf_counter()
    oracle = []
    for start in range(0, len(jobs), 400):
        oracle += singular_bases(jobs[start:start + 400])
    t_sing = time.perf_counter() - t0
    pool = vx.ExprPool()
    import sympy
    sa = sympy.Symbol("a")
    counts = {"inputs": len(systems), "calls": 0, "faults": 0, "stalls": 0, "oracle_missing": 0}
    per_route = {}
    slow = []
    for (si, o), want in zip(where, oracle):
        kind, n, polys = systems[si]
        if want is None:
            counts["oracle_missing"] += 1
            continue
        vs = [pool.symbol(v) for v in NAMES[:n]]
        if kind == "param":
            pa = pool.symbol("a")
            exprs = [to_vx(pool, vs + [pa], p) for p in polys]
            sp_vars = sympy.symbols(NAMES[:n])
            try:
                want_set = singular_param_set(want, sp_vars, sa, o)
            except Exception as err:  # an oracle text SymPy cannot read
                if args.verbose:
                    print("oracle unreadable:", err)
                counts["oracle_missing"] += 1
                continue
            routes = {"param": lambda: GB.compute(exprs, vs, order=o, params=[pa])}
            compare = lambda b: param_set(b, sp_vars, sa, o) == want_set
        else:
            exprs = [to_vx(pool, vs, p) for p in polys]
            want_set = monic_set_rational(want)
            routes = {"compute": lambda: GB.compute(exprs, vs, order=o),
                      "f5": lambda: GB.compute_f5(exprs, vs, order=o)}
            compare = lambda b: vx_set(b) == want_set
        for name, call in routes.items():
            counts["calls"] += 1
            key = f"{name}/{o}"
            st = per_route.setdefault(key, {"calls": 0, "faults": 0, "stalls": 0, "time": 0.0})
            st["calls"] += 1
            try:
                got, dt = run(call, args.budget_ms)
            except Exception as err:
                got, dt = err, 0.0
            st["time"] += dt
            if isinstance(got, str):
                counts["stalls"] += 1
                st["stalls"] += 1
                print(f"STALL {key} [{kind}] #{si} (stopped after {dt:.2f} s): {[poly_text(p, NAMES[:n] + ['a']) for p in polys]}")
                continue
            if isinstance(got, Exception):
                ok = False
            else:
                ok = compare(got)
            if dt > 1.0:
                slow.append((dt, key, si))
            if not ok:
                counts["faults"] += 1
                st["faults"] += 1
                print(f"FAULT {key} [{kind}] #{si}: {[poly_text(p, NAMES[:n] + ['a']) for p in polys]}"
                      f" -> {got if isinstance(got, Exception) else len(got)} generators,"
                      f" Singular {len(want)}")
    print(f"Singular: {t_sing:.1f} s for {len(jobs)} bases")
    for key, st in sorted(per_route.items()):
        print(f"  {key:16s} calls {st['calls']:5d}  faults {st['faults']:3d}  "
              f"stalls {st['stalls']:3d}  time {st['time']:8.2f} s")
    # The slowest few of each route, so that one slow route does not hide
    # the others.
    shown = {}
    for dt, key, si in sorted(slow, reverse=True):
        shown[key] = shown.get(key, 0) + 1
        if shown[key] <= 4:
            print(f"  slow: {dt:.2f} s {key} [{systems[si][0]}] #{si}")
    print("  runs past 1 s:", {k: v for k, v in sorted(shown.items())})
    print(counts)
    return 1 if counts["faults"] else 0


GB = vx.GroebnerBasis

if __name__ == "__main__":
    sys.exit(main())
