"""integrate_parallel_risch on 30 exponential, logarithmic and rational
integrands against SymPy 1.14's heurisch (its own Risch–Norman heuristic) in
the same run: how many each solves (answers checked by differentiation) and
the time ratio over the cases both solve.

    VORTANIX_BUILD_DIR=build/release python3 bench/parallel_risch_bench.py [--quick]
"""
import os
import signal
import sys
import time

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))
sys.path.insert(0, os.path.join(_root, "tests", "python"))

import sympy  # noqa: E402
from sympy.integrals.heurisch import heurisch  # noqa: E402

import vortanix as vx  # noqa: E402

QUICK = "--quick" in sys.argv
REPEAT = 3 if QUICK else 10
TIMEOUT = 20 if QUICK else 60

CASES = [
    "exp(x)", "x*exp(x)", "x**2*exp(x)", "x**3*exp(2*x)", "exp(x)/(exp(x)+1)",
    "exp(2*x)/(exp(x)+1)", "(x-1)*exp(x)/x**2", "exp(x)*(x+2)", "x*exp(x**2)",
    "exp(x)+exp(2*x)+exp(3*x)", "exp(-x)*x**2", "exp(x/2)+exp(x/3)",
    "log(x)", "x*log(x)", "log(x)**2", "x**2*log(x)**2", "1/(x*log(x))", "log(x)/x**2",
    "log(log(x))/x+1/(x*log(x))", "exp(x)*log(x)+exp(x)/x", "log(x+1)", "1/(x*log(x)**2)",
    "1/x", "(x+1)/x**2", "1/(x**2-1)", "(2*x+1)/(x**2+x+1)", "x/(x+1)**2",
    "1/(x**2*(x+1))", "exp(x**2)", "1/(x**2+1)",
]


class Timeout(Exception):
    pass


def _alarm(*_):
    raise Timeout()


def ours(text):
    from test_integrate import assert_antiderivative

    best, r = None, None
    for _ in range(REPEAT):
        p = vx.ExprPool()
        x = p.symbol("x")
        f = eval(text, {"x": x, "exp": vx.exp, "log": vx.log})
        t0 = time.perf_counter()
        r = vx.integrate_parallel_risch(f, x)
        dt = time.perf_counter() - t0
        best = dt if best is None else min(best, dt)
    if not r.solved:
        return best, False
    try:
        assert_antiderivative(r.antiderivative(), f, x)
        return best, True
    except AssertionError:
        return best, False


def theirs(text):
    x = sympy.Symbol("x")
    f = sympy.sympify(text, locals={"x": x})
    signal.signal(signal.SIGALRM, _alarm)
    best, F = None, None
    try:
        for _ in range(1 if QUICK else 3):
            sympy.core.cache.clear_cache()
            signal.alarm(TIMEOUT)
            t0 = time.perf_counter()
            F = heurisch(f, x)
            dt = time.perf_counter() - t0
            signal.alarm(0)
            best = dt if best is None else min(best, dt)
    except Timeout:
        return TIMEOUT, False
    if F is None:
        return best, False
    ok = sympy.simplify(sympy.diff(F, x) - f) == 0
    return best, ok


def main():
    solved_ours = solved_theirs = 0
    ratios = []
    for text in CASES:
        ot, oo = ours(text)
        tt, to = theirs(text)
        solved_ours += oo
        solved_theirs += to
        if oo and to:
            ratios.append(tt / ot)
        print(f"{text:32} ours {ot * 1e6:9.1f} µs {'solved' if oo else 'declined':8}   "
              f"heurisch {tt * 1e3:9.2f} ms {'solved' if to else 'no':6}")
    g = 1.0
    for r in ratios:
        g *= r
    print(f"solved: ours {solved_ours}/{len(CASES)}, heurisch {solved_theirs}/{len(CASES)}")
    if ratios:
        print(f"time ratio heurisch/ours over {len(ratios)} common cases: geometric mean "
              f"{g ** (1 / len(ratios)):.0f}x, least {min(ratios):.0f}x")


if __name__ == "__main__":
    main()
