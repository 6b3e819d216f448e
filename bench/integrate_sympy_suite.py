"""The parameter-free indefinite integrals of SymPy's own test suite
(sympy/integrals/tests/*.py: `integrate(expr, x)` calls whose integrand has no
symbol besides x, de-duplicated) run through our integrate in one run: the
fraction verified by differentiation and numeric comparison, the wrong answers
(an answer whose derivative differs from the integrand), the median time per
call; then SymPy's own figures on the same list, 5 s per call.

    VORTANIX_BUILD_DIR=build/dev python3 bench/integrate_sympy_suite.py [--no-sympy]
"""
import ast
import glob
import multiprocessing
import os
import statistics
import sys
import time

import mpmath
import sympy

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))
sys.path.insert(0, os.path.join(_root, "tests", "python"))

import vortanix as vx  # noqa: E402
from test_integrate import value  # noqa: E402

X = sympy.Symbol("x")
SYMPY_TIMEOUT = 5.0
POINTS = [0.3141, 0.7719, 1.4331, 2.2718, 2.9182, -0.6123, -1.8311]


def collect():
    """Distinct integrands of integrate(expr, x) calls, free of other symbols."""
    env = {name: getattr(sympy, name) for name in dir(sympy) if not name.startswith("_")}
    env.update({"x": X, "E": sympy.E, "I": sympy.I, "pi": sympy.pi, "oo": sympy.oo})
    for name in "abcdefghijklmnopqrstuvwyz":
        env.setdefault(name, sympy.Symbol(name))
    seen, out = set(), []
    pattern = os.path.join(os.path.dirname(sympy.__file__), "integrals", "tests", "*.py")
    for path in sorted(glob.glob(pattern)):
        tree = ast.parse(open(path).read())
        for node in ast.walk(tree):
            if not (isinstance(node, ast.Call) and getattr(node.func, "id", None) == "integrate"
                    and len(node.args) == 2 and not node.keywords
                    and isinstance(node.args[1], ast.Name) and node.args[1].id == "x"):
                continue
            try:
                f = sympy.sympify(eval(ast.unparse(node.args[0]), dict(env)))  # noqa: S307
            except Exception:  # noqa: BLE001 - a call the table cannot rebuild
                continue
            if f.free_symbols != {X} or f.has(sympy.Integral) or not f.is_commutative:
                continue
            key = sympy.srepr(f)
            if key not in seen:
                seen.add(key)
                out.append(f)
    return out


FUNCS = {sympy.sin: vx.sin, sympy.cos: vx.cos, sympy.tan: vx.tan, sympy.exp: vx.exp,
         sympy.log: vx.log, sympy.asin: vx.asin, sympy.acos: vx.acos, sympy.atan: vx.atan,
         sympy.sinh: vx.sinh, sympy.cosh: vx.cosh, sympy.tanh: vx.tanh, sympy.asinh: vx.asinh,
         sympy.acosh: vx.acosh, sympy.atanh: vx.atanh, sympy.erf: vx.erf, sympy.Abs: vx.abs,
         sympy.sign: vx.sign, sympy.Heaviside: vx.heaviside, sympy.DiracDelta: vx.dirac_delta}


def to_ours(e, pool, x):
    """Our expression for a SymPy one; ValueError for what we cannot express."""
    if e == X:
        return x
    if e.is_Integer:
        return pool.integer(int(e))
    if e.is_Rational:
        return pool.rational(int(e.p), int(e.q))
    if e is sympy.pi or e is sympy.E or e is sympy.I or e.is_Float:
        raise ValueError(str(e))
    args = [to_ours(a, pool, x) for a in e.args]
    if e.is_Add:
        return sum(args[1:], args[0])
    if e.is_Mul:
        r = args[0]
        for a in args[1:]:
            r = r * a
        return r
    if e.is_Pow:
        return args[0] ** args[1]
    f = FUNCS.get(e.func)
    if f is None or len(args) != 1:
        raise ValueError(e.func.__name__)
    return f(args[0])


