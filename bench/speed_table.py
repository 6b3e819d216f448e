#!/usr/bin/env python3
"""The README's speed table: the headline operations timed for vortanix and for every peer
installed (SymPy, giac, Singular, FLINT through python-flint, PARI/GP, GiNaC, numpy), all
in one run on one machine, printed as a markdown table.

    bench/setup                                   # once: installs the peers
    VORTANIX_BUILD_DIR=build/dev python3 bench/speed_table.py [--rows a,b] [--repeats N] [--out FILE]

Every system gets the same input. Each time is the median of N timed runs (default 5) after
one warm-up run, measured inside the system where it has a timer (Singular's rtimer, gp's
getwalltime, giac's time(), GiNaC's steady_clock), so start-up is left out; the one-shot
SymPy runs of the Gröbner and Swinnerton-Dyer rows are marked (1 run). Each peer's answer is
checked against vortanix's (term counts, exact values, factor degrees, reduced bases, a value
at a point): a peer whose answer differs is shown with ✗ and takes no part in the ratio. The
ratio is vortanix's time over the fastest peer's (below 1: vortanix is faster).

Rows (--rows takes their keys): construction, expansion, polypow, diff, factor_sd7,
factor_cyclo, det_rational, det_symbolic, integrate, cyclic6, katsura5, puiseux, nffactor,
compiled, compiled3, limits50, sums50, series100, gcd1, gcd2, katsura6, import. The Puiseux and number-field rows need the C++ test driver
(cmake --build build/dev --target puiseux_probe). A whole run takes about 20 minutes, most of it
SymPy's.
"""
import atexit
import fractions
import json
import os
import platform
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(ROOT, "build", "dev"))
sys.path.insert(0, os.path.join(BUILD, "python"))
sys.path.insert(0, HERE)
os.environ.setdefault("VORTANIX_BUILD_DIR", BUILD)  # for the benches imported below

import vortanix as vx  # noqa: E402

PEERS = ["SymPy", "giac", "Singular", "FLINT", "PARI", "GiNaC", "numpy"]
REPEATS = int(sys.argv[sys.argv.index("--repeats") + 1]) if "--repeats" in sys.argv else 5
ONLY = set(sys.argv[sys.argv.index("--rows") + 1].split(",")) if "--rows" in sys.argv else None
OUT = sys.argv[sys.argv.index("--out") + 1] if "--out" in sys.argv else None
TIMEOUT = 600  # seconds for one peer program
SCRATCH = tempfile.mkdtemp(prefix="speed_table_")  # peers' scripts, and GiNaC's compile_ex files
atexit.register(shutil.rmtree, SCRATCH, True)


# ------------------------------------------------------------------ timing and peers


FAILURES = []  # a failed peer's last words, numbered in the table's cells


class Cell:
    """One system's figure in a row: a median time in seconds, or a reason for none."""

    def __init__(self, t=None, ok=True, note="", runs=None):
        self.t, self.ok, self.note, self.runs = t, ok, note, runs

    def text(self):
        if self.t is None:
            return self.note or "—"
        s = fmt(self.t)
        if self.runs == 1:
            s += " (1 run)"
        if not self.ok:
            s += " ✗"
        return s


def fmt(t):
    if t < 1e-6:
        return f"{t * 1e9:.0f} ns"
    if t < 1e-3:
        return f"{t * 1e6:.1f} µs"
    if t < 1:
        return f"{t * 1e3:.1f} ms"
    return f"{t:.2f} s"


def timed(fn, reps=None):
    """(median seconds, last result) of `reps` runs of fn() after one warm-up run."""
    reps = reps or REPEATS
    out = fn()
    times = []
    for _ in range(reps):
        t0 = time.perf_counter()
        out = fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times), out


def run(cmd, stdin="", timeout=TIMEOUT):
    """stdout of a peer program, or None when it timed out or failed."""
    try:
        p = subprocess.run(cmd, input=stdin, capture_output=True, text=True, timeout=timeout,
                           cwd=SCRATCH)
    except subprocess.TimeoutExpired:
        return None
    return p.stdout + "\n" + p.stderr  # giac prints to stderr


def parse(out, scale=1.0):
    """(median of the "T <s>" lines, the text after "RESULT ") of a peer's output."""
    if out is None:
        return None, "timeout"  # run() gave up: the cell says so
    ts = [float(v) * scale for v in re.findall(r"^\s*T[ ,]+([0-9.eE+-]+)\s*$", out, re.M)]
    res = re.findall(r"^\s*RESULT[ ,]+(.*?)\s*$", out, re.M)
    if not ts:
        FAILURES.append(" ".join(out.strip().splitlines()[-2:])[:160])
        return None, f"failed [{len(FAILURES)}]"
    return statistics.median(ts), (res[-1] if res else "")


def peer_cell(out, check, scale=1.0, runs=None):
    """A Cell from a peer's output; `check(result_text)` says whether it equals ours."""
    t, res = parse(out, scale)
    if t is None:
        return Cell(note=res)
    try:
        ok = bool(check(res))
    except Exception:  # an unparsable answer counts as a different one
        ok = False
    return Cell(t, ok, runs=runs)


def have(exe):
    return shutil.which(exe) is not None


# Singular: the op between a warm-up run and REPEATS timed runs, rtimer in microseconds.
def singular(setup, op, result, reps=None):
    if not have("Singular"):
        return None
    script = (f'short = 0;\nsystem("--ticks-per-sec", 1000000);\nint st_k; int st_t;\n{setup}\n'
              f"{op}\nfor (st_k = 1; st_k <= {reps or REPEATS}; st_k++) {{ st_t = rtimer; {op} "
              f'print("T " + string(rtimer - st_t)); }}\n{result}\nquit;\n')
    return run(["Singular", "-q", "--no-warn"], script)


# gp: `loops` evaluations per timed run (getwalltime counts whole milliseconds).
def pari(setup, op, result, loops=1, reps=None):
    if not have("gp"):
        return None
    script = (f"default(parisizemax, 4000000000);\n{setup};\n{op};\n"
              f"for(st_k = 1, {reps or REPEATS}, st_t = getwalltime(); for(st_j = 1, {loops}, {op}); "
              f'print("T ", (getwalltime() - st_t) / 1000. / {loops}));\n{result};\nquit;\n')
    return run(["gp", "-q", "-f", "-s", "1G"], script)


