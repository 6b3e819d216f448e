"""The 25-integrand mix of indefinite integration, and rational functions of
growing degree, against the peers that are installed: SymPy 1.14, giac
(Debian xcas, threads:=1), Maxima and FriCAS.

For every case and system: the first call in a fresh process and the mean of
warm calls in that process (giac through its C++ library, bench/giac_first_call.cpp, when
libgiac-dev is installed: its interpreter's time(e) repeats e until the total is measurable,
so it gives no first call), and whether the answer differentiates back to the
integrand (ours with the mpmath oracle of tests/python/test_integrate.py,
the peers with their own differentiation checked at sample points). Then the
ratios over the cases that we answer.

    bench/setup   # once: installs the peers
    VORTANIX_BUILD_DIR=build/release python3 bench/integrate_mix.py [--quick] [--only I17,I18]

--quick skips the peers' warm runs and uses a 20 s timeout instead of 120 s.
--repeat N runs ours N times, each in a fresh process, and reports the medians
of the first calls and of the warm means (the machine is shared: its load
average is printed at the start and the end).
"""
import importlib.util
import json
import math
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))

QUICK = "--quick" in sys.argv
# --only I17,I18 runs those cases alone.
ONLY = set(sys.argv[sys.argv.index("--only") + 1].split(",")) if "--only" in sys.argv else set()
REPEAT = int(sys.argv[sys.argv.index("--repeat") + 1]) if "--repeat" in sys.argv else 1
TIMEOUT = 20 if QUICK else 120
WARM = 20
PEER_WARM = 0 if QUICK else 3

# (id, integrand in the common syntax of the peers: ^ powers, exp, log, sin,
# cos, atan, sqrt)
MIX = [
    ("I01", "x^5-3*x^2+1"),
    ("I02", "1/(x^2+1)"),
    ("I03", "1/(x^3+1)"),
    ("I04", "(x^2+1)/(x^4+1)"),
    ("I05", "(3*x^2+2*x+1)/((x-1)^2*(x^2+4))"),
    ("I06", "1/(x^5+x+1)"),
    ("I07", "x^3*exp(2*x)"),
    ("I08", "x*exp(x^2)"),
    ("I09", "exp(x)/(1+exp(x))"),
    ("I10", "exp(x)/(exp(2*x)+1)"),
    ("I11", "(x-1)*exp(x)/x^2"),
    ("I12", "2*x*exp(x^2)*log(x)+exp(x^2)/x"),
    ("I13", "log(x)"),
    ("I14", "x^2*log(x)^2"),
    ("I15", "1/(x*log(x))"),
    ("I16", "sin(x)^3*cos(x)^2"),
    ("I17", "x*exp(x)*sin(x)"),
    ("I18", "x*atan(x)"),
    ("I19", "sqrt(x^2+1)"),
    ("I20", "1/sqrt(x^2+1)"),
    ("I21", "x^2/sqrt(1-x^2)"),
    ("I22", "1/((x^2+1)*sqrt(x^2+2))"),
    ("I23", "x/sqrt(x^4+1)"),
    ("I24", "exp(-x^2)"),
    ("I25", "exp(x)/x"),
]

POINTS = [0.3141, 0.7719, 1.4331, 2.2718]


def rational_cases(seed=7):
    """Proper fractions whose denominators have degree 8, 16 and 32, each with a
    squared linear factor and an irreducible factor of degree 3 or more."""
    rng = random.Random(seed)
    out = []
    for deg in (8, 16, 32):
        rest = deg - 2 - 3
        cubic = "(x^3+x+1)"  # irreducible over Q
        lin = "(x-%d)^2" % rng.randint(1, 5)
        others = []
        while rest > 0:
            d = min(rest, rng.choice([1, 2, 4]))
            if d == 1:
                others.append("(x+%d)" % rng.randint(1, 9))
            elif d == 2:
                others.append("(x^2+%d)" % rng.randint(1, 9))
            else:
                others.append("(x^4+%d*x+1)" % rng.randint(1, 3))
            rest -= d
        num = "+".join("%d*x^%d" % (rng.randint(-9, 9) or 1, k) for k in range(deg - 1)) + "+1"
        den = "*".join([lin, cubic] + others)
        out.append(("R%02d" % deg, "(%s)/(%s)" % (num, den)))
    return out