def verified(F, f):
    """F' = f at the sample points where f is finite and real."""
    checked = 0
    with mpmath.workdps(30):
        for p in POINTS:
            try:
                want = value(f, {"x": mpmath.mpf(p)})
                if not mpmath.isfinite(want) or abs(mpmath.im(want)) > 1e-20:
                    continue
                got = mpmath.diff(lambda t: value(F, {"x": t}), mpmath.mpf(p))
            except (ZeroDivisionError, ValueError, OverflowError, KeyError, AssertionError):
                continue
            if abs(got - want) > mpmath.mpf(10) ** -10 * (1 + abs(want)):
                return False
            checked += 1
    return checked >= 2 or None


def run_ours(cases):
    rows, times = [], []
    for f_s in cases:
        pool = vx.ExprPool()
        x = pool.symbol("x")
        try:
            f = to_ours(f_s, pool, x)
        except ValueError as e:
            rows.append((f_s, "unconverted", str(e)))
            continue
        t0 = time.perf_counter()
        try:
            F = vx.integrate(f, x).value
        except vx.VortanixError as e:
            times.append(time.perf_counter() - t0)
            rows.append((f_s, "declined", getattr(e, "code", type(e).__name__)))
            continue
        times.append(time.perf_counter() - t0)
        ok = verified(F, f)
        rows.append((f_s, {True: "verified", False: "WRONG", None: "unchecked"}[ok], str(F)))
    return rows, times


def _sympy_one(text, conn):
    f = sympy.sympify(text)
    t0 = time.perf_counter()
    F = sympy.integrate(f, X)
    dt = time.perf_counter() - t0
    ok = False
    if not F.has(sympy.Integral):
        d = sympy.lambdify(X, sympy.diff(F, X) - f, "mpmath")
        fl = sympy.lambdify(X, f, "mpmath")
        ok, checked = True, 0
        for p in POINTS:
            try:
                want = complex(fl(p))
                if want != want or abs(want.imag) > 1e-12 or abs(want) == float("inf"):
                    continue
                ok &= abs(complex(d(p))) <= 1e-8 * (1 + abs(want))
                checked += 1
            except Exception:  # noqa: BLE001 - a point where SymPy's answer does not evaluate
                continue
        ok = ok and checked >= 2
    conn.send((ok, dt))


def run_sympy(cases):
    verified_n, timeouts, times = 0, 0, []
    for f_s in cases:
        a, b = multiprocessing.Pipe(False)
        p = multiprocessing.Process(target=_sympy_one, args=(sympy.srepr(f_s), b))
        t0 = time.perf_counter()
        p.start()
        if a.poll(SYMPY_TIMEOUT):
            ok, dt = a.recv()
            verified_n += ok
            times.append(dt)
        else:
            timeouts += 1
            times.append(SYMPY_TIMEOUT)
            p.kill()
        p.join()
        del t0
    return verified_n, timeouts, times


def main():
    cases = collect()
    print(f"{len(cases)} distinct parameter-free integrands")
    rows, times = run_ours(cases)
    counts = {}
    for _, kind, _ in rows:
        counts[kind] = counts.get(kind, 0) + 1
    n = len(cases)
    print("ours:", counts)
    print("ours: verified %d of %d (%.1f %%), median %.2f ms per call" % (
        counts.get("verified", 0), n, 100.0 * counts.get("verified", 0) / n,
        1e3 * statistics.median(times)))
    for f_s, kind, detail in rows:
        if kind == "WRONG":
            print("  WRONG:", f_s, "->", detail[:200])
    if "--list" in sys.argv:
        for f_s, kind, detail in rows:
            if kind != "verified":
                print("  %-10s %s  %s" % (kind, f_s, detail[:100]))
    if "--no-sympy" in sys.argv:
        return
    ok, timeouts, stimes = run_sympy(cases)
    print("SymPy %s: verified %d of %d (%.1f %%), %d time-outs at %.0f s, median %.3f s" % (
        sympy.__version__, ok, n, 100.0 * ok / n, timeouts, SYMPY_TIMEOUT,
        statistics.median(stimes)))


if __name__ == "__main__":
    main()