# giac: time(e) is [cpu, real] of e (a mean over repeated evaluations when e is quick).
def giac(setup, op, result, reps=None, timeout=TIMEOUT):
    if not have("giac"):
        return None
    prog = (f"threads:=1:;\n{setup}\n{op}:;\n"
            + "".join(f'print("T",time({op})[1]):;\n' for _ in range(reps or REPEATS))
            + f"{result}\n")
    path = os.path.join(SCRATCH, "row.giac")
    with open(path, "w") as fh:
        fh.write(prog)
    out = run(["giac", path], timeout=timeout)
    return None if out is None else out.replace('"', "")


GINAC_EXE = None


def ginac(mode, n, stdin="", reps=None, copies=None):
    """Output of bench/speed_table_ginac.cpp (compiled once per run), or None without GiNaC."""
    global GINAC_EXE
    if GINAC_EXE is None:
        GINAC_EXE = ""
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "ginac"], capture_output=True,
                               text=True)
        cxx = shutil.which("g++")
        if flags.returncode == 0 and cxx:
            exe = os.path.join(SCRATCH, "speed_table_ginac")
            subprocess.run([cxx, "-O2", "-std=c++17", "-o", exe,
                            os.path.join(HERE, "speed_table_ginac.cpp"), *flags.stdout.split(), "-ldl"],
                           check=True)
            GINAC_EXE = exe
    if not GINAC_EXE:
        return None
    return run([GINAC_EXE, mode, str(n), str(reps or REPEATS)] + ([str(copies)] if copies else []),
               stdin)


# SymPy in a fresh interpreter (so a timeout can stop it), its cache cleared before each run.
SYMPY_HARNESS = r"""
import json, statistics, sys, time
import sympy
from sympy.core.cache import clear_cache
%(setup)s
def op():
%(op)s
reps = %(reps)d
if reps > 1:
    clear_cache(); op()
for _ in range(reps):
    clear_cache()
    t0 = time.perf_counter(); out = op(); print("T", time.perf_counter() - t0, flush=True)
%(result)s
"""


def sympy_run(setup, op, result, reps=None, timeout=TIMEOUT):
    body = "\n".join("    " + line for line in op.strip().splitlines())
    script = SYMPY_HARNESS % {"setup": setup, "op": body, "reps": reps or REPEATS,
                              "result": result}
    return run([sys.executable, "-c", script], timeout=timeout)


def python_import_time(module, env, reps):
    probe = (f"import time; t = time.perf_counter(); import {module}; "
             "print((time.perf_counter() - t))")
    times = []
    for _ in range(reps + 1):
        out = subprocess.run([sys.executable, "-c", probe], env=env, capture_output=True,
                             text=True)
        if out.returncode:
            return None
        times.append(float(out.stdout))
    return statistics.median(times[1:])  # the first run warms the disk cache


def try_import(name):
    try:
        return __import__(name)
    except ImportError:
        return None


flint = try_import("flint")
np = try_import("numpy")


# ------------------------------------------------------------------ rows

ROWS = []


def row(key):
    def deco(fn):
        ROWS.append((key, fn))
        return fn
    return deco


def cmd(key):
    return f"`python3 bench/speed_table.py --rows {key}`"


@row("construction")
def construction():
    n = 100_000

    def ours():
        pool = vx.ExprPool()
        x, y = pool.symbol("x"), pool.symbol("y")
        return pool.add([x ** i * y ** (n - i) for i in range(n + 1)])

    t, e = timed(ours)
    terms = len(e.node()[1])
    want = lambda res: res.endswith(f"terms={terms}") or res.strip() == str(terms)  # noqa: E731
    cells = {
        "SymPy": peer_cell(sympy_run("x, y = sympy.symbols('x y')",
                                     f"return sympy.Add(*[x**i * y**({n} - i) for i in range({n} + 1)])",
                                     "print('RESULT', len(out.args))", reps=1), want, runs=1),
        "GiNaC": peer_cell(ginac("build", n), want),
        "giac": peer_cell(giac("", f"ee:=sum(seq(x^kk*y^({n}-kk),kk,0,{n}))", 'print("RESULT",nops(ee));',
                          timeout=120),
                          lambda r: r.strip(" ,") == str(terms)),
    }
    return "construction", f"Σ x^i·y^(N−i), i ≤ N = 10^5 ({terms} terms)", Cell(t), cells


@row("expansion")
def expansion():
    def ours():
        pool = vx.ExprPool()
        x, y, z, w = (pool.symbol(s) for s in "xyzw")
        return vx.poly_normal((x + y + z + w + 1) ** 20, [x, y, z, w])

    t, e = timed(ours)
    terms = len(e.node()[1])
    want = lambda r: r.strip(" ,").split("=")[-1] == str(terms)  # noqa: E731
    cells = {
        "SymPy": peer_cell(sympy_run("x, y, z, w = sympy.symbols('x y z w')",
                                     "return sympy.expand((x + y + z + w + 1)**20)",
                                     "print('RESULT', len(out.args))"), want),
        "GiNaC": peer_cell(ginac("expand", 20), want),
        "giac": peer_cell(giac("", "ee:=expand((x+y+z+w+1)^20)", 'print("RESULT",nops(ee));'), want),
    }
    return ("expansion", f"expand((x+y+z+w+1)^20) as an expression ({terms} terms; `poly_normal`)",
            Cell(t), cells)


@row("polypow")
def polypow():
    def ours():
        pool = vx.ExprPool()
        x, y, z, w = (pool.symbol(s) for s in "xyzw")
        return vx.MultiPoly.from_symbolic((x + y + z + w + 1) ** 20, [x, y, z, w])

    t, p = timed(ours)
    s = str(p)
    terms = s.count(" + ") + s.count(" - ") + 1
    want = lambda r: r.strip(" ,").split("=")[-1] == str(terms)  # noqa: E731
    cells = {
        "SymPy": peer_cell(sympy_run("x, y, z, w = sympy.symbols('x y z w')\n"
                                     "s = sympy.Poly(x + y + z + w + 1, x, y, z, w)",
                                     "return s**20", "print('RESULT', len(out.terms()))"), want),
        "Singular": peer_cell(singular("ring r = 0, (x,y,z,w), dp; poly p;",
                                       "p = (x+y+z+w+1)^20;", 'print("RESULT " + string(size(p)));'),
                              want, scale=1e-6),
        "PARI": peer_cell(pari("nt(p) = if(type(p) != \"t_POL\", p != 0, "
                               "sum(i = 0, poldegree(p), nt(polcoef(p, i))))",
                               "p = (x+y+z+w+1)^20", 'print("RESULT ", nt(p))', loops=5), want),
    }
    if flint is not None:
        ctx = flint.fmpz_mpoly_ctx.get(("x", "y", "z", "w"), "degrevlex")
        base = sum(ctx.gens(), ctx.from_dict({(0, 0, 0, 0): 1}))
        tf, q = timed(lambda: base ** 20)
        cells["FLINT"] = Cell(tf, len(q) == terms)
    else:
        cells["FLINT"] = Cell(note="python-flint not installed")
    return ("polynomial power", f"(x+y+z+w+1)^20 as a sparse polynomial ({terms} terms; "
            "`MultiPoly.from_symbolic`)", Cell(t), cells)


