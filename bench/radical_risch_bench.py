"""The six radical Risch cases against giac and FriCAS in one run.

For each case: ours (first call in a fresh process / median of warm calls,
answer differentiated back with the mpmath oracle), giac (first / mean of
warm calls, threads:=1) and FriCAS warm (the mean of 200 integrations in one
session after one to warm up; FriCAS times in 10 ms steps). Then the ratios
ours/giac and FriCAS/ours over the cases both answer, and the cases only one
side answers.

    VORTANIX_BUILD_DIR=build/release python3 bench/radical_risch_bench.py [--repeat N]

--repeat N runs ours N times, each in a fresh process, and reports the
medians over them (the machine is shared: the load average is printed at the
start and the end).
"""
import importlib.util
import json
import os
import re
import shutil
import statistics
import subprocess
import sys

_here = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("integrate_mix", os.path.join(_here, "integrate_mix.py"))
mix = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(mix)

CASES = [
    ("exp(sqrt(x))", "exp(sqrt(x))"),
    ("exp(sqrt(x))/sqrt(x)", "exp(sqrt(x))/sqrt(x)"),
    ("x*exp(sqrt(x))", "x*exp(sqrt(x))"),
    ("exp(x)/sqrt(exp(x)+4)", "exp(x)/sqrt(exp(x)+4)"),
    ("exp(x)*sqrt(exp(x)+1)", "exp(x)*sqrt(exp(x)+1)"),
    ("sqrt(x)*(1+1/(2x))*exp(x)", "sqrt(x)*(1+1/(2*x))*exp(x)"),
]
# FriCAS's clock has 10 ms steps: 200 integrations resolve 50 µs.
FRICAS_REPEAT = 200


def fricas_warm(text):
    fricas = shutil.which("fricas")
    if fricas is None:
        return None
    # One integration to warm up, then a timed loop of many (its clock has
    # 10 ms steps).
    lines = [")set output algebra on", f"f := {text}", "F := integrate(f, x)",
             ")set messages time on",
             f"for i in 1..{FRICAS_REPEAT} repeat integrate(f, x)", ")set messages time off",
             'output("FORM ", F::InputForm)', ")quit"]
    try:
        out = subprocess.run([fricas, "-nosman"], input="\n".join(lines) + "\n", capture_output=True,
                             text=True, timeout=mix.TIMEOUT).stdout
    except subprocess.TimeoutExpired:
        return {"answered": False, "error": "timeout"}
    times = []
    for line in out.splitlines():
        if "Time:" in line:
            # "Time: 0.01 (EV) + 0.02 (OT) = 0.03 sec" or "Time: 0 sec": the total.
            m = re.search(r"Time:(?:.*=)?\s*([0-9.]+)\s*sec", line)
            if m:
                times.append(float(m.group(1)))
    form = out.split("FORM", 1)[1] if "FORM" in out else None
    answered = bool(times) and form is not None and "integral" not in form
    return {"answered": answered, "warm": times[-1] / FRICAS_REPEAT if times else None}


# Ours in a fresh process: the first call, then the median of warm calls (a
# mean on a shared machine is pulled by the slowest call), the answer checked
# with the mpmath oracle of the tests.
OURS = r"""
import json, statistics, sys, time
sys.path.insert(0, %(path)r)
import vortanix as vx
from vortanix import exp, sqrt
def build():
    p = vx.ExprPool()
    x = p.symbol("x")
    return x, eval(%(text)r, {"x": x, "exp": exp, "sqrt": sqrt})
x, f = build()
t0 = time.perf_counter()
r = vx.integrate(f, x)
first = time.perf_counter() - t0
times = []
for _ in range(%(warm)d):
    x2, f2 = build()
    t0 = time.perf_counter()
    vx.integrate(f2, x2)
    times.append(time.perf_counter() - t0)
import importlib.util
spec = importlib.util.spec_from_file_location("oracle", %(oracle)r)
m = importlib.util.module_from_spec(spec); spec.loader.exec_module(m)
try:
    m.assert_antiderivative(r.value, f, x)
    checked = True
except AssertionError:
    checked = False
print(json.dumps({"answered": True, "checked": checked, "first": first,
                  "warm": statistics.median(times)}))
"""
OURS_WARM = 40


def run_ours(text):
    script = OURS % {"path": os.path.join(mix._build, "python"), "text": text, "warm": OURS_WARM,
                     "oracle": os.path.join(mix._root, "tests", "python", "test_integrate.py")}
    runs = []
    for _ in range(mix.REPEAT):
        p = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                           timeout=mix.TIMEOUT)
        if p.returncode != 0:
            return {"answered": False, "error": (p.stderr.strip().splitlines() or ["?"])[-1]}
        runs.append(json.loads(p.stdout.strip().splitlines()[-1]))
    return {"answered": True, "checked": all(r["checked"] for r in runs),
            "first": statistics.median(r["first"] for r in runs),
            "warm": statistics.median(r["warm"] for r in runs)}


def load():
    return " ".join("%.2f" % v for v in os.getloadavg())


def main():
    print("load average at start: %s; ours: median over %d fresh processes" % (load(), mix.REPEAT))
    rows = []
    print("%-28s %-22s %-22s %-14s" % ("case", "ours first/warm", "giac first/warm", "fricas warm"))
    for name, text in CASES:
        ours = run_ours(text)
        giac = mix.run_giac(text.replace("**", "^"))
        fr = fricas_warm(text.replace("**", "^"))
        rows.append((name, ours, giac, fr))
        fw = "n/a" if fr is None else (mix.fmt_t(fr["warm"]) if fr["answered"] else "—")
        print("%-28s %-22s %-22s %-14s" % (name, mix.cell(ours), mix.cell(giac), fw), flush=True)
    print()
    for name, ours, giac, fr in rows:
        o = ours.get("answered") and ours.get("checked")
        g = bool(giac and giac.get("answered"))
        f = bool(fr and fr.get("answered"))
        if o and g and ours.get("warm") and giac.get("warm"):
            print("%-28s ours/giac warm %.2f×" % (name, ours["warm"] / giac["warm"]))
        if o and f and ours.get("warm") and fr.get("warm"):
            print("%-28s FriCAS/ours warm %.0f×" % (
                name, fr["warm"] / ours["warm"]))
        if o != g or o != f:
            print("%-28s answered by: ours %s, giac %s, FriCAS %s" % (name, o, g, f))
    print("load average at end: %s" % load())


if __name__ == "__main__":
    main()
