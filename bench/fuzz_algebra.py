"""Differential fuzzing of the algebra layer: simplification, differentiation,
rational functions, polynomial gcd and factorisation over the integers,
matrices, number theory and residues. Every answer is checked against an
oracle that shares nothing with the engine:

- simplify / simplify_trig / simplify_log_exp / simplify_expanded / poly_normal,
  the e-graph simplifier (simplify_egraph), the parallel ones (simplify_par,
  simplify_redex, simplify_auto) and simplify_trig_normal_form:
  the input and the answer evaluated by mpmath at 40 digits (read from the node
  tree) at random real points, and at complex points for symbols of domain
  Complex (the default domain is Real, a documented assumption); a point where
  either side is undefined is skipped.
- diff: an mpmath numeric derivative of the input at random real points, two
  step sizes, the point skipped when they disagree.
- cancel / together / apart: exact SymPy, cancel(input - answer) == 0.
- UniPoly / MultiPoly gcd and factor_z, gcd_sparse: SymPy's gcd (up to a unit)
  and factor_list (the same irreducible factors and multiplicities), the
  product of the factors multiplied back.
- Matrix det / inverse / rank / rref / nullspace / charpoly: SymPy's Matrix.
- nt_*: SymPy (isprime, jacobi_symbol, n_order) and direct checks (the
  factorisation multiplied back with prime factors, r^k = a mod p).
- residue: Cauchy's formula by mpmath on two small circles.

A coded error (an exception carrying `.code`) is a refusal; an uncoded
exception, a stop on the wall-clock budget, or an answer the oracle rejects is
a fault.

    python3 bench/fuzz_algebra.py [count] [seed]

prints each fault and the totals per section. `sample(n, seed)` and
`run_case(case)` give the same cases for the lean test in tests/python.
"""
import math
import os
import sys
import time
from fractions import Fraction