@row("diff")
def differentiation():
    import mpmath

    import diff_bench

    def ours():
        pool = vx.ExprPool()
        x, y = pool.symbol("x"), pool.symbol("y")
        one = pool.integer(1)
        f = (vx.sin(x) ** 10 * vx.cos(x) ** 7 * vx.exp(x * y) * vx.log(pool.add([one, x ** 2]))
             + vx.sqrt(pool.add([one, x * y])))
        for _ in range(10):
            f = vx.diff(f, x).value
        return f

    t, f = timed(ours)
    with mpmath.workdps(30):
        value = float(diff_bench.evaluate(f, diff_bench.POINT))
    close = lambda v: abs(float(v) - value) <= 1e-9 * abs(value)  # noqa: E731
    cells = {
        "SymPy": peer_cell(sympy_run(
            "x, y = sympy.symbols('x y')\n"
            "f0 = sympy.sin(x)**10 * sympy.cos(x)**7 * sympy.exp(x*y) * sympy.log(1 + x**2)"
            " + sympy.sqrt(1 + x*y)",
            "f = f0\nfor _ in range(10):\n    f = sympy.diff(f, x)\nreturn f",
            "print('RESULT', float(out.evalf(30, subs={x: sympy.Rational(3, 10), y: sympy.Rational(7, 10)})))"),
            close),
        "GiNaC": peer_cell(ginac("diff", 10), lambda r: close(r.split("=")[1])),
        "giac": peer_cell(giac("f0:=sin(x)^10*cos(x)^7*exp(x*y)*log(1+x^2)+sqrt(1+x*y):;",
                               "g:=diff(f0,x$10)",
                               'print("RESULT",evalf(subst(g,[x,y],[3/10,7/10]),30));'),
                          lambda r: close(r.strip(" ,"))),
    }
    ok = abs(value - diff_bench.EXPECTED) <= 1e-9 * abs(diff_bench.EXPECTED)
    return ("differentiation", "10 successive d/dx of sin(x)^10·cos(x)^7·e^(xy)·log(1+x²)+√(1+xy)",
            Cell(t, ok), cells)


def sd7():
    """Coefficients of the Swinnerton-Dyer polynomial S_7 (degree 128), made by gp."""
    out = run(["gp", "-q", "-f"],
              "sd(n) = my(S = x); for (k = 1, n, S = polresultant(subst(S, x, x - y), "
              "y^2 - prime(k), y)); S;\nS = sd(7); for (i = 0, poldegree(S), print(polcoef(S, i)));\n"
              "quit;\n")
    return [int(v) for v in out.split()]


def factor_row(label, text, coeffs, sympy_reps):
    def ours():
        pool = vx.ExprPool()
        x = pool.symbol("x")
        p = vx.UniPoly.from_symbolic(pool.add([pool.integer(c) * x ** i for i, c in enumerate(coeffs)
                                               if c]), x)
        return p.factor_z()

    t, f = timed(ours)
    shape = sorted((u.degree, m) for u, m in f.factor_list() if u.degree > 0)
    want_text = ";".join(f"{d},{m}" for d, m in shape)
    same = lambda r: ";".join(sorted(r.strip(" ,;").split(";"), key=lambda s: tuple(map(int, s.split(","))))) == want_text  # noqa: E731
    poly = "+".join(f"({c})*x^{i}" for i, c in enumerate(coeffs) if c)
    path = os.path.join(SCRATCH, f"{label}.txt")
    with open(path, "w") as fh:
        fh.write(poly)
    cells = {
        "SymPy": peer_cell(sympy_run(
            f"x = sympy.Symbol('x')\np = sympy.Poly(sympy.sympify(open({path!r}).read().replace('^', '**')), x)",
            "return p.factor_list()",
            "print('RESULT', ';'.join(f'{g.degree()},{m}' for g, m in out[1]))",
            reps=sympy_reps), same, runs=sympy_reps),
        "Singular": peer_cell(singular(
            f"ring r = 0, x, dp; poly f = {poly}; list L;", "L = factorize(f);",
            'string s = ""; int i; for (i = 1; i <= size(L[1]); i++) { if (deg(L[1][i]) > 0) '
            '{ s = s + string(deg(L[1][i])) + "," + string(L[2][i]) + ";"; } } print("RESULT " + s);'),
            same, scale=1e-6),
        "PARI": peer_cell(pari(f"p = {poly}", "F = factor(p)",
                               'print("RESULT ", strjoin(vector(matsize(F)[1], i, '
                               'Str(poldegree(F[i, 1]), ",", F[i, 2])), ";"))'), same),
        "giac": peer_cell(giac(f"p:={poly}:;", "F:=factors(p)",
                               'print("RESULT",F);'), lambda r: giac_factor_shape(r) == shape),
    }
    if flint is not None:
        fp = flint.fmpz_poly(coeffs)
        tf, fl = timed(fp.factor)
        cells["FLINT"] = Cell(tf, sorted((g.degree(), m) for g, m in fl[1]) == shape)
    count = f"{len(shape)} factor" + ("s" if len(shape) != 1 else "")
    return ("factorisation", f"{text}: {count} over ℤ (`UniPoly.factor_z`)", Cell(t), cells)