# ------------------------------------------------------------ ours

OURS = r"""
import json, sys, time
sys.path.insert(0, %(path)r)
import vortanix as vx
from vortanix import exp, log, sin, cos, atan, sqrt
text, warm = %(text)r, %(warm)d
def build():
    p = vx.ExprPool()
    x = p.symbol("x")
    return x, eval(text.replace("^", "**"), {"x": x, "exp": exp, "log": log, "sin": sin,
                                              "cos": cos, "atan": atan, "sqrt": sqrt})
x, f = build()
t0 = time.perf_counter()
try:
    r = vx.integrate(f, x)
    ok = True
except Exception as e:
    ok, err = False, str(e).splitlines()[0]
first = time.perf_counter() - t0
times = []
if ok:
    for _ in range(warm):
        x2, f2 = build()
        t0 = time.perf_counter()
        vx.integrate(f2, x2)
        times.append(time.perf_counter() - t0)
out = {"answered": ok, "first": first, "warm": sum(times) / len(times) if times else None}
if ok:
    import importlib.util
    spec = importlib.util.spec_from_file_location("oracle", %(oracle)r)
    m = importlib.util.module_from_spec(spec); spec.loader.exec_module(m)
    try:
        m.assert_antiderivative(r.value, f, x)
        out["checked"] = True
    except AssertionError:
        out["checked"] = False
    out["value"] = str(r.value)[:120]
else:
    out["error"] = err
print(json.dumps(out))
"""


def run_ours_once(text):
    script = OURS % {"path": os.path.join(_build, "python"), "text": text, "warm": WARM,
                     "oracle": os.path.join(_root, "tests", "python", "test_integrate.py")}
    p = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                       timeout=TIMEOUT)
    if p.returncode != 0:
        return {"answered": False, "error": p.stderr.strip().splitlines()[-1:]}
    return json.loads(p.stdout.strip().splitlines()[-1])


def run_ours(text):
    runs = [run_ours_once(text) for _ in range(REPEAT)]
    out = runs[0]
    if all(r.get("answered") for r in runs):
        out["first"] = statistics.median(r["first"] for r in runs)
        warms = [r["warm"] for r in runs if r.get("warm") is not None]
        out["warm"] = statistics.median(warms) if warms else None
        out["checked"] = all(r.get("checked") for r in runs)
    return out


# ------------------------------------------------------------ SymPy

SYMPY = r"""
import json, time, sympy
from sympy import Integral
x = sympy.Symbol("x")
f = sympy.sympify(%(text)r.replace("^", "**"), locals={"x": x})
t0 = time.perf_counter()
F = sympy.integrate(f, x)
first = time.perf_counter() - t0
times = []
for _ in range(%(warm)d):
    sympy.core.cache.clear_cache()
    t0 = time.perf_counter(); sympy.integrate(f, x); times.append(time.perf_counter() - t0)
answered = not F.has(Integral)
checked = False
if answered:
    d = sympy.diff(F, x) - f
    vals = [complex(d.subs(x, p).evalf(30)) for p in %(points)r]
    fs = [complex(f.subs(x, p).evalf(30)) for p in %(points)r]
    checked = all(abs(v) <= 1e-9 * (1 + abs(w)) for v, w in zip(vals, fs))
print(json.dumps({"answered": answered, "first": first, "checked": checked,
                  "warm": sum(times) / len(times) if times else None}))
"""


