"""Differential fuzzing of the deciders, the ideal decompositions, the
eigen methods, the verified numerics and the integer-relation search: every
answer is judged by an oracle that shares nothing with the engine.

- satisfiable: bound formulas over x, y (domains Real, Integer, Positive,
  NonNegative; And, Or, Not, Exists, Forall) against Z3; a witness is
  substituted exactly and must leave a formula Z3 finds true.
- decide: closed sentences over polynomial atoms in x, y (one or two
  quantifiers, and ground atoms without any) against Z3 over the reals; a
  witness substituted exactly.
- cad_project: delineability judged exactly: at two rational points of each
  open cell of the projection's real roots, the product of the inputs has as
  many distinct real roots in the eliminated variable (SymPy's count, exact).
- cad_lift: intervals ascending and disjoint, each holding exactly one root of
  the product (SymPy's exact count_roots), as many as SymPy's real_roots.
- primary_decomposition: Singular: the intersection of the primaries is the
  ideal, each prime is prime (minAssGTZ), the radical of its primary, and the
  primes are those of primdecGTZ. radical: Singular's radical.
- triangularize: Singular: the chains' ideals contain the input (each zero
  set lies in the variety) and their intersection lies in the radical of the
  input (the zero sets cover it).
- rosenfeld_groebner on algebraic systems (no derivatives in the input): the
  verdict `consistent` against Singular (1 in the ideal over ℚ̄), the input in
  the final basis' ideal, and the final basis' derivative-free elements in
  the input's ideal.
- Matrix eigen: eigenvals against SymPy's charpoly roots with multiplicity
  (at 50 digits); eigenvects A·v = λ·v at 50 digits, independent, as many as
  the geometric multiplicity; characteristic and minimal polynomial against
  SymPy exactly; diagonalize and jordan_form M·P = P·D with P regular.
- verified_integral: mpmath.quad inside the enclosure; verified_no_roots: a
  "true" against SymPy's exact real_roots (polynomials) or a sign change at
  sampled points (others), a "false" against a root in the box.
- guess_relation: a returned relation holds at 300 digits on the true
  constants; a planted small relation of π, e, √2, ζ(3), log 2 is found or
  declined.

A coded error (`.code`, or an "[E-…]" code in the text) or a documented plain
refusal text is a refusal; an uncoded exception, a wrong value or a false
claim is a fault.

    VORTANIX_BUILD_DIR=build/dev python3 bench/fuzz_decide.py [count] [seed]

`sample(n, seed)` and `run_case(case, seed)` give the same cases for the lean
test in tests/python.
"""
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time
from fractions import Fraction

