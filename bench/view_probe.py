"""Answers of the pool readers outside the kernel (printers, Lean and SMT-LIB
writers, C and StableHLO emitters, compiled kernels, the sampler, symbolic,
forward and reverse differentiation, Expr.node) on a fixed-seed set of
expressions, one line per call, for comparing two builds byte for byte:

    VORTANIX_BUILD_DIR=build/dev python3 bench/view_probe.py > before.log
    ... rebuild ...
    VORTANIX_BUILD_DIR=build/dev python3 bench/view_probe.py > after.log
    cmp before.log after.log

Errors are logged by type and text. Each differentiation also runs under a
few step budgets, so a moved budget poll shows as a changed line.
"""
import math
import os
import random
import sys

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
sys.path.insert(0, os.path.join(_build, "python"))

import vortanix as vx  # noqa: E402

FUNCS = ["sin", "cos", "exp", "log", "sqrt", "abs", "atan", "tan", "sinh", "tanh", "gamma",
         "erf", "floor"]


def rand_expr(pool, rng, syms, depth):
    if depth == 0 or rng.random() < 0.2:
        r = rng.random()
        if r < 0.45:
            return rng.choice(syms)
        if r < 0.7:
            return pool.integer(rng.randint(-9, 9))
        if r < 0.9:
            return pool.rational(rng.randint(-9, 9), rng.randint(1, 7))
        return pool.float(rng.uniform(-3, 3))
    r = rng.random()
    sub = lambda: rand_expr(pool, rng, syms, depth - 1)  # noqa: E731
    if r < 0.25:
        return sum((sub() for _ in range(rng.randint(2, 4))), pool.integer(0))
    if r < 0.5:
        out = sub()
        for _ in range(rng.randint(1, 3)):
            out = out * sub()
        return out
    if r < 0.65:
        e = rng.choice([pool.integer(rng.randint(-3, 4)), pool.rational(1, 2),
                        pool.rational(-3, 2), sub()])
        return sub() ** e
    if r < 0.9:
        return pool.func(rng.choice(FUNCS), [sub()])
    if r < 0.95:
        return vx.piecewise([(pool.lt(sub(), sub()), sub())], sub())
    return pool.gt(sub(), sub())


def fixed(pool, x, y):
    """Hand-picked shapes the random ones rarely reach."""
    z = pool.symbol("z")
    out = [
        x, pool.integer(0), pool.integer(-7), pool.rational(-3, 4), pool.float(2.5),
        x + 1, -x, x - y, 2 * x * y, x ** 2, x ** -1, x ** -3, x ** pool.rational(1, 2), x ** y,
        (x + 1) ** 10, vx.sin(x) ** 2 + vx.cos(x) ** 2, vx.exp(-x ** 2 / 3),
        vx.sin(x) * vx.exp(-x ** 2 / 3) + vx.sqrt(1 + x ** 2) * vx.cos(3 * x) - vx.log(2 + x)
        + x ** 3 / (1 + x ** 4),
        vx.piecewise([(pool.lt(x, pool.integer(0)), -x)], x),
        vx.piecewise([(pool.lt(x, pool.integer(0)), x ** 2), (pool.gt(x, y), y)], x + y),
        pool.pred_and([pool.lt(x, y), pool.gt(x, pool.integer(0))]),
        pool.pred_true(), pool.forall(x, pool.gt(x ** 2, pool.integer(-1))),
        pool.exists(y, pool.lt(y, x)), pool.big_o(x ** 3), x + pool.big_o(x ** 2),
        pool.func("abs", [x - y]), pool.func("atan", [x / y]), pool.func("f", [x, y]),
        z * x + z ** 2, pool.symbol("alpha") * pool.symbol("beta_2"),
        pool.integer(10) ** 30 * x + pool.rational(1, 3),
    ]
    return out


def show(v):
    if isinstance(v, float):
        return repr(v) if not math.isnan(v) else "nan"
    if isinstance(v, (list, tuple)):
        return "[" + ", ".join(show(t) for t in v) + "]"
    if isinstance(v, vx.Expr):
        return str(v)
    if hasattr(v, "value") and hasattr(v, "steps"):
        return str(v.value) + " steps=" + ";".join(s["rule"] for s in v.steps)
    return str(v)


def call(label, f):
    try:
        r = show(f())
    except Exception as e:  # logged, not judged
        r = f"!{type(e).__name__}: {e}"
    print(f"{label}: {r}")


def node_text(e):
    out = e.node()
    return [show(t) for t in out]


def main():
    pool = vx.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    pads = [pool.symbol(f"pad{k}") for k in range(70)]
    rng = random.Random(59)
    exprs = fixed(pool, x, y) + [rand_expr(pool, rng, [x, y], rng.randint(1, 5))
                                 for _ in range(220)]
    points = [(0.3, 0.7), (-1.25, 2.0), (2.5, -0.5), (0.0, 1.0)]
    for i, e in enumerate(exprs):
        p = f"[{i}]"
        call(p + " str", lambda: str(e))
        call(p + " latex", e.display_latex)
        call(p + " unicode", e.display_unicode)
        call(p + " dot", lambda: vx.plot_dot(e))
        call(p + " node", lambda: node_text(e))
        call(p + " diff", lambda: vx.diff(e, x))
        call(p + " diff_y", lambda: vx.diff(e, y).value)
        call(p + " cert", lambda: vx.diff(e, x).certificate)
        call(p + " forward", lambda: vx.diff_forward(e, x))
        call(p + " grad", lambda: vx.grad(e, [x, y]))
        call(p + " jacobian", lambda: vx.jacobian([e, e * x], [x, y]))
        for steps in (1, 3, 5, 40, 300):
            def budgeted(f):
                vx.push_budget(max_steps=steps)
                try:
                    return f()
                finally:
                    vx.pop_budget()
            call(p + f" diff@{steps}", lambda: budgeted(lambda: vx.diff(e, x)))
            call(p + f" grad@{steps}", lambda: budgeted(lambda: vx.grad(e, [x, y])))
        call(p + " lean", lambda: vx.to_lean(e + 0))
        call(p + " smt", lambda: vx.to_smtlib(pool.gt(e, pool.integer(0))))
        call(p + " smt_eq", lambda: vx.to_smtlib(pool.pred_eq(e, y)))
        call(p + " c", lambda: vx.emit_c_expr(e, [x, y]))
        call(p + " hlo", lambda: vx.to_stablehlo(e, [x, y], "f"))
        for a, b in points:
            call(p + f" eval{a},{b}", lambda: vx.eval_expr(e, {x: a, y: b}))
        # Up to 64 nodes the kernel interprets; the padded product (pads at 1)
        # is compiled natively where the machine code generator is there.
        call(p + " interpreter",
             lambda: [vx.compile_expr(e, [x, y])([a, b]) for a, b in points])
        def native():
            f = vx.compile_expr(e * math.prod(pads), [x, y] + pads)
            return [f([a, b] + [1.0] * len(pads)) for a, b in points]
        call(p + " native", native)


if __name__ == "__main__":
    main()
