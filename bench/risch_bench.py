"""The transcendental Risch stage against the installed peers, in one run:

1. proofs of non-elementarity (exp(x^2), exp(1/x), exp(exp(x)),
   exp(exp(x))/(exp(x)+1)): our warm time to the E-INT-004 verdict against
   FriCAS's warm time to its unevaluated integral and SymPy 1.14's
   risch_integrate to its NonElementaryIntegral;
2. scaling of the polynomial RDE: p(x)·exp(x) and p(x)·log(x) for p of
   degree 50, 100 and 200 with 20-digit coefficients, against giac (Debian
   xcas, threads:=1) and FriCAS.

    bench/setup   # once: installs the peers
    VORTANIX_BUILD_DIR=build/release python3 bench/risch_bench.py [--quick]

Times are means of warm calls; FriCAS reports in 10 ms steps, so its figure
is a loop's total divided by the loop count. Ratios are peer / ours.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import time

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))

import vortanix as vx  # noqa: E402

QUICK = "--quick" in sys.argv
TIMEOUT = 60 if QUICK else 300

PROOFS = ["exp(x^2)", "exp(1/x)", "exp(exp(x))", "exp(exp(x))/(exp(x)+1)"]


def poly_text(deg, seed):
    rng = random.Random(seed)
    terms = [f"{rng.randrange(10**19, 10**20)}*x^{i}" for i in range(deg + 1)]
    return "(" + "+".join(terms) + ")"


SCALING = [(f"p{d}*exp(x)", poly_text(d, d) + "*exp(x)") for d in (50, 100, 200)] + \
          [(f"p{d}*log(x)", poly_text(d, d + 1) + "*log(x)") for d in (50, 100, 200)]


def ours(text, reps):
    pool = vx.ExprPool()
    x = pool.symbol("x")
    env = {"x": x, "exp": vx.exp, "log": vx.log}
    f = eval(text.replace("^", "**"), {"__builtins__": {}}, env)  # noqa: S307 - our own table
    outcome = None
    t0 = time.perf_counter()
    for _ in range(reps):
        try:
            vx.integrate(f, x)
            outcome = "answer"
        except vx.IntegrationError as e:
            outcome = e.code
    return (time.perf_counter() - t0) / reps, outcome


def _run(cmd, stdin):
    try:
        p = subprocess.run(cmd, input=stdin, capture_output=True, text=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None
    return p.stdout + p.stderr


def fricas(text, reps):
    exe = shutil.which("fricas")
    if exe is None:
        return None
    prog = (f"f := {text};\nintegrate(f, x);\n)set messages time on\n"
            f"for i in 1..{reps} repeat integrate(f, x)\n)set messages time off\n)quit\n")
    out = _run([exe, "-nosman"], prog)
    if out is None:
        return "timeout"
    m = re.findall(r"Time: ([0-9.]+)", out)
    return float(m[-1]) / reps if m else None


def giac(text, reps):
    exe = shutil.which("giac")
    if exe is None:
        return None
    prog = (f"threads:=1; f:={text}; integrate(f,x); tw:=0; "
            f"for k from 1 to {reps} do tw:=tw+time(integrate(f,x))[1]; od; "
            f'print("WARM",tw/{reps});\n')
    out = _run([exe], prog)
    if out is None:
        return "timeout"
    m = re.findall(r"WARM[^0-9e.-]*([0-9.e-]+)", out)
    return float(m[-1]) if m else None


def sympy_risch(text, reps):
    try:
        import sympy
        from sympy.integrals.risch import risch_integrate
    except ImportError:
        return None
    x = sympy.Symbol("x")
    f = sympy.sympify(text.replace("^", "**"), locals={"x": x})
    t0 = time.perf_counter()
    for _ in range(reps):
        risch_integrate(f, x)
    return (time.perf_counter() - t0) / reps


def fmt(t):
    if t is None:
        return "-"
    if isinstance(t, str):
        return t
    return f"{t * 1e3:.3f} ms" if t >= 1e-3 else f"{t * 1e6:.1f} µs"


def ratio(peer, mine):
    if not isinstance(peer, float) or mine <= 0:
        return "-"
    return f"{peer / mine:.1f}x"


def main():
    reps = 3 if QUICK else 20
    print("proofs of non-elementarity (warm)")
    print(f"{'integrand':28} {'ours':>12} {'verdict':>10} {'FriCAS':>12} {'ratio':>8} "
          f"{'SymPy':>12} {'ratio':>8}")
    for text in PROOFS:
        t, out = ours(text, reps * 10)
        fr = fricas(text, reps * 5)
        sp = sympy_risch(text, max(reps // 4, 1))
        print(f"{text:28} {fmt(t):>12} {out:>10} {fmt(fr):>12} {ratio(fr, t):>8} "
              f"{fmt(sp):>12} {ratio(sp, t):>8}")
    print()
    print("polynomial RDE scaling (warm)")
    print(f"{'integrand':16} {'ours':>12} {'giac':>12} {'ratio':>8} {'FriCAS':>12} {'ratio':>8}")
    for name, text in SCALING:
        t, out = ours(text, reps)
        gi = giac(text, max(reps // 4, 1))
        fr = fricas(text, max(reps // 4, 1))
        print(f"{name:16} {fmt(t):>12} {fmt(gi):>12} {ratio(gi, t):>8} {fmt(fr):>12} "
              f"{ratio(fr, t):>8}   ({out})")


if __name__ == "__main__":
    main()