sys.path.insert(0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", "build/dev"), "python"))
import mpmath  # noqa: E402
import sympy  # noqa: E402

import vortanix as vx  # noqa: E402

# The shared node-tree readers live beside this file.
if os.path.dirname(os.path.abspath(__file__)) not in sys.path:
    sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _harness  # noqa: E402
import _nodes  # noqa: E402

DPS = 40
BUDGET_MS = 20000
TOL = mpmath.mpf(10) ** -20
NAMES = ("x", "y", "z")

SP_FUNCS = {
    "sin": sympy.sin, "cos": sympy.cos, "tan": sympy.tan, "exp": sympy.exp, "log": sympy.log,
    "sqrt": sympy.sqrt, "abs": sympy.Abs, "atan": sympy.atan, "sinh": sympy.sinh,
    "cosh": sympy.cosh, "tanh": sympy.tanh,
}
MP_FUNCS = {
    "sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan, "exp": mpmath.exp,
    "log": mpmath.log, "sqrt": mpmath.sqrt, "abs": abs, "atan": mpmath.atan,
    "sinh": mpmath.sinh, "cosh": mpmath.cosh, "tanh": mpmath.tanh,
}
VX_NAMES = {sympy.sin: "sin", sympy.cos: "cos", sympy.tan: "tan", sympy.exp: "exp",
            sympy.log: "log", sympy.Abs: "abs", sympy.atan: "atan", sympy.sinh: "sinh",
            sympy.cosh: "cosh", sympy.tanh: "tanh"}


# ------------------------------------------------------------ reading answers

to_sympy, mp_value = _nodes.readers(SP_FUNCS, MP_FUNCS, imaginary=True, branch_guard=True)


to_vx = _nodes.writer(VX_NAMES, lambda syms, name: syms[name], sqrt_as_func=True)


# Plain ValueErrors that the module raises on purpose (tests pin them): refusals
# without a code, counted as refusals and named in the totals.
PLAIN_REFUSALS = {
    "apart: input is not a rational function of the variable": "plain:apart",
    "gcd: incompatible variable lists or zero polynomial": "plain:gcd",
}


def call(fn):
    """('ok', value) | ('refused', code) | ('budget', detail) | ('fault', detail)."""
    vx.push_budget(wall_ms=BUDGET_MS)
    t0 = time.perf_counter()
    try:
        return "ok", fn()
    except vx.BudgetExceededError:
        return "fault", f"stopped on the {BUDGET_MS} ms budget after {time.perf_counter() - t0:.1f}s"
    except Exception as err:  # noqa: BLE001 - an uncoded exception is a fault
        code = getattr(err, "code", None)
        if isinstance(code, str) and code:
            return "refused", code
        if type(err) is ValueError and str(err) in PLAIN_REFUSALS:
            return "refused", PLAIN_REFUSALS[str(err)]
        return "fault", f"{type(err).__name__}: {err}"
    finally:
        vx.pop_budget()


# ------------------------------------------------------------ random inputs

def rand_q(rng, big=5):
    if rng.random() < 0.7:
        return sympy.Integer(rng.randint(-big, big))
    return sympy.Rational(rng.randint(-big, big), rng.randint(1, big))


def rand_poly(rng, xs, degree, terms=None, rational=True):
    """A random polynomial in xs of total degree <= degree, sparse or dense."""
    monos = [sympy.Integer(1)]
    for _ in range(degree):
        monos = list({m * v for m in monos for v in xs} | set(monos))
    monos = sorted(set(monos), key=sympy.default_sort_key)
    if terms is not None:
        monos = rng.sample(monos, min(terms, len(monos)))
    p = sum((rand_q(rng) if rational else sympy.Integer(rng.randint(-9, 9))) * m for m in monos)
    if p == 0 or not p.free_symbols:
        p = p + rng.choice(xs)
    return sympy.expand(p)


def rand_elem(rng, xs, depth):
    """Elementary functions of polynomials, nested up to depth."""
    r = rng.random()
    if depth == 0 or r < 0.25:
        return rand_poly(rng, xs, rng.randint(0, 2), terms=rng.randint(1, 3))
    if r < 0.6:
        f = rng.choice(["sin", "cos", "exp", "log", "sqrt", "abs", "tan", "atan", "sinh", "cosh"])
        inner = rand_elem(rng, xs, depth - 1)
        return SP_FUNCS[f](inner)
    a, b = rand_elem(rng, xs, depth - 1), rand_elem(rng, xs, depth - 1)
    op = rng.random()
    if op < 0.35:
        return a + b
    if op < 0.7:
        return a * b
    if op < 0.85:
        return a / b
    return a ** rng.choice([2, 3, -1, sympy.Rational(1, 2), sympy.Rational(-1, 2)])


def rand_identity(rng, xs):
    """Shapes that invite the rewrite rules (identities, near-identities, traps)."""
    a = rand_poly(rng, xs, rng.randint(1, 2), terms=rng.randint(1, 3))
    b = rand_poly(rng, xs, rng.randint(0, 2), terms=rng.randint(1, 2))
    n = rng.randint(2, 4)
    c = rng.randint(-3, 3)
    forms = [
        sympy.sin(a) ** 2 + sympy.cos(a) ** 2 + b,
        sympy.sin(a) ** 2 - sympy.cos(a) ** 2,
        sympy.sin(n * a), sympy.cos(n * a) * sympy.sin(a),
        sympy.sin(a + b) - sympy.sin(a) * sympy.cos(b),
        sympy.tan(a) * sympy.cos(a),
        sympy.exp(a) * sympy.exp(b), sympy.exp(a) ** n, sympy.exp(n * sympy.log(a)),
        sympy.log(sympy.exp(a)), sympy.exp(sympy.log(a)), sympy.log(a * b), sympy.log(a ** n),
        sympy.log(a) + sympy.log(b) - sympy.log(a * b), sympy.log(a / b),
        sympy.sqrt(a ** 2), sympy.sqrt(a) ** 2, sympy.sqrt(a * b), sympy.sqrt(a) * sympy.sqrt(b),
        sympy.sqrt(a ** 2 * b), sympy.Abs(a) ** 2, sympy.Abs(a * b), sympy.Abs(a) / a,
        sympy.Abs(sympy.exp(a)), sympy.Abs(sympy.sqrt(a)),
        (a ** 2) ** sympy.Rational(1, 2), (a ** 3) ** sympy.Rational(1, 3),
        (a ** sympy.Rational(1, 2)) ** 2, (a * b) ** sympy.Rational(1, 2),
        (a + b) ** 2 - a ** 2 - 2 * a * b, (a + b) * (a - b) + c * b ** 2,
        (a ** 2 - b ** 2) / (a - b), 1 / a + 1 / b, a / (a * b),
        sympy.cosh(a) ** 2 - sympy.sinh(a) ** 2, sympy.exp(a) / sympy.exp(b),
        sympy.sin(a) / sympy.cos(a) - sympy.tan(a), sympy.exp(sympy.log(a) / 2),
        sympy.log(sympy.sqrt(a)), sympy.atan(sympy.tan(a)), sympy.sin(sympy.atan(a)),
    ]
    return rng.choice(forms)


DOMAINS = [("real", vx.Domain.Real), ("complex", vx.Domain.Complex), ("positive", vx.Domain.Positive)]


def draw_simplify(rng):
    nv = rng.choice([1, 1, 2, 3])
    xs = [sympy.Symbol(n) for n in NAMES[:nv]]
    dom = rng.choice(["real", "real", "complex", "complex", "positive"])
    e = rand_identity(rng, xs) if rng.random() < 0.5 else rand_elem(rng, xs, rng.randint(1, 3))
    if rng.random() < 0.25:
        e = e + rand_identity(rng, xs)
    fn = rng.choice(["simplify", "simplify", "simplify_trig", "simplify_log_exp",
                     "simplify_expanded", "poly_normal", "simplify_egraph", "simplify_egraph",
                     "simplify_par", "simplify_redex", "simplify_auto", "simplify_trig_normal_form"])
    if fn == "poly_normal":
        rat = rng.random() < 0.2  # integer coefficients only, by its documentation
        e = rand_poly(rng, xs, rng.randint(1, 3), rational=rat) * \
            rand_poly(rng, xs, rng.randint(0, 2), rational=rat) + \
            rand_poly(rng, xs, 2, rational=rat) ** rng.randint(1, 3)
    return ("simplify", fn, (e, nv, dom))


def draw_diff(rng):
    nv = rng.choice([1, 1, 2, 3])
    xs = [sympy.Symbol(n) for n in NAMES[:nv]]
    e = rand_identity(rng, xs) if rng.random() < 0.3 else rand_elem(rng, xs, rng.randint(1, 3))
    return ("diff", "diff", (e, nv, rng.randrange(nv), rng.choice([1, 1, 1, 2])))


def rand_ratfun(rng, xs):
    p = rand_poly(rng, xs, rng.randint(0, 3), terms=rng.randint(1, 5))
    q = rand_poly(rng, xs, rng.randint(1, 3), terms=rng.randint(1, 4))
    g = rand_poly(rng, xs, rng.randint(1, 2), terms=rng.randint(1, 3))
    r = rng.random()
    if r < 0.4:
        return p * g ** rng.randint(1, 2) / (q * g)
    if r < 0.7:
        return p / q + rand_q(rng) / g + rand_poly(rng, xs, 1)
    if r < 0.85:
        return (p / q) ** rng.randint(2, 3) - g / (q * p)
    return (p * q) / (q * g) * (g / p)


def draw_rational(rng):
    fn = rng.choice(["cancel", "together", "apart", "apart"])
    nv = rng.choice([1, 1, 1, 2]) if fn == "apart" else rng.choice([1, 2, 3])
    xs = [sympy.Symbol(n) for n in NAMES[:nv]]
    if fn == "apart":
        x = xs[0]
        num = rand_poly(rng, xs, rng.randint(0, 5))
        den = sympy.Integer(rng.randint(1, 4))
        for _ in range(rng.randint(1, 4)):
            f = rand_poly(rng, xs, rng.randint(1, 2), rational=rng.random() < 0.5)
            den *= f ** rng.randint(1, 3)
        e = num / den if rng.random() < 0.7 else rand_ratfun(rng, xs)
        if not e.has(x):
            e = e + 1 / x
    else:
        e = rand_ratfun(rng, xs)
    return ("rational", fn, (e, nv))


def draw_poly(rng):
    fn = rng.choice(["uni_gcd", "uni_factor", "multi_gcd", "multi_factor", "gcd_sparse"])
    nv = 1 if fn.startswith("uni") else rng.choice([1, 2, 2, 3])
    xs = [sympy.Symbol(n) for n in NAMES[:nv]]

    def rp(deg):
        return rand_poly(rng, xs, deg, terms=rng.choice([None, 2, 3, 4]), rational=False)

    if fn.endswith("gcd") or fn == "gcd_sparse":
        g = rp(rng.randint(0, 3))
        a = sympy.expand(g * rp(rng.randint(0, 3)) * rng.choice([1, 2, -3, 6]))
        b = sympy.expand(g * rp(rng.randint(0, 3)) * rng.choice([1, 4, -2, 9]))
        if rng.random() < 0.1:
            b = sympy.Integer(0)
        return ("poly", fn, (a, b, nv))
    p = sympy.Integer(rng.choice([1, 1, -1, 2, -6, 12]))
    for _ in range(rng.randint(1, 4)):
        p *= rp(rng.randint(1, 3)) ** rng.choice([1, 1, 1, 2, 3])
    if rng.random() < 0.2:
        p *= xs[0] ** rng.randint(1, 3)
    return ("poly", fn, (sympy.expand(p), nv))


def draw_matrix(rng):
    fn = rng.choice(["det", "inverse", "rank", "rref", "nullspace", "charpoly"])
    symbolic = rng.random() < 0.3
    n = rng.randint(1, 3) if symbolic else rng.randint(1, 6)
    m = n if fn in ("det", "inverse", "charpoly") else rng.randint(1, 6 if not symbolic else 3)
    xs = [sympy.Symbol(v) for v in NAMES[:2]]
    rows = []
    for _ in range(n):
        row = []
        for _ in range(m):
            if symbolic and rng.random() < 0.5:
                row.append(rand_poly(rng, xs, 1, terms=rng.randint(1, 2)))
            else:
                row.append(rand_q(rng, rng.choice([3, 9, 50])) if rng.random() < 0.8 else sympy.Integer(0))
        rows.append(row)
    if rng.random() < 0.25 and n > 1:  # rank deficient on purpose
        i, j = rng.sample(range(n), 2)
        k = rand_q(rng)
        rows[i] = [k * a for a in rows[j]]
    return ("matrix", fn, (rows,))


def draw_nt(rng):
    fn = rng.choice(["factorint", "totient", "jacobi", "nthroot_mod", "discrete_log", "isprime"])
    if fn in ("factorint", "totient"):
        r = rng.random()
        if r < 0.4:
            n = rng.randint(1, 10 ** rng.randint(1, 30))
        elif r < 0.7:  # smooth times a large prime
            n = math.prod(rng.choice([2, 3, 5, 7, 11, 13]) for _ in range(rng.randint(0, 12)))
            n *= sympy.nextprime(rng.randint(1, 10 ** rng.randint(1, 18)))
        else:  # a product of two primes of similar size
            n = sympy.nextprime(rng.randint(1, 10 ** rng.randint(3, 12))) * \
                sympy.nextprime(rng.randint(1, 10 ** rng.randint(3, 12)))
        if fn == "factorint" and rng.random() < 0.15:
            n = -n
        return ("nt", fn, (int(n),))
    if fn == "jacobi":
        n = rng.randint(3, 10 ** rng.randint(1, 30)) | 1
        a = rng.randint(-10 ** 30, 10 ** 30)
        return ("nt", fn, (a, n))
    if fn == "isprime":
        r = rng.random()
        if r < 0.4:
            n = sympy.nextprime(rng.randint(1, 10 ** rng.randint(1, 30)))
        elif r < 0.6:  # Carmichael numbers and strong pseudoprimes
            n = rng.choice([561, 1105, 1729, 2465, 2821, 6601, 8911, 3215031751, 2152302898747,
                            3474749660383, 341550071728321, 3825123056546413051,
                            318665857834031151167461, 3317044064679887385961981])
        else:
            n = rng.randint(-5, 10 ** rng.randint(1, 30))
        return ("nt", fn, (int(n),))
    p = int(sympy.nextprime(rng.randint(2, 10 ** rng.randint(1, 30 if fn == "nthroot_mod" else 14))))
    if rng.random() < 0.1:
        p = p * 3 if rng.random() < 0.5 else 1
    if fn == "nthroot_mod":
        k = rng.choice([2, 2, 3, 5, 7])
        a = pow(rng.randint(0, p), k, p) if rng.random() < 0.6 else rng.randint(0, 2 * p)
        return ("nt", fn, (a, k, p))
    base = rng.randint(2, p + 3) if rng.random() < 0.9 else p * rng.randint(0, 3)
    res = pow(base, rng.randint(0, p), p) if rng.random() < 0.7 else rng.choice([rng.randint(0, p), 1, 0])
    return ("nt", fn, (res, base, p))


def draw_residue(rng):
    x = sympy.Symbol("x")
    pts = [0, 1, -1, 2, sympy.Rational(1, 2), sympy.Rational(-2, 3), sympy.I, 1 + sympy.I,
           sympy.Rational(1, 2) - sympy.I / 3]
    z0 = rng.choice(pts)
    num = rand_poly(rng, [x], rng.randint(0, 4))
    den = sympy.Integer(1)

    def factor_at(z):  # rational coefficients: a complex pole comes with its conjugate
        z = sympy.sympify(z)
        return x - z if sympy.im(z) == 0 else sympy.expand((x - z) * (x - sympy.conjugate(z)))

    for _ in range(rng.randint(0, 3)):
        den *= factor_at(rng.choice(pts)) ** rng.randint(1, 3)
    if rng.random() < 0.3:
        den *= rand_poly(rng, [x], 2)
    if rng.random() < 0.8:
        den *= factor_at(z0) ** rng.randint(1, 4)
    return ("residue", "residue", (num / den, z0))


DRAWS = [draw_simplify, draw_simplify, draw_diff, draw_rational, draw_rational, draw_poly,
         draw_poly, draw_matrix, draw_nt, draw_residue]


# ------------------------------------------------------------ oracles

def points(rng, nv, dom, count=4):
    out = []
    for _ in range(count):
        env = {}
        for n in NAMES[:nv]:
            re = mpmath.mpf(rng.uniform(-3, 3))
            if dom == "positive":
                re = mpmath.mpf(rng.uniform(0.05, 3))
            env[n] = mpmath.mpc(re, rng.uniform(-2, 2)) if dom == "complex" and rng.random() < 0.75 \
                else re
        out.append(env)
    return out


def value_or_none(e, env):
    """The value at env, or None where it is undefined or so ill-conditioned
    (cancellation of huge terms) that 60 and 90 digits disagree."""
    try:
        with mpmath.workdps(60):
            v1 = mp_value(e, env)
        with mpmath.workdps(90):
            v2 = mp_value(e, env)
    except (ZeroDivisionError, ValueError, OverflowError):
        return None
    if not (mpmath.isfinite(v1) and mpmath.isfinite(v2)) or not close(v1, v2, mpmath.mpf(10) ** -30):
        return None
    return v2


def close(a, b, tol=TOL):
    return abs(a - b) <= tol * max(1, abs(a), abs(b))


def check_simplify(fn, payload, rng):
    e, nv, dom = payload
    pool = vx.ExprPool()
    domain = dict(DOMAINS)[dom]
    syms = {n: pool.symbol(n, domain) for n in NAMES[:nv]}
    ve = to_vx(pool, syms, e)
    if fn == "poly_normal":
        verdict, got = call(lambda: vx.poly_normal(ve, list(syms.values())))
    else:
        verdict, got = call(lambda: getattr(vx, fn)(ve).value)
    if verdict != "ok":
        return verdict, got
    judged = 0
    for env in points(rng, nv, dom, 6):
        a, b = value_or_none(ve, env), value_or_none(got, env)
        if a is None or b is None:
            continue
        judged += 1
        if not close(a, b):
            where = ", ".join(f"{k}={mpmath.nstr(v, 8)}" for k, v in env.items())
            return "fault", f"{fn} gave {got}; at {where}: input {mpmath.nstr(a, 12)}, answer {mpmath.nstr(b, 12)}"
    return ("ok", "") if judged else ("skipped", "no point where both sides are defined")


def check_diff(fn, payload, rng):
    e, nv, k, order = payload
    pool = vx.ExprPool()
    syms = {n: pool.symbol(n) for n in NAMES[:nv]}
    ve = to_vx(pool, syms, e)
    var = NAMES[k]

    def d():
        out = ve
        for _ in range(order):
            out = vx.diff(out, syms[var]).value
        return out

    verdict, got = call(d)
    if verdict != "ok":
        return verdict, got
    judged = 0
    for env in points(rng, nv, "real", 4):
        b = value_or_none(got, env)

        def f(t, env=env):
            return mp_value(ve, {**env, var: t})

        try:
            vals = [mpmath.diff(f, env[var], order, h=h) for h in (mpmath.mpf(10) ** -8, mpmath.mpf(10) ** -10)]
        except (ZeroDivisionError, ValueError, OverflowError):
            continue
        if b is None or not all(mpmath.isfinite(v) for v in vals):
            continue
        if isinstance(vals[0], mpmath.mpc) and abs(vals[0].imag) > 0 or not close(vals[0], vals[1], mpmath.mpf(10) ** -12):
            if not close(vals[0], vals[1], mpmath.mpf(10) ** -12):
                continue  # a kink or a cut too near: not judged
        judged += 1
        if not close(vals[0], b, mpmath.mpf(10) ** -12):
            where = ", ".join(f"{k2}={mpmath.nstr(v, 8)}" for k2, v in env.items())
            return "fault", f"d^{order}/d{var}^{order} gave {got}; at {where}: numeric {mpmath.nstr(vals[0], 12)}, answer {mpmath.nstr(b, 12)}"
    return ("ok", "") if judged else ("skipped", "no point where the numeric derivative is stable")


def check_rational(fn, payload, rng):
    e, nv = payload
    pool = vx.ExprPool()
    syms = {n: pool.symbol(n) for n in NAMES[:nv]}
    ve = to_vx(pool, syms, e)
    if fn == "apart":
        verdict, got = call(lambda: vx.apart(ve, syms["x"]))
    else:
        verdict, got = call(lambda: getattr(vx, fn)(ve, list(syms.values())))
    if verdict != "ok":
        return verdict, got
    g = to_sympy(got)
    if sympy.cancel(sympy.together(e - g)) != 0:
        return "fault", f"{fn} gave {got}, SymPy's difference {sympy.cancel(e - g)} != 0"
    if fn in ("cancel", "together"):
        n, d = sympy.fraction(sympy.together(g))
        if sympy.Poly(sympy.gcd(n, d), *sympy.symbols(NAMES[:nv])).total_degree() > 0 and \
                sympy.degree(sympy.fraction(sympy.cancel(e))[1], sympy.Symbol("x")) < \
                sympy.degree(d, sympy.Symbol("x")):
            return "fault", f"{fn} gave {got}: not in lowest terms"
    return "ok", ""


def mp_of(pool, syms, p, nv):
    return vx.MultiPoly.from_symbolic(to_vx(pool, syms, sympy.sympify(p)), [syms[n] for n in NAMES[:nv]])


def uni_sympy(u, x):
    return sum(sympy.Integer(int(c)) * x ** i for i, c in enumerate(u.coefficients()))


def same_up_to_sign(a, b):
    return sympy.expand(a - b) == 0 or sympy.expand(a + b) == 0


def check_poly(fn, payload, rng):
    pool = vx.ExprPool()
    nv = payload[-1]
    syms = {n: pool.symbol(n) for n in NAMES[:nv]}
    xs = sympy.symbols(NAMES[:nv])
    x = sympy.Symbol("x")
    if fn in ("uni_gcd", "multi_gcd", "gcd_sparse"):
        a, b = payload[0], payload[1]
        want = sympy.gcd(a, b)
        if fn == "uni_gcd":
            ua = vx.UniPoly.from_symbolic(to_vx(pool, syms, a), syms["x"])
            ub = vx.UniPoly.from_symbolic(to_vx(pool, syms, b), syms["x"])
            verdict, got = call(lambda: ua.gcd(ub))
            if verdict != "ok":
                return verdict, got
            g = uni_sympy(got, x)
        else:
            ma, mb = mp_of(pool, syms, a, nv), mp_of(pool, syms, b, nv)
            if fn == "gcd_sparse":
                verdict, got = call(lambda: vx.gcd_sparse(ma, mb, 64, 16))
            else:
                verdict, got = call(lambda: ma.gcd(mb))
            if verdict != "ok":
                return verdict, got
            if fn == "gcd_sparse":
                # Primitive with a positive leading coefficient; a zero operand
                # gives the other one unchanged, as documented.
                if sympy.expand(a) == 0 or sympy.expand(b) == 0:
                    want = sympy.expand(b if sympy.expand(a) == 0 else a)
                    ok = (got - mp_of(pool, syms, want, nv)).is_zero
                    return ("ok", "") if ok else ("fault", f"gcd_sparse with a zero operand gave {got}, want {want}")
                want = sympy.Poly(want, *xs).primitive()[1].as_expr() if want != 0 else want
            ok = any((got - mp_of(pool, syms, s * want, nv)).is_zero for s in (1, -1))
            return ("ok", "") if ok else ("fault", f"gcd gave {got}, SymPy {want}")
        if not same_up_to_sign(g, want):
            return "fault", f"gcd gave {g}, SymPy {want}"
        return "ok", ""
    p = payload[0]
    if fn == "uni_factor":
        u = vx.UniPoly.from_symbolic(to_vx(pool, syms, p), syms["x"])
        verdict, got = call(lambda: u.factor_z())
        if verdict != "ok":
            return verdict, got
        facs = [(uni_sympy(f, x), m) for f, m in got.factor_list()]
        prod = sympy.Integer(int(got.unit)) * sympy.Mul(*[f ** m for f, m in facs])
        if sympy.expand(prod - p) != 0:
            return "fault", f"factor_z: unit·∏ factors = {prod} != {p}"
        c, want = sympy.factor_list(p)
        mine = sorted((sympy.srepr(sympy.expand(f if sympy.Poly(f, x).LC() > 0 else -f)), m) for f, m in facs)
        theirs = sorted((sympy.srepr(sympy.expand(f if sympy.Poly(f, x).LC() > 0 else -f)), m) for f, m in want)
        if mine != theirs:
            return "fault", f"factor_z gave {facs} (unit {got.unit}), SymPy {c}·{want}"
        return "ok", ""
    m = mp_of(pool, syms, p, nv)
    verdict, got = call(lambda: m.factor_z())
    if verdict != "ok":
        return verdict, got
    facs = got.factor_list()
    prod = mp_of(pool, syms, int(got.unit), nv)
    for f, k in facs:
        for _ in range(k):
            prod = prod * f
    if not (prod - m).is_zero:
        return "fault", f"factor_z: unit·∏ factors = {prod} != {m}"
    c, want = sympy.factor_list(p, *xs)
    if len(facs) != len(want):
        return "fault", f"factor_z gave {len(facs)} factors {[(str(f), k) for f, k in facs]}, SymPy {len(want)}: {want}"
    left = list(want)
    for f, k in facs:
        hit = next((w for w in left if w[1] == k and any((f - mp_of(pool, syms, s * w[0], nv)).is_zero for s in (1, -1))), None)
        if hit is None:
            return "fault", f"factor {f}^{k} is not among SymPy's {want}"
        left.remove(hit)
    return "ok", ""


def check_matrix(fn, payload, rng):
    (rows,) = payload
    pool = vx.ExprPool()
    syms = {n: pool.symbol(n) for n in NAMES[:2]}
    M = vx.Matrix.from_rows([[to_vx(pool, syms, sympy.sympify(a)) for a in r] for r in rows])
    S = sympy.Matrix(rows)

    def mat(vm):
        return sympy.Matrix([[to_sympy(a) for a in r] for r in vm.to_list()])

    def zero(a):
        return sympy.cancel(sympy.together(a)) == 0

    if fn == "det":
        verdict, got = call(M.det)
        if verdict != "ok":
            return verdict, got
        return ("ok", "") if zero(to_sympy(got) - S.det()) else ("fault", f"det {got}, SymPy {S.det()}")
    if fn == "rank":
        verdict, got = call(M.rank)
        if verdict != "ok":
            return verdict, got
        return ("ok", "") if int(got) == S.rank(simplify=True) else ("fault", f"rank {got}, SymPy {S.rank()}")
    if fn == "inverse":
        verdict, got = call(M.inverse)
        singular = zero(S.det())
        if verdict == "refused":
            return verdict, got
        if verdict != "ok":
            return verdict, got
        if singular:
            return "fault", f"an inverse {got.to_list()} of a singular matrix"
        prod = S * mat(got)
        return ("ok", "") if all(zero(prod[i, j] - (1 if i == j else 0)) for i in range(S.rows) for j in range(S.rows)) \
            else ("fault", f"M·inverse != I: inverse {mat(got)}")
    if fn == "rref":
        verdict, got = call(M.rref)
        if verdict != "ok":
            return verdict, got
        want = S.rref(simplify=True)[0]
        G = mat(got)
        return ("ok", "") if G.shape == want.shape and all(zero(a) for a in (G - want)) \
            else ("fault", f"rref {G.tolist()}, SymPy {want.tolist()}")
    if fn == "nullspace":
        verdict, got = call(M.nullspace)
        if verdict != "ok":
            return verdict, got
        vecs = [mat(v) for v in got]
        dim = S.cols - S.rank(simplify=True)
        if len(vecs) != dim:
            return "fault", f"nullspace of dimension {len(vecs)}, SymPy {dim}"
        for v in vecs:
            if v.shape != (S.cols, 1) or not all(zero(a) for a in S * v):
                return "fault", f"nullspace vector {v.T} not in the kernel"
        if vecs and sympy.Matrix.hstack(*vecs).rank(simplify=True) != dim:
            return "fault", "nullspace vectors are dependent"
        return "ok", ""
    verdict, got = call(M.characteristic_polynomial_lambda_minus_m)
    if verdict != "ok":
        return verdict, got
    poly, lam = got
    lam_s = sympy.Symbol(lam.node()[1])
    want = (lam_s * sympy.eye(S.rows) - S).det()
    return ("ok", "") if zero(sympy.expand(to_sympy(poly) - want)) else ("fault", f"charpoly {poly}, SymPy {want}")


def check_nt(fn, payload, rng):
    if fn == "factorint":
        (n,) = payload
        verdict, got = call(lambda: vx.nt_factorint(str(n)))
        if verdict != "ok":
            return ("ok", "") if verdict == "refused" and n == 0 else (verdict, got)
        sign, fac = got
        ps = [int(p) for p, _ in fac]
        if sign * math.prod(int(p) ** e for p, e in fac) != n:
            return "fault", f"factorint({n}) = {got}: the product differs"
        if ps != sorted(set(ps)) or not all(sympy.isprime(p) for p in ps) or any(e < 1 for _, e in fac):
            return "fault", f"factorint({n}) = {got}: not ascending distinct primes"
        return "ok", ""
    if fn == "totient":
        (n,) = payload
        verdict, got = call(lambda: vx.nt_totient(str(n)))
        if verdict != "ok":
            return verdict, got
        want = sympy.totient(n)
        return ("ok", "") if int(got) == want else ("fault", f"totient({n}) = {got}, SymPy {want}")
    if fn == "jacobi":
        a, n = payload
        verdict, got = call(lambda: vx.nt_jacobi(str(a), str(n)))
        if verdict != "ok":
            return verdict, got
        want = sympy.jacobi_symbol(a % n, n)
        return ("ok", "") if got == want else ("fault", f"jacobi({a}, {n}) = {got}, SymPy {want}")
    if fn == "isprime":
        (n,) = payload
        verdict, got = call(lambda: vx.nt_isprime(str(n)))
        if verdict != "ok":
            return verdict, got
        want = n > 1 and sympy.isprime(n)
        return ("ok", "") if bool(got) == want else ("fault", f"isprime({n}) = {got}, SymPy {want}")
    if fn == "nthroot_mod":
        a, k, p = payload
        verdict, got = call(lambda: vx.nt_nthroot_mod(str(a), k, str(p)))
        isp = sympy.isprime(p)
        if verdict == "refused":
            if got == "E-NT-004" and not isp:
                return "refused", got
            if got == "E-NT-003" and isp and not sympy.is_nthpow_residue(a, k, p):
                return "refused", got
            if got == "E-NT-003" and isp and math.gcd(k, p - 1) == 1:
                return "fault", f"nthroot_mod({a}, {k}, {p}) said no root, but k is prime to p-1"
            if got == "E-NT-003" and isp:
                return "fault", f"nthroot_mod({a}, {k}, {p}) said no root; SymPy has one"
            return "refused", got
        if verdict != "ok":
            return verdict, got
        if not isp:
            return "fault", f"nthroot_mod({a}, {k}, {p}) = {got} for a composite modulus"
        r = int(got)
        return ("ok", "") if pow(r, k, p) == a % p and 0 <= r < p else \
            ("fault", f"nthroot_mod({a}, {k}, {p}) = {got}: {got}^{k} = {pow(r, k, p)} mod p")
    res, base, p = payload
    verdict, got = call(lambda: vx.nt_discrete_log(str(res), str(base), str(p)))
    isp = sympy.isprime(p)
    if verdict == "refused":
        # A base divisible by p has only the exponents e >= 1 (0^e = 0), as
        # documented: residue 0 has e = 1, every other residue none.
        if got == "E-NT-003" and isp and base % p == 0 and res % p == 0:
            return "fault", f"discrete_log({res}, {base}, {p}) said none; {base}^1 = {res} mod p"
        if got == "E-NT-003" and isp and base % p != 0:
            try:
                sympy.discrete_log(p, res % p, base % p)
                return "fault", f"discrete_log({res}, {base}, {p}) said none; SymPy has one"
            except ValueError:
                pass
        return "refused", got
    if verdict != "ok":
        return verdict, got
    if not isp:
        return "fault", f"discrete_log({res}, {base}, {p}) = {got} for a composite modulus"
    e = int(got)
    if pow(base, e, p) != res % p:
        return "fault", f"discrete_log({res}, {base}, {p}) = {got}: base^e = {pow(base, e, p)}"
    if base % p != 0 and e >= sympy.n_order(base % p, p):
        return "fault", f"discrete_log({res}, {base}, {p}) = {got}: not the smallest (order {sympy.n_order(base % p, p)})"
    if base % p == 0 and e != 1:
        return "fault", f"discrete_log({res}, {base}, {p}) = {got}: a base divisible by p has e = 1 only"
    return "ok", ""


def cauchy_residue(f, z0):
    out = []
    for r in (mpmath.mpf(1) / 64, mpmath.mpf(1) / 128):
        nodes = 128
        acc = mpmath.mpc(0)
        for j in range(nodes):
            w = r * mpmath.expjpi(mpmath.mpf(2 * j) / nodes)
            acc += f(z0 + w) * w
        out.append(acc / nodes)
    a, b = out
    return a if close(a, b, mpmath.mpf(10) ** -25) else None


def check_residue(fn, payload, rng):
    e, z0 = payload
    pool = vx.ExprPool()
    syms = {"x": pool.symbol("x")}
    ve = to_vx(pool, syms, e)
    z0 = sympy.sympify(z0)
    re, im = sympy.re(z0), sympy.im(z0)
    arg = Fraction(int(re.p), int(re.q)) if im == 0 else \
        (Fraction(int(re.p), int(re.q)), Fraction(int(im.p), int(im.q)))
    verdict, got = call(lambda: vx.residue(ve, syms["x"], arg))
    if verdict != "ok":
        return verdict, got
    def f(z):
        return mp_value(ve, {"x": z})

    want = cauchy_residue(f, mpmath.mpc(sympy.N(re, DPS), sympy.N(im, DPS)))
    if want is None:
        return "skipped", "the two circles disagree (another pole too near)"
    try:
        val = mp_value(got, {})
    except (ZeroDivisionError, ValueError, KeyError) as err:
        return "fault", f"residue {got} has no value: {err}"
    if not close(val, want, mpmath.mpf(10) ** -20):
        return "fault", f"residue {got} = {mpmath.nstr(val, 15)}, Cauchy {mpmath.nstr(want, 15)}"
    return "ok", ""


CHECKS = {"simplify": check_simplify, "diff": check_diff, "rational": check_rational,
          "poly": check_poly, "matrix": check_matrix, "nt": check_nt, "residue": check_residue}


sample, run_case, describe, main = _harness.entry_points(
    DRAWS, CHECKS, DPS, vx.BudgetExceededError, 2000, 20261218, width=18)


if __name__ == "__main__":
    sys.exit(main())
