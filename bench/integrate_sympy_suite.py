"""The parameter-free indefinite integrals of SymPy's own test suite through
our integrate and through SymPy, in one run.

The integrands come from bench/sympy_suite_integrands.txt (written by
bench/collect_sympy_integrands.py). Each is converted to our expressions,
integrated (5 s budget), and the answer verified by differentiation: F' = f
at sample points, |F' - f| <= 1e-10 * max(1, |f|), at several real points
where f is real and finite, or at complex points when f is real at too few of
them. A derivative that differs at any sample point is WRONG, never verified.
The answer is checked both against our conversion and against SymPy's
original integrand (evaluated by SymPy, after its own doit() of a Derivative
or Sum); it is verified only when both checks verify it. An integrand
converted through an identity (expint) is also checked at every real sample
point where the original is finite, complex values included.
SymPy runs each integrand in a subprocess with a 5 s time-out and is checked
by the same verifier.

    VORTANIX_BUILD_DIR=build/dev python3 bench/integrate_sympy_suite.py \
        [--no-sympy] [--list] [--only SUBSTRING]

Converted: integers, rationals, Floats whose decimal text is their exact
binary value as that rational, other Floats of 53 bits as our Float of the
same double (wider ones are "float input"), pi (our symbol pi), E
(exp(1)), I, the trigonometric and hyperbolic functions with sec … coth as
negative powers (as our parser reads them), acot/asec/acsc as atan/acos/asin
of 1/u, the inverse functions, erf/erfc/erfi, Ei, li, Si, Ci, Shi, Chi,
the Fresnel integrals, LambertW, Abs, sign, Heaviside, DiracDelta of one
argument, besselj of order 0 and 1, polylog(2, u) as dilog, gamma, Min/Max,
Piecewise with a default branch (conditions as our predicates), Poly as its
expression, sinc(u) as sin(u)/u, SingularityFunction of order -1 and
upwards as delta and Heaviside terms, Derivative by our own diff, a Sum
of one index by our own sum_definite, and expint(n, u) of an integer
n >= 0 and a real u by E_1(u) = -Ei(-u) - i*pi*H(-u) (exact for real u != 0,
the principal branch) and E_n = (exp(-u) - u*E_(n-1))/(n - 1). Not converted
(and named in the report): Piecewise without a default (our piecewise has no
undefined value), expint of another order or a non-real argument, besseli,
meijerg, derivatives of DiracDelta (SingularityFunction of order -2 and
below), O().
VX_SUITE_DATA=FILE reads another integrand list.
"""
import collections
import multiprocessing
import os
import random
import re
import statistics
import sys
import time