def giac_factor_shape(text):
    """Degrees and multiplicities from giac's factors(p): [f1, m1, f2, m2, ...]."""
    import sympy

    x = sympy.Symbol("x")
    items = sympy.sympify(text.strip(" ,").replace("^", "**"), locals={"x": x})
    out = []
    for g, m in zip(items[0::2], items[1::2]):
        d = sympy.Poly(g, x).degree()
        if d > 0:
            out.append((d, int(m)))
    return sorted(out)


@row("factor_sd7")
def factor_sd7():
    if not have("gp"):
        return None
    return factor_row("sd7", "Swinnerton-Dyer S_7 (degree 128)", sd7(), 1)


@row("factor_cyclo")
def factor_cyclo():
    return factor_row("cyclo", "x^360 − 1", [-1] + [0] * 359 + [1], None)


@row("det_rational")
def det_rational():
    n = 40
    rng = random.Random(42)
    rows = [[fractions.Fraction(rng.randint(-99, 99), rng.randint(1, 20)) for _ in range(n)]
            for _ in range(n)]

    # Both sides are timed on a matrix built beforehand: ours from pool
    # rationals, FLINT's fmpq_mat from fmpq values.
    pool = vx.ExprPool()
    m = vx.Matrix([[pool.rational(q.numerator, q.denominator) for q in r] for r in rows])
    t, d = timed(m.det)
    node = d.node()
    want = fractions.Fraction(int(node[1]), int(node[2]) if node[0] == "rational" else 1)
    same = lambda r: fractions.Fraction(r.strip(" ,").split("=")[-1].replace(" ", "")) == want  # noqa: E731
    flat = [f"{q.numerator}/{q.denominator}" for r in rows for q in r]
    text_rows = ";".join(",".join(f"{q.numerator}/{q.denominator}" for q in r) for r in rows)
    cells = {
        "SymPy": peer_cell(sympy_run(
            f"rows = {[[(q.numerator, q.denominator) for q in r] for r in rows]!r}\n"
            "M = sympy.Matrix([[sympy.Rational(a, b) for a, b in r] for r in rows])",
            "return M.det()", "print('RESULT', out)"), same),
        "Singular": peer_cell(singular(
            f"ring r = 0, x, dp; matrix M[{n}][{n}] = {','.join(flat)}; poly d;", "d = det(M);",
            'print("RESULT " + string(d));'), same, scale=1e-6),
        "PARI": peer_cell(pari(f"M = [{text_rows}]", "d = matdet(M)", 'print("RESULT ", d)',
                               loops=5), same),
        "giac": peer_cell(giac(f"M:=[{','.join('[' + ','.join(f'{q.numerator}/{q.denominator}' for q in r) + ']' for r in rows)}]:;",
                               "d:=det(M)", 'print("RESULT",d);'), same),
        "GiNaC": peer_cell(ginac("detrat", n, " ".join(flat)), same),
    }
    if flint is not None:
        fm = flint.fmpq_mat(n, n, [flint.fmpq(q.numerator, q.denominator) for r in rows for q in r])
        tf, fd = timed(fm.det)
        cells["FLINT"] = Cell(tf, fractions.Fraction(int(fd.p), int(fd.q)) == want)
    return ("determinant", f"{n}×{n} random rationals (`Matrix.det`)", Cell(t), cells)


@row("det_symbolic")
def det_symbolic():
    n = 6
    names = [[f"a{i}_{j}" for j in range(n)] for i in range(n)]
    rng = random.Random(5)
    point = {nm: rng.randint(-9, 9) for r in names for nm in r}

    def ours():
        pool = vx.ExprPool()
        return vx.Matrix([[pool.symbol(nm) for nm in r] for r in names]).det()

    t, d = timed(ours)
    import sympy

    ds = sympy.expand(sympy.sympify(str(d).replace("^", "**")))
    terms = len(ds.args)
    value = ds.subs({sympy.Symbol(k): v for k, v in point.items()})
    ok = terms == 720 and value == sympy.Matrix([[point[nm] for nm in r] for r in names]).det()
    want = lambda r: r.strip(" ,").split("=")[-1] == str(terms)  # noqa: E731
    allv = ",".join(nm for r in names for nm in r)
    cells = {
        "SymPy": peer_cell(sympy_run(
            f"M = sympy.Matrix({n}, {n}, lambda i, j: sympy.Symbol(f'a{{i}}_{{j}}'))",
            "return M.det(method='berkowitz')", "print('RESULT', len(sympy.expand(out).args))",
            timeout=300), want),
        "Singular": peer_cell(singular(
            f"ring r = 0, ({allv}), dp; matrix M[{n}][{n}] = {allv}; poly d;", "d = det(M);",
            'print("RESULT " + string(size(d)));'), want, scale=1e-6),
        "PARI": peer_cell(pari("nt(p) = if(type(p) != \"t_POL\", p != 0, "
                               "sum(i = 0, poldegree(p), nt(polcoef(p, i))))\n"
                               f"M = Mat([{';'.join(','.join(r) for r in names)}])",
                               "d = matdet(M)", 'print("RESULT ", nt(d))'), want),
        "giac": peer_cell(giac(f"M:=[{','.join('[' + ','.join(r) + ']' for r in names)}]:;",
                               "d:=det(M)", 'print("RESULT",nops(expand(d)));'), want),
        "GiNaC": peer_cell(ginac("detsym", n), want),
    }
    return ("determinant", f"{n}×{n} distinct symbols ({terms} terms; SymPy: `det(method='berkowitz')`, "
            "its default Bareiss route takes minutes)", Cell(t, ok), cells)


@row("integrate")
def integration():
    import integrate_mix as im

    im.TIMEOUT, im.PEER_WARM, im.REPEAT = 60, REPEATS, 1
    totals = {"ours": [], "SymPy": [], "giac": []}
    results = []
    for cid, text in im.MIX:
        r = {"ours": im.run_ours(text), "SymPy": im.run_sympy(text), "giac": im.run_giac(text)}
        results.append((cid, r))
    good = lambda r: r is not None and r.get("answered") and r.get("checked") and r.get("warm")  # noqa: E731
    shared = [(c, r) for c, r in results if all(good(r[k]) for k in totals if r[k] is not None)]
    for c, r in shared:
        for k in totals:
            if r[k] is not None:
                totals[k].append(r[k]["warm"])
    n_ours = sum(1 for _, r in results if good(r["ours"]))
    cells = {}
    for k in ("SymPy", "giac"):
        if any(r[k] is None for _, r in results):
            cells[k] = Cell(note="not installed")
        else:
            cells[k] = Cell(sum(totals[k]))
    label = (f"the 25-integrand mix of bench/integrate_mix.py, warm calls, summed over the "
             f"{len(shared)} that vortanix ({n_ours} answered), SymPy and giac all answer and "
             f"check by differentiation")
    return "integration mix", label, Cell(sum(totals["ours"])), cells


