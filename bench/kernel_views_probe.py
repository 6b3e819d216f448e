"""Fixed-seed probe of the simplifier, the evaluators and the zero test: one
line per call with the answer (steps, exact floats in hex, balls as text),
the error class and text, at several step budgets. Two builds answer alike
when their outputs are byte-identical:

    VORTANIX_BUILD_DIR=build/dev python3 bench/kernel_views_probe.py > after.txt
    cmp before.txt after.txt

A module file other than the build's can be probed with VORTANIX_MODULE=path.
"""
import importlib.util
import os
import random
import sys
from fractions import Fraction

_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_build = os.environ.get("VORTANIX_BUILD_DIR", os.path.join(_root, "build", "dev"))
_module = os.environ.get("VORTANIX_MODULE")
if _module:
    spec = importlib.util.spec_from_file_location("vortanix", _module)
    vx = importlib.util.module_from_spec(spec)
    sys.modules["vortanix"] = vx
    spec.loader.exec_module(vx)
else:
    sys.path.insert(0, os.path.join(_build, "python"))
    import vortanix as vx

N_EXPR = int(os.environ.get("PROBE_N", "400"))
BUDGETS = (1, 3, 10, 40, 200)


def show(v):
    if isinstance(v, float):
        return v.hex()
    if isinstance(v, complex):
        return f"({v.real.hex()},{v.imag.hex()})"
    if isinstance(v, (list, tuple)):
        return "[" + ", ".join(show(x) for x in v) + "]"
    if isinstance(v, dict):
        return "{" + ", ".join(f"{show(k)}: {show(x)}" for k, x in sorted(v.items(), key=str)) + "}"
    if isinstance(v, vx.ArbBall):
        return f"ball({show(v.mid)}, {show(v.rad)}, {show(v.lo)}, {show(v.hi)})"
    if hasattr(v, "status") and hasattr(v, "backend"):
        return (f"{v.status} {v.backend} {v.reason} {v.achieved_precision_bits} "
                f"{show(v.value)}")
    if hasattr(v, "value") and hasattr(v, "steps"):
        return f"{v.value} steps={show(v.steps)}"
    return str(v)


def call(tag, fn):
    try:
        out = show(fn())
    except Exception as e:  # the error's class and text are part of the answer
        out = f"!{type(e).__name__}: {e}"
    print(f"{tag}: {out}")


def with_budget(n, fn):
    vx.push_budget(max_steps=n)
    try:
        return fn()
    finally:
        vx.pop_budget()


class Gen:
    def __init__(self, pool, rng):
        self.p, self.r = pool, rng
        self.syms = [pool.symbol("x"), pool.symbol("y"), pool.symbol("z")]
        self.shared = []

    def leaf(self):
        r, p = self.r, self.p
        k = r.randrange(7)
        if k <= 2:
            return r.choice(self.syms)
        if k == 3:
            return p.integer(r.randint(-5, 5))
        if k == 4:
            return p.rational(r.randint(-5, 5), r.randint(2, 6))
        if k == 5:
            return p.float(r.choice([0.5, -1.25, 2.0, 3.1]))
        return r.choice([p.symbol("pi"), p.symbol("I"), p.integer(0), p.integer(1)])

    def expr(self, d):
        r, p = self.r, self.p
        if d == 0 or r.random() < 0.2:
            return self.leaf()
        if self.shared and r.random() < 0.15:
            return r.choice(self.shared)
        k = r.randrange(9)
        if k <= 1:
            e = p.add([self.expr(d - 1) for _ in range(r.randint(1, 4))])
        elif k <= 3:
            e = p.mul([self.expr(d - 1) for _ in range(r.randint(1, 4))])
        elif k == 4:
            ex = r.choice([p.integer(r.randint(-3, 4)), p.rational(1, 2), p.rational(-1, 3),
                           self.expr(d - 1)])
            e = self.expr(d - 1) ** ex
        elif k <= 7:
            f = r.choice(["sin", "cos", "exp", "log", "sqrt", "atan", "abs"])
            e = p.func(f, [self.expr(d - 1)])
        else:
            a = self.expr(d - 1)
            e = p.func("exp", [p.func("log", [a])]) if r.random() < 0.5 else \
                p.func("log", [p.func("exp", [a])])
        if r.random() < 0.3:
            self.shared.append(e)
        return e


