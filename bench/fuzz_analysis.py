"""Differential fuzzing of the telescoping, asymptotic, limit, Fourier and
formal-power-series functions: every answer is judged by an oracle that
shares nothing with the engine.

- zeilberger / telescope2d / telescope_md: the telescoping identity divided by
  the term, sum_i a_i F(n+i)/F = sum_t [c_t(x+e_t) F(x+e_t)/F - c_t], as a
  rational-function identity (SymPy's combsimp of the shift quotients, then
  cancel); a "vanishes" or "nonzero" verdict of zeilberger against the sums
  S(n) computed directly in exact rationals for n = 0..15.
- q_zeilberger: the same identity in Q(q)(q**n)(q**k), the shift quotients
  derived by hand for the drawn factors; a "vanishes" verdict against S(n)
  summed directly for n = 0..10 (exact rational functions of q).
- asymptotic_expand: mpmath at x = 10^3, 10^5, 10^7: for every prefix of the
  answer the error shrinks against its last term; successive terms shrink.
- coefficient_asymptotics: the exact coefficients (SymPy's series for the
  first ones, the denominator's recurrence in rationals for n up to 800) over
  the claimed term tend to 1.
- euler_maclaurin: the partial sums by mpmath (fsum, and nsum for the tail of
  a convergent sum) at n = 1000, 4000, 16000: every prefix's error shrinks
  against its last term down to the precision of the fitted constant.
- multilimit: a claimed value along random lines and curves y - b = c (x - a)^p
  at t = 1e-4 .. 1e-10 (mpmath, 60 digits); a "dne" claim along its two named
  paths.
- fourier_transform / inverse_fourier_transform: mpmath.quad of the defining
  integral (the unitary convention F(xi) = int f(x) e^(-2 pi i x xi) dx) at
  three frequencies; an answer for a divergent integral is a fault; the round
  trip back to the input.
- Fps: its first coefficients against SymPy's series of the mirrored
  expression, through random trees of its operations.

A coded error, a documented plain refusal text or an `FpsError` of a
precondition that really fails is a refusal; an uncoded exception, a wrong
value or a false claim is a fault.

    VORTANIX_BUILD_DIR=build/dev python3 bench/fuzz_analysis.py [count] [seed]

`sample(n, seed)` and `run_case(case, seed)` give the same cases for the lean
test in tests/python.
"""
import os
import re
import sys
import time
from fractions import Fraction