def gb_check_set(texts, names):
    """The reduced basis as a set of monic sympy polynomials (canonical for comparison)."""
    import sympy

    syms = sympy.symbols(names)
    env = dict(zip(names, syms))
    out = set()
    for s in texts:
        e = sympy.sympify(s.replace("^", "**"), locals=env)
        if e != 0:
            out.add(sympy.Poly(e, *syms).monic().as_expr())
    return out


def groebner_row(label, names, texts, order, singular_cmd, singular_ring, giac_order, sympy_order):
    import groebner_bench as gb

    def ours():
        pool = vx.ExprPool()
        polys, vs = gb.to_exprs(pool, names, texts)
        return vx.GroebnerBasis.compute(polys, vs, order=order)

    reps = min(REPEATS, 3)
    t, g = timed(ours, reps)
    mine = gb_check_set([str(e) for e in g.to_exprs()], names)

    def same_lines(out):
        found = re.findall(r"^\s*G[ ,]+(.*?)\s*,?$", out or "", re.M)
        return gb_check_set(found, names) == mine

    outs = {
        "Singular": singular(f"ring r = 0, ({','.join(names)}), {singular_ring}; "
                             f"ideal i = {','.join(texts)}; option(redSB); ideal g;",
                             f"g = {singular_cmd};",
                             'int st_i; for (st_i = 1; st_i <= size(g); st_i++) '
                             '{ print("G " + string(g[st_i])); }', reps=reps),
        "giac": giac("", f"g:=gbasis([{','.join(texts)}],[{','.join(names)}],{giac_order})",
                     'for k from 0 to size(g)-1 do print("G",g[k]); od:;', reps=reps),
        "SymPy": sympy_run(f"names = {names!r}\nsyms = sympy.symbols(names)\n"
                           f"F = [sympy.sympify(s.replace('^', '**'), locals=dict(zip(names, syms))) "
                           f"for s in {texts!r}]",
                           f"return sympy.groebner(F, *syms, order={sympy_order!r})",
                           "for p in out.exprs:\n    print('G', p)", reps=1, timeout=300),
    }
    cells = {}
    for k, out in outs.items():
        if k != "SymPy" and not have(k):
            cells[k] = Cell(note="not installed")
            continue
        cells[k] = peer_cell(out, lambda _r, out=out: same_lines(out), scale=1e-6 if k == "Singular" else 1.0,
                             runs=1 if k == "SymPy" else None)
    return "Gröbner basis", label, Cell(t), cells


@row("cyclic6")
def cyclic6():
    import groebner_bench as gb

    names = [f"x{i}" for i in range(6)]
    return groebner_row("cyclic-6, grevlex (Singular `std`, giac `gbasis`)", names,
                        gb.cyclic_texts(6, names), "grevlex", "std(i)", "dp", "revlex", "grevlex")


@row("katsura5")
def katsura5():
    import groebner_bench as gb

    names = [f"u{i}" for i in range(6)]
    return groebner_row("katsura-5, lex (ours: grevlex then FGLM; Singular `stdfglm`)", names,
                        gb.katsura_texts(5, names), "lex", "stdfglm(i)", "lp", "plex", "lex")


@row("puiseux")
def puiseux():
    import sympy

    import puiseux_vs_peers as pv

    if not os.path.exists(pv.PROBE):
        return ("Puiseux", "10 plane curves to order 20", Cell(note=f"build {pv.PROBE} first"), {})
    lines = [f"origin {pv.ORDER} {pv.curve_terms(c)}" for c in pv.CURVES]

    def once():
        out = subprocess.run([pv.PROBE], input="\n".join(lines) + "\n", capture_output=True,
                             text=True, check=True).stdout
        return [json.loads(s) for s in out.splitlines()]

    runs = [once() for _ in range(REPEATS + 1)][1:]
    t = statistics.median(sum(r["usec"] for r in rr) for rr in runs) * 1e-6
    # The roots y(x) -> 0 that the answer accounts for: an expansion stands for its `degree`
    # conjugate series (x^(1/ram) fixed), a Singular branch with x = t^m for m of them; both
    # must come to the order of f(0, y) at y = 0.
    truth = [sympy.Poly(c.subs(pv.x, 0), pv.y).monoms()[-1][0] for c in pv.CURVES]
    mine = [sum(e["degree"] for e in r["expansions"]) for r in runs[0]]
    ok = mine == truth
    cells = {}
    if have("Singular"):
        script = r"""LIB "hnoether.lib";
system("--ticks-per-sec", 1000000);
proc run(poly f, int n, int reps)
{
  int k; int i; int m; def R0 = basering;
  for (k = 0; k <= reps; k++) {
    int t0 = rtimer; m = 0;
    def L = hnexpansion(f);
    if (typeof(L[1]) == "ring") {
      def HNring = L[1]; setring HNring;
      for (i = 1; i <= size(hne); i++) { list e = extdevelop(hne[i], n); list p = param(e, 0); m = m + ord(p[1][1]); kill e; kill p; }
      setring R0; kill HNring;
    } else {
      for (i = 1; i <= size(L); i++) { list e = extdevelop(L[i], n); list p = param(e, 0); m = m + ord(p[1][1]); kill e; kill p; }
    }
    int dt = rtimer - t0;
    if (k > 0) { print("U " + string(k) + " " + string(dt)); }
    kill L; kill dt; kill t0;
  }
  print("M " + string(m));
}
ring r = 0,(x,y),ds;
"""
        script += "".join(f"run({str(c).replace('**', '^')}, {pv.ORDER}, {REPEATS});\n"
                          for c in pv.CURVES) + "quit;\n"
        out = run(["Singular", "-q", "--no-warn"], script) or ""
        per = [int(v) for v in re.findall(r"^M (\d+)", out, re.M)]
        us = re.findall(r"U (\d+) (\d+)", out)
        if len(per) == len(pv.CURVES):
            by_rep = {}
            for k, v in us:
                by_rep[k] = by_rep.get(k, 0) + int(v)
            cells["Singular"] = Cell(statistics.median(by_rep.values()) * 1e-6, per == mine)
            cells["Singular"].detail = per
        else:
            cells["Singular"] = Cell(note="failed")
    label = (f"10 plane curves of bench/puiseux_vs_peers.py to order {pv.ORDER} "
             "(Singular: hnexpansion + extdevelop + param)")
    c = Cell(t, ok)
    c.detail = (mine, truth)
    return "Puiseux", label, c, cells


