"""Equation-solving timings against SymPy 1.14, Singular and PARI/GP in one run
(VORTANIX_BUILD_DIR set, or vortanix installed; a missing peer is reported):

- solve on 20 polynomial systems from SymPy's polynomial-system tests, against
  SymPy's solve (target: at least 50x faster) and Singular's solve.lib;
- solve_numerical on katsura-4 and on two dense quartics in two variables,
  against Singular's solve.lib (target: at most 3x), with the time per path;
- diophantine on x^2 - 991 y^2 = 1 against PARI/GP's quadunit (at most 3x) and
  SymPy's diop_DN (at least 20x faster); x^2 + y^2 = p for a 40-digit prime
  p = 1 (mod 4) against PARI/GP's qfbsolve (at most 3x).

    python3 bench/solve_bench.py
"""
import os
import random
import re
import shutil
import subprocess
import sys

if os.environ.get("VORTANIX_BUILD_DIR"):
    sys.path.insert(0, os.path.join(os.environ["VORTANIX_BUILD_DIR"], "python"))

import sympy
import vortanix as vx
from timing import best
from sympy.solvers.diophantine.diophantine import diop_DN

SYSTEMS = [
    "x - 1, y - 2", "y - x**2, y + x**2", "2*x - 3, 3*y - 4*x, z - 5*y", "x**2 + y**2 - 1, x - y",
    "x**2 - 2, y**2 - 3", "x*y - 1, x - y", "x**2 - y**2, x + y - 2", "x + y + z - 6, x - y, z - 2*x",
    "x**2 + y**2 + z**2 - 3, x - y, y - z", "x**2 + y**2 - 2, x**2 - y**2", "x*y, x + y - 1",
    "x - y**2, y - 3", "x + 2*y - 1, 3*x - y - 4", "x**2 - 5*x + 6, y - x", "x**2*y - 1, y - 4",
    "x - 2*y + z, y**2 - z, z - 4", "x*y - 6, x + y - 5", "x**2 + y**2 - 25, x - y - 1",
    "x**2 + y**2 - 1, x**2 - y", "x*z - 1, y - z, z**2 - 2",
]


def used_names(text):
    return [n for n in "xyz" if n in text]


def singular_ms(body, ring_vars):
    """Milliseconds Singular reports for `body` (its own timer, start-up excluded)."""
    if shutil.which("Singular") is None:
        return None
    script = (f'LIB "solve.lib"; system("--ticks-per-sec", 1000); ring r=0,({ring_vars}),dp; '
              f"int t0 = timer; {body} print(timer - t0); quit;")
    out = subprocess.run(["Singular", "-q"], input=script, capture_output=True, text=True,
                         timeout=600).stdout.split()
    return float(out[-1]) if out else None


def gp_ms(expr, reps):
    if shutil.which("gp") is None:
        return None
    out = subprocess.run(["gp", "-q", "-f"], input=f"gettime(); for(i=1,{reps},{expr}); print(gettime()*1.0/{reps})\n",
                         capture_output=True, text=True, timeout=600).stdout.split()
    return float(out[-1]) if out else None


def singular_text(t):
    return re.sub(r"\*\*(\d)", r"^\1", t)


def polysys():
    pool = vx.ExprPool()
    env = {n: pool.symbol(n) for n in "xyz"}
    cases = [(eval(f"[{t}]", {}, env), [env[n] for n in used_names(t)]) for t in SYSTEMS]
    ours = best(5, lambda: [vx.solve(e, v) for e, v in cases])
    syms = sympy.symbols("x y z")
    sy = {str(s): s for s in syms}
    sp = [(sympy.sympify(f"[{t}]", locals=sy), [sy[n] for n in used_names(t)]) for t in SYSTEMS]
    theirs = best(1, lambda: [sympy.solve(e, v, dict=True) for e, v in sp])
    body = " ".join(f"ideal i{k} = {singular_text(t)}; def S{k} = solve(i{k}, 10, 0, \"nodisplay\");"
                    for k, t in enumerate(SYSTEMS))
    sing = singular_ms(body, "x,y,z")
    print(f"solve, 20 systems: vortanix {ours * 1e3:.2f} ms, SymPy {theirs * 1e3:.1f} ms "
          f"({theirs / ours:.0f}x faster; target >= 50x), Singular solve.lib "
          f"{'n/a' if sing is None else f'{sing:.0f} ms'}")


