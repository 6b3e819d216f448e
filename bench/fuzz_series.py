"""Differential fuzzing of `series`: random elementary functions of
polynomials, expanded at 0 and at other points to various orders, each
coefficient checked against an independent oracle.

The oracle is Cauchy's formula evaluated by mpmath at 40 digits: the Laurent
coefficient c_k of f about x0 is the mean of f(x0 + r·e^{iθ})·(r·e^{iθ})^(−k)
over N equally spaced θ, exact up to (r/R)^N for the nearest singularity at
distance R. It never evaluates f at x0, so poles and removable singularities
need no special care, and it shares nothing with the engine. Every value is
taken at two radii; a case where the two disagree (a singularity or a branch
cut too near the point) is skipped, not judged. Since a function that is not
analytic at the point can fool the circles (sqrt(x^2) is |x|), every answer is
also held against f itself at x0 ± 10^-12 on each side.

    VORTANIX_BUILD_DIR=build/dev python3 bench/fuzz_series.py [count] [seed] [--infinity]

(--infinity: expansions at +oo and -oo in powers of 1/x instead, judged by f
itself at large x and by the Cauchy coefficients of f(1/w) where they exist)

prints each fault (wrong coefficient, a remainder claiming more than was
computed, an uncoded exception), each stop on the 5 s budget and each call
over 2 s, and the totals. `sample(n, seed)` gives the same cases
for the lean test in tests/python.
"""
import os
import random
import sys
import time

import mpmath
import sympy

