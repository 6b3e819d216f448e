"""Time to a verdict on algebraic integrands of genus 1 and 2: ours (a fresh
process per case: first call, then the mean of warm calls) against FriCAS
warm (the second of two integrations in one session), and whether the two
agree: a NonElementary of ours is contradicted by an elementary FriCAS answer.

    VORTANIX_BUILD_DIR=build/release python3 bench/integrate_algebraic_verdicts.py
"""
import json
import os
import re
import shutil
import subprocess
import sys

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
WARM = 20

CASES = [
    "sqrt(x^3+1)", "x/sqrt(x^3+1)", "1/sqrt(x^3+1)", "1/sqrt(x^3-x+1)", "x^2/sqrt(x^3-2*x+5)",
    "sqrt(x^3-x)", "1/sqrt(x^4+x+1)", "x/sqrt(x^4+2*x+3)", "1/sqrt(x^5+1)", "x/sqrt(x^5+1)",
    "x^3/sqrt(x^5+x+1)", "sqrt(x^5+x+1)", "1/sqrt(x^6+x+1)", "x^2/sqrt(x^6+2*x+1)",
    "1/((x-1)*sqrt(x^5+x+3))", "1/((x-1)*sqrt(x^3+2))", "1/((x-2)*sqrt(x^5+3))",
    "1/((x+1)*sqrt(x^5+2*x+2))", "1/(x*sqrt(x^3+x+2))", "1/((x-1)*sqrt(x^6+x+1))",
]

OURS = r"""
import json, sys, time
sys.path.insert(0, %(path)r)
import vortanix as vx
from vortanix import sqrt
def build():
    p = vx.ExprPool(); x = p.symbol("x")
    return x, eval(%(text)r.replace("^", "**"), {"x": x, "sqrt": sqrt})
def once():
    x, f = build()
    t0 = time.perf_counter()
    try:
        vx.integrate(f, x); kind = "answered"
    except vx.IntegrationError as e:
        kind = "E-INT-004" if "E-INT-004" in str(e) else "declined"
    return kind, time.perf_counter() - t0
kind, first = once()
warm = [once()[1] for _ in range(%(warm)d)]
print(json.dumps({"kind": kind, "first": first, "warm": sum(warm) / len(warm)}))
"""


def ours(text):
    out = subprocess.run([sys.executable, "-c", OURS % {"path": os.path.join(_build, "python"),
                                                        "text": text, "warm": WARM}],
                         capture_output=True, text=True, timeout=120)
    return json.loads(out.stdout.strip().splitlines()[-1])


def fricas(text):
    exe = shutil.which("fricas")
    if exe is None:
        return None
    prog = (")set messages time on\nintegrate(%s, x)\nintegrate(%s, x)\n)quit\n" % (text, text))
    try:
        out = subprocess.run([exe, "-nosman"], input=prog, capture_output=True, text=True,
                             timeout=120).stdout
    except subprocess.TimeoutExpired:
        return {"kind": "timeout", "warm": None}
    times = [float(m) for m in re.findall(r"=\s*([0-9.]+)\s*sec", out)]
    # an unevaluated integral prints as ++ (the integral sign); elliptic
    # functions are not elementary either
    unevaluated = "integral(" in out or "++" in out or "weierstrass" in out
    if "System error" in out or ">> Error" in out:
        return {"kind": "error", "warm": None}
    return {"kind": "unevaluated" if unevaluated else "answered",
            "warm": times[-1] if times else None}


def fmt(t):
    return "-" if t is None else ("%.0fµs" % (t * 1e6) if t < 1e-3 else "%.1fms" % (t * 1e3))


def main():
    print("%-28s %-10s %-10s %-10s %-12s %-10s" % ("integrand", "ours", "first", "warm",
                                                   "fricas", "warm"))
    ratios, disagree = [], []
    for text in CASES:
        o, f = ours(text), fricas(text)
        fk = f["kind"] if f else "-"
        fw = f["warm"] if f else None
        print("%-28s %-10s %-10s %-10s %-12s %-10s" % (text, o["kind"], fmt(o["first"]),
                                                       fmt(o["warm"]), fk, fmt(fw)))
        if o["kind"] == "E-INT-004" and fk == "answered":
            disagree.append(text)
        if o["kind"] == "E-INT-004" and fw:
            ratios.append(fw / max(o["warm"], 1e-9))
    if ratios:
        g = 1.0
        for r in ratios:
            g *= r
        print("verdicts: %d; geometric mean of FriCAS warm / ours warm: %.1f×"
              % (len(ratios), g ** (1 / len(ratios))))
    print("NonElementary of ours contradicted by an elementary FriCAS answer:", disagree)


if __name__ == "__main__":
    main()