def katsura(n, names):
    def u(i):
        i = abs(i)
        return names[i] if i <= n else None
    eqs = []
    for k in range(n):
        terms = [f"{u(i)}*{u(k - i)}" for i in range(-n, n + 1) if u(i) and u(k - i)]
        eqs.append("+".join(terms) + f"-{names[k]}")
    eqs.append("+".join(u(i) for i in range(-n, n + 1)) + "-1")
    return eqs


def dense_quartic(rng):
    terms = [f"{rng.randint(-9, 9)}*x**{i}*y**{j}" for i in range(5) for j in range(5 - i)]
    return "+".join(terms)


def numerical():
    rng = random.Random(7)
    cases = {
        "katsura-4": (katsura(4, ["a", "b", "c", "d", "e"]), "a,b,c,d,e"),
        "two dense quartics": ([dense_quartic(rng), dense_quartic(rng)], "x,y"),
    }
    for name, (texts, names) in cases.items():
        pool = vx.ExprPool()
        env = {n: pool.symbol(n) for n in names.split(",")}
        eqs = [eval(t, {}, env) for t in texts]
        vs = [env[n] for n in names.split(",")]
        sols = []
        t = best(3, lambda: sols.append(vx.solve_numerical(eqs, vs)))
        paths = 1
        for e in texts:
            paths *= max(sympy.Poly(sympy.sympify(e)).total_degree(), 1)
        body = f"ideal i = {', '.join(singular_text(e) for e in texts)}; def S = solve(i, 10, 0, \"nodisplay\");"
        sing = singular_ms(body, names)
        ratio = "" if not sing else f", {t * 1e3 / sing:.2f}x Singular (target <= 3x)"
        print(f"solve_numerical {name}: {t * 1e3:.1f} ms, {len(sols[-1])} real solutions, "
              f"{t / paths * 1e6:.0f} us per path ({paths} paths); Singular solve.lib "
              f"{'n/a' if sing is None else f'{sing:.0f} ms'}{ratio}")


def diophantine():
    pool = vx.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    eq = x**2 - pool.integer(991) * y**2 - 1
    ours = best(20, lambda: vx.diophantine(eq, [x, y]))
    dn = best(3, lambda: diop_DN(991, 1))
    gp = gp_ms("quadunit(4*991)", 2000)
    print(f"diophantine x^2 - 991 y^2 = 1: {ours * 1e6:.0f} us; SymPy diop_DN {dn * 1e6:.0f} us "
          f"({dn / ours:.0f}x faster; target >= 20x); PARI/GP quadunit "
          f"{'n/a' if gp is None else f'{gp * 1e3:.0f} us ({ours * 1e3 / gp:.2f}x; target <= 3x)'}")
    p = sympy.nextprime(10**39)
    while p % 4 != 1:
        p = sympy.nextprime(p)
    eq = x**2 + y**2 - pool.integer(p)
    ours = best(20, lambda: vx.diophantine(eq, [x, y]))
    gp = gp_ms(f"qfbsolve(Qfb(1,0,1),{p})", 2000)
    print(f"diophantine x^2 + y^2 = p (40 digits): {ours * 1e6:.0f} us; PARI/GP qfbsolve "
          f"{'n/a' if gp is None else f'{gp * 1e3:.0f} us ({ours * 1e3 / gp:.2f}x; target <= 3x)'}")


if __name__ == "__main__":
    polysys()
    numerical()
    diophantine()
