"""Ten successive derivatives by x of

    f = sin(x)^10 * cos(x)^7 * exp(x*y) * log(1 + x^2) + sqrt(1 + x*y)

through the Python API (`diff`, each step on the previous value) against
SymPy 1.14 (`sympy.diff`), and against GiNaC when its development package is
installed (it is not a dependency; skipped otherwise). The tenth derivative
is checked at (x, y) = (0.3, 0.7), where it is -1291172.7519787, with mpmath
for ours and SymPy's own evaluation for SymPy's.

    bench/setup   # once: installs SymPy
    VORTANIX_BUILD_DIR=build/release python3 bench/diff_bench.py
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))

ORDER = 10
POINT = {"x": 0.3, "y": 0.7}
EXPECTED = -1291172.7519787
REPEATS = 3


def best_of(fn, repeats):
    best, out = float("inf"), None
    for _ in range(repeats):
        t0 = time.perf_counter()
        out = fn()
        best = min(best, time.perf_counter() - t0)
    return best, out


def evaluate(e, env):
    """The value of a vortanix expression at `env`, by mpmath over its nodes."""
    import mpmath

    funcs = {"sin": mpmath.sin, "cos": mpmath.cos, "exp": mpmath.exp, "log": mpmath.log,
             "sqrt": mpmath.sqrt}
    memo = {}
    stack = [(e, False)]
    while stack:  # iterative: the tenth derivative is a deep DAG
        cur, ready = stack.pop()
        if cur in memo:
            continue
        node = cur.node()
        tag = node[0]
        kids = node[1] if tag in ("add", "mul") else (
            [node[1], node[2]] if tag == "pow" else (node[2] if tag == "func" else []))
        if not ready and any(k not in memo for k in kids):
            stack.append((cur, True))
            stack.extend((k, False) for k in kids if k not in memo)
            continue
        if tag == "symbol":
            v = mpmath.mpf(env[node[1]])
        elif tag == "integer":
            v = mpmath.mpf(int(node[1]))
        elif tag == "rational":
            v = mpmath.mpf(int(node[1])) / int(node[2])
        elif tag == "float":
            v = mpmath.mpf(node[1])
        elif tag == "add":
            v = mpmath.fsum(memo[k] for k in kids)
        elif tag == "mul":
            v = mpmath.fprod(memo[k] for k in kids)
        elif tag == "pow":
            v = mpmath.power(memo[kids[0]], memo[kids[1]])
        else:
            v = funcs[node[1]](*(memo[k] for k in kids))
        memo[cur] = v
    return memo[e]


def ours():
    import mpmath
    import vortanix as vx

    def run():
        pool = vx.ExprPool()
        x, y = pool.symbol("x"), pool.symbol("y")
        one = pool.integer(1)
        f = (vx.sin(x) ** 10 * vx.cos(x) ** 7 * vx.exp(x * y) *
             vx.log(pool.add([one, x ** 2])) + vx.sqrt(pool.add([one, x * y])))
        for _ in range(ORDER):
            f = vx.diff(f, x).value
        return f

    t, f = best_of(run, REPEATS)
    with mpmath.workdps(30):
        value = float(evaluate(f, POINT))
    return t, value


def sympy_run():
    import sympy
    from sympy.core.cache import clear_cache

    x, y = sympy.symbols("x y")
    f0 = (sympy.sin(x) ** 10 * sympy.cos(x) ** 7 * sympy.exp(x * y) * sympy.log(1 + x ** 2)
          + sympy.sqrt(1 + x * y))

    def run():
        clear_cache()  # else a repeat finds every derivative in SymPy's cache
        f = f0
        for _ in range(ORDER):
            f = sympy.diff(f, x)
        return f

    t, f = best_of(run, REPEATS)
    value = float(f.evalf(30, subs={x: sympy.Rational(3, 10), y: sympy.Rational(7, 10)}))
    return t, value


GINAC_SOURCE = r"""
#include <ginac/ginac.h>
#include <chrono>
#include <iomanip>
#include <iostream>
using namespace GiNaC;
int main() {
  symbol x("x"), y("y");
  double best = 1e300;
  ex f;
  for (int r = 0; r < 3; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    f = pow(sin(x), 10) * pow(cos(x), 7) * exp(x * y) * log(1 + pow(x, 2)) + sqrt(1 + x * y);
    for (int i = 0; i < 10; ++i) f = f.diff(x);
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (t < best) best = t;
  }
  ex v = evalf(f.subs(lst{x == numeric(3, 10), y == numeric(7, 10)}));
  std::cout << std::setprecision(17) << best << " " << ex_to<numeric>(v).to_double() << std::endl;
}
"""


def ginac_run():
    """(seconds, value), or None with the reason when GiNaC is not installed."""
    have = subprocess.run(["dpkg", "-s", "libginac-dev"], capture_output=True).returncode == 0
    cxx = shutil.which("c++") or shutil.which("g++")
    if not have or cxx is None:
        return None, "libginac-dev is not installed (not a dependency): GiNaC skipped"
    with tempfile.TemporaryDirectory() as tmp:
        src, exe = os.path.join(tmp, "g.cpp"), os.path.join(tmp, "g")
        with open(src, "w") as fh:
            fh.write(GINAC_SOURCE)
        subprocess.run([cxx, "-O2", src, "-o", exe, "-lginac", "-lcln"], check=True)
        out = subprocess.run([exe], capture_output=True, text=True, check=True).stdout.split()
    return (float(out[0]), float(out[1])), None


def check(label, value):
    ok = abs(value - EXPECTED) <= 1e-9 * abs(EXPECTED)
    print(f"  {label}: value at (0.3, 0.7) = {value:.7f} ({'ok' if ok else 'WRONG'})")
    return ok


def main():
    t_ours, v_ours = ours()
    t_sympy, v_sympy = sympy_run()
    print(f"{ORDER} successive diff by x (best of {REPEATS})")
    print(f"  vortanix: {t_ours * 1e3:9.2f} ms")
    print(f"  SymPy:    {t_sympy * 1e3:9.2f} ms   ratio SymPy/vortanix = {t_sympy / t_ours:.1f}x")
    ginac, reason = ginac_run()
    if ginac is None:
        print(f"  {reason}")
    else:
        print(f"  GiNaC:    {ginac[0] * 1e3:9.2f} ms   ratio GiNaC/vortanix = "
              f"{ginac[0] / t_ours:.2f}x")
    good = check("vortanix", v_ours) & check("SymPy", v_sympy)
    if ginac is not None:
        good &= check("GiNaC", ginac[1])
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())