@row("nffactor")
def nffactor():
    import puiseux_vs_peers as pv

    if not os.path.exists(pv.PROBE):
        return None
    lines = [f"factor {pv.rat_list(pv.FIELDS[n], pv.t)} {pv.kpoly_arg(f)}" for n, f in pv.POLYS]

    def once():
        out = subprocess.run([pv.PROBE], input="\n".join(lines) + "\n", capture_output=True,
                             text=True, check=True).stdout
        return [json.loads(s) for s in out.splitlines()]

    runs = [once() for _ in range(REPEATS + 1)][1:]
    t = statistics.median(sum(r["usec"] for r in rr) for rr in runs) * 1e-6
    # Linear factors come as "roots", the others as "factors".
    mine = [len(r["roots"]) + len(r["factors"]) for r in runs[0]]
    cells = {}
    if have("gp"):
        import sympy as sp

        script = "default(output, 0);\n"
        for name, f in pv.POLYS:
            m = str(pv.FIELDS[name]).replace("**", "^")
            g = str(sp.expand(f)).replace("**", "^")
            script += (f"K = nfinit({m}); F = nffactor(K, {g}); print(\"N \", matsize(F)[1]);\n"
                       f"for (r = 1, {REPEATS}, t0 = getwalltime(); for (k = 1, 50, F = nffactor(K, {g})); "
                       f"print(\"U \", r, \" \", (getwalltime() - t0) * 1.0 / 50));\n")
        out = run(["gp", "-q", "-f"], script) or ""
        counts = [int(v) for v in re.findall(r"^N (\d+)", out, re.M)]
        by_rep = {}
        for k, v in re.findall(r"^U (\d+) ([0-9.]+)", out, re.M):
            by_rep[k] = by_rep.get(k, 0.0) + float(v)
        if by_rep:
            cells["PARI"] = Cell(statistics.median(by_rep.values()) * 1e-3, counts == mine)
    return ("factorisation over number fields",
            "10 polynomials over ℚ(√2,√3) and ℚ(∛2) of bench/puiseux_vs_peers.py (PARI: `nffactor`)",
            Cell(t), cells)


def compiled_row(copies):
    """The peer expression at 10^6 points, or the sum of `copies` shifted copies of it (large
    enough for compile_expr to emit native code rather than interpret)."""
    n = 1_000_000
    pool = vx.ExprPool()
    x = pool.symbol("x")

    def peer(v):
        return (vx.sin(v) * vx.exp(-v ** 2 / 3) + vx.sqrt(1 + v ** 2) * vx.cos(3 * v)
                - vx.log(2 + v) + v ** 3 / (1 + v ** 4))

    e = peer(x) if copies == 1 else sum((peer(x + k) for k in range(copies)), pool.integer(0))
    f = vx.compile_expr(e, [x])
    xs = np.linspace(-1.5, 4.0, n)
    out = np.empty_like(xs)
    t, _ = timed(lambda: f.call_batch_buffer([xs], out))

    def numpy_eval():
        acc = 0.0
        for k in range(copies):
            v = xs + k
            acc = acc + (np.sin(v) * np.exp(-v ** 2 / 3) + np.sqrt(1 + v ** 2) * np.cos(3 * v)
                         - np.log(2 + v) + v ** 3 / (1 + v ** 4))
        return acc

    tn, ref = timed(numpy_eval)
    ok = bool(np.allclose(out, ref, rtol=1e-12, atol=1e-12))
    total = float(np.sum(ref))
    close = lambda r: abs(float(r.split("=")[-1]) - total) <= 1e-9 * abs(total)  # noqa: E731
    cells = {
        "numpy": Cell(tn),
        "SymPy": peer_cell(sympy_run(
            f"import numpy as np\ns = sympy.Symbol('x')\nxs = np.linspace(-1.5, 4.0, {n})\n"
            "peer = lambda v: sympy.sin(v) * sympy.exp(-v**2 / 3) + sympy.sqrt(1 + v**2) * "
            "sympy.cos(3 * v) - sympy.log(2 + v) + v**3 / (1 + v**4)\n"
            f"lam = sympy.lambdify(s, sum(peer(s + k) for k in range({copies})), 'numpy')",
            "return lam(xs)", "print('RESULT', float(np.sum(out)))"), close),
        "GiNaC": peer_cell(ginac("compile", n, copies=copies), close),
    }
    what = ("sin(x)e^(−x²/3)+√(1+x²)cos 3x−log(2+x)+x³/(1+x⁴) at 10^6 doubles in [−1.5, 4]"
            if copies == 1 else
            f"the sum of {copies} copies of it at x, x+1, x+2 (large enough for native code)")
    return ("compiled evaluation",
            what + " (`compile_expr`, `call_batch_buffer`, one thread; SymPy: `lambdify` to "
            "numpy; GiNaC: `compile_ex`, called point by point)", Cell(t, ok), cells)


@row("compiled")
def compiled():
    return compiled_row(1)


@row("compiled3")
def compiled3():
    return compiled_row(3)


LIMIT_FAMILIES = [  # (text with k, point): 5 families, k = 1..10
    ("sin({k}*x)/x", "0"),
    ("(1 + {k}/x)**x", "oo"),
    ("(exp({k}*x) - 1)/x", "0"),
    ("log(1 + {k}*x)/x", "0"),
    ("(x**{k} - 1)/(x - 1)", "1"),
]
SUM_FAMILIES = [  # term text with p and r = p + 1, over k = 1..n: 5 families, p = 1..10
    "k**{p}",
    "I({r})**k",
    "k*I({r})**k",
    "k**2*I({r})**k",
    "(k + {p})**3",
]


def vx_namespace(pool, names):
    ns = {nm: pool.symbol(nm, domain="positive") if nm == "n" else pool.symbol(nm) for nm in names}
    # I(r): the integer r as an Expr, the base of r**k (an int base has no reflected power).
    ns.update(sin=vx.sin, cos=vx.cos, exp=vx.exp, log=vx.log, oo=pool.pos_infinity(), I=pool.integer)
    return ns


