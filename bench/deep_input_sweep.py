"""Deep inputs against every public function: each function is called in a
child process with deep shapes in the usual argument patterns, under a wall
budget; a child that dies by a signal is a fault (the interpreter must live).

    python3 bench/deep_input_sweep.py [--depth N] [--only 'name;name'] [--timeout S]

Prints one line per (function, shape) that killed its child, then a summary.
"""
import argparse
import os
import subprocess
import sys
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(HERE, "..", "build", "dev"))

# Each shape is built from x and y in the child; d is the depth.
SHAPES = {
    "mul_add_chain": "e = x + 1\nfor _ in range(d): e = e * y + 1",
    "power_tower": "e = x\nfor _ in range(d): e = e ** y",
    "func_chain": "e = x\nfor _ in range(d): e = vx.sin(e)",
    "neg_pow_chain": "e = x\nfor _ in range(d): e = (e + 1) ** -1",
}

# Argument patterns tried in turn; e is the deep expression.
PATTERNS = [
    "(e,)", "(e, x)", "(e, [x])", "(e, [x, y])", "([e], [x])", "([e, x], x)", "(e, x, 0)",
    "(e, x, 3)", "(e, x, 0, 3)", "(e, {x: 1})", "(e, [(x, 1)])", "(x, e)", "(e, e)",
    "(pool, e)", "(pool, 5, e)", "(e, {x: (0, 1)})", "(e, {x: (0, 1)}, 'pos')",
    "(e, x, 0, 1)", "(e, x, 0.0, 1.0)", "(e, [x], ['x'])", "(e, x, 'x', 'f')", "(e, {x: 0.5})",
    "(e, e, x)", "(e, e, x, y)", "(x, e, 2, y)", "([e], [x, y])", "([e, x + y], [x, y])",
    "([[e]],)", "([[e, x], [x, e]],)", "(e, 1)", "([x], [e], pool.symbol('t'))",
]

# Constructors, static methods, methods and protocols, as expressions the
# child evaluates (`e` is in scope there for bound methods).
EXTRA = [
    "vx.UniPoly.from_symbolic", "vx.MultiPoly.from_symbolic", "vx.RationalFunction",
    "vx.RationalFunction.from_symbolic", "vx.Matrix", "vx.Matrix.from_rows",
    "vx.GroebnerBasis.compute", "vx.GroebnerBasis.compute_f5", "vx.Fps.from_expr",
    "vx.DAE.new", "vx.ODE", "vx.ODE.new", "vx.HybridODE.new", "vx.Event.new",
    "vx.CompileCache().compile", "vx.Assumptions(pool).simplify", "vx.Assumptions(pool).refine",
    "e.display_latex", "e.display_unicode", "e.node", "e.pow_expr", "str", "repr", "hash",
    "lambda a, *r: a == a + 1", "lambda a, *r: a + 1", "lambda a, *r: a * a",
    "lambda a, *r: pool.func('f', [a])", "lambda a, *r: vx.Matrix([[a, 1], [1, a]]).det()",
    "lambda a, *r: vx.Matrix([[a, 1], [1, a]]).inverse()",
]

CHILD = r'''
import os, sys
sys.path.insert(0, os.path.join(BUILD, "python"))
import vortanix as vx
sys.setrecursionlimit(10000)
pool = vx.ExprPool()
x, y = pool.symbol("x"), pool.symbol("y")
d = DEPTH
SHAPE
f = eval(NAME)
for pattern in PATTERNS:
    print("try", pattern, flush=True)
    args = eval(pattern)
    vx.push_budget(wall_ms=WALL)
    try:
        f(*args)
    except BaseException as exc:
        if isinstance(exc, KeyboardInterrupt):
            raise
    finally:
        vx.pop_budget()
print("done", flush=True)
'''


def callables():
    sys.path.insert(0, os.path.join(BUILD, "python"))
    import vortanix as vx

    names = []
    for n in dir(vx):
        obj = getattr(vx, n)
        if n.startswith("_") or isinstance(obj, type) or not callable(obj):
            continue
        if n in ("request_cancel", "clear_cancel", "push_budget", "pop_budget"):
            continue
        names.append(n)
    return names


def run(name, shape, depth, timeout, wall):
    code = (CHILD.replace("BUILD", repr(BUILD)).replace("DEPTH", str(depth))
            .replace("SHAPE", SHAPES[shape]).replace("NAME", repr(name if "." in name or "(" in name or " " in name or name in ("str", "repr", "hash") else "vx." + name))
            .replace("PATTERNS", repr(PATTERNS)).replace("WALL", str(wall)))
    try:
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                             timeout=timeout)
    except subprocess.TimeoutExpired as t:
        last = (t.stdout or b"").decode(errors="replace").strip().splitlines()[-1:]
        return "timeout", last
    last = out.stdout.strip().splitlines()[-1:]
    if out.returncode < 0:
        return f"signal {-out.returncode}", last
    if out.returncode != 0:
        return f"exit {out.returncode}", last + out.stderr.strip().splitlines()[-1:]
    return "ok", last


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--depth", type=int, default=100000)
    ap.add_argument("--only", default="")
    ap.add_argument("--shapes", default=",".join(SHAPES))
    ap.add_argument("--timeout", type=float, default=120)
    ap.add_argument("--wall", type=int, default=2000)
    ap.add_argument("--jobs", type=int, default=3)
    args = ap.parse_args()
    names = args.only.split(";") if args.only else callables() + EXTRA
    from concurrent.futures import ThreadPoolExecutor

    jobs = [(n, s) for n in names for s in args.shapes.split(",")]
    bad = 0
    with ThreadPoolExecutor(args.jobs) as ex:
        runs = [ex.submit(run, n, s, args.depth, args.timeout, args.wall) for n, s in jobs]
        for (name, shape), r in zip(jobs, runs):
            verdict, last = r.result()
            if verdict != "ok":
                bad += verdict.startswith("signal")
                print(f"{name:32} {shape:14} {verdict:10} {' | '.join(last)}", flush=True)
    print(f"{len(names)} functions, {bad} deaths")


if __name__ == "__main__":
    main()