def main():
    rng = random.Random(59)
    pool = vx.ExprPool()
    g = Gen(pool, rng)
    x, y, z = g.syms
    xp = pool.symbol("xp", vx.Domain.Positive)
    a, b = pool.symbol("a"), pool.symbol("b")
    rules = [vx.make_rule(pool.func("sin", [a]) ** pool.integer(2), pool.integer(1) -
                          pool.func("cos", [a]) ** pool.integer(2)),
             vx.make_rule(a * b + a, a * (b + pool.integer(1)))]
    for i in range(N_EXPR):
        e = g.expr(rng.randint(1, 5))
        if i % 7 == 0:
            e = e + e * xp
        print(f"# {i} {e}")
        call("simplify", lambda: vx.simplify(e))
        call("strategy", lambda: vx.simplify_strategy(e))
        call("redex", lambda: vx.simplify_redex(e))
        call("par", lambda: vx.simplify_par(e))
        call("expanded", lambda: vx.simplify_expanded(e))
        call("logexp", lambda: vx.simplify_log_exp(e))
        call("egraph", lambda: vx.simplify_egraph(e))
        call("with", lambda: vx.simplify_with(e, rules))
        pat = g.expr(2) if i % 3 else pool.func("sin", [a])
        call("match", lambda: vx.match_pattern(pat, e))
        call("match_plain", lambda: vx.match_pattern(pat, e, wildcards=False))
        env = {x: 0.7, y: -1.3, z: 2.25, xp: 1.5}
        exact = {x: Fraction(7, 10), y: -2, z: Fraction(9, 4), xp: 3}
        call("eval_expr", lambda: vx.eval_expr(e, env))
        call("evaluate/exact", lambda: vx.evaluate(e, exact, mode="exact"))
        for mode in ("f64", "complex"):
            call(f"evaluate/{mode}", lambda: vx.evaluate(e, env, mode=mode))
        balls = {x: vx.ArbBall(0.7, 0.0, 128), y: vx.ArbBall(-1.3, 1e-9, 128),
                 z: vx.ArbBall(2.25, 0.0, 128), xp: vx.ArbBall(1.5, 0.0, 128)}
        call("evaluate/interval", lambda: vx.evaluate(e, balls, mode="interval"))
        call("interval_eval", lambda: vx.interval_eval(e, balls))
        call("bound_on_box", lambda: vx.bound_on_box(e, [(x, 0.1, 0.7), (y, 1.0, 1.5), (z, 2, 3),
                                                          (xp, 1, 2)],
                                                      prec=64, tol=1e-3, max_subdivisions=4))
        call("bound_point", lambda: vx.bound_on_box(e, [(x, 0.5, 0.5), (y, 1.0, 1.0),
                                                         (z, 2, 2), (xp, 1, 1)], prec=64))
        call("sign", lambda: vx.verified_sign(e, [(x, 0.2, 0.9), (y, 1, 2), (z, 2, 3),
                                                        (xp, 1, 2)], "positive"))
        if i % 4 == 0:
            c = g.expr(2)
            call("matrix", lambda: (vx.Matrix([[e, c], [c, e]]).det(),
                                    vx.Matrix([[e, c], [e, c]]).rank()))
        if i % 5 == 0:
            for n in BUDGETS:
                call(f"simplify@{n}", lambda: with_budget(n, lambda: vx.simplify(e)))
                call(f"redex@{n}", lambda: with_budget(n, lambda: vx.simplify_redex(e)))
                call(f"egraph@{n}", lambda: with_budget(n, lambda: vx.simplify_egraph(e)))
                call(f"with@{n}", lambda: with_budget(n, lambda: vx.simplify_with(e, rules)))
                call(f"match@{n}", lambda: with_budget(n, lambda: vx.match_pattern(pat, e)))
                call(f"bound@{n}", lambda: with_budget(n, lambda: vx.bound_on_box(
                    e, [(x, 0.1, 0.7), (y, 1, 2), (z, 2, 3), (xp, 1, 2)], prec=64, tol=1e-3)))
    # Deep nests, within the depth limit and past it: the recursive
    # evaluators and the walks must answer alike on both.
    for n in (1200, 1500):
        deep = x
        for k in range(n):
            deep = pool.func("sin", [deep]) if k % 3 == 0 else deep * pool.rational(1, 2) + y
        box = [(x, 0.3, 0.3), (y, 0.1, 0.1)]
        for tag, fn in (("simplify", lambda: vx.simplify(deep).value == deep),
                        ("redex", lambda: len(vx.simplify_redex(deep).steps)),
                        ("eval_expr", lambda: vx.eval_expr(deep, {x: 0.3, y: 0.1})),
                        ("complex", lambda: vx.evaluate(deep, {x: 0.3, y: 0.1}, mode="complex")),
                        ("interval", lambda: vx.interval_eval(deep, {x: vx.ArbBall(0.3),
                                                                     y: vx.ArbBall(0.1)})),
                        ("bound", lambda: vx.bound_on_box(deep, box, prec=64)),
                        ("match", lambda: len(vx.match_pattern(pool.func("sin", [a]), deep)))):
            call(f"deep{n}/{tag}", fn)
    # Root sums from an integral, evaluated.
    r = vx.integrate(pool.integer(1) / (x ** pool.integer(3) + x + pool.integer(1)), x)
    call("rootsum", lambda: r.value if hasattr(r, "value") else r)
    val = r.value if hasattr(r, "value") else r
    call("rootsum/eval", lambda: vx.eval_expr(val, {x: 0.4}))
    call("rootsum/evaluate", lambda: vx.evaluate(val, {x: 0.4}, mode="f64"))


if __name__ == "__main__":
    main()
