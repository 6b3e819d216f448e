"""Growth of Gröbner-basis timings with the size of the system, side by side with Singular and
giac, every answer checked equal (a reduced basis is unique; each is compared as a set of monic
polynomials through SymPy):

- cyclic-5, -6, -7 in grevlex;
- katsura-5 .. -8 in grevlex, and katsura-5, -6 in lex (ours: grevlex then FGLM; Singular
  `stdfglm` in an lp ring; giac `gbasis` in plex);
- noon-5 in grevlex.

Ours is timed twice, `GroebnerBasis.compute` (the default route) and `compute_f5`, each in a
child interpreter; every program runs under a timeout (--timeout S, default 900 s), and a case
past it is reported as such. giac runs on one thread (threads:=1), as in bench/speed_table.py;
Singular's std is single-threaded.

    VORTANIX_BUILD_DIR=build/dev python3 bench/groebner_growth.py [--timeout S] [--default-only]
        [--before DIR] [--only NAME ...]
    (--only cyclic-6 katsura-7-grevlex ...: just those rows; --default-only: the default route
    alone, for a before/after pair of builds whose other columns do not change; --before DIR:
    a column more, the default route of the build in DIR, run just before ours on each row, so
    that both builds are timed in one run under the same load)
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import groebner_bench as gb  # noqa: E402

TIMEOUT = float(sys.argv[sys.argv.index("--timeout") + 1]) if "--timeout" in sys.argv else 900.0
# compute_f5 in lex runs for minutes where the default route takes milliseconds (katsura-5):
# its lex rows get this cap.
F5_LEX_TIMEOUT = 60.0
ONLY = sys.argv[sys.argv.index("--only") + 1:] if "--only" in sys.argv else None
DEFAULT_ONLY = "--default-only" in sys.argv
BEFORE = sys.argv[sys.argv.index("--before") + 1] if "--before" in sys.argv else None


def noon_texts(n, names):
    # x_i (sum over j != i of x_j^2) - 11/10 x_i + 1, scaled by 10.
    eqs = []
    for i in range(n):
        sq = "+".join(f"{names[j]}^2" for j in range(n) if j != i)
        eqs.append(f"10*{names[i]}*({sq})-11*{names[i]}+10")
    return eqs


def cases():
    out = []
    for n in (5, 6, 7):
        names = [f"x{i}" for i in range(n)]
        out.append((f"cyclic-{n}", names, gb.cyclic_texts(n, names), "grevlex"))
    for n in (5, 6, 7, 8):
        names = [f"u{i}" for i in range(n + 1)]
        out.append((f"katsura-{n}-grevlex", names, gb.katsura_texts(n, names), "grevlex"))
    for n in (5, 6):
        names = [f"u{i}" for i in range(n + 1)]
        out.append((f"katsura-{n}-lex", names, gb.katsura_texts(n, names), "lex"))
    names = [f"x{i}" for i in range(5)]
    out.append(("noon-5", names, noon_texts(5, names), "grevlex"))
    return out


CHILD = r"""
import json, os, sys, time
sys.path.insert(0, os.path.join(os.environ["VORTANIX_BUILD_DIR"], "python"))
import vortanix as vx
names, texts, order, method, out = json.loads(sys.argv[1])
pool = vx.ExprPool()
env = {n: pool.symbol(n) for n in names}
polys = [eval(t.replace("^", "**"), {}, dict(env)) for t in texts]
vs = [env[n] for n in names]
call = getattr(vx.GroebnerBasis, method)
t0 = time.perf_counter()
g = call(polys, vs, order=order)
t = time.perf_counter() - t0
with open(out, "w") as fh:
    json.dump({"time": t, "basis": [str(e) for e in g.to_exprs()]}, fh)