def same_value(ours_text, peer_text, at=None):
    """Whether two answers (our printed Expr, SymPy's str) agree, exactly or at n = 7."""
    import sympy

    a = sympy.sympify(ours_text.replace("^", "**"))
    b = sympy.sympify(peer_text)
    if at:
        a, b = a.subs(at), b.subs(at)
    return sympy.simplify(a - b) == 0


@row("limits50")
def limits50():
    cases = [(f.format(k=k), pt) for f, pt in LIMIT_FAMILIES for k in range(1, 11)]

    def ours():
        pool = vx.ExprPool()
        ns = vx_namespace(pool, ["x"])
        return [str(vx.limit(eval(t, {}, ns), ns["x"], ns[pt] if pt == "oo" else pool.integer(int(pt))).value)
                for t, pt in cases]

    t, mine = timed(ours)
    want = lambda out: all(same_value(m, p) for m, p in zip(mine, out.split(" ;; ")))  # noqa: E731
    cells = {"SymPy": peer_cell(sympy_run(
        f"x = sympy.Symbol('x')\ncases = {cases!r}\n"
        "ns = dict(x=x, sin=sympy.sin, exp=sympy.exp, log=sympy.log, oo=sympy.oo)\n"
        "exprs = [(eval(t, {}, ns), sympy.sympify(pt)) for t, pt in cases]",
        "return [sympy.limit(e, x, pt) for e, pt in exprs]",
        "print('RESULT', ' ;; '.join(str(v) for v in out))"), want)}
    return ("limits", f"a batch of {len(cases)} limits (5 families: sin(kx)/x, (1 + k/x)^x at ∞, "
            "(e^(kx) − 1)/x, log(1 + kx)/x, (x^k − 1)/(x − 1) at 1; k = 1..10)", Cell(t), cells)


@row("sums50")
def sums50():
    cases = [f.format(p=p, r=p + 1) for f in SUM_FAMILIES for p in range(1, 11)]

    def ours():
        pool = vx.ExprPool()
        ns = vx_namespace(pool, ["k", "n"])
        return [str(vx.sum_definite(eval(t, {}, ns), ns["k"], pool.integer(1), ns["n"]).value)
                for t in cases]

    t, mine = timed(ours)
    import sympy

    n7 = {sympy.Symbol("n"): 7}
    exact = [sum(eval(c, {"k": k, "I": int}) for k in range(1, 8)) for c in cases]
    ok = all(sympy.sympify(m.replace("^", "**")).subs(n7) == v for m, v in zip(mine, exact))
    want = lambda out: all(sympy.sympify(p).subs(n7) == v  # noqa: E731
                           for p, v in zip(out.split(" ;; "), exact))
    cells = {"SymPy": peer_cell(sympy_run(
        f"k, n = sympy.Symbol('k'), sympy.Symbol('n', positive=True, integer=True)\ncases = {cases!r}\n"
        "terms = [sympy.sympify(c, locals=dict(k=k, n=n, I=sympy.Integer)) for c in cases]",
        "return [sympy.summation(e, (k, 1, n)) for e in terms]",
        "print('RESULT', ' ;; '.join(str(v) for v in out))"), want)}
    return ("sums", f"a batch of {len(cases)} definite sums Σ_(k=1..n) (k^p, r^k, k·r^k, k²·r^k, "
            "(k + p)³; p = 1..10, r = p + 1), checked at n = 7", Cell(t, ok), cells)


@row("series100")
def series100():
    order = 100

    def ours():
        pool = vx.ExprPool()
        x = pool.symbol("x")
        return vx.series(vx.exp(vx.sin(x)), x, pool.integer(0), order).expr

    t, e = timed(ours)
    import sympy

    sx = sympy.Symbol("x")
    poly = sympy.sympify(str(e).replace("^", "**"), locals={"x": sx}).removeO()
    mine = [poly.coeff(sx, i) for i in range(order)]
    cells = {}
    if flint is not None:
        flint.ctx.cap = order  # python-flint truncates series at this cap (10 by default)
        tf, fs = timed(lambda: flint.fmpq_series([0, 1], prec=order).sin().exp())
        theirs = [sympy.Rational(int(fs[i].p), int(fs[i].q)) for i in range(order)]
        cells["FLINT"] = Cell(tf, theirs == mine)
    check = lambda r: [sympy.Rational(v) for v in r.split(",")] == mine  # noqa: E731
    cells["SymPy"] = peer_cell(sympy_run(
        "x = sympy.Symbol('x')", f"return sympy.series(sympy.exp(sympy.sin(x)), x, 0, {order}).removeO()",
        f"print('RESULT', ','.join(str(out.coeff(x, i)) for i in range({order})))", reps=1,
        timeout=300), check,
        runs=1)
    return ("series", f"exp(sin x) to order {order} at 0 (`series`; FLINT: `fmpq_series`)",
            Cell(t), cells)


def dense_poly(rng, degrees, names):
    """A dense polynomial with coefficients in [−99, 99]: all monomials of total degree ≤ d."""
    d = degrees
    if len(names) == 1:
        return {(i,): rng.randint(-99, 99) for i in range(d + 1)}
    return {(i, j): rng.randint(-99, 99) for i in range(d + 1) for j in range(d + 1 - i)}