def run_sympy(text):
    script = SYMPY % {"text": text, "warm": PEER_WARM, "points": POINTS}
    try:
        p = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                           timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return {"answered": False, "error": "timeout %d s" % TIMEOUT}
    if p.returncode != 0:
        return {"answered": False, "error": (p.stderr.strip().splitlines() or ["?"])[-1]}
    return json.loads(p.stdout.strip().splitlines()[-1])


# ------------------------------------------------------------ giac, Maxima, FriCAS


def _run(cmd, stdin):
    # in a scratch folder: a peer may leave files (session.tex) where it runs
    try:
        p = subprocess.run(cmd, input=stdin, capture_output=True, text=True, timeout=TIMEOUT,
                           cwd=tempfile.gettempdir())
    except subprocess.TimeoutExpired:
        return None
    return p.stdout + p.stderr


def _numbers_after(out, tag):
    vals = []
    for line in out.splitlines():
        # Only the printed lines, not an echo of the program.
        if line.lstrip().startswith(tag):
            for tok in line.replace(tag, " ").replace(",", " ").replace("[", " ").split():
                try:
                    vals.append(float(tok.rstrip("]")))
                except ValueError:
                    pass
    return vals


_GIAC_HARNESS = None


def giac_harness():
    """The compiled bench/giac_first_call.cpp (built once into build/bench), or None without
    libgiac-dev: giac's own time(e) repeats e until the total is measurable and reports the
    mean, so only the library gives a first call."""
    global _GIAC_HARNESS
    if _GIAC_HARNESS is None:
        _GIAC_HARNESS = ""
        src = os.path.join(_root, "bench", "giac_first_call.cpp")
        exe = os.path.join(_root, "build", "bench", "giac_first_call")
        if os.path.exists("/usr/include/giac/giac.h"):
            if not os.path.exists(exe) or os.path.getmtime(exe) < os.path.getmtime(src):
                os.makedirs(os.path.dirname(exe), exist_ok=True)
                subprocess.run(["g++", "-O2", "-o", exe, src, "-lgiac", "-lgmp"], check=False)
            if os.path.exists(exe):
                _GIAC_HARNESS = exe
    return _GIAC_HARNESS or None


def run_giac(text):
    """The answer and its derivative check through the giac interpreter; the first call and the
    warm mean through the library harness when it is there (fresh process, one evaluation per
    timing), else giac's time(e), whose repeated-evaluation mean is a warm figure even for the
    "first" call (marked by "time_mean")."""
    giac = shutil.which("giac")
    if giac is None:
        return None
    checks = ";".join("print(\"CHK\",evalf(subst(diff(F,x)-f,x=%r)/(1+abs(subst(f,x=%r)))))"
                      % (p, p) for p in POINTS)
    # time(e) is [cpu, real] of e, averaged over as many evaluations as it takes to measure.
    prog = ("threads:=1; f:=%s; tt:=time(integrate(f,x)); print(\"FIRST\",tt[1]); "
            "F:=integrate(f,x); hh:=when(has(F,integrate),1,0); print(\"HAS\",hh); %s; "
            "tw:=0; for k from 1 to %d do tw:=tw+time(integrate(f,x))[1]; od; "
            "print(\"WARM\",tw/%d);\n"
            % (text, checks, max(PEER_WARM, 1), max(PEER_WARM, 1)))
    with tempfile.NamedTemporaryFile("w", suffix=".giac", delete=False) as fh:
        fh.write(prog)
        name = fh.name
    out = _run([giac, name], "")
    os.unlink(name)
    if out is None:
        return {"answered": False, "error": "timeout"}
    first = _numbers_after(out, "FIRST")
    has = _numbers_after(out, "HAS")
    chk = _numbers_after(out, "CHK")
    warm = _numbers_after(out, "WARM")
    answered = bool(first) and has == [0.0]
    result = {"answered": answered, "first": first[0] if first else None,
              "warm": warm[0] if warm else None, "time_mean": True,
              "checked": answered and len(chk) == len(POINTS) and all(abs(c) < 1e-8 for c in chk)}
    exe = giac_harness()
    if answered and exe:
        firsts, warms = [], []
        for _ in range(REPEAT):
            m = re.search(r"^FIRST (\S+) WARM (\S+) ANSWER", _run([exe, text, str(WARM)], "") or "",
                          re.M)
            if m:
                firsts.append(float(m.group(1)))
                warms.append(float(m.group(2)))
        if firsts:
            result.update(first=statistics.median(firsts), warm=statistics.median(warms),
                          time_mean=False)
    return result


