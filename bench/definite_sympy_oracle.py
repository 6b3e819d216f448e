"""SymPy 1.14 as a second oracle on the definite-integral table of
tests/python/test_integrate_definite.py: for every case, what we return (or
refuse) next to what sympy.integrate returns, and every disagreement listed.
A case SymPy does not finish within the timeout is reported as such.

    VORTANIX_BUILD_DIR=build/release python3 bench/definite_sympy_oracle.py
"""
import os
import signal
import sys

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))
sys.path.insert(0, os.path.join(_root, "tests", "python"))

import mpmath  # noqa: E402
import sympy  # noqa: E402

import vortanix as vx  # noqa: E402
from test_integrate import value  # noqa: E402
import test_integrate_definite as table  # noqa: E402

TIMEOUT = 30


class SympyNs:
    def __init__(self):
        self.pi = sympy.pi
        self.c = sympy.Symbol("c", positive=True)
        self.exp, self.cos, self.sin, self.log = sympy.exp, sympy.cos, sympy.sin, sympy.log


def sympy_bound(b, ns):
    return {"oo": sympy.oo, "-oo": -sympy.oo, "pi": sympy.pi, "2pi": 2 * sympy.pi,
            "pi/2": sympy.pi / 2, "c": ns.c}.get(b, sympy.Integer(b) if isinstance(b, int) else b)


def _alarm(*_):
    raise TimeoutError()


def main():
    signal.signal(signal.SIGALRM, _alarm)
    disagreements, slow = [], []
    for name, build, lower, upper, _ in table.CASES:
        vbuild = build[0] if isinstance(build, tuple) else build
        pool = vx.ExprPool()
        ns = table.VxNs(pool)
        x = pool.symbol("x")
        try:
            r = vx.integrate_definite(vbuild(x, ns), x, table.vx_bound(ns, lower),
                                      table.vx_bound(ns, upper))
            ours = value(r.value, {"pi": mpmath.pi, "c": mpmath.mpf(table.C)})
        except vx.IntegrationError:
            ours = None
        sns = SympyNs()
        X = sympy.Symbol("x", real=True)
        signal.alarm(TIMEOUT)
        try:
            s = sympy.integrate(vbuild(X, sns), (X, sympy_bound(lower, sns), sympy_bound(upper, sns)))
            signal.alarm(0)
            s_num = s.subs(sns.c, table.C)
            theirs = complex(sympy.N(s_num, 30)) if s_num.is_number and not s_num.has(sympy.Integral) else None
            if s_num.has(sympy.oo, -sympy.oo, sympy.zoo, sympy.nan):
                theirs = "divergent"
        except TimeoutError:
            slow.append(name)
            print(f"{name:40} ours {ours}  sympy: timeout {TIMEOUT} s")
            continue
        except Exception as e:  # noqa: BLE001 - SymPy's own failures are part of the report
            signal.alarm(0)
            theirs = f"error {type(e).__name__}"
        agree = (ours is None and not isinstance(theirs, complex)) or (
            ours is not None and isinstance(theirs, complex)
            and abs(complex(ours) - theirs) <= 1e-12 * (1 + abs(theirs)))
        print(f"{name:40} ours {'refused' if ours is None else float(ours):>24}  sympy {theirs}"
              f"{'' if agree else '   <-- differs'}")
        if not agree:
            disagreements.append((name, ours, theirs))
    print(f"\n{len(disagreements)} disagreements, {len(slow)} SymPy timeouts")
    for d in disagreements:
        print("  ", d)


if __name__ == "__main__":
    main()