"""


def run(cmd, stdin=None, timeout=None, env=None):
    try:
        return subprocess.run(cmd, input=stdin, capture_output=True, text=True,
                              timeout=timeout or TIMEOUT, env=env)
    except subprocess.TimeoutExpired:
        return None


def ours(names, texts, order, method, build=None):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as fh:
        path = fh.name
    env = dict(os.environ, VORTANIX_BUILD_DIR=build) if build else None
    try:
        cap = min(TIMEOUT, F5_LEX_TIMEOUT) if (method, order) == ("compute_f5", "lex") else TIMEOUT
        r = run([sys.executable, "-c", CHILD, json.dumps([names, texts, order, method, path])],
                timeout=cap, env=env)
        if r is None:
            return f"timeout ({cap:.0f} s)", None
        if r.returncode != 0:
            return f"failed: {r.stderr.strip().splitlines()[-1:]}", None
        with open(path) as fh:
            d = json.load(fh)
        return d["time"], d["basis"]
    finally:
        os.unlink(path)


def singular(names, texts, order):
    if shutil.which("Singular") is None:
        return "not installed", None
    ring, cmd = ("lp", "stdfglm(i)") if order == "lex" else ("dp", "std(i)")
    script = (f"ring r = 0, ({','.join(names)}), {ring};\nideal i = {','.join(texts)};\n"
              'option(redSB); short = 0; system("--ticks-per-sec", 1000000); int t = rtimer;\n'
              f"ideal g = {cmd};\n"
              'print("T " + string(rtimer - t));\n'
              'int k; for (k = 1; k <= size(g); k++) { print("G " + string(g[k])); }\nquit;\n')
    r = run(["Singular", "-q", "--no-warn"], script)
    if r is None:
        return f"timeout ({TIMEOUT:.0f} s)", None
    t = re.findall(r"^T (\d+)$", r.stdout, re.M)
    if not t:
        return "failed", None
    return int(t[-1]) / 1e6, re.findall(r"^G (.*)$", r.stdout, re.M)


def giac(names, texts, order):
    if shutil.which("giac") is None:
        return "not installed", None
    go = "plex" if order == "lex" else "revlex"
    call = f"gbasis([{','.join(texts)}],[{','.join(names)}],{go})"
    # time(e) is [cpu, real] (a mean over repeated runs when e is quick); the basis printed is
    # that of one more run.
    prog = (f"threads:=1:;\nt0:=time({call}):;\nprint(\"T\",t0):;\ng:={call}:;\n"
            'for k from 0 to size(g)-1 do print("G",g[k]); od:;\n')
    with tempfile.NamedTemporaryFile("w", suffix=".giac", delete=False) as fh:
        fh.write(prog)
        path = fh.name
    try:
        r = run(["giac", path], stdin="")
    finally:
        os.unlink(path)
    if r is None:
        return f"timeout ({TIMEOUT:.0f} s)", None
    out = (r.stdout + "\n" + r.stderr).replace('"', "")  # giac prints to stderr
    t = re.findall(r"^T,\[[0-9.e-]+,([0-9.e-]+)\]\s*$", out, re.M)
    if not t:
        return "failed", None
    return float(t[-1]), re.findall(r"^G[ ,:]+(.*?)\s*$", out, re.M)


def cell(t):
    return t if isinstance(t, str) else f"{t:.3f} s"


def main():
    print(f"load at start: {os.getloadavg()}  {time.strftime('%Y-%m-%d %H:%M:%S UTC', time.gmtime())}")
    head = ("case", "compute", "compute_f5", "Singular", "giac", "answers")
    if BEFORE:
        head = ("case", "compute (before)", *head[1:])
    rows = []
    for name, names, texts, order in cases():
        if ONLY and name not in ONLY:
            continue
        runs = {}
        if BEFORE:
            runs["compute (before)"] = ours(names, texts, order, "compute", BEFORE)
        runs["compute"] = ours(names, texts, order, "compute")
        if DEFAULT_ONLY:
            runs.update({k: ("not run", None) for k in ("compute_f5", "Singular", "giac")})
        else:
            runs["compute_f5"] = ours(names, texts, order, "compute_f5")
            runs["Singular"] = singular(names, texts, order)
            runs["giac"] = giac(names, texts, order)
        ref = None
        verdict = []
        for k, (_t, basis) in runs.items():
            if basis is None:
                continue
            s = gb_set(basis, names)
            if ref is None:
                ref = (k, s)
            elif s != ref[1]:
                verdict.append(f"{k} differs from {ref[0]}")
        row = (name, *(cell(runs[k][0]) for k in head[1:-1]), "; ".join(verdict) or "equal")
        rows.append(row)
        print(" | ".join(row), flush=True)
    print()
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print(f"load at end: {os.getloadavg()}")


def gb_set(texts, names):
    import sympy

    syms = sympy.symbols(names)
    env = dict(zip(names, syms))
    out = set()
    for s in texts:
        e = sympy.sympify(s.replace("^", "**"), locals=env)
        if e != 0:
            out.add(sympy.Poly(e, *syms).monic().as_expr())
    return frozenset(out)


if __name__ == "__main__":
    main()