sys.path.insert(0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", "build/dev"), "python"))
import vortanix as vx  # noqa: E402

# The shared node-tree readers live beside this file.
if os.path.dirname(os.path.abspath(__file__)) not in sys.path:
    sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _nodes  # noqa: E402

DPS = 40
RADII = (mpmath.mpf(1) / 16, mpmath.mpf(1) / 32)
SMALL_RADIUS = mpmath.mpf(1) / 512
# Before a fault is reported: a circle this small meets no pole that the
# three above all enclose (a zero of a denominator 1e-4 from the point).
TINY_RADIUS = mpmath.mpf(2) ** -20
NODES = 96
BUDGET_MS = 5000
TOL = mpmath.mpf(10) ** -20

SP_FUNCS = {
    "sin": sympy.sin, "cos": sympy.cos, "tan": sympy.tan, "exp": sympy.exp, "log": sympy.log,
    "sqrt": sympy.sqrt, "atan": sympy.atan, "asin": sympy.asin, "acos": sympy.acos,
    "sinh": sympy.sinh, "cosh": sympy.cosh, "tanh": sympy.tanh, "asinh": sympy.asinh,
    "atanh": sympy.atanh, "erf": sympy.erf, "erfc": sympy.erfc, "gamma": sympy.gamma,
    "digamma": lambda a: sympy.polygamma(0, a), "trigamma": lambda a: sympy.polygamma(1, a),
    "polygamma": sympy.polygamma, "cbrt": sympy.cbrt,
}


MP_FUNCS = {
    "sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan, "exp": mpmath.exp,
    "log": mpmath.log, "sqrt": mpmath.sqrt, "atan": mpmath.atan, "asin": mpmath.asin,
    "acos": mpmath.acos, "sinh": mpmath.sinh, "cosh": mpmath.cosh, "tanh": mpmath.tanh,
    "asinh": mpmath.asinh, "atanh": mpmath.atanh, "erf": mpmath.erf, "erfc": mpmath.erfc,
    "gamma": mpmath.gamma, "digamma": mpmath.digamma, "trigamma": lambda a: mpmath.psi(1, a),
    "polygamma": mpmath.psi, "cbrt": mpmath.cbrt,
}


to_sympy, mp_value = _nodes.readers(SP_FUNCS, MP_FUNCS)


def has_float(e):
    node = e.node()
    if node[0] == "float":
        return True
    kids = node[1] if node[0] in ("add", "mul") else node[1:] if node[0] == "pow" else \
        node[2] if node[0] == "func" else []
    return any(has_float(k) for k in kids)


def terms_of(series_obj):
    """{exponent: [coefficient Exprs]} and the remainder exponent of a Series."""
    node = series_obj.expr.node()
    parts = node[1] if node[0] == "add" else [series_obj.expr]
    rest = [t for t in parts if t.node()[0] == "big_o"]
    if len(rest) != 1:
        return None, None
    arg = rest[0].node()[1]
    an = arg.node()
    u, big = (an[1], int(an[2].node()[1])) if an[0] == "pow" else (arg, 1)
    got = {}
    for t in parts:
        if t is rest[0] or t == rest[0]:
            continue
        n = t.node()
        factors = n[1] if n[0] == "mul" else [t]
        k, coef = 0, []
        for f in factors:
            fn = f.node()
            if k == 0 and f == u:
                k = 1
            elif k == 0 and fn[0] == "pow" and fn[1] == u and fn[2].node()[0] == "integer":
                k = int(fn[2].node()[1])
            else:
                coef.append(f)
        got.setdefault(k, []).append(coef)
    return got, big


# ------------------------------------------------------------ the inputs

UNARY = ["sin", "cos", "tan", "exp", "atan", "sinh", "cosh", "tanh", "log", "sqrt", "asin",
         "atanh", "asinh", "erf", "gamma"]
POINTS = [0, 0, 0, 0, 0, sympy.Rational(1, 2), sympy.Rational(-1, 3), 1, 2, -1,
          sympy.Rational(1, 6), sympy.pi / 6, sympy.pi / 4]


def rand_poly(rng, xs, degree):
    return sum(rng.randint(-3, 3) * xs**k for k in range(degree + 1)) + xs * rng.choice([1, 2, -1])


def rand_expr(rng, xs, depth):
    """A SymPy expression: elementary functions of polynomials, nested up to depth."""
    r = rng.random()
    if depth == 0 or r < 0.25:
        return rand_poly(rng, xs, rng.randint(0, 2))
    if r < 0.7:
        f = rng.choice(UNARY)
        inner = rand_expr(rng, xs, depth - 1)
        if f in ("log", "sqrt"):
            inner = rng.randint(1, 3) + inner ** 2 if rng.random() < 0.5 else rng.randint(2, 4) + inner
        if f in ("asin", "atanh"):
            inner = inner / rng.randint(4, 8)
        return SP_FUNCS[f](inner)
    a, b = rand_expr(rng, xs, depth - 1), rand_expr(rng, xs, depth - 1)
    op = rng.random()
    if op < 0.35:
        return a + b
    if op < 0.7:
        return a * b
    if op < 0.9:
        return a / b
    return a ** rng.randint(2, 3)


def sample(count, seed):
    """count cases (sympy expression, point, order) from a fixed seed."""
    rng = random.Random(seed)
    xs = sympy.Symbol("x")
    out = []
    while len(out) < count:
        e = rand_expr(rng, xs, rng.randint(1, 3))
        if not e.has(xs):
            continue
        point = rng.choice(POINTS)
        r = rng.random()
        # A pole or a zero at the point itself: Laurent series and valuations.
        if r < 0.1:
            e = e / (xs - point) ** rng.randint(1, 3)
        elif r < 0.16:
            e = e / sympy.sin(rng.randint(1, 3) * (xs - point))
        elif r < 0.22:
            e = e * (sympy.exp(xs - point) - 1)
        elif r < 0.26:
            e = e / (sympy.cos(xs - point) - 1)
        elif r < 0.30:
            # a root of a double zero: |x - x0|·sqrt(…) has no power series
            e = sympy.sqrt((xs - point) ** 2 * (2 + e ** 2))
        out.append((e, point, rng.randint(1, 12)))
    return out


VX_NAMES = {sympy.sin: "sin", sympy.cos: "cos", sympy.tan: "tan", sympy.exp: "exp",
            sympy.log: "log", sympy.atan: "atan", sympy.asin: "asin", sympy.sinh: "sinh",
            sympy.cosh: "cosh", sympy.tanh: "tanh", sympy.atanh: "atanh", sympy.asinh: "asinh",
            sympy.erf: "erf", sympy.gamma: "gamma"}
# Every symbol is the variable x; π is the positive symbol pi.
to_vx = _nodes.writer(VX_NAMES, lambda x, name: x,
                      pi=lambda pool: pool.symbol("pi", vx.Domain.Positive))


# ------------------------------------------------------------ the oracle

def laurent(f, point, kmin, kmax):
    """Coefficients c_kmin … c_kmax of the function f about point, or None when
    the two radii disagree (the circle meets a singularity or a cut)."""
    if isinstance(point, (mpmath.mpf, mpmath.mpc)):
        x0 = point
    else:
        x0 = mpmath.mpf(sympy.N(point, DPS + 10)) if point != 0 else mpmath.mpf(0)
    def on_circle(r):
        vals = []
        for j in range(NODES):
            z = r * mpmath.expjpi(mpmath.mpf(2 * j) / NODES)
            vals.append((z, f(x0 + z)))
        return {k: mpmath.fsum(v * z ** (-k) for z, v in vals) / NODES
                for k in range(kmin, kmax + 1)}

    try:
        results = [on_circle(r) for r in RADII]
        # Two circles that both enclose a nearby pole agree with each other
        # (the same annulus): a much smaller one, at the precision its 1/r^k
        # needs, tells the two apart.
        with mpmath.workdps(3 * DPS):
            results.append(on_circle(SMALL_RADIUS))
    except (ZeroDivisionError, ValueError, OverflowError):
        return None
    a = results[0]
    for b in results[1:]:
        for k in a:
            scale = max(1, abs(a[k]), abs(b[k]))
            if abs(a[k] - b[k]) > mpmath.mpf(10) ** -25 * scale:
                return None
    return a


def pole_inside(f, point, oracle):
    """Whether the coefficients on the tiny circle differ from the oracle's:
    then a singularity lies between it and the others, and they judge the
    expansion of an annulus, not of the point."""
    with mpmath.workdps(5 * DPS):
        tiny = laurent_on(f, point, min(oracle), max(oracle), TINY_RADIUS)
    if tiny is None:
        return True
    return any(abs(tiny[k] - oracle[k]) > mpmath.mpf(10) ** -20 * max(1, abs(oracle[k]))
               for k in oracle)


def laurent_on(f, point, kmin, kmax, r):
    """c_kmin … c_kmax on the one circle of radius r, or None."""
    x0 = mpmath.mpf(sympy.N(point, mpmath.mp.dps + 10)) if point != 0 else mpmath.mpf(0)
    try:
        vals = []
        for j in range(NODES):
            z = r * mpmath.expjpi(mpmath.mpf(2 * j) / NODES)
            vals.append((z, f(x0 + z)))
    except (ZeroDivisionError, ValueError, OverflowError):
        return None
    return {k: mpmath.fsum(v * z ** (-k) for z, v in vals) / NODES for k in range(kmin, kmax + 1)}


# ------------------------------------------------------------ one case

def real_sides(f, point, got, big):
    """A text when the answer's partial sum misses f at x0 ± 10^-12 (real
    points: the variable is real), else None. The contour oracle cannot see a function that
    is not analytic at the point (sqrt(x^2) is |x|, (x^3)^(1/3) is complex
    for x < 0): its radii agree and it judges the coefficients of one side."""
    with mpmath.workdps(3 * DPS):
        x0 = mpmath.mpf(sympy.N(point, 3 * DPS + 10)) if point != 0 else mpmath.mpf(0)
        for h in (mpmath.mpf(10) ** -12, -mpmath.mpf(10) ** -12):
            try:
                fv = f(x0 + h)
                terms = []
                for k, coefs in got.items():
                    for coef in coefs:
                        v = mpmath.mpf(1)
                        for c in coef:
                            v *= mp_value(c)
                        terms.append((k, v * h ** k))
            except (TypeError, ValueError, ZeroDivisionError, KeyError, OverflowError):
                return None
            if not terms or not mpmath.isfinite(fv):
                continue
            # Coefficients that grow fast (1e29 per power of u² in
            # cosh(gamma(cosh(4 - u²)))) leave the partial sum far from f at
            # this h: when the highest power's term is not small beside the
            # lowest one's, the side is not judged.
            lo_k, hi_k = min(k for k, _ in terms), max(k for k, _ in terms)
            low = abs(mpmath.fsum(t for k, t in terms if k == lo_k))
            high = abs(mpmath.fsum(t for k, t in terms if k == hi_k))
            if hi_k > lo_k and high > mpmath.mpf(10) ** -6 * low:
                continue
            total = mpmath.fsum(t for _, t in terms)
            lead = max(abs(t) for _, t in terms)
            # the remainder is O(h^big), far below the leading term at this h
            if abs(fv - total) > mpmath.mpf(10) ** -6 * lead + abs(h) ** big * 10 ** 6:
                return (f"f(x0 {'+' if h > 0 else '-'} 1e-12) = {mpmath.nstr(fv, 12)} but the "
                        f"series gives {mpmath.nstr(total, 12)}")
    return None


def run_case(e, point, order):
    """('ok' | 'refused' | 'skipped' | 'fault', detail)."""
    mpmath.mp.dps = DPS
    pool = vx.ExprPool()
    x = pool.symbol("x")
    try:
        ve = to_vx(pool, x, e)
        vp = to_vx(pool, x, sympy.sympify(point))
    except (KeyError, NotImplementedError) as err:
        return "skipped", f"no input form: {err}"
    vx.push_budget(wall_ms=BUDGET_MS)
    t0 = time.perf_counter()
    try:
        s = vx.series(ve, x, vp, order)
    except vx.BudgetExceededError:
        return "budget", f"stopped on its budget after {time.perf_counter() - t0:.2f}s"
    except vx.SeriesError as err:
        return "refused", err.code
    except Exception as err:  # noqa: BLE001 - every other exception is a fault
        return "fault", f"{type(err).__name__}: {err}"
    finally:
        vx.pop_budget()
    elapsed = time.perf_counter() - t0
    got, big = terms_of(s)
    if big is None:
        return "fault", f"no single remainder term in {s}"
    kmin = min([big - order - 2] + list(got))
    f = lambda z: mp_value(ve, {"x": z})  # noqa: E731
    why = real_sides(f, point, got, big)
    if why:
        return "fault", f"{why}; got {s}"
    oracle = laurent(f, point, kmin, max(big - 1, 0))
    if oracle is None:
        return "skipped", "oracle radii disagree"
    # A finite value at the point itself must be the constant term, with no
    # negative powers: otherwise a singularity lies inside the circle.
    try:
        f0 = f(mpmath.mpf(sympy.N(point, DPS + 10)) if point != 0 else mpmath.mpf(0))
    except (ZeroDivisionError, ValueError, OverflowError):
        f0 = None
    if f0 is not None and mpmath.isfinite(f0):
        neg = any(abs(oracle[k]) > TOL for k in oracle if k < 0)
        if neg or abs(oracle.get(0, 0) - f0) > mpmath.mpf(10) ** -25 * max(1, abs(f0)):
            return "skipped", "a singularity inside the oracle's circle"
    lowest = next((k for k in range(kmin, big) if abs(oracle[k]) > TOL), None)
    # The remainder claims no more than was computed: order past the
    # valuation for a Taylor series, at most 1 for a Laurent one.
    if lowest is not None:
        want_big = order if lowest >= 0 else min(1, lowest + order)
        if big > want_big:
            if pole_inside(f, point, oracle):
                return "skipped", "a singularity inside the oracle's circles"
            return "fault", f"remainder O(u^{big}) claims more than order {order} (valuation {lowest})"
    if any(k >= big for k in got):
        return "fault", f"a term at or past the remainder O(u^{big}) in {s}"
    def coefficient(k):
        val, floats = mpmath.mpf(0), False
        for coef in got.get(k, []):
            v = mpmath.mpf(1)
            for f in coef:
                v *= mp_value(f)
                floats = floats or has_float(f)
            val += v
        return val, floats

    for k in range(kmin, big):
        try:
            val, floats = coefficient(k)
        except (TypeError, ValueError, ZeroDivisionError, KeyError) as err:
            return "fault", f"coefficient of u^{k} in {s} has no value: {err}"
        tol = mpmath.mpf(10) ** -10 if floats else TOL
        if abs(val - oracle[k]) > tol * max(1, abs(oracle[k])) and not floats:
            # An exact coefficient may cancel far below 40 digits (tanh of a
            # large cosh is 1 to thousands of digits): judge it again at a
            # precision its own terms cannot exhaust.
            with mpmath.workdps(DPS * 10):
                val, _ = coefficient(k)
        if abs(val - oracle[k]) > tol * max(1, abs(oracle[k])):
            if pole_inside(f, point, oracle):
                return "skipped", "a singularity inside the oracle's circles"
            return "fault", (f"coefficient of u^{k}: {mpmath.nstr(val, 15)}, oracle "
                             f"{mpmath.nstr(oracle[k], 15)}; got {s}")
    if elapsed > 2.0:
        return "slow", f"{elapsed:.2f}s"
    return "ok", ""


# ------------------------------------------------------------ at +-oo

def sample_infinity(count, seed):
    """count cases (sympy expression, +1 or -1, order): elementary functions
    of 1/x and of rational functions of x, roots of polynomials that grow,
    expanded at +oo or -oo."""
    rng = random.Random(seed)
    xs = sympy.Symbol("x")
    out = []
    while len(out) < count:
        r = rng.random()
        if r < 0.4:
            e = rand_expr(rng, 1 / xs, rng.randint(1, 2))
        elif r < 0.7:
            p, q = rand_poly(rng, xs, rng.randint(0, 3)), rand_poly(rng, xs, rng.randint(1, 3))
            e = p / (q + rng.choice([0, 7]))
            if rng.random() < 0.5:
                e = SP_FUNCS[rng.choice(["exp", "sin", "cos", "atan", "tanh"])](e / xs)
        elif r < 0.85:
            e = sympy.sqrt(xs**2 + rng.randint(1, 4) * xs + rng.randint(1, 5)) - \
                rng.choice([0, 1]) * xs
        else:
            e = xs * rand_expr(rng, 1 / xs, 1)
        if not e.has(xs):
            continue
        out.append((e, rng.choice([1, -1]), rng.randint(1, 8)))
    return out


def terms_at_infinity(series_obj, x):
    """{k: coefficient Exprs of x^(-k)} and the remainder's k, or None."""
    node = series_obj.expr.node()
    parts = node[1] if node[0] == "add" else [series_obj.expr]
    rest = [t for t in parts if t.node()[0] == "big_o"]
    if len(rest) != 1:
        return None, None

    def power(f):
        n = f.node()
        if f == x:
            return -1
        if n[0] == "pow" and n[1] == x and n[2].node()[0] == "integer":
            return -int(n[2].node()[1])
        return None

    arg = rest[0].node()[1]
    big = 0 if arg.node()[0] == "integer" else power(arg)
    if big is None:
        return None, None
    got = {}
    for t in parts:
        if t == rest[0]:
            continue
        n = t.node()
        factors = n[1] if n[0] == "mul" else [t]
        k, coef = 0, []
        for f in factors:
            kk = power(f)
            if k == 0 and kk is not None:
                k = kk
            else:
                coef.append(f)
        got.setdefault(k, []).append(coef)
    return got, big


def run_case_infinity(e, sign, order):
    """('ok' | 'refused' | 'skipped' | 'fault', detail): the expansion in
    w = 1/x against f itself at x = sign*10^6, sign*10^9 (f minus the partial
    sum is O(w^big) there) and, where f(1/w) is analytic at 0, against the
    Cauchy coefficients in w."""
    mpmath.mp.dps = DPS
    pool = vx.ExprPool()
    x = pool.symbol("x")
    try:
        ve = to_vx(pool, x, e)
    except (KeyError, NotImplementedError) as err:
        return "skipped", f"no input form: {err}"
    point = pool.pos_infinity() if sign > 0 else -1 * pool.pos_infinity()
    vx.push_budget(wall_ms=BUDGET_MS)
    try:
        s = vx.series(ve, x, point, order)
    except vx.BudgetExceededError:
        return "budget", "stopped on its budget"
    except vx.SeriesError as err:
        return "refused", err.code
    except Exception as err:  # noqa: BLE001 - every other exception is a fault
        return "fault", f"{type(err).__name__}: {err}"
    finally:
        vx.pop_budget()
    if "∞" in str(s):
        return "fault", f"an infinity in the expansion: {s}"
    got, big = terms_at_infinity(s, x)
    if big is None:
        return "fault", f"not an expansion in powers of 1/x: {s}"
    f = lambda z: mp_value(ve, {"x": z})  # noqa: E731
    def values():
        return {k: mpmath.fsum(mpmath.fprod(mp_value(c) for c in cs) for cs in v)
                for k, v in got.items()}
    try:
        coef = values()
    except (TypeError, ValueError, ZeroDivisionError, KeyError) as err:
        return "fault", f"a coefficient has no value: {err}; got {s}"
    if any(k >= big for k in coef):
        return "fault", f"a term at or past the remainder in {s}"
    # A coefficient with a double in it (Γ's derivatives write Euler's γ as
    # one) is known to double precision: judged as the finite points judge it.
    floats = any(has_float(c) for v in got.values() for cs in v for c in cs)
    tol = mpmath.mpf(10) ** -10 if floats else TOL
    # f − S cancels to about x^-big: coefficients and f both at the higher
    # precision.
    with mpmath.workdps(3 * DPS):
        precise = values()
        scaled = []
        for X in (mpmath.mpf(10) ** 6, mpmath.mpf(10) ** 9):
            xv = sign * X
            try:
                fv = f(xv)
            except (ZeroDivisionError, ValueError, OverflowError):
                return "skipped", "no value of f at large x"
            total = mpmath.fsum(c * xv ** (-k) for k, c in precise.items())
            scaled.append(abs(fv - total) * abs(xv) ** big)
        if not floats and scaled[1] > 10 * scaled[0] + mpmath.mpf(10) ** -30:
            return "fault", (f"f minus the expansion over x^-{big} grows: "
                             f"{mpmath.nstr(scaled[0], 5)} then {mpmath.nstr(scaled[1], 5)}; got {s}")
    kmin = min([big - order - 2] + list(coef))
    oracle = laurent(lambda w: f(1 / w), 0, kmin, big - 1)
    if oracle is None:
        return "ok", "judged by the samples only"
    for k in range(kmin, big):
        want = oracle.get(k, 0)
        have = coef.get(k, mpmath.mpf(0))
        if abs(have - want) > tol * max(1, abs(want)):
            return "skipped" if abs(oracle.get(kmin, 0)) > tol and kmin < min(coef, default=big) \
                else "fault", (f"coefficient of x^-{k}: {mpmath.nstr(have, 15)}, oracle "
                               f"{mpmath.nstr(want, 15)}; got {s}")
    return "ok", ""


def main_infinity(count, seed):
    tally = {}
    for i, (e, sign, order) in enumerate(sample_infinity(count, seed)):
        verdict, detail = run_case_infinity(e, sign, order)
        tally[verdict] = tally.get(verdict, 0) + 1
        if verdict in ("fault", "budget"):
            print(f"[{verdict}] #{i} series({e}, x, {sign}*oo, {order}): {detail}", flush=True)
    print(f"{count} inputs at +-oo: " + ", ".join(f"{k} {v}" for k, v in sorted(tally.items())))
    return 1 if tally.get("fault") else 0


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 20261217
    if "--infinity" in sys.argv:
        return main_infinity(count, seed)
    tally = {}
    faults = []
    t0 = time.time()
    for i, (e, point, order) in enumerate(sample(count, seed)):
        verdict, detail = run_case(e, point, order)
        tally[verdict] = tally.get(verdict, 0) + 1
        if verdict in ("fault", "slow", "budget"):
            faults.append((i, e, point, order, detail))
            print(f"[{verdict}] #{i} series({e}, x, {point}, {order}): {detail}", flush=True)
    print(f"{count} inputs in {time.time() - t0:.0f}s: " +
          ", ".join(f"{k} {v}" for k, v in sorted(tally.items())))
    return 1 if tally.get("fault") else 0


if __name__ == "__main__":
    sys.exit(main())
