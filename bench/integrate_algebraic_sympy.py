"""SymPy as a further peer on the 60-integrand algebraic table of
tests/python/test_integrate_algebraic_oracles.py: for each integrand,
sympy.integrate in a subprocess with a 5 s limit (answered and
differentiating back, answered with special functions, left unevaluated,
timed out), next to our outcome (elementary, elliptic, a proved
non-elementary verdict, a decline), and every case where the two disagree.
SymPy's answers are reported, never a pass/fail condition.

    VORTANIX_BUILD_DIR=build/dev python3 bench/integrate_algebraic_sympy.py [--jobs 2]
"""
import argparse
import concurrent.futures
import json
import os
import subprocess
import sys

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))
sys.path.insert(0, os.path.join(_root, "tests", "python"))

import mpmath  # noqa: E402

import vortanix as vx  # noqa: E402
from test_integrate import value  # noqa: E402
import test_integrate_algebraic_oracles as oracles  # noqa: E402

LIMIT = 5.0

# The child times only the integration (after SymPy's import) and checks its
# answer by differentiating it and comparing with the integrand at three
# points of the real interval.
CHILD = r"""
import json, signal, sys, time
import sympy
x = sympy.Symbol("x")
f = sympy.sympify(%(text)r.replace("R(", "Rational("), locals={"x": x})
lo, hi = %(lo)r, %(hi)r
def stop(*_):
    raise TimeoutError()
signal.signal(signal.SIGALRM, stop)
signal.setitimer(signal.ITIMER_REAL, %(limit)r)
t0 = time.perf_counter()
try:
    F = sympy.integrate(f, x)
    took = time.perf_counter() - t0
    signal.setitimer(signal.ITIMER_REAL, 0)
except TimeoutError:
    print(json.dumps({"status": "timeout", "seconds": %(limit)r}))
    sys.exit(0)
if F.has(sympy.Integral):
    print(json.dumps({"status": "unevaluated", "seconds": took, "form": str(F)[:200]}))
    sys.exit(0)
# gamma of a rational number is a constant factor, not a special function
special = F.has(sympy.hyper, sympy.meijerg, sympy.elliptic_f, sympy.elliptic_e,
                sympy.elliptic_pi, sympy.appellf1, sympy.lerchphi)
dF = sympy.diff(F, x)
ok = True
try:
    for k in range(3):
        t = sympy.Float(lo + (hi - lo) * (k + 0.5) / 3, 30)
        want = complex(f.subs(x, t).evalf(30))
        got = complex(dF.subs(x, t).evalf(30))
        ok = ok and abs(got - want) <= 1e-9 * (1 + abs(want))
except (TypeError, ValueError, ZeroDivisionError):
    ok = None  # the answer has no numeric value there (polar forms, hyper)
print(json.dumps({"status": "special" if special else "elementary", "checks": ok,
                  "seconds": took, "form": str(F)[:200]}))
"""


def sympy_case(text, domain):
    code = CHILD % {"text": text, "lo": float(domain[0]), "hi": float(domain[1]),
                    "limit": LIMIT}
    try:
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                             timeout=LIMIT + 60)
    except subprocess.TimeoutExpired:
        return {"status": "timeout", "seconds": LIMIT}
    lines = out.stdout.strip().splitlines()
    if not lines:
        err = out.stderr.strip().splitlines()
        return {"status": "error", "form": err[-1] if err else ""}
    return json.loads(lines[-1])


def our_case(text, domain):
    pool = vx.ExprPool()
    kind, answer = oracles.ours(pool, text)
    row = {"kind": kind}
    # Elliptic answers are checked against quadrature by the oracles tests;
    # differentiating them at 20 digits is slow.
    if kind == "elementary":
        x, f = oracles.build(pool, text)
        try:
            oracles.assert_derivative_matches(answer, f, *domain, oracles.TOL[kind])
            row["checks"] = True
        except (AssertionError, ValueError, ZeroDivisionError):
            row["checks"] = False
    return row


def disagreement(ours, theirs):
    """A text when the two outcomes contradict or one side answers where the
    other does not; nothing when they agree."""
    s, k = theirs["status"], ours["kind"]
    sympy_elementary = s == "elementary" and theirs.get("checks")
    if k == "non-elementary" and sympy_elementary:
        return "SymPy finds an elementary antiderivative for our non-elementary verdict"
    if k == "elliptic" and sympy_elementary:
        return "SymPy answers elementary where we answer elliptic"
    if k == "declined" and sympy_elementary:
        return "SymPy answers where we decline"
    if k == "elementary" and s in ("unevaluated", "timeout", "error"):
        return f"we answer elementary, SymPy {s}"
    if k == "elementary" and s == "special":
        return "we answer elementary, SymPy with special functions"
    if s == "elementary" and theirs.get("checks") is False:
        return "SymPy's answer does not differentiate back"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jobs", type=int, default=2)
    args = ap.parse_args()
    table = [(text, domain) for text, _, domain in oracles.TABLE]
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as ex:
        theirs = list(ex.map(lambda c: sympy_case(*c), table))
    counts, notes = {}, []
    print(f"{'integrand':48} {'ours':15} {'SymPy':12} {'s':>6}  note")
    for (text, domain), th in zip(table, theirs):
        ou = our_case(text, domain)
        checks = th.get("checks", True)
        status = th["status"] + ("" if checks else " (wrong)" if checks is False else " (?)")
        counts[th["status"]] = counts.get(th["status"], 0) + 1
        note = disagreement(ou, th)
        ours_text = ou["kind"] + ("" if ou.get("checks", True) else " (wrong)")
        secs = th.get("seconds")
        print(f"{text:48} {ours_text:15} {status:12} "
              f"{'' if secs is None else f'{secs:6.2f}'}  {note or ''}")
        if note:
            notes.append((text, note, th.get("form", "")))
    print()
    print("SymPy over", len(table), "integrands:",
          ", ".join(f"{v} {k}" for k, v in sorted(counts.items())))
    print(f"disagreements: {len(notes)}")
    for text, note, form in notes:
        print(f"  {text}: {note}" + (f"  [{form}]" if form else ""))


if __name__ == "__main__":
    mpmath.mp.dps = 20
    main()
