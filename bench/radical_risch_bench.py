"""The six radical Risch cases against giac and FriCAS in one run.

For each case: ours (first call in a fresh process / mean of warm calls,
answer differentiated back with the mpmath oracle), giac (first / warm,
threads:=1) and FriCAS warm (the last of several integrations in one
session; FriCAS times in 10 ms steps). Then the ratios giac/ours and
FriCAS/ours over the cases both answer, and the cases only one side answers.

    VORTANIX_BUILD_DIR=build/release python3 bench/radical_risch_bench.py [--repeat N]

--repeat N runs ours N times, each in a fresh process, and reports the
medians (the machine is shared: the load average is printed at the start and
the end).
"""
import importlib.util
import os
import re
import shutil
import subprocess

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


def load():
    return " ".join("%.2f" % v for v in os.getloadavg())


def main():
    print("load average at start: %s; ours: median of %d fresh processes" % (load(), mix.REPEAT))
    rows = []
    print("%-28s %-22s %-22s %-14s" % ("case", "ours first/warm", "giac first/warm", "fricas warm"))
    for name, text in CASES:
        ours = mix.run_ours(text)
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