def run_maxima(text):
    maxima = shutil.which("maxima")
    if maxima is None:
        return None
    checks = "".join("print(\"CHK\", float(cabs(subst(%r,x,D)))/(1+float(cabs(subst(%r,x,f)))))$"
                     % (p, p) for p in POINTS)
    prog = ("display2d:false$ f:%s$ t0:elapsed_real_time()$ F:integrate(f,x)$ "
            "print(\"FIRST\", elapsed_real_time()-t0)$ print(\"HAS\", if freeof(nounify(integrate),F) "
            "then 0 else 1)$ D:diff(F,x)-f$ %s t0:elapsed_real_time()$ for k:1 thru %d do integrate(f,x)$ "
            "print(\"WARM\", (elapsed_real_time()-t0)/%d)$\n"
            % (text, checks, max(PEER_WARM, 1), max(PEER_WARM, 1)))
    out = _run([maxima, "--very-quiet", "--batch-string=" + prog], "")
    if out is None:
        return {"answered": False, "error": "timeout"}
    first, has = _numbers_after(out, "FIRST"), _numbers_after(out, "HAS")
    chk, warm = _numbers_after(out, "CHK"), _numbers_after(out, "WARM")
    answered = bool(first) and has == [0.0]
    return {"answered": answered, "first": first[0] if first else None,
            "warm": warm[0] if warm else None,
            "checked": answered and len(chk) == len(POINTS) and all(c < 1e-8 for c in chk)}


def run_fricas(text):
    """FriCAS reports times in 10 ms steps: its figures bound ours only roughly."""
    fricas = shutil.which("fricas")
    if fricas is None:
        return None
    checks = "\n".join("output(\"CHK\", abs(eval(D(F,x)-f, x=%r)::Float))" % p for p in POINTS)
    prog = (")set output algebra on\nf := %s\n)set messages time on\nF := integrate(f, x)\n"
            ")set messages time off\n%s\n)quit\n" % (text, checks))
    out = _run([fricas, "-nosman"], prog)
    if out is None:
        return {"answered": False, "error": "timeout"}
    section = out.split("F := integrate")[-1] if "F := integrate" in out else out
    ev = None
    for line in out.splitlines():
        if "Time:" in line and "(EV)" in line:
            parts = line.split("Time:")[1].split("+")
            for part in parts:
                if "(EV)" in part:
                    ev = float(part.split("(EV)")[0].split()[-1])
    chk = [float(v) for v in re.findall(r"CHK\s+([-+0-9.eE]+)", out)]
    answered = ev is not None and "integral(" not in out.split("Time:")[0]
    return {"answered": answered, "first": ev, "warm": None,
            "checked": answered and len(chk) == len(POINTS) and all(c < 1e-8 for c in chk)}


# ------------------------------------------------------------ report


def fmt_t(t):
    if t is None:
        return "-"
    if t < 1e-3:
        return "%.0fµs" % (t * 1e6)
    if t < 1:
        return "%.1fms" % (t * 1e3)
    return "%.2fs" % t


def cell(r):
    if r is None:
        return "n/a"
    if not r.get("answered"):
        return "—" + (" (%s)" % r["error"] if "error" in r and "timeout" in str(r["error"]) else "")
    mark = "" if r.get("checked") else " ✗"
    return "%s/%s%s" % (fmt_t(r.get("first")), fmt_t(r.get("warm")), mark)


def geomean(xs):
    xs = [v for v in xs if v and v > 0]
    return math.exp(sum(math.log(v) for v in xs) / len(xs)) if xs else None