sys.path.insert(0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", "build/dev"), "python"))
import mpmath  # noqa: E402
import sympy  # noqa: E402

import vortanix as vx  # noqa: E402

if os.path.dirname(os.path.abspath(__file__)) not in sys.path:
    sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _harness  # noqa: E402
import _nodes  # noqa: E402

DPS = 60
BUDGET_MS = 5000
SX, SY, SN, SK, SJ, SQ, SZ, SXI = sympy.symbols("x y n k j q z xi")
QN, QK = sympy.symbols("qn qk")  # q**n and q**k


def _heaviside_mp(a):
    a = a.real if isinstance(a, mpmath.mpc) else a
    return mpmath.mpf(1) if a > 0 else (mpmath.mpf(1) / 2 if a == 0 else mpmath.mpf(0))


SP_FUNCS = {
    "sin": sympy.sin, "cos": sympy.cos, "tan": sympy.tan, "exp": sympy.exp, "log": sympy.log,
    "sqrt": sympy.sqrt, "abs": sympy.Abs, "atan": sympy.atan, "sinh": sympy.sinh,
    "cosh": sympy.cosh, "tanh": sympy.tanh, "binomial": sympy.binomial,
    "factorial": sympy.factorial, "gamma": sympy.gamma, "heaviside": sympy.Heaviside,
    "diracdelta": sympy.DiracDelta,
}
MP_FUNCS = {
    "sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan, "exp": mpmath.exp, "log": mpmath.log,
    "sqrt": mpmath.sqrt, "abs": abs, "atan": mpmath.atan, "sinh": mpmath.sinh,
    "cosh": mpmath.cosh, "tanh": mpmath.tanh, "gamma": mpmath.gamma, "heaviside": _heaviside_mp,
}
to_sympy, mp_value = _nodes.readers(SP_FUNCS, MP_FUNCS, imaginary=True)
VX_NAMES = {sympy.sin: "sin", sympy.cos: "cos", sympy.exp: "exp", sympy.log: "log",
            sympy.atan: "atan", sympy.sinh: "sinh", sympy.cosh: "cosh", sympy.tanh: "tanh",
            sympy.binomial: "binomial", sympy.factorial: "factorial", sympy.Abs: "abs",
            sympy.Heaviside: "heaviside", sympy.Function("__heaviside"): "heaviside",
            sympy.DiracDelta: "diracdelta"}
_to_vx = _nodes.writer(VX_NAMES, lambda env, name: env[name], pi=lambda pool: pool.symbol("pi"),
                       sqrt_as_func=True)


def to_vx(pool, env, e):
    """The Expr of a SymPy expression; I is the pool's imaginary unit."""
    if e.has(sympy.Heaviside):  # SymPy's second argument, the value at 0, is not written
        hv = sympy.Function("__heaviside")
        e = e.replace(sympy.Heaviside, lambda a, *rest: hv(a))
    if e.has(sympy.I):
        env = dict(env, __I=pool.imaginary_unit())
        e = e.subs(sympy.I, sympy.Symbol("__I"))
    return _to_vx(pool, env, e)


def mp_of(e, env):
    """mpmath value of a SymPy expression at a point (its free symbols in env)."""
    return mpmath.mpmathify(sympy.N(e.subs({sympy.Symbol(k): v for k, v in env.items()}), DPS))


CODE_IN_TEXT = re.compile(r"\[(E-[A-Z]+-\d+)\]")
# Plain ValueErrors the module raises on purpose, by their documented texts.
PLAIN_REFUSALS = [
    "n_terms must be >= 1", "could not form a series of f(1/t) at t -> 0",
    "numeric o()-gate rejected the asymptotic expansion",
    "asymptotic scale not supported by current rules",
    "operation requires f(0) != 0", "operation requires f(0) = 0",
    "operation requires f'(0) != 0 (the coefficient of x)",
    "denominator vanishes at x = 0", "series coefficient is not a rational number",
    "expression is not analytic at x = 0", "pass a larger order",
]


def call(fn):
    """('ok', value) | ('refused', code) | ('budget', detail) | ('fault', detail)."""
    vx.push_budget(wall_ms=BUDGET_MS)
    t0 = time.perf_counter()
    try:
        return "ok", fn()
    except vx.BudgetExceededError:
        return "budget", f"stopped on the {BUDGET_MS} ms budget after {time.perf_counter() - t0:.1f}s"
    except Exception as err:  # noqa: BLE001 - an uncoded exception is a fault
        code = getattr(err, "code", None)
        if isinstance(code, str) and code:
            return "refused", code
        m = CODE_IN_TEXT.search(str(err))
        if m and isinstance(err, ValueError):
            return "refused", m.group(1)
        if isinstance(err, ValueError):
            for text in PLAIN_REFUSALS:
                if text in str(err):
                    return "refused", f"plain:{text[:40]}"
        return "fault", f"{type(err).__name__}: {err}"
    finally:
        vx.pop_budget()


def rq(rng, big=4, frac=0.3):
    if rng.random() > frac:
        return sympy.Integer(rng.randint(-big, big))
    return sympy.Rational(rng.randint(-big, big), rng.randint(1, big))


def rnz(rng, big=3):
    v = 0
    while v == 0:
        v = rng.randint(-big, big)
    return sympy.Integer(v)


def exact(v):
    """A Fraction of a SymPy rational (KeyError when it is not one)."""
    v = sympy.nsimplify(v) if not v.is_Rational else v
    if not v.is_Rational:
        raise KeyError(f"not a rational value: {v}")
    return Fraction(int(v.p), int(v.q))


# ------------------------------------------------------------ telescoping

def binom_int(a, b):
    if b < 0:
        return 0
    if a >= 0 and b > a:
        return 0
    return int(sympy.binomial(a, b))


def draw_zeil(rng):
    """F(n, k) as a product of binomial factors, a geometric factor and a
    rational factor, all with small coefficients."""
    pieces = []
    for _ in range(rng.randint(1, 3)):
        r = rng.random()
        if r < 0.35:
            pieces.append(("binomial", (1, 0, 0), (0, 1, 0)))  # C(n, k)
        elif r < 0.55:
            pieces.append(("binomial", (1, 1, 0), (0, 1, 0)))  # C(n+k, k)
        elif r < 0.7:
            pieces.append(("binomial", (0, 2, 0), (0, 1, 0)))  # C(2k, k)
        elif r < 0.8:
            pieces.append(("binomial", (2, 0, 0), (1, 1, 0)))  # C(2n, n+k)
        elif r < 0.9:
            pieces.append(("binomial", (1, 0, rng.randint(0, 2)), (0, 1, rng.randint(-1, 1))))
        else:
            pieces.append(("binomial", (0, 0, rng.randint(2, 5)), (0, 1, 0)))
    base = sympy.Rational(rng.choice([1, 1, 1, -1, 2, -2, sympy.Rational(1, 2)]))
    rat = rng.choice([None, None, None, (1, 1), (1, 2), (2, 1)])  # 1/(k + b) or 1/(n + b)
    lim = rng.choice([None, None, None, None, (0, "n-1"), (1, "n"), (0, "n+1")])
    return ("telescope", "zeilberger", (tuple(pieces), base, rat, lim, rng.choice([1, 2, 2])))


def lin(t, n, k):
    a, b, c = t
    return a * n + b * k + c


def zeil_sympy(payload):
    pieces, base, rat, _, _ = payload
    F = sympy.Integer(1)
    for _, top, bot in pieces:
        F *= sympy.binomial(lin(top, SN, SK), lin(bot, SN, SK))
    F *= sympy.Integer(1) * base ** SK if base != 1 else 1
    if rat:
        F /= (SK if rat[0] == 1 else SN) + rat[1]
    return F


def zeil_value(payload, n0, k0):
    pieces, base, rat, _, _ = payload
    v = Fraction(1)
    for _, top, bot in pieces:
        v *= binom_int(lin(top, n0, k0), lin(bot, n0, k0))
    v *= Fraction(int(base.p), int(base.q)) ** k0
    if rat:
        d = (k0 if rat[0] == 1 else n0) + rat[1]
        if d == 0:
            raise ZeroDivisionError
        v /= d
    return v


def zeil_vx(pool, payload, n, k):
    pieces, base, rat, _, _ = payload
    fs = []
    for _, top, bot in pieces:
        def aff(t):
            a, b, c = t
            parts = [x for x in ((pool.integer(a) * n) if a else None, (pool.integer(b) * k) if b else None,
                                 pool.integer(c) if c else None) if x is not None]
            return pool.add(parts) if len(parts) > 1 else (parts[0] if parts else pool.integer(0))
        fs.append(pool.func("binomial", [aff(top), aff(bot)]))
    if base != 1:
        b = pool.integer(int(base)) if base.q == 1 else pool.rational(int(base.p), int(base.q))
        fs.append(b ** k)
    if rat:
        fs.append((pool.add([k if rat[0] == 1 else n, pool.integer(rat[1])])) ** pool.integer(-1))
    return pool.mul(fs) if len(fs) > 1 else fs[0]


def rf_ratio(x, m):
    """x (x+1) ... (x+m-1) for an integer m of either sign."""
    return sympy.rf(x, m) if m >= 0 else 1 / sympy.rf(x + m, -m)


def binom_shift(top, bot, var, by):
    """C(top', bot') / C(top, bot) under var -> var + by, as a rational function."""
    da = sympy.expand(top.subs(var, var + by) - top)
    db = sympy.expand(bot.subs(var, var + by) - bot)
    if not (da.is_Integer and db.is_Integer):
        raise KeyError("non-integer shift")
    da, db = int(da), int(db)
    return rf_ratio(top + 1, da) / (rf_ratio(bot + 1, db) * rf_ratio(top - bot + 1, da - db))


def shift_ratio(F, var, by=1):
    """F(var + by)/F for a product of binomials, powers with an exponent
    affine in var, and rational factors."""
    out = sympy.Integer(1)
    for f in sympy.Mul.make_args(F):
        base, ex = f.as_base_exp() if not isinstance(f, sympy.binomial) else (f, sympy.Integer(1))
        if isinstance(base, sympy.binomial):
            if not (ex.is_Integer):
                raise KeyError("binomial power")
            out *= binom_shift(base.args[0], base.args[1], var, by) ** int(ex)
        elif base.has(var) and ex.has(var):
            raise KeyError("tower")
        elif ex.has(var):
            out *= base ** sympy.expand(ex.subs(var, var + by) - ex)
        else:
            out *= f.subs(var, var + by) / f
    return out


def point_check(expr, rng):
    """0 when the rational function vanishes at eight random rational points
    (a nonzero one of these small degrees does so with negligible chance),
    else its cancelled form, which proves it nonzero."""
    names = sorted(expr.free_symbols, key=str)
    tried = 0
    while tried < 8:
        pt = {v: sympy.Rational(rng.randint(-10 ** 6, 10 ** 6), rng.randint(1, 10 ** 6)) for v in names}
        try:
            val = expr.subs(pt)
        except ZeroDivisionError:
            continue
        if val is sympy.nan or val.has(sympy.zoo):
            continue
        tried += 1
        if val != 0:
            return sympy.factor(sympy.cancel(sympy.together(expr)))
    return 0


def identity_residue(coeffs, certs, F, xs, rng):
    """sum_i a_i F(n+i)/F - sum_t [c_t(x+e_t) F(x+e_t)/F - c_t] as judged by
    point_check."""
    lhs = sum(a * (shift_ratio(F, SN, i) if i else 1) for i, a in enumerate(coeffs))
    rhs = 0
    for c, x in zip(certs, xs):
        rhs += c.subs(x, x + 1) * shift_ratio(F, x) - c
    return point_check(lhs - rhs, rng)


def limit_bounds(lim, n0):
    if lim is None:
        return 0, n0
    lo, hi = lim
    return lo, {"n": n0, "n-1": n0 - 1, "n+1": n0 + 1}[hi]


def check_telescope(fn, payload, rng):
    if fn == "zeilberger":
        return check_zeil(payload, rng)
    if fn == "q_zeilberger":
        return check_qzeil(payload, rng)
    return check_md(fn, payload, rng)


def check_zeil(payload, rng):
    pool = vx.ExprPool()
    n, k = pool.symbol("n"), pool.symbol("k")
    term = zeil_vx(pool, payload, n, k)
    lim = payload[3]
    kw = {"max_order": payload[4]}
    if lim:
        hi = {"n": n, "n-1": n - 1, "n+1": n + 1}[lim[1]]
        kw["limits"] = (lim[0], hi)
    verdict, c = call(lambda: vx.zeilberger(term, n, k, **kw))
    if verdict != "ok":
        return verdict, c
    F = zeil_sympy(payload)
    coeffs = [to_sympy(a) for a in c.coeffs]
    R = to_sympy(c.certificate)
    if len(coeffs) != c.order + 1 or all(a == 0 for a in coeffs):
        return "fault", f"coeffs {coeffs} for order {c.order}"
    res = identity_residue(coeffs, [R], F, [SK], rng)
    if res != 0:
        return "fault", f"the certificate identity leaves {res}; coeffs {coeffs}, R = {R}"
    if c.boundary not in ("vanishes", "nonzero"):
        return "ok", ""
    rhs = to_sympy(c.boundary_rhs) if c.boundary == "nonzero" else sympy.Integer(0)
    for n0 in range(0, 16):
        ai = [a.subs(SN, n0) for a in coeffs]
        if any(not v.is_finite for v in ai) or not rhs.subs(SN, n0).is_finite:
            continue
        try:
            total = Fraction(0)
            for i, a in enumerate(ai):
                lo, hi = limit_bounds(lim, n0 + i)
                total += exact(a) * sum((zeil_value(payload, n0 + i, k0) for k0 in range(lo, hi + 1)),
                                        Fraction(0))
        except ZeroDivisionError:
            continue
        want = exact(rhs.subs(SN, n0))
        if total != want:
            return "fault", (f"boundary {c.boundary}: sum_i a_i S(n+i) = {total} at n = {n0}, "
                             f"claimed {want}; coeffs {coeffs}")
    return "ok", ""


# q-hypergeometric terms: factors with hand-derived shift quotients in
# q, y = q**n, z = q**k.

def qbin_ratio_n(i):
    return sympy.prod([(1 - SQ ** j * QN) / (1 - SQ ** j * QN / QK) for j in range(1, i + 1)])


QBIN_K = (1 - QN / QK) / (1 - SQ * QK)


def draw_qzeil(rng):
    e = rng.choice([1, 1, 2])
    quad = rng.choice([0, 0, 1])       # q**(k**2)
    lin_k = rng.choice([0, 0, 1, -1])  # q**k
    z = rng.choice([1, 1, -1, 2])
    return ("telescope", "q_zeilberger", (e, quad, lin_k, z))


def qzeil_parts(payload):
    e, quad, lin_k, z = payload
    ratio_n = lambda i: qbin_ratio_n(i) ** e  # noqa: E731
    ratio_k = QBIN_K ** e * (SQ * QK ** 2) ** quad * SQ ** lin_k * z
    return ratio_n, ratio_k


def gauss_q(N, K):
    if K < 0 or K > N:
        return sympy.Integer(0)
    return sympy.cancel(sympy.prod([(1 - SQ ** (N - K + i)) / (1 - SQ ** i) for i in range(1, K + 1)]))


def qzeil_value(payload, n0, k0):
    e, quad, lin_k, z = payload
    return gauss_q(n0, k0) ** e * SQ ** (quad * k0 * k0 + lin_k * k0) * sympy.Integer(z) ** k0


def q_read(e):
    """An Expr in q, n, k as a rational function of q, qn = q**n, qk = q**k."""
    s = to_sympy(e)

    def monomial(p):
        ex = sympy.expand(p.exp)
        a, b = ex.coeff(SN), ex.coeff(SK)
        rest = sympy.expand(ex - a * SN - b * SK)
        if rest.has(SN, SK) or not (a.is_Integer and b.is_Integer):
            raise NotImplementedError(f"q power {p}")
        return SQ ** rest * QN ** a * QK ** b

    return sympy.cancel(s.replace(lambda x: x.is_Pow and x.base == SQ and x.exp.has(SN, SK), monomial))


def check_qzeil(payload, rng):
    e, quad, lin_k, z = payload
    pool = vx.ExprPool()
    q, n, k = pool.symbol("q"), pool.symbol("n"), pool.symbol("k")
    fs = [pool.func("qbinomial", [n, k])] * e
    if quad:
        fs.append(q ** pool.mul([k, k]))
    if lin_k:
        fs.append(q ** (k if lin_k == 1 else pool.mul([pool.integer(-1), k])))
    if z != 1:
        fs.append(pool.integer(z) ** k)
    term = pool.mul(fs) if len(fs) > 1 else fs[0]
    verdict, c = call(lambda: vx.q_zeilberger(term, q, n, k, max_order=2))
    if verdict != "ok":
        return verdict, c
    coeffs = [q_read(a) for a in c.coeffs]
    R = q_read(c.certificate)
    ratio_n, ratio_k = qzeil_parts(payload)
    lhs = sum(a * (ratio_n(i) if i else 1) for i, a in enumerate(coeffs))
    rhs = R.subs(QK, SQ * QK) * ratio_k - R
    res = point_check(lhs - rhs, rng)
    if res != 0:
        return "fault", f"the q-certificate identity leaves {res}; coeffs {coeffs}, R = {R}"
    if c.boundary != "vanishes":
        return "ok", ""
    # S(n) at two random rational q, exactly.
    for q0 in (sympy.Rational(rng.randint(2, 10 ** 4), rng.randint(2, 10 ** 4)) for _ in range(2)):
        for n0 in range(0, 9):
            ai = [a.subs({QN: q0 ** n0, SQ: q0}) for a in coeffs]
            if any(v.has(sympy.zoo) or v is sympy.nan for v in ai):
                continue
            total = sum(a * sum(qzeil_value(payload, n0 + i, k0).subs(SQ, q0) for k0 in range(0, n0 + i + 1))
                        for i, a in enumerate(ai))
            if total != 0:
                return "fault", f"boundary vanishes, but sum_i a_i S(n+i) = {total} at n = {n0}, q = {q0}"
    return "ok", ""


def draw_md(rng):
    two = rng.random() < 0.6
    pieces = []
    for _ in range(rng.randint(1, 3)):
        r = rng.random()
        if r < 0.4:
            pieces.append(("n", rng.choice("jk") if two else "j"))
        elif r < 0.6 and two:
            pieces.append(("n", "j+k"))
        elif r < 0.8:
            pieces.append(("j", "k") if two else ("n", "j"))
        else:
            pieces.append((str(rng.randint(2, 4)), rng.choice("jk") if two else "j"))
    if two and not any("k" in p[1] for p in pieces):
        pieces.append(("n", "k"))
    geo = rng.choice([1, 1, 2, -1])
    fn = "telescope2d" if two and rng.random() < 0.5 else "telescope_md"
    return ("telescope", fn, (tuple(pieces), geo, two))


def check_md(fn, payload, rng):
    pieces, geo, two = payload
    pool = vx.ExprPool()
    env = {"n": pool.symbol("n"), "j": pool.symbol("j"), "k": pool.symbol("k")}
    sp_env = {"n": SN, "j": SJ, "k": SK}
    F = sympy.Integer(1)
    fs = []
    for top, bot in pieces:
        st = sympy.sympify(top, locals=sp_env)
        sb = sympy.sympify(bot, locals=sp_env)
        F *= sympy.binomial(st, sb)
        fs.append(pool.func("binomial", [to_vx(pool, env, st), to_vx(pool, env, sb)]))
    if geo != 1:
        F *= sympy.Integer(geo) ** SJ
        fs.append(pool.integer(geo) ** env["j"])
    term = pool.mul(fs) if len(fs) > 1 else fs[0]
    xs = [SJ, SK] if two else [SJ]
    if fn == "telescope2d":
        verdict, c = call(lambda: vx.telescope2d(term, env["n"], env["j"], env["k"]))
        if verdict != "ok":
            return verdict, c
        coeffs, certs = list(c.coeffs), [c.cert1, c.cert2]
    else:
        verdict, c = call(lambda: vx.telescope_md(term, env["n"], [env[str(x)] for x in xs]))
        if verdict != "ok":
            return verdict, c
        coeffs, certs = list(c.coeffs()), list(c.certs())
    coeffs = [to_sympy(a) for a in coeffs]
    certs = [to_sympy(a) for a in certs]
    if all(a == 0 for a in coeffs):
        return "fault", "all recurrence coefficients are zero"
    res = identity_residue(coeffs, certs, F, xs, rng)
    if res != 0:
        return "fault", f"the certificate identity leaves {res}; coeffs {coeffs}, certs {certs}"
    return "ok", ""


# ------------------------------------------------------------ asymptotics

def rand_poly(rng, x, deg, big=4):
    return sum(rq(rng, big) * x ** i for i in range(deg)) + rnz(rng) * x ** deg


def draw_asym(rng):
    r = rng.random()
    x = SX
    if r < 0.4:
        f = rand_poly(rng, x, rng.randint(0, 3)) / rand_poly(rng, x, rng.randint(1, 3))
    elif r < 0.55:
        p = rand_poly(rng, x, 2)
        p = sympy.expand(x ** 2 + rng.randint(-3, 3) * x + rng.randint(1, 4))
        f = sympy.sqrt(p) * rng.choice([1, -1, 2]) + rng.choice([0, -x, x])
    elif r < 0.7:
        # x + (1 - x) cancels to 0, whose log is no function: draw again
        arg = 0
        while arg == 0:
            arg = sympy.expand(rnz(rng, 2) ** 2 * x ** rng.randint(1, 3) + rand_poly(rng, x, 1))
        f = sympy.log(arg)
    elif r < 0.8:
        f = rand_poly(rng, x, rng.randint(0, 2)) * sympy.exp(-rng.randint(1, 3) * x)
    elif r < 0.9:
        f = rng.choice([sympy.sin, sympy.cos, sympy.atan, sympy.exp])(1 / (x + rq(rng, 3))) * \
            rng.choice([1, x, x ** 2])
    else:
        f = (1 + sympy.Rational(rng.randint(1, 3), rng.randint(1, 2)) / x) ** rng.choice([x, 2 * x, x ** 2 / x])
    return ("asym", "asymptotic_expand", (f, rng.randint(1, 6)))


def prefix_errors(f_vals, term_vals):
    """For each prefix j: (err_j, |t_j|) per point."""
    out = []
    for j in range(len(term_vals[0])):
        row = []
        for fv, tv in zip(f_vals, term_vals):
            s = mpmath.fsum(tv[: j + 1])
            row.append((abs(fv - s), abs(tv[j])))
        out.append(row)
    return out


def shrinking(errs, floor):
    """err/|t| falls from point to point and is small at the last, up to an
    absolute floor (the precision of the claimed numbers)."""
    rel = []
    for e, t in errs:
        if e <= floor:
            rel.append(mpmath.mpf(0))
        elif t == 0:
            return False
        else:
            rel.append(e / t)
    return rel[-1] <= mpmath.mpf("0.5") and all(b <= a * 1.01 + mpmath.mpf(10) ** -40
                                                for a, b in zip(rel, rel[1:]))


def check_asym(fn, payload, rng):
    if fn == "asymptotic_expand":
        return check_asym_expand(payload, rng)
    if fn == "coefficient_asymptotics":
        return check_coeff_asym(payload, rng)
    return check_em(payload, rng)


def check_asym_expand(payload, rng):
    f, nt = payload
    pool = vx.ExprPool()
    env = {"x": pool.symbol("x")}
    verdict, terms = call(lambda: vx.asymptotic_expand(to_vx(pool, env, f), env["x"], nt))
    if verdict != "ok":
        return verdict, terms
    if not 1 <= len(terms) <= nt:
        return "fault", f"{len(terms)} terms for n_terms = {nt}"
    pts = [mpmath.mpf(10) ** 3, mpmath.mpf(10) ** 5, mpmath.mpf(10) ** 7]
    fv = [mp_of(f, {"x": p}) for p in pts]
    tv = [[mp_value(t, {"x": p}) for t in terms] for p in pts]
    for j, errs in enumerate(prefix_errors(fv, tv)):
        floor = mpmath.mpf(10) ** -45 * max(1, abs(fv[-1]))
        if not shrinking(errs, floor):
            return "fault", (f"prefix of {j + 1} terms {[str(t) for t in terms[: j + 1]]}: "
                             f"error/last term {[mpmath.nstr(e / t if t else e, 3) for e, t in errs]}")
    return "ok", ""


def draw_coeff(rng):
    z = SZ
    r = rng.random()
    roots = []
    for _ in range(rng.randint(1, 3)):
        a = sympy.Rational(rng.choice([1, 2, 3, -2, -3, 3, 5]), rng.choice([1, 1, 2, 3, 4]))
        roots.append((1 - a * z, rng.choice([1, 1, 1, 2, 3])))
    Q = sympy.prod([f ** m for f, m in roots])
    if r < 0.2:
        Q *= z ** 2 + rng.randint(1, 3)
    P = rand_poly(rng, z, rng.randint(0, 2), 3)
    if r > 0.85:  # a common factor of P and Q
        P *= roots[0][0]
    return ("asym", "coefficient_asymptotics", (sympy.expand(P), sympy.expand(Q)))


def series_coeffs(P, Q, count):
    """[z^i] P/Q for i < count, from the denominator's recurrence in rationals."""
    p = [Fraction(int(c.p), int(c.q)) for c in sympy.Poly(P, SZ).all_coeffs()[::-1]]
    qv = [Fraction(int(c.p), int(c.q)) for c in sympy.Poly(Q, SZ).all_coeffs()[::-1]]
    out = []
    for i in range(count):
        s = p[i] if i < len(p) else Fraction(0)
        for j in range(1, min(i, len(qv) - 1) + 1):
            s -= qv[j] * out[i - j]
        out.append(s / qv[0])
    return out


def check_coeff_asym(payload, rng):
    P, Q = payload
    pool = vx.ExprPool()
    env = {"z": pool.symbol("z"), "n": pool.symbol("n")}
    gf = to_vx(pool, env, P) * to_vx(pool, env, Q) ** pool.integer(-1)
    verdict, rep = call(lambda: vx.coefficient_asymptotics(gf, env["z"], env["n"]))
    if verdict != "ok":
        return verdict, rep
    terms = rep.terms
    if len(terms) != 1:
        return "fault", f"{len(terms)} terms"
    cs = series_coeffs(P, Q, 801)
    sp_series = sympy.series(P / Q, SZ, 0, 8).removeO()
    if [Fraction(int(c.p), int(c.q)) for c in (sp_series.coeff(SZ, i) for i in range(8))] != cs[:8]:
        raise KeyError("series disagree")
    errs = []
    for n0 in (200, 400, 800):
        t = mp_value(terms[0], {"n": mpmath.mpf(n0)})
        a = mpmath.mpf(cs[n0].numerator) / cs[n0].denominator
        if t == 0:
            return "fault", f"the term {terms[0]} is 0 at n = {n0}, the coefficient {mpmath.nstr(a, 5)}"
        errs.append(abs(a / t - 1))
    ok = errs[-1] < mpmath.mpf("1e-6") or (errs[-1] < 0.05 and errs[2] <= errs[1] * 0.8 and
                                            errs[1] <= errs[0] * 0.8)
    if not ok:
        return "fault", (f"a_n / ({terms[0]}) - 1 at n = 200, 400, 800: "
                         f"{[mpmath.nstr(e, 3) for e in errs]}")
    return "ok", ""


EM_SUMMANDS = [
    lambda k, r: 1 / k, lambda k, r: 1 / k ** 2, lambda k, r: k, lambda k, r: k ** 2,
    lambda k, r: 1 / (k + r.randint(1, 3)), lambda k, r: sympy.log(k), lambda k, r: 1 / sympy.sqrt(k),
    lambda k, r: 1 / (k ** 2 + r.randint(1, 3)), lambda k, r: sympy.sqrt(k), lambda k, r: k / (k + 1),
    lambda k, r: 1 / (k * (k + 1)), lambda k, r: sympy.log(k) / k, lambda k, r: 1 / k ** 3,
    lambda k, r: sympy.exp(-k), lambda k, r: 1 / (2 * k + 1),
]


def draw_em(rng):
    f = rng.choice(EM_SUMMANDS)(SK, rng) * rng.choice([1, 1, 2, -1, sympy.Rational(1, 3)])
    return ("asym", "euler_maclaurin", (f, rng.randint(1, 3), rng.choice([0, 1, 2, 2, 3])))


def check_em(payload, rng):
    f, a, corr = payload
    pool = vx.ExprPool()
    env = {"k": pool.symbol("k"), "n": pool.symbol("n")}
    verdict, rep = call(lambda: vx.euler_maclaurin(to_vx(pool, env, f), env["k"], a, env["n"],
                                                   corrections=corr))
    if verdict != "ok":
        return verdict, rep
    terms = rep.terms
    if not terms:
        return "fault", "no terms"
    mpmath.mp.dps = 30
    g = sympy.lambdify(SK, f, "mpmath")
    pts = [1000, 4000, 16000]
    sums = []
    for n0 in pts:
        sums.append(mpmath.fsum(g(mpmath.mpf(i)) for i in range(a, n0 + 1)))
    # A second route for a convergent sum: the whole sum by nsum minus its tail.
    if f.subs(SK, 10 ** 6) != 0 and abs(sympy.N(f.subs(SK, 10 ** 6) * 10 ** 6)) < 1e-3:
        tot = mpmath.nsum(g, [a, mpmath.inf], method="e")
        tail = mpmath.nsum(g, [pts[0] + 1, mpmath.inf], method="e")
        if abs(tot - tail - sums[0]) > mpmath.mpf(10) ** -15 * (1 + abs(sums[0])):
            raise KeyError("nsum and fsum disagree")
    tv = [[mp_value(t, {"n": mpmath.mpf(p)}) for t in terms] for p in pts]
    # The fitted constant carries 13 decimals and was fitted in doubles. The
    # terms need not be of distinct scales (the antiderivative of a convergent
    # sum tends to a constant beside the fitted one), so the whole answer is
    # judged, not each prefix.
    for j, errs in list(enumerate(prefix_errors(sums, tv)))[-1:]:
        floor = mpmath.mpf(10) ** -9  # absolute: the constant's precision
        if not shrinking(errs, floor):
            return "fault", (f"prefix of {j + 1} terms {[str(t) for t in terms[: j + 1]]}: "
                             f"error/last term {[mpmath.nstr(e / t if t else e, 3) for e, t in errs]}")
    return "ok", ""


# ------------------------------------------------------------ multilimit

def draw_multi(rng):
    r = rng.random()
    x, y = SX, SY
    a, b = (0, 0) if rng.random() < 0.7 else (rng.randint(-2, 2), rng.randint(-2, 2))
    u, v = x - a, y - b
    if r < 0.25:
        p, q = rng.randint(1, 3), rng.randint(1, 3)
        d = rng.choice([u ** 2 + v ** 2, u ** 2 + 2 * v ** 2, u ** 4 + v ** 2, u ** 2 + v ** 4,
                        u ** 4 + v ** 4, u ** 6 + v ** 2])
        f = u ** p * v ** q / d
    elif r < 0.4:
        m = rng.choice([4, 5, 6])
        f = u ** m * v / (u ** (2 * m) + v ** 2) if rng.random() < 0.5 else \
            v ** m * u / (v ** (2 * m) + u ** 2)
    elif r < 0.6:
        f = sum(rq(rng, 3) * x ** i * y ** j for i in range(3) for j in range(3) if rng.random() < 0.4)
        f = (f + 1) / (1 + rng.randint(0, 2) * x ** 2 + y ** 2) if rng.random() < 0.5 else f + x * y
    elif r < 0.75:
        f = rng.choice([sympy.sin, sympy.exp, sympy.cos])(u * v) * rng.choice([1, 1 / (u ** 2 + v ** 2)])
        f = f if rng.random() < 0.5 else sympy.sin(u ** 2 + v ** 2) / (u ** 2 + v ** 2)
    elif r < 0.9:
        f = (u ** 2 - v ** 2) / (u ** 2 + v ** 2) if rng.random() < 0.4 else \
            (rq(rng, 2) * u ** 3 + rq(rng, 2) * v ** 3 + rq(rng, 2) * u * v ** 2) / (u ** 2 + v ** 2)
    else:
        f = u * v * (u ** 2 - v ** 2) / (u ** 2 + v ** 2) + rng.randint(-2, 2)
    return ("multi", "multilimit", (sympy.expand(f) if rng.random() < 0.3 else f, a, b))


PATHS = {  # the descriptions of the named paths, (u, v) as functions of t > 0
    "v = 0 (the u-axis)": lambda t: (t, 0), "u = 0 (the v-axis)": lambda t: (0, t),
    "v = u": lambda t: (t, t), "v = -u": lambda t: (t, -t), "v = 2·u": lambda t: (t, 2 * t),
    "v = 3·u": lambda t: (t, 3 * t), "v = u²": lambda t: (t, t * t), "v = u³": lambda t: (t, t ** 3),
    "u = v²": lambda t: (t * t, t), "u = v³": lambda t: (t ** 3, t),
}


def path_values(fl, a, b, path):
    out = []
    for e in (4, 6, 8, 10):
        t = mpmath.mpf(10) ** -e
        du, dv = path(t)
        try:
            out.append(fl(a + du, b + dv))
        except (ZeroDivisionError, ValueError):
            out.append(None)
    return out


def check_multi(fn, payload, rng):
    f, a, b = payload
    pool = vx.ExprPool()
    env = {"x": pool.symbol("x"), "y": pool.symbol("y")}
    verdict, got = call(lambda: vx.multilimit(to_vx(pool, env, f), env["x"], env["y"],
                                              pool.integer(a), pool.integer(b)))
    if verdict != "ok":
        return verdict, got
    fl = sympy.lambdify((SX, SY), f, "mpmath")
    status = got["status"]
    if status == "undecided":
        return "refused", "undecided"
    if status == "value":
        L = mp_value(got["value"], {})
        paths = []
        for _ in range(6):
            th = mpmath.mpf(rng.random()) * 2 * mpmath.pi
            paths.append((f"angle {mpmath.nstr(th, 4)}", lambda t, th=th: (t * mpmath.cos(th), t * mpmath.sin(th))))
        for p in (2, 3, 4, 5, 6, sympy.Rational(1, 2), sympy.Rational(3, 2), sympy.Rational(5, 2)):
            c = rng.choice([1, -1, 2, sympy.Rational(1, 2)])
            pp, cc = mpmath.mpf(p.p) / p.q if hasattr(p, "p") else mpmath.mpf(p), mpmath.mpf(sympy.N(c))
            swap = rng.random() < 0.5
            paths.append((f"{'u' if swap else 'v'} = {c}·t^{p}",
                          (lambda t, pp=pp, cc=cc: (cc * t ** pp, t)) if swap else
                          (lambda t, pp=pp, cc=cc: (t, cc * t ** pp))))
        for desc, path in paths:
            vals = [w for w in path_values(fl, a, b, path) if w is not None and mpmath.isfinite(w)]
            if not vals:
                continue
            if abs(vals[-1] - L) > mpmath.mpf("1e-3") * (1 + abs(L)):
                return "fault", (f"value {got['value']}, but along {desc} f -> "
                                 f"{[mpmath.nstr(w, 6) for w in vals]}")
        return "ok", ""
    if status == "dne":
        ends = []
        for key in ("path_a", "path_b"):
            p = got[key]
            path = PATHS.get(p["description"])
            if path is None:
                return "fault", f"unknown path {p['description']}"
            vals = [w for w in path_values(fl, a, b, path) if w is not None and mpmath.isfinite(w)]
            if not vals:
                return "fault", f"f has no value along {p['description']}"
            ends.append(vals[-1])
            if abs(vals[-1] - mpmath.mpf(p["value_numeric"])) > mpmath.mpf("1e-3") * (1 + abs(vals[-1])):
                return "fault", f"along {p['description']} f -> {mpmath.nstr(vals[-1], 6)}, claimed {p['value_numeric']}"
        if abs(ends[0] - ends[1]) <= mpmath.mpf("1e-4"):
            return "fault", f"dne, but both paths give {mpmath.nstr(ends[0], 6)}"
        return "ok", ""
    return "fault", f"status {status}"


# ------------------------------------------------------------ Fourier

def draw_fourier(rng):
    x = SX
    pieces = []
    for _ in range(rng.randint(1, 2)):
        r = rng.random()
        c = rng.choice([1, 1, 2, -1, sympy.Rational(1, 2), 3])
        if r < 0.3:
            al = sympy.Rational(rng.randint(1, 4), rng.randint(1, 3)) * rng.choice([1, 1, 1, -1])
            bb, c0 = rq(rng, 2), rng.choice([0, 0, rq(rng, 1)])
            if rng.random() < 0.3:
                ex = -al * (x - rq(rng, 2)) ** 2
            else:
                ex = -al * x ** 2 + bb * x + c0
            pieces.append(c * sympy.exp(ex))
        elif r < 0.5:
            g = rnz(rng, 3) * rng.choice([1, 1, 1, sympy.Rational(1, 2)])
            pieces.append(c * sympy.Heaviside(x) * sympy.exp(-g * x))
        elif r < 0.65:
            a = rnz(rng, 3)
            pieces.append(c * sympy.exp(-a * sympy.Abs(x)))
        elif r < 0.8:
            a = sympy.Integer(rng.randint(1, 3))
            pieces.append(c * 2 * a / (a ** 2 + 4 * sympy.pi ** 2 * x ** 2))
        else:
            k = rq(rng, 2)
            al = sympy.Rational(rng.randint(1, 3), rng.randint(1, 2))
            pieces.append(c * sympy.exp(2 * sympy.pi * sympy.I * k * x) * sympy.exp(-al * x ** 2))
    fn = "fourier_transform" if rng.random() < 0.7 else "inverse_fourier_transform"
    return ("fourier", fn, (tuple(pieces),))


def integrable(piece):
    """Whether the piece's defining integral converges absolutely."""
    x = SX
    for e in sympy.preorder_traversal(piece):
        if isinstance(e, sympy.exp):
            arg = sympy.expand(e.args[0])
            if arg.has(sympy.Abs):
                return sympy.Poly(arg.subs(sympy.Abs(x), SY), SY).coeff_monomial(SY) < 0
            if arg.has(sympy.I):
                continue
            if arg.has(x ** 2):
                return arg.coeff(x, 2) < 0
            if piece.has(sympy.Heaviside):
                return arg.coeff(x, 1) < 0
    return True


def fourier_numeric(piece, xi, sign):
    """int piece(x) e^(sign 2 pi i x xi) dx by mpmath.quad."""
    g = sympy.lambdify(SX, piece.replace(sympy.Heaviside, lambda *a: 1), "mpmath")
    lo = 0 if piece.has(sympy.Heaviside) else -mpmath.inf
    w = sign * 2 * mpmath.pi * xi
    if not piece.has(sympy.exp) and w != 0:
        # A rational function decays slowly: integrate the even part against
        # the cosine by quadosc.
        return 2 * mpmath.quadosc(lambda t: g(t) * mpmath.cos(w * t), [0, mpmath.inf], omega=abs(w))
    cuts = [0, 1, 4, 16, 64, mpmath.inf]
    return mpmath.quad(lambda t: g(t) * mpmath.expj(w * t), cuts if lo == 0 else [-c for c in cuts[::-1]] + cuts[1:])


def check_fourier(fn, payload, rng):
    (pieces,) = payload
    f = sympy.Add(*pieces)
    pool = vx.ExprPool()
    # The inverse of g(xi) is the same integral with the sign flipped: feed it
    # the drawn function in the variable xi and judge at points x.
    env = {"x": pool.symbol("x"), "xi": pool.symbol("xi")}
    mpmath.mp.dps = 20
    if fn == "fourier_transform":
        verdict, got = call(lambda: vx.fourier_transform(to_vx(pool, env, f), env["x"], env["xi"]))
        var, sign = "xi", -1
    else:
        fxi = f.subs(SX, SXI)
        verdict, got = call(lambda: vx.inverse_fourier_transform(to_vx(pool, env, fxi), env["xi"], env["x"]))
        var, sign = "x", 1
    if verdict != "ok":
        return verdict, got
    if not all(integrable(p) for p in pieces):
        return "fault", f"an answer {got} for a divergent integral"
    for w in (mpmath.mpf("0.3"), mpmath.mpf("-0.7"), mpmath.mpf("1.1")):
        want = mpmath.fsum(fourier_numeric(p, w, sign) for p in pieces)
        have = mp_value(got, {var: w})
        if abs(have - want) > mpmath.mpf("1e-8") * (1 + abs(want)):
            return "fault", f"at {var} = {w}: answer {mpmath.nstr(have, 10)}, integral {mpmath.nstr(want, 10)}; {got}"
    # The round trip.
    if fn == "fourier_transform":
        verdict, back = call(lambda: vx.inverse_fourier_transform(got, env["xi"], env["x"]))
        if verdict == "ok":
            for w in (mpmath.mpf("0.4"), mpmath.mpf("-1.3")):
                want = mp_of(f.replace(sympy.Heaviside, lambda a, *h: 1 if sympy.N(a.subs(SX, w)) > 0 else 0), {"x": w})
                have = mp_value(back, {"x": w})
                if abs(have - want) > mpmath.mpf("1e-8") * (1 + abs(want)):
                    return "fault", f"round trip at x = {w}: {mpmath.nstr(have, 10)}, f = {mpmath.nstr(want, 10)}; {back}"
    return "ok", ""


# ------------------------------------------------------------ Fps

Fps = vx.Fps
FPS_LEAVES = [
    (lambda r: (Fps.exp_series(), sympy.exp(SX))), (lambda r: (Fps.sin_series(), sympy.sin(SX))),
    (lambda r: (Fps.cos_series(), sympy.cos(SX))), (lambda r: (Fps.log1p_series(), sympy.log(1 + SX))),
    (lambda r: (Fps.atan_series(), sympy.atan(SX))), (lambda r: (Fps.x(), SX)),
]


def fps_leaf(rng):
    r = rng.random()
    if r < 0.5:
        return ("leaf", rng.randrange(len(FPS_LEAVES)))
    if r < 0.65:
        return ("binomial", (rng.randint(-3, 3), rng.randint(1, 3)))
    if r < 0.8:
        return ("rational", tuple(rng.randint(-3, 3) for _ in range(rng.randint(1, 3))),
                (rng.choice([1, -1, 2]),) + tuple(rng.randint(-2, 2) for _ in range(rng.randint(1, 2))))
    if r < 0.9:
        return ("poly", tuple(rng.randint(-3, 3) for _ in range(rng.randint(1, 4))))
    return ("const", (rng.randint(-3, 3), rng.randint(1, 3)))


def fps_tree(rng, depth):
    if depth == 0 or rng.random() < 0.3:
        return fps_leaf(rng)
    op = rng.choice(["add", "sub", "mul", "scale", "div", "inverse", "compose", "revert", "derivative",
                     "integral", "compose", "mul"])
    if op in ("add", "sub", "mul", "div", "compose"):
        return (op, fps_tree(rng, depth - 1), fps_tree(rng, depth - 1))
    if op == "scale":
        return (op, fps_tree(rng, depth - 1), (rng.randint(-3, 3), rng.randint(1, 3)))
    return (op, fps_tree(rng, depth - 1))


def draw_fps(rng):
    return ("fps", "Fps", (fps_tree(rng, rng.randint(1, 3)), rng.random() < 0.15))


class Pre(Exception):
    """A precondition of an operation fails on the mirrored SymPy series."""


FPS_M = 14  # the mirror's order: derivatives on the way down lose one each


def trunc(e):
    """SymPy's series of e to O(x^FPS_M), as a polynomial."""
    if not e.has(SX):
        return e
    return sympy.expand(sympy.series(e, SX, 0, FPS_M).removeO())


def cut(p):
    return sum(sympy.expand(p).coeff(SX, i) * SX ** i for i in range(FPS_M))


def fps_build(t, m):
    """(Fps, its mirror: SymPy's series to O(x^FPS_M) as a polynomial); Pre
    when an operation's documented precondition does not hold."""
    kind = t[0]
    if kind == "leaf":
        f, e = FPS_LEAVES[t[1]](None)
        return f, trunc(e)
    if kind == "binomial":
        a = Fraction(*t[1])
        return Fps.binomial_series(a), trunc((1 + SX) ** sympy.Rational(a.numerator, a.denominator))
    if kind == "rational":
        num, den = t[1], t[2]
        return Fps.from_rational(list(num), list(den)), \
            trunc(sum(c * SX ** i for i, c in enumerate(num)) / sum(c * SX ** i for i, c in enumerate(den)))
    if kind == "poly":
        return Fps.from_poly(list(t[1])), cut(sum(c * SX ** i for i, c in enumerate(t[1])))
    if kind == "const":
        return Fps.constant(Fraction(*t[1])), sympy.Rational(*t[1])
    f, fe = fps_build(t[1], m)
    at0 = lambda e: sympy.expand(e).subs(SX, 0)  # noqa: E731
    if kind in ("add", "sub", "mul", "div", "compose"):
        g, ge = fps_build(t[2], m)
        if kind == "add":
            return f.add(g), fe + ge
        if kind == "sub":
            return f.sub(g), fe - ge
        if kind == "mul":
            return f.mul(g), cut(fe * ge)
        if kind == "div":
            if at0(ge) == 0:
                raise Pre("div by a series with g(0) = 0")
            return f.div(g), trunc(fe / ge)
        if at0(ge) != 0:
            raise Pre("compose with g(0) != 0")
        return f.compose(g), compose_trunc(fe, ge)
    if kind == "scale":
        c = Fraction(*t[2])
        return f.scale(c), sympy.Rational(c.numerator, c.denominator) * fe
    if kind == "inverse":
        if at0(fe) == 0:
            raise Pre("inverse of f(0) = 0")
        return f.inverse(), trunc(1 / fe)
    if kind == "derivative":
        return f.derivative(), sympy.diff(fe, SX)
    if kind == "integral":
        return f.integral(), cut(sympy.integrate(fe, SX))
    if kind == "revert":
        if at0(fe) != 0 or at0(sympy.diff(fe, SX)) == 0:
            raise Pre("revert needs f(0) = 0 and f'(0) != 0")
        return f.revert(), revert_poly(fe)
    raise KeyError(kind)


def coeff_list(p):
    p = sympy.expand(p)
    return [p.subs(SX, 0)] + [p.coeff(SX, i) for i in range(1, FPS_M)]


def mul_trunc(a, b):
    return [sum(a[j] * b[t - j] for j in range(t + 1)) for t in range(FPS_M)]


def compose_trunc(fe, ge):
    """f(g) to O(x^FPS_M) for g(0) = 0, by Horner's rule on truncated lists."""
    fc, gc = coeff_list(fe), coeff_list(ge)
    out = [sympy.Integer(0)] * FPS_M
    for c in reversed(fc):
        out = mul_trunc(out, gc)
        out[0] += c
    return sum(c * SX ** i for i, c in enumerate(out))


def revert_poly(fe):
    """g with f(g(x)) = x + O(x^FPS_M), solved order by order: the x^i
    coefficient of f(g) is f'(0)·g_i plus terms in g_1 .. g_(i-1)."""
    fc = [sympy.expand(fe).coeff(SX, i) if i else sympy.expand(fe).subs(SX, 0) for i in range(FPS_M)]
    g = [sympy.Integer(0)] * FPS_M

    def compose():
        out = [sympy.Integer(0)] * FPS_M
        power = [sympy.Integer(1)] + [sympy.Integer(0)] * (FPS_M - 1)
        for i in range(1, FPS_M):
            power = [sum(power[j] * g[t - j] for j in range(t + 1)) for t in range(FPS_M)]
            for t in range(FPS_M):
                out[t] += fc[i] * power[t]
        return out

    for i in range(1, FPS_M):
        have = compose()[i]
        g[i] = ((1 if i == 1 else 0) - have) / fc[1]
    return sum(c * SX ** i for i, c in enumerate(g))


def sympy_coeffs(e, m):
    e = sympy.expand(e)
    return [e.coeff(SX, i) if i else e.subs(SX, 0) for i in range(m)]


def check_fps(fn, payload, rng):
    tree, via_expr = payload
    m = 8
    try:
        f, fe = fps_build(tree, m)
    except Pre as err:
        # The operation must refuse: every operation checks its precondition.
        return fps_must_refuse(tree, str(err))
    except ValueError as err:
        return "fault", f"refused a valid operation: {err}"
    verdict, got = call(lambda: f.coeffs(m))
    if verdict != "ok":
        return verdict, got
    want = sympy_coeffs(fe, m)
    have = [sympy.Rational(c.numerator, c.denominator) if isinstance(c, Fraction) else sympy.Integer(c)
            for c in got]
    if have != want:
        return "fault", f"coefficients {have}, SymPy {want}"
    if via_expr and tree[0] in ("leaf", "binomial", "rational"):
        pool = vx.ExprPool()
        env = {"x": pool.symbol("x")}
        leaf = {"leaf": lambda: FPS_LEAVES[tree[1]](None)[1],
                "binomial": lambda: (1 + SX) ** sympy.Rational(*tree[1]),
                "rational": lambda: sum(c * SX ** i for i, c in enumerate(tree[1])) /
                sum(c * SX ** i for i, c in enumerate(tree[2]))}[tree[0]]()
        vfe = to_vx(pool, env, leaf)
        verdict, g = call(lambda: Fps.from_expr(vfe, env["x"], m).coeffs(m))
        if verdict != "ok":
            return verdict, g
        if [sympy.Rational(c.numerator, c.denominator) for c in map(Fraction, g)] != want:
            return "fault", f"from_expr({fe}) coefficients {g}, SymPy {want}"
    return "ok", ""


def fps_must_refuse(tree, why):
    try:
        f = fps_build_raw(tree)
        f.coeffs(8)
    except ValueError as err:
        return "refused", f"plain:{str(err)[:40]}"
    return "fault", f"no refusal although {why}"


def fps_build_raw(t):
    """The Fps of a tree without the SymPy mirror (the refusal path)."""
    kind = t[0]
    if kind in ("leaf", "binomial", "rational", "poly", "const"):
        return fps_build(t, 8)[0]
    f = fps_build_raw(t[1])
    if kind in ("add", "sub", "mul", "div", "compose"):
        return getattr(f, kind)(fps_build_raw(t[2]))
    if kind == "scale":
        return f.scale(Fraction(*t[2]))
    return getattr(f, kind)()


# ------------------------------------------------------------ the run

DRAWS = [draw_zeil, draw_zeil, draw_qzeil, draw_md, draw_asym, draw_coeff, draw_em, draw_multi,
         draw_multi, draw_fourier, draw_fps, draw_fps]
CHECKS = {"telescope": check_telescope, "asym": check_asym, "multi": check_multi,
          "fourier": check_fourier, "fps": check_fps}


sample, run_case, describe, main = _harness.entry_points(
    DRAWS, CHECKS, DPS, vx.BudgetExceededError, 1000, 5201, width=26)


if __name__ == "__main__":
    sys.exit(main())