import mpmath
import sympy

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))
sys.path.insert(0, os.path.join(_root, "tests", "python"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import vortanix as vx  # noqa: E402
from test_integrate import MP, value  # noqa: E402

DATA = os.environ.get("VX_SUITE_DATA", os.path.join(os.path.dirname(os.path.abspath(__file__)), "sympy_suite_integrands.txt"))
X = sympy.Symbol("x")
TIMEOUT = 5.0
TOL = mpmath.mpf(10) ** -10
MIN_POINTS = 3

MP.update({
    "tanh": mpmath.tanh, "erfc": mpmath.erfc, "erfi": mpmath.erfi, "abs": abs,
    "sign": mpmath.sign, "lambert_w": mpmath.lambertw, "gamma": mpmath.gamma,
    "Chi": mpmath.chi, "Shi": mpmath.shi, "atan2": mpmath.atan2,
    "heaviside": lambda t: mpmath.mpf(1) if t > 0 else (mpmath.mpf(0) if t < 0 else mpmath.mpf(0.5)),
    "diracdelta": lambda t: mpmath.mpf(0) if t != 0 else mpmath.inf,
    "bessel_j0": lambda t: mpmath.besselj(0, t), "bessel_j1": lambda t: mpmath.besselj(1, t),
    "min": min, "max": max,
})
ENV = {"pi": mpmath.pi, "I": mpmath.mpc(0, 1)}

_rng = random.Random(20261216)
REAL_POINTS = ([_rng.uniform(-0.95, 0.95) for _ in range(6)] + [_rng.uniform(-4.0, 4.0) for _ in range(6)]
               + [_rng.uniform(1.05, 6.0) for _ in range(4)])
COMPLEX_POINTS = [complex(_rng.uniform(-2, 2), _rng.uniform(0.2, 2)) for _ in range(4)]


def load():
    from collect_sympy_integrands import namespace
    rows = []
    ns = namespace()
    for line in open(DATA):
        if line.startswith("#") or not line.strip():
            continue
        test, text = line.rstrip("\n").split("\t", 1)
        rows.append((test, eval(text, dict(ns))))  # noqa: S307 - our own data file
    return rows


# ------------------------------------------------------------ conversion

UNARY = {sympy.sin: "sin", sympy.cos: "cos", sympy.tan: "tan", sympy.exp: "exp", sympy.log: "log",
         sympy.asin: "asin", sympy.acos: "acos", sympy.atan: "atan", sympy.sinh: "sinh",
         sympy.cosh: "cosh", sympy.tanh: "tanh", sympy.asinh: "asinh", sympy.acosh: "acosh",
         sympy.atanh: "atanh", sympy.erf: "erf", sympy.erfc: "erfc", sympy.erfi: "erfi",
         sympy.Ei: "Ei", sympy.li: "li", sympy.Si: "Si", sympy.Ci: "Ci", sympy.Shi: "Shi",
         sympy.Chi: "Chi", sympy.fresnels: "fresnels", sympy.fresnelc: "fresnelc",
         sympy.Abs: "abs", sympy.sign: "sign", sympy.gamma: "gamma"}
# Reciprocal functions are written as negative powers, the way our parser reads them.
RECIPROCAL = {sympy.sec: "cos", sympy.csc: "sin", sympy.cot: "tan", sympy.sech: "cosh",
              sympy.csch: "sinh", sympy.coth: "tanh"}


# acot(u) = atan(1/u) and its kin hold on the principal branches for real u.
INVERSE_RECIPROCAL = {sympy.acot: "atan", sympy.asec: "acos", sympy.acsc: "asin"}


class NotConverted(ValueError):
    pass


def exact_float(e):
    """The exact rational of a SymPy Float whose decimal text is its binary value,
    else None."""
    q = sympy.Rational(str(e))
    return q if sympy.Rational(e) == q else None


def to_ours(e, pool, x):
    """Our expression for a SymPy one; NotConverted names what we cannot express."""
    if e == X:
        return x
    if e.is_Float:
        q = exact_float(e)
        if q is None:
            if e._prec != 53:
                raise NotConverted("float input")
            # A 53-bit Float is one double, which our Float node holds exactly.
            return pool.float(float(e))
        e = q
    if e.is_Integer:
        return pool.integer(int(e))
    if e.is_Rational:
        return pool.rational(int(e.p), int(e.q))
    if e is sympy.pi:
        return pool.symbol("pi", domain="real")
    if e is sympy.E:
        return vx.exp(pool.integer(1))
    if e is sympy.I:
        return pool.imaginary_unit()
    if isinstance(e, sympy.Poly):
        return to_ours(e.as_expr(), pool, x)
    if isinstance(e, sympy.Piecewise):
        return piecewise_to_ours(e, pool, x)
    if isinstance(e, sympy.Derivative):
        return derivative_to_ours(e, pool, x)
    if isinstance(e, sympy.Sum):
        return sum_to_ours(e, pool, x)
    if e.is_Symbol:
        return pool.symbol(e.name, domain="real")
    if isinstance(e, sympy.SingularityFunction):
        return singularity_to_ours(e, pool, x)
    if e.func is sympy.expint:
        return to_ours(expint_identity(e), pool, x)
    if e.func is sympy.sinc and len(e.args) == 1:
        # sin(u)/u off the removable point u = 0, where sinc is 1.
        u = to_ours(e.args[0], pool, x)
        return vx.sin(u) * u ** pool.integer(-1)
    args = [to_ours(a, pool, x) for a in e.args]
    if e.func in (sympy.Min, sympy.Max):
        r = args[0]
        for a in args[1:]:
            r = (vx.min if e.func is sympy.Min else vx.max)(r, a)
        return r
    if e.is_Add:
        return sum(args[1:], args[0])
    if e.is_Mul:
        r = args[0]
        for a in args[1:]:
            r = r * a
        return r
    if e.is_Pow:
        return args[0] ** args[1]
    if e.func in RECIPROCAL and len(args) == 1:
        return pool.func(RECIPROCAL[e.func], args) ** pool.integer(-1)
    if e.func is sympy.LambertW and len(args) == 1:
        return vx.lambert_w(args[0])
    if e.func in INVERSE_RECIPROCAL and len(args) == 1:
        return pool.func(INVERSE_RECIPROCAL[e.func], [args[0] ** pool.integer(-1)])
    if e.func is sympy.Heaviside and (len(e.args) == 1 or e.args[1] == sympy.S.Half):
        return pool.func("heaviside", args[:1])
    if e.func is sympy.DiracDelta and (len(e.args) == 1 or e.args[1] == 0):
        return pool.func("diracdelta", args[:1])
    if e.func is sympy.besselj and e.args[0] in (0, 1):
        return pool.func("bessel_j%d" % int(e.args[0]), args[1:])
    if e.func is sympy.polylog and e.args[0] == 2:
        return pool.func("dilog", args[1:])
    name = UNARY.get(e.func)
    if name is None or len(args) != 1:
        raise NotConverted(e.func.__name__)
    return pool.func(name, args)


MAX_EXPINT_ORDER = 8
_X_REAL = sympy.Symbol("x", real=True)
# Set by to_ours when a conversion went through an identity of functions.
IDENTITY_USED = []


def expint_identity(e):
    """E_n(u) in Ei, exp and Heaviside: E_1(u) = -Ei(-u) - i*pi*H(-u) for real
    u != 0 (the principal branch, cut along u < 0), E_0(u) = exp(-u)/u and
    E_n(u) = (exp(-u) - u*E_(n-1)(u))/(n - 1), expanded."""
    n, u = e.args
    if not (n.is_Integer and 0 <= n <= MAX_EXPINT_ORDER) or u.subs(X, _X_REAL).is_extended_real is not True:
        raise NotConverted("expint")
    IDENTITY_USED.append("expint")
    if n == 0:
        return sympy.exp(-u) / u
    r = -sympy.Ei(-u) - sympy.I * sympy.pi * sympy.Heaviside(-u)
    for k in range(2, int(n) + 1):
        r = (sympy.exp(-u) - u * r) / (k - 1)
    return sympy.expand(r)


RELATION = {sympy.StrictLessThan: "lt", sympy.LessThan: "le", sympy.StrictGreaterThan: "gt",
            sympy.GreaterThan: "ge", sympy.Equality: "pred_eq", sympy.Unequality: "pred_ne"}


def condition_to_ours(c, pool, x):
    if isinstance(c, (sympy.And, sympy.Or)):
        parts = [condition_to_ours(a, pool, x) for a in c.args]
        return (pool.pred_and if isinstance(c, sympy.And) else pool.pred_or)(parts)
    kind = RELATION.get(type(c))
    if kind is None:
        raise NotConverted("Piecewise condition " + type(c).__name__)
    return getattr(pool, kind)(to_ours(c.lhs, pool, x), to_ours(c.rhs, pool, x))


def piecewise_to_ours(e, pool, x):
    """Our piecewise; SymPy's last branch must hold everywhere (our default value)."""
    *branches, (last, cond) = e.args
    if cond is not sympy.true:
        raise NotConverted("Piecewise without a default")
    return vx.piecewise([(condition_to_ours(c, pool, x), to_ours(v, pool, x)) for v, c in branches],
                        to_ours(last, pool, x))


def derivative_to_ours(e, pool, x):
    """The derivative taken by our own differentiation."""
    r = to_ours(e.expr, pool, x)
    for v, n in e.variable_count:
        for _ in range(int(n)):
            r = vx.diff(r, to_ours(v, pool, x)).value
    return r


def sum_to_ours(e, pool, x):
    """A finite sum with symbolic bounds, summed by our own summation."""
    if len(e.limits) != 1:
        raise NotConverted("Sum")
    k, lo, hi = e.limits[0]
    kk = sympy.Symbol("__sum_k")
    term = to_ours(e.function.subs(k, kk), pool, x)
    return vx.sum_definite(term, pool.symbol("__sum_k", domain="real"), to_ours(lo, pool, x),
                           to_ours(hi, pool, x)).value


def singularity_to_ours(e, pool, x):
    """<x - a>^n: (x - a)^n·θ(x - a) for n ≥ 0, δ(x - a) for n = -1."""
    v, a, n = e.args
    u = to_ours(v - a, pool, x)
    if n.is_Integer and n >= 0:
        return u ** pool.integer(int(n)) * pool.func("heaviside", [u])
    if n == -1:
        return pool.func("diracdelta", [u])
    raise NotConverted("SingularityFunction of order %s" % n)


# ------------------------------------------------------------ verification

def differs(F_at, f_at, p, want_real):
    """True when F'(p) and f(p) still differ at 90 digits: a difference seen at
    30 digits may be the integrand losing its digits to cancellation (a
    denominator such as (1 - erf(x))^2 near x = 5)."""
    with mpmath.workdps(90):
        t = mpmath.mpf(p) if want_real else mpmath.mpc(p)
        try:
            want, got = f_at(t), mpmath.diff(F_at, t)
        except (ZeroDivisionError, ValueError, OverflowError, TypeError, KeyError,
                AssertionError, NameError, AttributeError):
            return True
        return not (mpmath.isfinite(want) and mpmath.isfinite(got)) or \
            abs(got - want) > TOL * max(1, abs(want))


def check(F_at, f_at):
    """'verified', 'WRONG' or 'unchecked': F' against f at the sample points.

    F_at(t), f_at(t) evaluate at an mpmath number t (30 digits, a difference
    checked again at 90); a point where either does not evaluate is skipped."""
    def compare(points, want_real):
        n = 0
        for p in points:
            t = mpmath.mpf(p) if want_real else mpmath.mpc(p)
            try:
                want = f_at(t)
                if not mpmath.isfinite(want):
                    continue
                if want_real and abs(mpmath.im(want)) > 1e-25 * (1 + abs(want)):
                    continue
                got = mpmath.diff(F_at, t)
                if not mpmath.isfinite(got):
                    continue
            except (ZeroDivisionError, ValueError, OverflowError, TypeError, KeyError,
                    AssertionError, NameError, AttributeError):
                continue
            if abs(got - want) > TOL * max(1, abs(want)) and differs(F_at, f_at, p, want_real):
                return -1
            n += 1
        return n

    with mpmath.workdps(30):
        n = compare(REAL_POINTS, True)
        if n < 0:
            return "WRONG"
        if n < MIN_POINTS:
            m = compare(COMPLEX_POINTS, False)
            if m < 0:
                return "WRONG"
            n = max(n, m)
    return "verified" if n >= MIN_POINTS else "unchecked"


def check_all_real(F_at, f_at):
    """'verified', 'WRONG' or 'unchecked' (fewer than MIN_POINTS points): F'
    against f at every real sample point where f is finite, complex values
    included."""
    n = 0
    with mpmath.workdps(30):
        for p in REAL_POINTS:
            t = mpmath.mpf(p)
            try:
                want = f_at(t)
                got = mpmath.diff(F_at, t)
                if not (mpmath.isfinite(want) and mpmath.isfinite(got)):
                    continue
            except (ZeroDivisionError, ValueError, OverflowError, TypeError, KeyError,
                    AssertionError, NameError, AttributeError):
                continue
            if abs(got - want) > TOL * max(1, abs(want)) and differs(F_at, f_at, p, True):
                return "WRONG"
            n += 1
    return "verified" if n >= MIN_POINTS else "unchecked"


def combined(*kinds):
    """WRONG when any check found a difference, verified when all verified."""
    if "WRONG" in kinds:
        return "WRONG"
    return "verified" if all(k == "verified" for k in kinds) else "unchecked"


def ours_at(e):
    return lambda t: value(e, {**ENV, "x": t})


def original_at(e):
    """SymPy's original integrand, evaluated by SymPy."""
    if isinstance(e, sympy.Poly):
        e = e.as_expr()
    if e.has(sympy.Derivative, sympy.Sum):
        e = e.doit()
    return sympy_at(e)


# ------------------------------------------------------------ ours

_code_re = re.compile(r"\[(E-[A-Z]+-\d+)\]")


def decline_kind(message):
    """The decline text without the integrand it names."""
    m = message.split("\n")[0]
    m = re.sub(r"∫ .*? —", "∫ … —", m)
    m = re.sub(r"\{.*?\}", "{…}", m)
    return m[:110]


def run_ours(cases):
    rows, times = [], []
    for test, f_s in cases:
        pool = vx.ExprPool()
        x = pool.symbol("x", domain="real")
        IDENTITY_USED.clear()
        try:
            f = to_ours(f_s, pool, x)
        except NotConverted as e:
            rows.append((test, f_s, "not converted", str(e), None))
            continue
        vx.push_budget(wall_ms=int(TIMEOUT * 1000))
        t0 = time.perf_counter()
        try:
            F = vx.integrate(f, x).value
            dt = time.perf_counter() - t0
        except vx.BudgetExceededError:
            dt = time.perf_counter() - t0
            rows.append((test, f_s, "time-out", "budget", dt))
            times.append(dt)
            continue
        except vx.VortanixError as e:
            dt = time.perf_counter() - t0
            times.append(dt)
            code = getattr(e, "code", type(e).__name__)
            rows.append((test, f_s, "declined", "%s %s" % (code, decline_kind(str(e))), dt))
            continue
        finally:
            vx.pop_budget()
        times.append(dt)
        kinds = [check(ours_at(F), ours_at(f))]
        try:
            g_at = original_at(f_s)
        except Exception:  # noqa: BLE001 - an integrand lambdify cannot translate
            kinds.append("unchecked")
        else:
            kinds.append(check(ours_at(F), g_at))
            if IDENTITY_USED:
                kinds.append(check_all_real(ours_at(F), g_at))
        rows.append((test, f_s, combined(*kinds), str(F), dt))
    return rows, times


# ------------------------------------------------------------ SymPy

_SYMPY_NUMERIC = [{"DiracDelta": lambda t, *k: 0 if t != 0 else mpmath.inf,
                   "Heaviside": lambda t, *h: 1 if t > 0 else (0 if t < 0 else mpmath.mpf(1) / 2)},
                  "mpmath"]


def sympy_at(e):
    g = sympy.lambdify(X, e, _SYMPY_NUMERIC)
    return lambda t: mpmath.mpmathify(g(t))


def _sympy_one(f, conn):
    t0 = time.perf_counter()
    F = sympy.integrate(f, X)
    dt = time.perf_counter() - t0
    if F.has(sympy.Integral):
        conn.send(("unevaluated", dt))
        return
    try:
        kind = check(sympy_at(F), sympy_at(f))
    except Exception:  # noqa: BLE001 - an answer lambdify cannot translate
        kind = "unchecked"
    conn.send((kind, dt))


def run_sympy(cases):
    rows, times = [], []
    ctx = multiprocessing.get_context("fork")
    for _, f_s in cases:
        a, b = ctx.Pipe(False)
        # A forked child inherits the expression itself (srepr text of some
        # integrands does not parse back).
        p = ctx.Process(target=_sympy_one, args=(f_s, b))
        p.start()
        if a.poll(TIMEOUT + 30):  # the verification may take a while after a fast answer
            try:
                kind, dt = a.recv()
            except EOFError:
                kind, dt = "error", TIMEOUT
        else:
            kind, dt = "time-out", TIMEOUT
            p.kill()
        p.join()
        if kind != "time-out" and dt > TIMEOUT:
            kind, dt = "time-out", TIMEOUT
        rows.append(kind)
        times.append(dt)
    return rows, times


# ------------------------------------------------------------ report

def integrand_class(f):
    """A coarse class of the integrand, for ranking declines."""
    fs = {type(a).__name__ for a in f.atoms(sympy.Function)}
    rad = any(p.exp.is_Rational and not p.exp.is_Integer for p in f.atoms(sympy.Pow))
    parts = []
    if fs & {"sin", "cos", "tan", "sec", "csc", "cot"}:
        parts.append("trig")
    if fs & {"sinh", "cosh", "tanh", "sech", "csch", "coth"}:
        parts.append("hyperbolic")
    if "exp" in fs or any(p.base.is_Number and not p.exp.is_Number for p in f.atoms(sympy.Pow)):
        parts.append("exp")
    if "log" in fs:
        parts.append("log")
    if fs & {"asin", "acos", "atan", "asinh", "acosh", "atanh"}:
        parts.append("inverse")
    if rad:
        parts.append("radical")
    other = fs - {"sin", "cos", "tan", "sec", "csc", "cot", "sinh", "cosh", "tanh", "sech", "csch",
                  "coth", "exp", "log", "asin", "acos", "atan", "asinh", "acosh", "atanh"}
    if other:
        parts.append("+".join(sorted(other)))
    return "·".join(parts) or "rational"


def main():
    cases = load()
    if "--only" in sys.argv:
        key = sys.argv[sys.argv.index("--only") + 1]
        cases = [c for c in cases if key in str(c[1]) or key in c[0]]
    n = len(cases)
    print(f"{n} distinct parameter-free integrands ({os.path.basename(DATA)})")
    rows, times = run_ours(cases)
    counts = collections.Counter(kind for _, _, kind, _, _ in rows)
    print("ours:", dict(counts))
    print("ours: verified %d of %d (%.1f %%), %d wrong, median %.2f ms per call (%d calls)" % (
        counts["verified"], n, 100.0 * counts["verified"] / n, counts["WRONG"],
        1e3 * statistics.median(times) if times else float("nan"), len(times)))
    for _, f_s, kind, detail, _ in rows:
        if kind == "WRONG":
            print("  WRONG:", f_s, "->", detail[:200])
    unconv = collections.Counter(d for _, _, k, d, _ in rows if k == "not converted")
    print("not converted:", dict(unconv.most_common()))
    by_text = collections.Counter(d for _, _, k, d, _ in rows if k == "declined")
    print("declined, by text:")
    for text, c in by_text.most_common():
        print("  %3d  %s" % (c, text))
    by_class = collections.Counter(integrand_class(f) for _, f, k, _, _ in rows
                                   if k in ("declined", "time-out", "unchecked"))
    print("declined, time-out or unchecked, by integrand class:", dict(by_class.most_common()))
    if "--list" in sys.argv:
        for test, f_s, kind, detail, dt in rows:
            if kind != "verified":
                print("  %-13s %-40s %s  [%s]" % (kind, f_s, detail[:120], test.split("::")[-1]))
    if "--no-sympy" in sys.argv:
        return
    srows, stimes = run_sympy(cases)
    sc = collections.Counter(srows)
    print("SymPy %s:" % sympy.__version__, dict(sc))
    print("SymPy: verified %d of %d (%.1f %%), %d wrong, %d time-outs at %.0f s, median %.3f s" % (
        sc["verified"], n, 100.0 * sc["verified"] / n, sc["WRONG"], sc["time-out"], TIMEOUT,
        statistics.median(stimes)))
    for r, kind in zip(rows, srows):
        if kind == "WRONG" or ("--list" in sys.argv and kind != "verified"):
            print("  SymPy %-11s %s" % (kind, r[1]))
    both = sum(1 for r, s in zip(rows, srows) if r[2] == "verified" and s == "verified")
    print("both verified %d; only ours %d; only SymPy %d" % (
        both, sum(1 for r, s in zip(rows, srows) if r[2] == "verified" and s != "verified"),
        sum(1 for r, s in zip(rows, srows) if r[2] != "verified" and s == "verified")))


if __name__ == "__main__":
    main()