def main():
    peers = [("sympy", run_sympy), ("giac", run_giac), ("maxima", run_maxima),
             ("fricas", run_fricas)]
    cases = MIX + rational_cases()
    if ONLY:
        cases = [c for c in cases if c[0] in ONLY]
    rows = []
    print("load average at start: %.1f %.1f %.1f" % os.getloadavg())
    print("case  ours(first/warm)  " + "  ".join("%s(first/warm)" % n for n, _ in peers))
    for cid, text in cases:
        ours = run_ours(text)
        res = {"ours": ours}
        for name, fn in peers:
            res[name] = fn(text)
        rows.append((cid, text, res))
        print("%-4s  %-16s  %s" % (cid, cell(ours), "  ".join("%-16s" % cell(res[n]) for n, _ in peers)),
              flush=True)
    print("load average at end: %.1f %.1f %.1f" % os.getloadavg())
    print()
    answered = [(c, r) for c, _, r in rows if r["ours"].get("answered") and r["ours"].get("checked")]
    print("ours: %d/%d answered and checked; failing checks: %s" % (
        len(answered), len(rows),
        [c for c, _, r in rows if r["ours"].get("answered") and not r["ours"].get("checked")]))
    print("left to later methods: %s" % [c for c, _, r in rows if not r["ours"].get("answered")])
    for name, _ in peers:
        pr = [(c, r) for c, r in answered if r[name] and r[name].get("answered")]
        if not pr:
            print("%s: not installed or answered none of ours" % name)
            continue
        ratios_first = [r[name]["first"] / r["ours"]["first"] for _, r in pr if r[name].get("first")]
        ratios_warm = [r[name]["warm"] / r["ours"]["warm"] for _, r in pr
                       if r[name].get("warm") and r["ours"].get("warm")]
        gm_f, gm_w = geomean(ratios_first), geomean(ratios_warm)
        print("%s over %d shared cases: geometric mean of %s/ours, first call %s, warm %s" % (
            name, len(pr), name, "%.1f×" % gm_f if gm_f else "-", "%.1f×" % gm_w if gm_w else "-"))
        worst = sorted(((r[name]["first"] / r["ours"]["first"], c) for c, r in pr
                        if r[name].get("first")))[:3]
        print("   slowest of ours relative to %s (first call): %s" % (
            name, ", ".join("%s %.2f×" % (c, v) for v, c in worst)))
        if name == "sympy":
            per_case = [(c, r[name]["first"] / r["ours"]["first"]) for c, r in pr
                        if r[name].get("first")]
            print("   first call per case: %s" % ", ".join("%s %.0f×" % cv for cv in per_case))
            print("   under 100×: %s" % [c for c, v in per_case if v < 100])
    shared = [(c, r["ours"], r["giac"]) for c, r in answered
              if r.get("giac") and r["giac"].get("answered")]
    if shared:
        print("giac timed by %s" % (
            "its interpreter's time(e), a repeated-evaluation mean even for the first call"
            if any(g.get("time_mean") for _, _, g in shared)
            else "the library harness, one evaluation per timing (bench/giac_first_call.cpp)"))
        for kind in ("first", "warm"):
            over = ["%s %.1f×" % (c, o[kind] / g[kind]) for c, o, g in shared
                    if o.get(kind) and g.get(kind) and o[kind] > 2 * g[kind]]
            print("   over 2× giac (%s): %s" % (kind, ", ".join(over) or "none"))
    for c, r in answered:
        g = r.get("giac")
        if c == "I17" and g and g.get("answered"):
            for kind in ("first", "warm"):
                if r["ours"].get(kind) and g.get(kind):
                    print("I17 %s: ours %s, giac %s, ours/giac %.1f×" % (
                        kind, fmt_t(r["ours"][kind]), fmt_t(g[kind]), r["ours"][kind] / g[kind]))


if __name__ == "__main__":
    main()