sys.path.insert(0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", "build/dev"), "python"))
import mpmath  # noqa: E402
import sympy  # noqa: E402
import z3  # noqa: E402

import vortanix as vx  # noqa: E402

if os.path.dirname(os.path.abspath(__file__)) not in sys.path:
    sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _harness  # noqa: E402
import _nodes  # noqa: E402

DPS = 50
BUDGET_MS = 20000
SX, SY, SZ = sympy.symbols("x y z")
NAMES = ("x", "y", "z")

SP_FUNCS = {"sqrt": sympy.sqrt, "exp": sympy.exp, "log": sympy.log, "sin": sympy.sin,
            "cos": sympy.cos, "atan": sympy.atan, "cbrt": sympy.cbrt, "acos": sympy.acos,
            "asin": sympy.asin}
MP_FUNCS = {"sqrt": mpmath.sqrt, "exp": mpmath.exp, "log": mpmath.log, "sin": mpmath.sin,
            "cos": mpmath.cos, "atan": mpmath.atan, "cbrt": mpmath.cbrt, "acos": mpmath.acos,
            "asin": mpmath.asin}
to_sympy, mp_value = _nodes.readers(SP_FUNCS, MP_FUNCS, imaginary=True)

CODE_IN_TEXT = re.compile(r"\[(E-[A-Z]+-\d+)\]")
PLAIN_REFUSALS = ["not a polynomial", "empty equation system"]


class OracleTimeout(NotImplementedError):
    """An oracle (SymPy, Singular) ran past ORACLE_S: the case is skipped."""


ORACLE_S = 60


def _alarm(signum, frame):
    raise OracleTimeout(f"oracle past {ORACLE_S}s")


def call(fn):
    """('ok', value) | ('refused', code) | ('budget', text) | ('fault', detail)."""
    vx.push_budget(wall_ms=BUDGET_MS)
    t0 = time.perf_counter()
    try:
        return "ok", fn()
    except OracleTimeout:
        raise
    except vx.BudgetExceededError:
        return "budget", f"stopped on the {BUDGET_MS} ms budget after {time.perf_counter() - t0:.1f}s"
    except Exception as err:  # noqa: BLE001 - an uncoded exception is a fault
        code = getattr(err, "code", None)
        if isinstance(code, str) and code:
            return "refused", code
        m = CODE_IN_TEXT.search(str(err))
        if m:
            return "refused", m.group(1)
        if type(err) is ValueError and any(str(err).startswith(p) for p in PLAIN_REFUSALS):
            return "refused", "plain:" + str(err)[:30]
        if type(err) is OverflowError and str(err) == "coefficient overflows i64; report for bigint output":
            return "refused", "plain:overflows i64"
        return "fault", f"{type(err).__name__}: {err}"
    finally:
        vx.pop_budget()


def num(pool, q):
    q = Fraction(q)
    return pool.integer(q.numerator) if q.denominator == 1 else pool.rational(q.numerator, q.denominator)


def poly_vx(pool, syms, poly):
    """The Expr of {exponent tuple: Fraction}."""
    terms = []
    for exps, c in sorted(poly.items()):
        f = [num(pool, c)] + [s if k == 1 else s ** pool.integer(k) for s, k in zip(syms, exps) if k]
        terms.append(f[0] if len(f) == 1 else pool.mul(f))
    return pool.add(terms) if len(terms) > 1 else (terms[0] if terms else pool.integer(0))


def poly_sp(poly, gens=(SX, SY, SZ)):
    return sympy.Add(*[sympy.Rational(c.numerator, c.denominator) *
                       sympy.Mul(*[g ** k for g, k in zip(gens, exps)]) for exps, c in poly.items()])


def poly_z3(poly, zs):
    out = z3.RealVal(0)
    for exps, c in poly.items():
        t = z3.RealVal(str(c))
        for v, k in zip(zs, exps):
            for _ in range(k):
                t = t * v
        out = out + t
    return out


def random_poly(rng, nvars, deg, terms, coef=5):
    poly = {}
    for _ in range(rng.randint(1, terms)):
        exps, left = [], deg
        for _ in range(nvars):
            k = rng.randint(0, left)
            exps.append(k)
            left -= k
        rng.shuffle(exps)
        key = tuple(exps)
        poly[key] = poly.get(key, 0) + Fraction(rng.randint(-coef, coef), rng.choice([1, 1, 1, 2, 3]))
    poly = {k: c for k, c in poly.items() if c}
    return poly or {(0,) * nvars: Fraction(1)}


def z3_check(formula, timeout=5000):
    s = z3.Solver()
    s.set("timeout", timeout)
    s.add(formula)
    r = s.check()
    return None if r == z3.unknown else r == z3.sat


# ------------------------------------------------------------ satisfiable

OPS = {"lt": "lt", "le": "le", "gt": "gt", "ge": "ge", "eq": "pred_eq", "ne": "pred_ne"}
ZOPS = {"lt": lambda a, b: a < b, "le": lambda a, b: a <= b, "gt": lambda a, b: a > b,
        "ge": lambda a, b: a >= b, "eq": lambda a, b: a == b, "ne": lambda a, b: a != b}
DOMAINS = ["Real", "Integer", "Positive", "NonNegative"]


def draw_sat(rng):
    doms = tuple(rng.choice(DOMAINS) for _ in "xy")
    return "logic", "satisfiable", (doms, rng.randrange(10**9), rng.randint(1, 3))


def build_bound_formula(pool, doms, seed, depth):
    rng = random.Random(seed)
    sym = {v: pool.symbol(v, getattr(vx.Domain, d)) for v, d in zip("xy", doms)}
    zv = {v: (z3.Int(v) if d == "Integer" else z3.Real(v)) for v, d in zip("xy", doms)}

    def dom(v):
        d = doms["xy".index(v)]
        return {"Positive": zv[v] > 0, "NonNegative": zv[v] >= 0}.get(d, z3.BoolVal(True))

    def atom():
        v = rng.choice("xy")
        op = rng.choice(list(OPS))
        q = Fraction(rng.randint(-6, 6), rng.choice([1, 1, 2, 3]))
        c, cz = num(pool, q), z3.RealVal(str(q))
        if rng.random() < 0.3:
            mirror = {"lt": "gt", "le": "ge", "gt": "lt", "ge": "le", "eq": "eq", "ne": "ne"}
            return getattr(pool, OPS[mirror[op]])(c, sym[v]), ZOPS[op](zv[v], cz)
        return getattr(pool, OPS[op])(sym[v], c), ZOPS[op](zv[v], cz)

    def make(d):
        r = rng.random()
        if d == 0 or r < 0.25:
            return atom()
        if r < 0.5:
            (a, az), (b, bz) = make(d - 1), make(d - 1)
            return vx.And(a, b), z3.And(az, bz)
        if r < 0.75:
            (a, az), (b, bz) = make(d - 1), make(d - 1)
            return vx.Or(a, b), z3.Or(az, bz)
        if r < 0.85:
            a, az = make(d - 1)
            return vx.Not(a), z3.Not(az)
        v = rng.choice("xy")
        a, az = make(d - 1)
        if rng.random() < 0.5:
            return vx.Exists(sym[v], a), z3.Exists([zv[v]], z3.And(dom(v), az))
        return vx.Forall(sym[v], a), z3.ForAll([zv[v]], z3.Implies(dom(v), az))

    f, fz = make(depth)
    return f, fz, zv, dom


def check_logic(fn, payload, rng):
    doms, seed, depth = payload
    pool = vx.ExprPool()
    f, fz, zv, dom = build_bound_formula(pool, doms, seed, depth)
    verdict, got = call(lambda: vx.satisfiable(f))
    if verdict != "ok":
        return verdict, got
    if got is None:
        return "refused", "unknown (None)"
    domain = z3.And(dom("x"), dom("y"))
    if got is False:
        if z3_check(z3.And(domain, fz)) is True:
            return "fault", f"unsatisfiable claimed, Z3 finds a model for {fz}"
        return "ok", ""
    values = dict(got) if isinstance(got, dict) else {}
    subs = []
    for v, d in zip("xy", doms):
        text = values.get(v, "1" if d == "Positive" else "0")
        if d == "Integer" and Fraction(text).denominator != 1:
            return "fault", f"integer {v} given {text}"
        val = z3.IntVal(int(Fraction(text))) if d == "Integer" else z3.RealVal(text)
        subs.append((zv[v], val))
    if not z3.is_true(z3.simplify(z3.substitute(domain, *subs))):
        return "fault", f"witness {got} outside the domains {doms}"
    if z3_check(z3.substitute(fz, *subs)) is False:
        return "fault", f"witness {got} does not satisfy {fz}"
    return "ok", ""


# ------------------------------------------------------------ decide / CAD

def draw_decide(rng):
    shape = rng.choice(["E", "A", "EE", "EA", "AE", "AA", "ground", "E", "A"])
    nvars = 0 if shape == "ground" else len(shape) if rng.random() < 0.7 else 1
    atoms = []
    for _ in range(rng.randint(1, 3)):
        if nvars and rng.random() < 0.3:
            # Irrational and double roots: (x² − c)^k·(y − d) + e.
            c, d = rng.choice([2, 3, 5, 1, 4]), rng.randint(-2, 2)
            p = {(2, 0): Fraction(1), (0, 0): Fraction(-c)}
            if rng.random() < 0.5:
                p = mul_poly(p, p)
            if rng.random() < 0.5:
                p = mul_poly(p, {(0, 1): Fraction(1), (0, 0): Fraction(-d)})
            e = rng.choice([0, 0, 1, -1])
            if e:
                p = merge({**p, (0, 0): p.get((0, 0), 0) + e})
            atoms.append((rng.choice(list(OPS)), p))
            continue
        atoms.append((rng.choice(list(OPS)), random_poly(rng, 2, rng.randint(0, 4 if nvars else 0), 3)))
    joins = [rng.choice("&|") for _ in atoms[1:]]
    neg = rng.random() < 0.2
    if nvars == 1:
        atoms = [(op, {(e[0] + e[1], 0): c for e, c in p.items()}) for op, p in atoms]
        atoms = [(op, merge(p)) for op, p in atoms]
    return "cad", "decide", (shape if nvars else "", tuple((op, tuple(sorted(p.items()))) for op, p in atoms),
                             "".join(joins), neg)


def mul_poly(p, q):
    out = {}
    for a, c in p.items():
        for b, d in q.items():
            k = tuple(i + j for i, j in zip(a, b))
            out[k] = out.get(k, 0) + c * d
    return {k: c for k, c in out.items() if c}


def merge(p):
    out = {}
    for k, c in p.items():
        out[k] = out.get(k, 0) + c
    return {k: c for k, c in out.items() if c} or {(0, 0): Fraction(1)}


def check_decide(pool, payload):
    shape, atoms, joins, neg = payload
    syms = [pool.symbol("x"), pool.symbol("y")]
    zs = [z3.Real("x"), z3.Real("y")]
    body = zbody = None
    for i, (op, items) in enumerate(atoms):
        p = dict(items)
        e = getattr(pool, OPS[op])(poly_vx(pool, syms, p), pool.integer(0))
        z = ZOPS[op](poly_z3(p, zs), 0)
        if body is None:
            body, zbody = e, z
        elif joins[i - 1] == "&":
            body, zbody = vx.And(body, e), z3.And(zbody, z)
        else:
            body, zbody = vx.Or(body, e), z3.Or(zbody, z)
    if neg:
        body, zbody = vx.Not(body), z3.Not(zbody)
    used = {i for _, items in atoms for exps, _ in items for i, k in enumerate(exps) if k}
    if not shape and used:
        raise KeyError("ground shape with variables")
    sentence, zsent = body, zbody
    for q, v, zv in reversed(list(zip(shape, syms, zs))):
        mk, zmk = (vx.Exists, z3.Exists) if q == "E" else (vx.Forall, z3.ForAll)
        sentence, zsent = mk(v, sentence), zmk([zv], zsent)
    verdict, got = call(lambda: vx.decide(sentence))
    if verdict != "ok":
        return verdict, got
    truth, witness = got
    expected = z3_check(zsent)
    if expected is not None and truth != expected:
        return "fault", f"decided {truth}, Z3 {expected}: {zsent}"
    if witness is not None:
        if not truth or not shape or shape[0] != "E":
            return "fault", f"witness {witness} for a {truth} {shape or 'ground'} sentence"
        # Substituted exactly, the rest of the sentence stays true: the
        # witness names a prefix of the existential variables' values.
        rest = zbody
        for q, n, zv in reversed(list(zip(shape, "xy", zs))):
            if n not in witness:
                rest = (z3.Exists if q == "E" else z3.ForAll)([zv], rest)
        subs = [(zv, z3.RealVal(witness[n])) for n, zv in zip("xy", zs) if n in witness]
        if z3_check(z3.substitute(rest, *subs)) is False:
            return "fault", f"witness {witness} fails: {zsent}"
    return "ok", ""


def draw_project(rng):
    polys = [random_poly(rng, 2, rng.randint(1, 4), 4) for _ in range(rng.randint(1, 3))]
    if rng.random() < 0.8:
        polys = [{k: Fraction(c.numerator) for k, c in p.items()} for p in polys]
    return "cad", "cad_project", tuple(tuple(sorted(p.items())) for p in polys)


def distinct_real_roots(p, var):
    p = sympy.Poly(p, var)
    if p.degree() <= 0:
        return 0 if not p.is_zero else -1
    return len(sympy.real_roots(sympy.Poly(sympy.sqf_part(p.as_expr()), var)))


def rationals_between(a, b, rng, k=2):
    """k rational points strictly inside (a, b) (a or b may be infinite)."""
    if a is None and b is None:
        lo, hi = Fraction(-7), Fraction(7)
    elif a is None:
        lo, hi = b - 5, b
    elif b is None:
        lo, hi = a, a + 5
    else:
        lo, hi = a, b
    return [lo + (hi - lo) * Fraction(rng.randint(1, 98), 99) for _ in range(k)]


def check_project(pool, payload, rng):
    polys = [dict(p) for p in payload]
    syms = [pool.symbol("x"), pool.symbol("y")]
    verdict, got = call(lambda: vx.cad_project([poly_vx(pool, syms, p) for p in polys], syms[1]))
    if verdict != "ok":
        return verdict, got
    proj = [to_sympy(e) for e in got]
    if any(SY in e.free_symbols for e in proj):
        return "fault", f"projection keeps y: {proj}"
    # Exact real roots of the projection in x, as isolating intervals refined to rationals.
    prod_x = sympy.Mul(*[e for e in proj if e.free_symbols]) if proj else sympy.Integer(1)
    cuts = []
    if prod_x.free_symbols:
        sq = sympy.Poly(sympy.sqf_part(sympy.expand(prod_x)), SX)
        ivs = sq.intervals(eps=sympy.Rational(1, 10**6))
        cuts = [(Fraction(str(a)), Fraction(str(b))) for (a, b), _ in ivs]
    prod_y = sympy.expand(sympy.Mul(*[poly_sp(p) for p in polys]))
    if not prod_y.has(SY):
        return "ok", ""
    # Cells: (-inf, first), between consecutive isolating intervals, (last, inf).
    bounds = [None] + [c for c in cuts] + [None]
    for i in range(len(bounds) - 1):
        a = bounds[i][1] if bounds[i] else None
        b = bounds[i + 1][0] if bounds[i + 1] else None
        if a is not None and b is not None and a >= b:
            continue
        counts = set()
        pts = rationals_between(a, b, rng)
        for q in pts:
            counts.add(distinct_real_roots(prod_y.subs(SX, sympy.Rational(q.numerator, q.denominator)), SY))
        if len(counts) > 1:
            return "fault", (f"not delineable on the cell ({a}, {b}) of {proj}: "
                             f"{sorted(counts)} real roots in y at x = {pts}")
    return "ok", ""


def draw_lift(rng):
    polys = [random_poly(rng, 1, rng.randint(1, 5), 4, coef=9) for _ in range(rng.randint(1, 3))]
    polys = [{k: Fraction(int(c * 6)) for k, c in p.items()} for p in polys]
    return "cad", "cad_lift", tuple(tuple(sorted(p.items())) for p in polys)


def check_lift(pool, payload, rng):
    polys = [dict(p) for p in payload]
    x = pool.symbol("x")
    verdict, got = call(lambda: vx.cad_lift([poly_vx(pool, [x], p) for p in polys], x))
    if verdict != "ok":
        return verdict, got
    nonconst = [poly_sp(p) for p in polys if any(k[0] for k in p)]
    if not nonconst:
        return ("ok", "") if not got else ("fault", f"roots {got} of constants")
    sq = sympy.Poly(sympy.sqf_part(sympy.expand(sympy.Mul(*nonconst))), SX)
    want = len(sympy.real_roots(sq))
    if len(got) != want:
        return "fault", f"{len(got)} intervals, SymPy {want} distinct real roots"
    prev = None
    for iv in got:
        lo, hi = (sympy.Rational(int(a), int(b)) for a, b in (iv.lo_exact(), iv.hi_exact()))
        # Neighbours may share an end that is no root.
        if lo > hi or (prev is not None and (lo < prev or (lo == prev and sq.count_roots(lo, lo)))):
            return "fault", f"intervals not ascending and disjoint: {got}"
        n = sq.count_roots(lo, hi)
        if n != 1:
            return "fault", f"{iv} holds {n} roots of {sq.as_expr()}"
        prev = hi
    return "ok", ""


def check_cad(fn, payload, rng):
    pool = vx.ExprPool()
    if fn == "decide":
        return check_decide(pool, payload)
    if fn == "cad_project":
        return check_project(pool, payload, rng)
    return check_lift(pool, payload, rng)


# ------------------------------------------------------------ ideals (Singular)

def singular(script, timeout=60):
    exe = shutil.which("Singular")
    if exe is None:
        raise NotImplementedError("Singular missing")
    out = subprocess.run([exe, "-q", "--no-warn"], input=script + "\nquit;\n", capture_output=True,
                         text=True, timeout=timeout)
    return [line.strip() for line in out.stdout.splitlines() if line.strip()], out.stderr


def sing_text(e):
    """Singular text of a polynomial with rational coefficients."""
    e = sympy.expand(e)
    gens = sorted(e.free_symbols, key=lambda s: s.name)
    if not gens:
        q = sympy.Rational(e)
        return f"({q.p}/{q.q})"
    parts = []
    for exps, c in sympy.Poly(e, *gens).terms():
        c = sympy.Rational(c)
        mono = "*".join(f"{g.name}^{k}" for g, k in zip(gens, exps) if k)
        parts.append(f"({c.p}/{c.q})*{mono}" if mono else f"({c.p}/{c.q})")
    return "+".join(parts) if parts else "0"


def gb_text(g, names):
    parts = []
    for exps, c in g.terms():
        c = Fraction(c)
        mono = "*".join(f"{n}^{e}" for n, e in zip(names, exps) if e)
        coef = f"({c.numerator}/{c.denominator})"
        parts.append(f"{coef}*{mono}" if mono else coef)
    return "+".join(parts) if parts else "0"


def ideal_text(basis, names):
    gens = [gb_text(g, names) for g in basis]
    return ",".join(gens) if gens else "0"


PRELUDE = """LIB "primdec.lib";
option(redSB);
proc same(ideal a, ideal b) { return(size(reduce(a, std(b), 1)) == 0 && size(reduce(b, std(a), 1)) == 0); }
proc inside(ideal a, ideal b) { return(size(reduce(a, std(b), 1)) == 0); }
"""


def random_ideal(rng, n):
    """Products of small factors, so that the ideals split into components."""
    def factor():
        p = random_poly(rng, n, rng.randint(1, 2), 2, coef=3)
        return poly_sp(p, (SX, SY, SZ)[:n])
    gens = []
    for _ in range(rng.randint(1, n + 1)):
        g = sympy.Mul(*[factor() ** rng.choice([1, 1, 2]) for _ in range(rng.randint(1, 2))])
        if rng.random() < 0.25:
            g = g * (SX, SY, SZ)[rng.randrange(n)]
        gens.append(sympy.expand(g))
    gens = [g for g in gens if g != 0]
    return gens or [SX]


def draw_ideal(rng):
    fn = rng.choice(["primary_decomposition", "primary_decomposition", "radical", "triangularize",
                     "triangularize", "rosenfeld_groebner"])
    n = rng.choice([1, 2, 2, 2, 3])
    return "ideal", fn, (n, tuple(str(g) for g in random_ideal(rng, n)))


def vx_of(pool, syms, text):
    env = {k: s for k, s in zip(NAMES, syms)}
    e = sympy.sympify(text, locals={k: sympy.Symbol(k) for k in NAMES})
    to_vx = _nodes.writer({}, lambda env, name: env[name])
    return to_vx(pool, env, e)


def check_ideal(fn, payload, rng):
    n, texts = payload
    names = NAMES[:n]
    pool = vx.ExprPool()
    syms = [pool.symbol(v) for v in names]
    polys = [vx_of(pool, syms, t) for t in texts]
    inputs = ",".join(sing_text(sympy.sympify(t)) for t in texts)
    ring = f"ring r = 0, ({','.join(names)}), lp;\nideal I = {inputs};"
    if fn == "primary_decomposition":
        verdict, comps = call(lambda: vx.primary_decomposition(polys, syms))
        if verdict != "ok":
            return verdict, comps
        if not comps:
            out, err = singular(PRELUDE + ring + "\nprint(inside(1, I));")
            return ("ok", "") if out == ["1"] else ("fault", "no components for a proper ideal")
        lines = [PRELUDE, ring]
        k = len(comps)
        for i, c in enumerate(comps):
            lines.append(f"ideal Q{i} = {ideal_text(c.primary(), names)};")
            lines.append(f"ideal P{i} = {ideal_text(c.associated_prime(), names)};")
        lines.append(f"print(same(intersect({','.join(f'Q{i}' for i in range(k))}), I));")
        for i in range(k):
            lines.append(f"print(same(radical(Q{i}), P{i}));")
            lines.append(f"print(size(minAssGTZ(P{i})) == 1 && same(minAssGTZ(P{i})[1], P{i}));")
            lines.append(f"print(size(primdecGTZ(Q{i})) == 1);")
        # The primes, as a set, are primdecGTZ's.
        lines.append(f"list Ps = {','.join(f'P{i}' for i in range(k))};")
        lines.append(f"""list L = primdecGTZ(I); int i; int t; int hit; int all = 1;
for (i = 1; i <= size(L); i++) {{ hit = 0;
  for (t = 1; t <= {k}; t++) {{ if (same(L[i][2], Ps[t])) {{ hit = 1; }} }}
  all = all && hit; }}
for (t = 1; t <= {k}; t++) {{ hit = 0;
  for (i = 1; i <= size(L); i++) {{ if (same(L[i][2], Ps[t])) {{ hit = 1; }} }}
  all = all && hit; }}
print(all);""")
        out, err = singular("\n".join(lines))
        labels = ["intersection is the ideal"] + sum(
            ([f"P{i} is the radical of Q{i}", f"P{i} prime", f"Q{i} primary"] for i in range(k)), []) + [
            "primes are primdecGTZ's"]
        if len(out) != len(labels):
            raise NotImplementedError(f"Singular: {out} {err[:200]}")
        bad = [lab for lab, v in zip(labels, out) if v != "1"]
        return ("fault", f"{bad}") if bad else ("ok", "")
    if fn == "radical":
        verdict, got = call(lambda: vx.radical(polys, syms))
        if verdict != "ok":
            return verdict, got
        out, err = singular(PRELUDE + ring + f"\nprint(same(radical(I), ideal({ideal_text(got, names)})));")
        if out != ["1"]:
            return "fault", f"radical {[str(e) for e in got.to_exprs()]} is not Singular's ({out} {err[:100]})"
        return "ok", ""
    if fn == "triangularize":
        verdict, chains = call(lambda: vx.triangularize(polys, syms))
        if verdict != "ok":
            return verdict, chains
        lines = [PRELUDE, ring]
        if not chains:
            lines.append("print(inside(1, I));")
            out, err = singular("\n".join(lines))
            return ("ok", "") if out == ["1"] else ("fault", "no chains for a consistent system")
        for i, c in enumerate(chains):
            gens = [sing_text(to_sympy(e)) for e in c.to_exprs()] or ["0"]
            lines.append(f"ideal T{i} = {','.join(gens)};")
            # Each chain's zero set lies in the variety: I ⊆ √⟨T⟩.
            lines.append(f"print(inside(I, radical(T{i})));")
        lines.append(f"print(inside(intersect({','.join(f'T{i}' for i in range(len(chains)))}), radical(I)));")
        out, err = singular("\n".join(lines))
        if len(out) != len(chains) + 1:
            raise NotImplementedError(f"Singular: {out} {err[:200]}")
        bad = [f"chain {i} leaves the variety" for i, v in enumerate(out[:-1]) if v != "1"]
        if out[-1] != "1":
            bad.append("the chains do not cover the variety")
        return ("fault", f"{bad}: {[[str(e) for e in c.to_exprs()] for c in chains]}") if bad else ("ok", "")
    # rosenfeld_groebner on an algebraic system.
    t = pool.symbol("t")
    ders = [pool.symbol("d" + v) for v in names]
    dae = vx.DAE.new(polys, syms, ders, t)
    verdict, got = call(lambda: vx.rosenfeld_groebner(dae, max_prolong_rounds=2))
    if verdict != "ok":
        return verdict, got
    out, err = singular(PRELUDE + ring + "\nprint(inside(1, I));")
    inconsistent = out == ["1"]
    if got.consistent == inconsistent:
        return "fault", f"consistent={got.consistent}, Singular: 1 in I is {inconsistent}"
    if inconsistent:
        return "ok", ""
    jets = got.variables()
    jnames = [f"v{i}" for i in range(len(jets))]
    ren = {str(j): sympy.Symbol(nm) for j, nm in zip(jets, jnames)}
    basis = [to_sympy(e).subs({sympy.Symbol(k): v for k, v in ren.items()}, simultaneous=True)
             for e in got.final_basis().to_exprs()]
    inp = [sympy.sympify(tx).subs({sympy.Symbol(nm): ren[nm] for nm in names}, simultaneous=True)
           for tx in texts]
    lines = [PRELUDE, f"ring r = 0, ({','.join(jnames)}), dp;",
             f"ideal B = {','.join(sing_text(b) for b in basis) or '0'};",
             f"ideal I = {','.join(sing_text(b) for b in inp)};",
             "print(inside(I, B));"]
    plain = {ren[nm] for nm in names}
    alg = [b for b in basis if b.free_symbols <= plain]
    lines.append(f"print(inside(ideal({','.join(sing_text(b) for b in alg) or '0'}), I));")
    out, err = singular("\n".join(lines))
    if out != ["1", "1"]:
        return "fault", f"final basis vs input ideal: {out} {err[:100]}"
    return "ok", ""


# ------------------------------------------------------------ eigen

def draw_eigen(rng):
    n = rng.choice([2, 2, 3, 3, 4, 5])
    kind = rng.choice(["random", "random", "triangular", "similar", "symmetric", "sparse", "rational"])
    if kind == "random":
        rows = [[rng.randint(-4, 4) for _ in range(n)] for _ in range(n)]
    elif kind == "sparse":
        rows = [[rng.choice([0, 0, 0, 1, -1, 2]) for _ in range(n)] for _ in range(n)]
    elif kind == "rational":
        rows = [[Fraction(rng.randint(-4, 4), rng.choice([1, 2, 3])) for _ in range(n)] for _ in range(n)]
    elif kind == "symmetric":
        a = [[rng.randint(-3, 3) for _ in range(n)] for _ in range(n)]
        rows = [[a[i][j] + a[j][i] for j in range(n)] for i in range(n)]
    else:
        # A Jordan-ish matrix conjugated by a unimodular one (repeated eigenvalues).
        vals = [rng.randint(-2, 2) for _ in range(n)]
        if rng.random() < 0.5:
            vals = sorted(vals)
        J = sympy.zeros(n, n)
        for i in range(n):
            J[i, i] = vals[i]
            if i + 1 < n and vals[i] == vals[i + 1] and rng.random() < 0.6:
                J[i, i + 1] = 1
            if kind == "triangular":
                for j in range(i + 1, n):
                    J[i, j] += rng.randint(-1, 1)
        if kind == "similar":
            U = sympy.eye(n)
            for _ in range(n):
                i, j = rng.sample(range(n), 2)
                U[i, :] = U[i, :] + rng.choice([-1, 1]) * U[j, :]
            J = U * J * U.inv()
        rows = [[int(J[i, j]) for j in range(n)] for i in range(n)]
    fn = rng.choice(["eigenvals", "eigenvals", "eigenvects", "eigenvects", "charpoly",
                     "minimal_polynomial", "diagonalize", "jordan_form"])
    return "eigen", fn, tuple(tuple(r) for r in rows)


TOL = mpmath.mpf(10) ** -35


def mpv(e):
    """The complex value of an answer Expr at DPS digits."""
    return mpmath.mpc(mp_value(e))


def mat_mp(m):
    return mpmath.matrix([[mpv(e) for e in row] for row in m.to_list()])


def small(v, scale=1):
    return abs(v) < TOL * max(1, scale)


def sympy_roots(cp, lam):
    """The charpoly's roots at DPS digits with multiplicity, from its exact factors."""
    out = []
    for g, m in sympy.factor_list(cp, lam)[1]:
        for r in sympy.Poly(g, lam).nroots(n=DPS + 10, maxsteps=200):
            out.append((mpmath.mpc(sympy.re(r), sympy.im(r)), m, g))
    return out


def check_eigen(fn, payload, rng):
    pool = vx.ExprPool()
    A = sympy.Matrix([[sympy.Rational(Fraction(v).numerator, Fraction(v).denominator) for v in row]
                      for row in payload])
    n = A.shape[0]
    Am = mpmath.matrix([[mpmath.mpf(Fraction(v).numerator) / Fraction(v).denominator for v in row]
                        for row in payload])
    M = vx.Matrix([[num(pool, v) for v in row] for row in payload])
    lam = sympy.Symbol("lam")
    cp = A.charpoly(lam).as_expr()
    if fn == "charpoly":
        verdict, got = call(lambda: M.characteristic_polynomial_lambda_minus_m())
        if verdict != "ok":
            return verdict, got
        p, sym = got
        mine = to_sympy(p).subs(to_sympy(sym), lam)
        return ("ok", "") if sympy.expand(mine - cp) == 0 else ("fault", f"charpoly {mine}, SymPy {cp}")
    if fn == "minimal_polynomial":
        verdict, got = call(lambda: M.minimal_polynomial())
        if verdict != "ok":
            return verdict, got
        e = to_sympy(got)
        free = list(e.free_symbols)
        if len(free) > 1:
            return "fault", f"minimal polynomial in {free}"
        mine = sympy.Poly(e.subs(free[0], lam) if free else e, lam).monic()
        # The least-degree monic divisor of the charpoly annihilating A.
        import itertools
        f = sympy.factor_list(cp, lam)[1]
        best = None
        for ks in itertools.product(*[range(1, m + 1) for _, m in f]):
            qp = sympy.Poly(sympy.Mul(*[g ** k for (g, _), k in zip(f, ks)]), lam)
            val = sympy.zeros(n, n)
            for c in qp.all_coeffs():
                val = val * A + c * sympy.eye(n)
            if val == sympy.zeros(n, n) and (best is None or qp.degree() < best.degree()):
                best = qp
        want = best.monic()
        return ("ok", "") if mine == want else ("fault", f"minimal polynomial {mine.as_expr()}, SymPy {want.as_expr()}")
    roots = sympy_roots(cp, lam)

    def match(v):
        return [i for i, (r, _, _) in enumerate(roots) if abs(r - v) < mpmath.mpf(10) ** -30]

    def geometric(i):
        _, _, g = roots[i]
        # dim ker g(A)'s share: the nullity of A − r over the factor's field, exactly.
        if sympy.degree(g, lam) == 1:
            return n - (A - sympy.solve(g, lam)[0] * sympy.eye(n)).rank()
        # Over ℚ(r) the nullity equals that of g(A) divided by deg g.
        gA = sympy.zeros(n, n)
        for c in sympy.Poly(g, lam).all_coeffs():
            gA = gA * A + c * sympy.eye(n)
        return (n - gA.rank()) // sympy.degree(g, lam)

    if fn == "eigenvals":
        verdict, got = call(lambda: M.eigenvals())
        if verdict != "ok":
            return verdict, got
        if sum(got.values()) != n:
            return "fault", f"multiplicities sum to {sum(got.values())} for n = {n}: {got}"
        seen = set()
        for e, m in got.items():
            v = mpv(e)
            hit = match(v)
            if len(hit) != 1 or hit[0] in seen or roots[hit[0]][1] != m:
                return "fault", f"eigenvalue {e} (≈{mpmath.nstr(v, 15)}) with multiplicity {m}; SymPy's roots of {cp}"
            seen.add(hit[0])
        return "ok", ""
    if fn == "eigenvects":
        verdict, got = call(lambda: M.eigenvects())
        if verdict != "ok":
            return verdict, got
        if sum(m for _, m, _ in got) != n:
            return "fault", f"multiplicities sum to {sum(m for _, m, _ in got)}"
        seen = set()
        for e, m, basis in got:
            v = mpv(e)
            hit = match(v)
            if len(hit) != 1 or hit[0] in seen:
                return "fault", f"eigenvalue {e} (≈{mpmath.nstr(v, 15)}) not one of SymPy's roots of {cp}"
            seen.add(hit[0])
            vecs = [mat_mp(b) for b in basis]
            wg = geometric(hit[0])
            if m != roots[hit[0]][1] or len(vecs) != wg:
                return "fault", (f"eigenvalue {e}: multiplicity {m}, {len(vecs)} vectors; SymPy "
                                 f"{roots[hit[0]][1]}, {wg}")
            for vec in vecs:
                size = max(abs(c) for c in vec)
                if vec.rows != n or vec.cols != 1 or small(size):
                    return "fault", f"eigenvalue {e}: vector {vec} is zero or misshapen"
                r = Am * vec - v * vec
                if not all(small(c, size * (1 + abs(v))) for c in r):
                    return "fault", f"A·v ≠ λ·v for λ = {e}, v = {[str(c) for c in basis]}"
            if len(vecs) > 1:
                V = mpmath.matrix(n, len(vecs))
                for j, vec in enumerate(vecs):
                    for i in range(n):
                        V[i, j] = vec[i]
                G = V.H * V
                if abs(mpmath.det(G)) < mpmath.mpf(10) ** -30:
                    return "fault", f"eigenvalue {e}: dependent vectors"
        return "ok", ""
    method = M.diagonalize if fn == "diagonalize" else M.jordan_form
    verdict, got = call(method)
    if verdict != "ok":
        if got == "E-EIGEN-005" and fn == "diagonalize" and A.is_diagonalizable():
            return "fault", "diagonalizable matrix refused with E-EIGEN-005"
        return verdict, got
    P, D = mat_mp(got[0]), mat_mp(got[1])
    scale = max(1, max(abs(c) for c in P)) * max(1, max(abs(c) for c in D))
    r = Am * P - P * D
    if not all(small(c, scale) for c in r):
        return "fault", f"M·P ≠ P·D: P = {got[0].to_list()}, D = {got[1].to_list()}"
    if abs(mpmath.det(P)) < mpmath.mpf(10) ** -30:
        return "fault", f"P singular: {got[0].to_list()}"
    for i in range(n):
        for j in range(n):
            if i != j and not small(D[i, j]) and not (fn == "jordan_form" and j == i + 1 and
                                                      small(D[i, j] - 1)):
                return "fault", f"{fn}: entry ({i}, {j}) = {got[1].to_list()[i][j]}"
    diag = [D[i, i] for i in range(n)]
    want = sorted((r for r, m, _ in roots for _ in range(m)), key=lambda c: (float(c.real), float(c.imag)))
    have = sorted(diag, key=lambda c: (float(mpmath.re(c)), float(mpmath.im(c))))
    if any(abs(a - b) > mpmath.mpf(10) ** -25 for a, b in zip(want, have)):
        return "fault", f"{fn}: diagonal {[mpmath.nstr(c, 8) for c in have]} is not the spectrum"
    if fn == "jordan_form":
        ones = sum(1 for i in range(n - 1) if not small(D[i, i + 1]))
        want_ones = n - sum(geometric(i) for i in range(len(roots)))
        if ones != want_ones:
            return "fault", f"Jordan form with {ones} ones, {want_ones} expected from the geometric multiplicities"
    return "ok", ""


# ------------------------------------------------------------ verified numerics

def rand_expr(rng, depth):
    """(SymPy expr in x) of a small grammar, finite on [-2, 2]."""
    r = rng.random()
    if depth == 0 or r < 0.3:
        return rng.choice([SX, SX, sympy.Integer(rng.randint(-3, 3)), sympy.Rational(rng.randint(1, 5), 2)])
    a = rand_expr(rng, depth - 1)
    if r < 0.5:
        return a + rand_expr(rng, depth - 1)
    if r < 0.65:
        return a * rand_expr(rng, depth - 1)
    f = rng.choice(["sin", "cos", "exp", "atan", "sq", "inv", "sqrt", "log"])
    if f == "sq":
        return a ** 2
    if f == "inv":
        return 1 / (1 + a ** 2)
    if f == "sqrt":
        return sympy.sqrt(2 + sympy.sin(a))
    if f == "log":
        return sympy.log(3 + sympy.cos(a))
    return getattr(sympy, f)(a)


VX_NAMES = {sympy.sin: "sin", sympy.cos: "cos", sympy.exp: "exp", sympy.atan: "atan", sympy.log: "log"}


def draw_numeric(rng):
    if rng.random() < 0.5:
        e = rand_expr(rng, 3)
        if rng.random() < 0.2:
            e = sympy.sin(rng.randint(5, 30) * e)
        a = rng.choice([-2, -1, 0, Fraction(1, 2)])
        b = a + rng.choice([Fraction(1, 4), 1, 2, 3, 6])
        return "numeric", "verified_integral", (str(e), str(a), str(b))
    if rng.random() < 0.6:
        # Polynomials with roots near or at the box ends.
        p = sympy.expand(sympy.Mul(*[(SX - sympy.Rational(rng.randint(-8, 8), rng.choice([1, 2, 4])))
                                     ** rng.choice([1, 1, 2]) for _ in range(rng.randint(1, 3))])
                         + rng.choice([0, 0, 1, -1, sympy.Rational(1, 64), sympy.Rational(-1, 10**6)]))
    else:
        p = rand_expr(rng, 3) - sympy.Rational(rng.randint(-4, 4), 2)
    lo = Fraction(rng.randint(-12, 8), 4)
    hi = lo + Fraction(rng.randint(1, 12), 4)
    if rng.random() < 0.3:
        # Two variables: a conic or cubic shifted, on a square box.
        q = poly_sp(random_poly(rng, 2, rng.randint(1, 3), 4, coef=4))
        return "numeric", "verified_no_roots", (str(q), str(lo), str(hi))
    return "numeric", "verified_no_roots", (str(p), str(lo), str(hi))


def vx_expr(pool, x, text):
    e = sympy.sympify(text, locals={"x": SX})
    to_vx = _nodes.writer(VX_NAMES, lambda env, name: x, sqrt_as_func=True)
    return e, to_vx(pool, None, e)


def check_numeric(fn, payload, rng):
    pool = vx.ExprPool()
    x = pool.symbol("x")
    text, a, b = payload
    e, ve = vx_expr(pool, x, text)
    a, b = Fraction(a), Fraction(b)
    f = sympy.lambdify(SX, e, "mpmath")
    if fn == "verified_integral":
        verdict, got = call(lambda: vx.verified_integral(ve, x, float(a), float(b)))
        if verdict != "ok":
            return verdict, got
        mpmath.mp.dps = 30
        ref = mpmath.quad(f, [mpmath.mpf(a.numerator) / a.denominator, mpmath.mpf(b.numerator) / b.denominator])
        slack = mpmath.mpf(10) ** -20 * max(1, abs(ref))
        if not (mpmath.mpf(got.lower) - slack <= ref <= mpmath.mpf(got.upper) + slack):
            # quad misses fast oscillations: confirm on 2000 pieces first.
            lo_, hi_ = mpmath.mpf(a.numerator) / a.denominator, mpmath.mpf(b.numerator) / b.denominator
            ref = mpmath.quad(f, mpmath.linspace(lo_, hi_, 2001))
            if not (mpmath.mpf(got.lower) - slack <= ref <= mpmath.mpf(got.upper) + slack):
                return "fault", f"∫ = {mpmath.nstr(ref, 20)} outside {got}"
        return "ok", ""
    if SY in e.free_symbols:
        y = pool.symbol("y")
        ve = _nodes.writer(VX_NAMES, lambda env, name: {"x": x, "y": y}[name], sqrt_as_func=True)(pool, None, e)
        verdict, got = call(lambda: vx.verified_no_roots(ve, [(x, float(a), float(b)), (y, float(a), float(b))]))
        if verdict != "ok":
            return verdict, got
        # A sign change (or a zero) on the connected box proves a root there.
        grid = [sympy.Rational(a.numerator, a.denominator) + (sympy.Rational(b.numerator, b.denominator) -
                sympy.Rational(a.numerator, a.denominator)) * sympy.Rational(i, 24) for i in range(25)]
        signs = {sympy.sign(e.subs({SX: u, SY: w})) for u in grid for w in grid}
        if got == "true" and (0 in signs or signs == {1, -1}):
            return "fault", f"no roots claimed on [{a}, {b}]², yet signs {signs} at grid points"
        return "ok", ""
    verdict, got = call(lambda: vx.verified_no_roots(ve, [(x, float(a), float(b))]))
    if verdict != "ok":
        return verdict, got
    A, B = sympy.Rational(a.numerator, a.denominator), sympy.Rational(b.numerator, b.denominator)
    if e.is_polynomial(SX) and all(c.is_Rational for c in sympy.Poly(e, SX).all_coeffs()):
        P = sympy.Poly(e, SX)
        inside = sympy.Poly(P).count_roots(A, B) if P.degree() > 0 else (0 if P.as_expr() != 0 else 1)
        if got == "true" and inside:
            return "fault", f"no roots claimed, SymPy counts {inside} in [{a}, {b}]"
        if got == "false" and not inside:
            return "fault", f"a root claimed, SymPy counts none in [{a}, {b}]"
        return "ok", ""
    mpmath.mp.dps = 30
    pts = [A + (B - A) * sympy.Rational(i, 400) for i in range(401)]
    vals = [mpmath.mpf(sympy.N(e.subs(SX, p), 30)) for p in pts[::8]]
    if got == "true" and (min(vals) <= 0 <= max(vals)):
        return "fault", f"no roots claimed, yet values of both signs (or 0) in [{a}, {b}]"
    if got == "false" and (min(vals) > 1e-6 or max(vals) < -1e-6):
        # A proven root: look closer before calling it a fault.
        fine = [mpmath.mpf(sympy.N(e.subs(SX, p), 30)) for p in pts]
        if min(fine) > 1e-3 or max(fine) < -1e-3:
            return "fault", f"a root claimed, values stay within [{min(fine)}, {max(fine)}]"
    return "ok", ""


# ------------------------------------------------------------ guess_relation

CONSTS = {"pi": lambda: mpmath.pi, "e": lambda: mpmath.e, "sqrt2": lambda: mpmath.sqrt(2),
          "zeta3": lambda: mpmath.zeta(3), "log2": lambda: mpmath.log(2), "pi2": lambda: mpmath.pi ** 2,
          "one": lambda: mpmath.mpf(1), "sqrt3": lambda: mpmath.sqrt(3), "catalan": lambda: mpmath.catalan}


def draw_relation(rng):
    k = rng.randint(1, 4)
    base = rng.sample(sorted(CONSTS), k)
    planted = rng.random() < 0.6
    coeffs = tuple(rng.randint(-6, 6) for _ in base) if planted else ()
    if planted and not any(coeffs):
        coeffs = (1,) + coeffs[1:]
    denom = rng.choice([1, 1, 2, 3, 7]) if planted else 1
    bits = rng.choice([24, 40, 64, 128, 200, 332, 664])
    digits = rng.choice([None, 15, 30])  # the input given to fewer digits than the precision
    # Constants of far apart magnitudes: one scaled by 10^±s.
    shift = rng.choice([0, 0, 0, 10, -10, 30, -30, 200])
    return "pslq", "guess_relation", (tuple(base), coeffs, denom, bits, digits, shift)


def text_bits(text):
    """The relative precision in bits a decimal text carries (5·10^-d for d
    significant digits), None for a text that writes out every digit of an
    integer (exact)."""
    mant, _, exp = text.lstrip("+-").partition("e")
    whole, _, frac = mant.partition(".")
    digits = (whole + frac).lstrip("0")
    if not digits:
        return None
    scale = int(exp or 0) - len(frac)
    if scale <= 0 and len(digits) - len(digits.rstrip("0")) >= -scale:
        return None
    return max(1, int(len(digits) * 3.321928094887362 - 2.321928094887362))


def check_relation(fn, payload, rng):
    base, coeffs, denom, bits, digits, shift = payload
    mpmath.mp.dps = 320
    vals = [CONSTS[b]() for b in base]
    vals[0] *= mpmath.mpf(10) ** shift
    if coeffs:
        vals.append(mpmath.fsum(c * v for c, v in zip(coeffs, vals)) / denom)
    else:
        vals.append(CONSTS["catalan"]() if "catalan" not in base else mpmath.euler)
    nd = digits or int(bits * 0.30103) + 10
    texts = [mpmath.nstr(v, nd, strip_zeros=False) for v in vals]
    verdict, got = call(lambda: vx.guess_relation(texts, bits))
    if verdict != "ok":
        return verdict, got
    if got is None:
        return "refused", "none found" + (" (planted)" if coeffs else "")
    if len(got) != len(vals) or not any(got):
        return "fault", f"relation {got} of the wrong shape"
    # The claim: on the given numbers, scaled by the largest, the residual is
    # within the documented tolerance n·2^(−⌊0.75q⌋) (q the least of the
    # precision and the digits each text carries, the tolerance no looser
    # than at 32 bits) plus what the texts may be off by, and within it
    # beside the relation's own largest term too (a "relation" of one small
    # constant beside a large one, 1 ≈ 0 beside 10³⁰, cancels nothing).
    given = [mpmath.mpf(t) for t in texts]
    n = len(got)
    big_m = max(abs(v) for v in given)
    h = max(abs(c) for c in got)
    p = min(bits, 16384)
    known = [text_bits(t) for t in texts]
    q = min([p] + [k for k in known if k is not None])
    tol = n * mpmath.mpf(2) ** -int(0.75 * max(q, 32))
    own = max(abs(c * v) for c, v in zip(got, given)) / big_m
    if own == 0:
        return "ok", ""
    rounding = 4 * n * h * mpmath.mpf(2) ** -p
    doubt = mpmath.fsum(abs(c * v) * mpmath.mpf(2) ** -k for c, v, k in zip(got, given, known)
                        if k is not None and k < p) / big_m
    resid = abs(mpmath.fsum(c * v for c, v in zip(got, given))) / big_m
    if resid > tol * min(1, own) + rounding + doubt:
        return "fault", (f"relation {got} fails on the given numbers at {bits} bits: residual "
                         f"{mpmath.nstr(resid, 5)} (scaled), its largest term {mpmath.nstr(own, 5)}")
    # A relation false on the constants themselves must at least beat chance
    # (random constants give a residual near (2H)^(1−n) for coefficients up
    # to H), however few digits the texts carry: a relation that holds only
    # among the rounded texts is the fault.
    true_resid = abs(mpmath.fsum(c * v for c, v in zip(got, vals))) / big_m
    if (true_resid > mpmath.mpf(10) ** -250 and
            true_resid * (2 * h) ** (n - 1) > mpmath.mpf(2) ** -32):
        return "fault", (f"false relation {got} of {list(base) + ['planted' if coeffs else 'other']} "
                         f"at {bits} bits: residual {mpmath.nstr(true_resid, 5)} at 300 digits, "
                         f"no better than chance for its coefficients")
    return "ok", ""


# ------------------------------------------------------------ the run

DRAWS = [draw_sat, draw_decide, draw_decide, draw_project, draw_lift, draw_ideal, draw_ideal,
         draw_eigen, draw_eigen, draw_numeric, draw_numeric, draw_relation]
CHECKS = {"logic": check_logic, "cad": check_cad, "ideal": check_ideal, "eigen": check_eigen,
          "numeric": check_numeric, "pslq": check_relation}


def sample(count, seed):
    """count cases (area, function, payload) from a fixed seed."""
    return _harness.sample_from(DRAWS, count, seed)


def run_case(case, seed=0):
    old = signal.signal(signal.SIGALRM, _alarm)
    signal.alarm(ORACLE_S)
    try:
        return _harness.run_case(CHECKS, case, seed, DPS, vx.BudgetExceededError)
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, old)


describe = _harness.describe


def main():
    return _harness.main(sys.argv, sample, run_case, CHECKS, 1000, 5201, width=22)


if __name__ == "__main__":
    sys.exit(main())