def gcd_row(nvars):
    rng = random.Random(40 + nvars)
    names = ["x", "y"][:nvars]
    g, f1, f2 = (dense_poly(rng, 20, names) for _ in range(3))

    def mul(a, b):
        out = {}
        for ea, ca in a.items():
            for eb, cb in b.items():
                e = tuple(u + v for u, v in zip(ea, eb))
                out[e] = out.get(e, 0) + ca * cb
        return out

    a, b = mul(g, f1), mul(g, f2)
    pool = vx.ExprPool()
    syms = [pool.symbol(nm) for nm in names]

    def to_expr(p):
        terms = []
        for e, c in p.items():
            t = pool.integer(c)
            for s_, k in zip(syms, e):
                t = t * s_ ** k
            terms.append(t)
        return pool.add(terms)

    if nvars == 1:
        pa, pb = vx.UniPoly.from_symbolic(to_expr(a), syms[0]), vx.UniPoly.from_symbolic(to_expr(b), syms[0])
    else:
        pa, pb = vx.MultiPoly.from_symbolic(to_expr(a), syms), vx.MultiPoly.from_symbolic(to_expr(b), syms)
    t, gg = timed(lambda: pa.gcd(pb))
    cells = {}
    if flint is not None:
        if nvars == 1:
            fa = flint.fmpz_poly([a.get((i,), 0) for i in range(41)])
            fb = flint.fmpz_poly([b.get((i,), 0) for i in range(41)])
            tf, fg = timed(lambda: fa.gcd(fb))
            ok = fg.degree() == gg.degree
        else:
            ctx = flint.fmpz_mpoly_ctx.get(tuple(names), "lex")
            x, y = ctx.gens()
            fa = sum((c * x ** e[0] * y ** e[1] for e, c in a.items()), ctx.from_dict({}))
            fb = sum((c * x ** e[0] * y ** e[1] for e, c in b.items()), ctx.from_dict({}))
            tf, fg = timed(lambda: fa.gcd(fb))
            ok = fg.total_degree() == gg.total_degree
        cells["FLINT"] = Cell(tf, ok)
    what = ("univariate, dense degree 40 (a common factor of degree 20; `UniPoly.gcd`)" if nvars == 1
            else "bivariate, dense total degree 40 (a common factor of degree 20; `MultiPoly.gcd`)")
    return ("gcd", what, Cell(t), cells)


@row("gcd1")
def gcd1():
    return gcd_row(1)


@row("gcd2")
def gcd2():
    return gcd_row(2)


@row("katsura6")
def katsura6():
    import groebner_bench as gb

    names = [f"u{i}" for i in range(7)]
    return groebner_row("katsura-6, grevlex (Singular `std`, giac `gbasis`)", names,
                        gb.katsura_texts(6, names), "grevlex", "std(i)", "dp", "revlex", "grevlex")


@row("import")
def import_time():
    env = dict(os.environ, PYTHONPATH=os.path.join(BUILD, "python"))
    reps = max(REPEATS, 10)
    t = python_import_time("vortanix", env, reps)
    cells = {}
    for peer, mod in (("SymPy", "sympy"), ("FLINT", "flint"), ("numpy", "numpy")):
        tp = python_import_time(mod, env, reps)
        cells[peer] = Cell(tp) if tp is not None else Cell(note="not installed")
    return ("import time", "`import` in a fresh interpreter (python-flint for FLINT)",
            Cell(t), cells)


# ------------------------------------------------------------------ report


def versions():
    v = {"Python": platform.python_version(), "vortanix build": BUILD}
    for name, mod in (("SymPy", "sympy"), ("numpy", "numpy"), ("python-flint", "flint")):
        m = try_import(mod)
        v[name] = getattr(m, "__version__", "?") if m else "not installed"
    try:  # with python-flint installed, SymPy's polynomials run on FLINT
        from sympy.external.gmpy import GROUND_TYPES
        v["SymPy ground types"] = GROUND_TYPES
    except ImportError:
        pass
    for name, pkg in (("giac", "xcas"), ("Singular", "singular"), ("PARI/GP", "pari-gp"),
                      ("GiNaC", "libginac-dev")):
        p = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", pkg], capture_output=True,
                           text=True)
        v[name] = p.stdout if p.returncode == 0 and p.stdout else "not installed"
    return v


def machine():
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as fh:
            for line in fh:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2 ** 30
    return f"{cpu}, {os.cpu_count()} cores, {mem:.0f} GiB, {platform.system()} {platform.release()}"


def main():
    started = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    load0 = os.getloadavg()
    results = []
    for key, fn in ROWS:
        if ONLY and key not in ONLY:
            continue
        t0 = time.perf_counter()
        r = fn()
        if r is None:
            continue
        results.append((key, r))
        print(f"[{key}: {time.perf_counter() - t0:.0f} s]", file=sys.stderr, flush=True)
    load1 = os.getloadavg()
    lines = [f"Measured {started} on {machine()}; load average {load0[0]:.1f} at the start and "
             f"{load1[0]:.1f} at the end (a shared machine: compare the ratios, not the times).",
             f"Each time is the median of {REPEATS} runs after a warm-up; ✗: the peer's answer "
             "differs from vortanix's and it takes no part in the ratio; — : the peer has no such "
             "operation here; timeout: stopped unfinished (after 120 s for giac's construction, "
             f"300 s for SymPy's Gröbner bases and series, {TIMEOUT} s otherwise). Ratio: vortanix's time "
             "over the fastest peer's (below 1: vortanix is faster).", ""]
    cols = ["operation", "input", "vortanix"] + PEERS + ["vortanix / fastest peer", "command"]
    lines.append("| " + " | ".join(cols) + " |")
    lines.append("|" + "---|" * len(cols))
    notes = []
    for key, (op, label, ours, cells) in results:
        fastest = [(c.t, p) for p, c in cells.items() if c.t is not None and c.ok]
        ratio = "—"
        if ours.t is not None and fastest:
            tp, p = min(fastest)
            ratio = f"{ours.t / tp:.2f} ({p})"
        vcell = ours.text()
        cells_txt = [cells[p].text() if p in cells else "—" for p in PEERS]
        lines.append("| " + " | ".join([op, label, vcell] + cells_txt + [ratio, cmd(key)]) + " |")
        if getattr(ours, "detail", None) is not None:
            notes.append(f"{key}: roots y(x) -> 0 per curve by vortanix {ours.detail[0]}, "
                         f"order of f(0, y) {ours.detail[1]}")
        for p, c in cells.items():
            if getattr(c, "detail", None) is not None:
                notes.append(f"{key}: roots y(x) -> 0 per curve by {p} {c.detail}")
    lines.append("")
    lines.append("Versions: " + ", ".join(f"{k} {v}" for k, v in versions().items()) + ".")
    missing = [p for p in PEERS if all(p not in cells or cells[p].t is None
                                       for _, (_, _, _, cells) in results)]
    if missing:
        lines.append("Peers with no figure in this run: " + ", ".join(missing) + ".")
    lines += [""] + notes + [f"[{i + 1}] {m}" for i, m in enumerate(FAILURES)]
    text = "\n".join(lines)
    print(text)
    if OUT:
        with open(OUT, "w") as fh:
            fh.write(text + "\n")


if __name__ == "__main__":
    main()
