"""Definite integrals: the rational-over-R and fundamental-theorem cases,
ours against SymPy 1.14 (in this process), Maxima and FriCAS (one batch each,
timed per case inside the peer), all in one run. SymPy's values are compared
with ours and every disagreement is listed.

    VORTANIX_BUILD_DIR=build/release python3 bench/definite_bench.py [--quick]
"""
import os
import re
import shutil
import subprocess
import sys
import time

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))

import mpmath  # noqa: E402
import sympy  # noqa: E402

import vortanix as vx  # noqa: E402

mpmath.mp.dps = 30

QUICK = "--quick" in sys.argv
REPEAT = 3 if QUICK else 20

# (integrand, lower, upper) in the peers' common syntax
CASES = [
    ("1/(x^2+1)", "-inf", "inf"),
    ("3/(2*x^2+8)", "-inf", "inf"),
    ("x^2/(x^4+5*x^2+4)", "-inf", "inf"),
    ("1/(x^4+1)", "-inf", "inf"),
    ("1/(x^6+1)", "-inf", "inf"),
    ("1/((x^2+1)*(x^2+4)*(x^2+9))", "-inf", "inf"),
    ("1/(x^2+1)^3", "-inf", "inf"),
    ("exp(-x)", "0", "inf"),
    ("x^2", "0", "3"),
    ("x*exp(-x)", "0", "inf"),
    ("1/(x^2+1)", "0", "1"),
]


def vx_args(pool, text, lo, hi):
    x = pool.symbol("x")
    env = {"x": x, "exp": vx.exp, "sin": vx.sin, "cos": vx.cos, "log": vx.log}
    f = eval(text.replace("^", "**"), env)
    oo = pool.pos_infinity()
    conv = {"inf": oo, "-inf": -oo}
    return f, x, conv.get(lo) or pool.integer(int(lo)), conv.get(hi) or pool.integer(int(hi))


def ours(text, lo, hi):
    best = None
    value = None
    for _ in range(REPEAT):
        pool = vx.ExprPool()
        args = vx_args(pool, text, lo, hi)
        t0 = time.perf_counter()
        r = vx.integrate_definite(*args)
        dt = time.perf_counter() - t0
        best = dt if best is None else min(best, dt)
        value = r.value
    from test_integrate import value as mp_value  # noqa: E402

    return best, mp_value(value, {"pi": mpmath.pi})


def sympy_run(text, lo, hi):
    x = sympy.Symbol("x")
    f = sympy.sympify(text.replace("^", "**"), locals={"x": x})
    b = {"inf": sympy.oo, "-inf": -sympy.oo}
    a1, b1 = b.get(lo, sympy.Integer(lo) if lo not in b else None), b.get(hi, sympy.Integer(hi) if hi not in b else None)
    best, val = None, None
    for _ in range(1 if QUICK else 3):
        sympy.core.cache.clear_cache()
        t0 = time.perf_counter()
        val = sympy.integrate(f, (x, a1, b1))
        dt = time.perf_counter() - t0
        best = dt if best is None else min(best, dt)
    return best, val


def peer_batch(cmd, script, marker):
    if shutil.which(cmd[0]) is None:
        return {}
    try:
        out = subprocess.run(cmd, input=script, capture_output=True, text=True, timeout=600).stdout
    except subprocess.TimeoutExpired:
        return {}
    got = {}
    for m in re.finditer(marker + r"(\d+)\s+([0-9.eE+-]+)", out):
        got[int(m.group(1))] = float(m.group(2))
    return got


def maxima_times():
    lines = ["display2d:false$"]
    for i, (t, lo, hi) in enumerate(CASES):
        lo_m = {"inf": "inf", "-inf": "minf"}.get(lo, lo)
        hi_m = {"inf": "inf", "-inf": "minf"}.get(hi, hi)
        # Maxima's clock ticks in 10 ms: the mean of 20 calls.
        lines.append(f"t0:elapsed_real_time()$ for k:1 thru 20 do r:integrate({t},x,{lo_m},{hi_m})$ "
                     f"print(\"TM{i} \", (elapsed_real_time()-t0)/20)$")
    return peer_batch(["maxima", "--very-quiet"], "\n".join(lines) + "\n", "TM")


def fricas_times():
    # FriCAS prints "Time: ... = T sec" after each evaluation when asked to;
    # a marker after each case tells the cases apart.
    if shutil.which("fricas") is None:
        return {}
    lines = [")set messages time on"]
    for i, (t, lo, hi) in enumerate(CASES):
        lo_f = {"inf": "%plusInfinity", "-inf": "%minusInfinity"}.get(lo, lo)
        hi_f = {"inf": "%plusInfinity", "-inf": "%minusInfinity"}.get(hi, hi)
        lines.append(f"r := integrate({t}, x = {lo_f}..{hi_f}, \"noPole\")")
        lines.append(f"output(\"TF{i}\")")
    try:
        out = subprocess.run(["fricas", "-nosman"], input="\n".join(lines) + "\n)quit\n",
                             capture_output=True, text=True, timeout=600).stdout
    except subprocess.TimeoutExpired:
        return {}
    got, last = {}, None
    for line in out.splitlines():
        m = re.search(r"Time:.*= ([0-9.]+) sec", line)
        if m:
            last = float(m.group(1))
        m = re.search(r"TF(\d+)", line)
        if m:
            if last is not None:
                got[int(m.group(1))] = last
            last = None
    return got


def main():
    maxima = maxima_times()
    fricas = fricas_times()
    ratios = []
    print(f"{'case':38} {'ours µs':>9} {'sympy ms':>9} {'ratio':>8} {'maxima ms':>10} {'fricas ms':>10}")
    disagreements = []
    for i, (t, lo, hi) in enumerate(CASES):
        ot, ov = ours(t, lo, hi)
        st, sv = sympy_run(t, lo, hi)
        ratio = st / ot
        ratios.append(ratio)
        try:
            svn = complex(sympy.N(sv, 30))
            if abs(svn - complex(ov)) > 1e-20 * (1 + abs(svn)):
                disagreements.append((t, lo, hi, str(sv), float(ov)))
        except (TypeError, ValueError):
            disagreements.append((t, lo, hi, str(sv), float(ov)))
        mx = maxima.get(i)
        fr = fricas.get(i)
        print(f"{t + ' [' + lo + ',' + hi + ']':38} {ot * 1e6:9.1f} {st * 1e3:9.2f} {ratio:8.0f} "
              f"{'-' if mx is None else f'{mx * 1e3:10.1f}':>10} {'-' if fr is None else f'{fr * 1e3:10.1f}':>10}")
    g = 1.0
    for r in ratios:
        g *= r
    print(f"geometric mean SymPy/ours: {g ** (1 / len(ratios)):.0f}x, least {min(ratios):.0f}x")
    print("disagreements with SymPy:", disagreements or "none")


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(_root, "tests", "python"))
    main()
