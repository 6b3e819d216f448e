"""The integrand table of tests/python/test_integrate.py run through our
integrate and through SymPy 1.14: which side answers, which does not, and
whether each answer differentiates back (ours with the test's mpmath oracle,
SymPy's by its own diff at sample points).

    bench/setup   # once: installs SymPy
    VORTANIX_BUILD_DIR=build/dev python3 bench/integrate_table_vs_sympy.py [timeout_s]
"""
import concurrent.futures
import importlib.util
import json
import os
import subprocess
import sys

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))

import vortanix as vx  # noqa: E402

TIMEOUT = float(sys.argv[1]) if len(sys.argv) > 1 else 30.0

spec = importlib.util.spec_from_file_location(
    "oracle", os.path.join(_root, "tests", "python", "test_integrate.py"))
oracle = importlib.util.module_from_spec(spec)
spec.loader.exec_module(oracle)


def to_sympy_text(e):
    """SymPy source text of an expression, read off node()."""
    node = e.node()
    tag = node[0]
    if tag == "symbol":
        return node[1]
    if tag == "integer":
        return "Integer(%s)" % node[1]
    if tag == "rational":
        return "Rational(%s, %s)" % (node[1], node[2])
    if tag == "float":
        return "Float(%r)" % float(node[1])
    if tag == "add":
        return "(" + " + ".join(to_sympy_text(a) for a in node[1]) + ")"
    if tag == "mul":
        return "(" + " * ".join(to_sympy_text(a) for a in node[1]) + ")"
    if tag == "pow":
        return "(%s)**(%s)" % (to_sympy_text(node[1]), to_sympy_text(node[2]))
    if tag == "func":
        name = {"Ei": "Ei", "li": "li", "Si": "Si", "Ci": "Ci", "dilog": "polylog2",
                "EllipticF": "elliptic_f", "EllipticE": "elliptic_e",
                "EllipticPi": "elliptic_pi"}.get(node[1], node[1])
        return "%s(%s)" % (name, ", ".join(to_sympy_text(a) for a in node[2]))
    if tag == "piecewise":
        # one branch per real interval, then the default
        arms = ", ".join("(%s, %s)" % (to_sympy_text(v), to_sympy_text(c)) for c, v in node[1])
        return "Piecewise(%s, (%s, True))" % (arms, to_sympy_text(node[2]))
    if tag == "predicate":
        rel = {"lt": "Lt", "le": "Le", "gt": "Gt", "ge": "Ge", "eq": "Eq", "ne": "Ne",
               "and": "And", "or": "Or"}[node[1]]
        return "%s(%s)" % (rel, ", ".join(to_sympy_text(a) for a in node[2]))
    raise ValueError(tag)


SYMPY = r"""
import json, sympy
from sympy import *
x = Symbol("x")
f = eval(%(text)r)
F = integrate(f, x)
ok = not F.has(Integral)
checked = False
if ok:
    d = diff(F, x) - f
    vals = []
    for p in (0.3141, 0.7719, 1.4331, 2.2718):
        w = complex(f.subs(x, p).evalf(30))
        if w != w or abs(w) == float("inf"):
            continue
        vals.append(abs(complex(d.subs(x, p).evalf(30))) <= 1e-9 * (1 + abs(w)))
    checked = bool(vals) and all(vals)
print(json.dumps({"answered": ok, "checked": checked}))
"""


def run_sympy(text):
    try:
        p = subprocess.run([sys.executable, "-c", SYMPY % {"text": text}], capture_output=True,
                           text=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return {"answered": False, "error": "timeout"}
    if p.returncode != 0:
        return {"answered": False, "error": (p.stderr.strip().splitlines() or ["?"])[-1][:80]}
    return json.loads(p.stdout.strip().splitlines()[-1])


def ours(name, build):
    pool = vx.ExprPool()
    x = pool.symbol("x")
    f = build(pool, x)
    try:
        r = vx.integrate(f, x)
    except vx.IntegrationError:
        return f, {"answered": False}
    try:
        oracle.assert_antiderivative(r.value, f, x)
        return f, {"answered": True, "checked": True}
    except AssertionError:
        return f, {"answered": True, "checked": False}


def main():
    rows = []
    jobs = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as ex:
        for name, build, _ in oracle.TABLE:
            f, mine = ours(name, build)
            jobs[name] = (mine, ex.submit(run_sympy, to_sympy_text(f)))
        for name, build, _ in oracle.TABLE:
            mine, fut = jobs[name]
            rows.append((name, mine, fut.result()))
    only_ours = [n for n, a, b in rows if a["answered"] and not b["answered"]]
    only_sympy = [n for n, a, b in rows if b["answered"] and not a["answered"]]
    bad_ours = [n for n, a, b in rows if a["answered"] and not a["checked"]]
    bad_sympy = [n for n, a, b in rows if b["answered"] and not b.get("checked")]
    timeouts = [n for n, a, b in rows if b.get("error") == "timeout"]
    print("cases: %d; ours answers %d, SymPy %d" % (
        len(rows), sum(a["answered"] for _, a, _ in rows), sum(b["answered"] for _, _, b in rows)))
    print("only ours answers (%d): %s" % (len(only_ours), only_ours))
    print("only SymPy answers (%d): %s" % (len(only_sympy), only_sympy))
    print("ours answers failing the check: %s" % bad_ours)
    print("SymPy answers failing its check: %s" % bad_sympy)
    print("SymPy timeouts (%g s): %s" % (TIMEOUT, timeouts))


if __name__ == "__main__":
    main()
