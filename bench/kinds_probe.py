"""Fixed-seed log of answers of the calculus, sum, holonomic, solver, poly,
real, ode and transform calls, for comparing two builds byte for byte.

    VORTANIX_BUILD_DIR=build/dev python3 bench/kinds_probe.py [count] [seed] > out.log

Each input is run under several step budgets, the largest generous; each line
is the call, the input and the answer or the error's class, code and text.
Nothing is judged: the log of one build is diffed against that of another.
"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", "build/dev"), "python"))
import vortanix as vx  # noqa: E402

if os.path.dirname(os.path.abspath(__file__)) not in sys.path:
    sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import fuzz_limit  # noqa: E402
import fuzz_series  # noqa: E402

BUDGETS = (40, 400, 4000, 60000)
UNARY = ("sin", "cos", "exp", "log", "sqrt", "atan", "tanh", "gamma", "abs", "asinh")


def show(r):
    if isinstance(r, (list, tuple)):
        return "[" + ", ".join(show(x) for x in r) + "]"
    if isinstance(r, dict):
        return "{" + ", ".join(f"{show(k)}: {show(v)}" for k, v in r.items()) + "}"
    if hasattr(r, "value") and not callable(getattr(r, "value")):
        return "V(" + show(r.value) + ")"
    s = str(r)
    if " at 0x" in s:
        s = type(r).__name__ + ":" + repr(sorted(a for a in dir(r) if not a.startswith("_")))
    return s


def run(tag, text, fn, out):
    for b in BUDGETS:
        if b is not None:
            vx.push_budget(max_steps=b)
        try:
            ans = "= " + show(fn())
        except Exception as err:  # noqa: BLE001 -- logged, not judged
            ans = f"! {type(err).__name__} {getattr(err, 'code', '')} {err}"
        finally:
            if b is not None:
                vx.pop_budget()
        out.write(f"{tag} [{b}] {text} {ans}".replace("\n", "\\n") + "\n")
        out.flush()


def rand_expr(rng, pool, xs, depth):
    r = rng.random()
    if depth == 0 or r < 0.3:
        v = rng.choice(xs)
        c = pool.integer(rng.randint(-3, 3))
        return c * v ** pool.integer(rng.randint(0, 2)) + pool.integer(rng.randint(-2, 2)) * v
    if r < 0.55:
        f = rng.choice(UNARY)
        return pool.func(f, [rand_expr(rng, pool, xs, depth - 1)])
    a, b = rand_expr(rng, pool, xs, depth - 1), rand_expr(rng, pool, xs, depth - 1)
    op = rng.random()
    if op < 0.35:
        return a + b
    if op < 0.7:
        return a * b
    if op < 0.9:
        return a / b
    return a ** pool.integer(rng.choice([2, 3, -1]))


def rand_poly(rng, pool, xs, deg):
    e = pool.integer(rng.randint(-3, 3))
    for _ in range(rng.randint(1, 4)):
        m = pool.integer(rng.choice([-3, -1, 1, 2, 5]))
        for v in xs:
            m = m * v ** pool.integer(rng.randint(0, deg))
        e = e + m
    return e


def rand_ratfun(rng, pool, xs):
    a = rand_poly(rng, pool, xs, 2)
    b = rand_poly(rng, pool, xs, 2)
    c = rand_poly(rng, pool, xs, 1)
    return (a * c) / (b * c) if rng.random() < 0.6 else a / b + c ** pool.integer(rng.randint(1, 3))


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 40
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 59
    out = sys.stdout
    rng = random.Random(seed)

    # limits and series, from the fuzzers' generators
    for t, point, direction in fuzz_limit.problems(seed, count):
        pool = vx.ExprPool()
        x = pool.symbol("x")
        e = fuzz_limit.to_vx(t, pool, x)
        if point == "oo":
            pt = pool.pos_infinity()
        elif point == "-oo":
            pt = -1 * pool.pos_infinity()
        else:
            pt = pool.rational(*point) if point[1] != 1 else pool.integer(point[0])
        run("limit", f"{e} {pt} {direction}", lambda: vx.limit(e, x, pt, direction), out)
    for e, point, order in fuzz_series.sample(count, seed):
        pool = vx.ExprPool()
        x = pool.symbol("x")
        try:
            ve = fuzz_series.to_vx(pool, x, e)
            vp = fuzz_series.to_vx(pool, x, fuzz_series.sympy.sympify(point))
        except (KeyError, NotImplementedError):
            continue
        run("series", f"{ve} {vp} {order}", lambda: vx.series(ve, x, vp, order), out)

    pool = vx.ExprPool()
    x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")
    k, n = pool.symbol("k"), pool.symbol("n")
    for _ in range(count):
        e = rand_expr(rng, pool, [x], rng.randint(1, 3))
        run("limit0", str(e), lambda: vx.limit(e, x, pool.integer(0), "+"), out)
        run("limitoo", str(e), lambda: vx.limit(e, x, pool.pos_infinity(), "-"), out)
        run("series0", str(e), lambda: vx.series(e, x, pool.integer(0), 5), out)
        run("solve", str(e), lambda: vx.solve([e], [x]), out)
        run("cancel", str(e), lambda: vx.cancel(e), out)
        run("laplace", str(e), lambda: vx.laplace_transform(e, x, y), out)
        run("ilaplace", str(e), lambda: vx.inverse_laplace_transform(e, x, y), out)
        run("fourier", str(e), lambda: vx.fourier_transform(e, x, y), out)
        run("ifourier", str(e), lambda: vx.inverse_fourier_transform(e, x, y), out)
        run("ztrans", str(e), lambda: vx.z_transform(e, x, y), out)
        run("iztrans", str(e), lambda: vx.inverse_z_transform(e, x, y), out)
    for _ in range(count):
        xs = [x, y] if rng.random() < 0.5 else [x]
        e = rand_ratfun(rng, pool, xs)
        p = rand_poly(rng, pool, xs, 3)
        run("cancelr", str(e), lambda: vx.cancel(e), out)
        run("cancelv", str(e), lambda: vx.cancel(e, [x]), out)
        run("together", str(e), lambda: vx.together(e), out)
        run("apart", str(e), lambda: vx.apart(e, x), out)
        run("polynormal", str(p), lambda: vx.poly_normal(p, xs), out)
        run("polynormalr", str(e), lambda: vx.poly_normal(e, xs), out)
        run("realroots", str(p), lambda: vx.real_roots(p, x), out)
        run("solvep", str(p), lambda: vx.solve([p], [x]), out)
        run("solve2", str(p), lambda: vx.solve([p, x - y - 1], [x, y]), out)
        run("dioph", str(p), lambda: vx.diophantine(p, xs), out)
        run("limitr", str(e), lambda: vx.limit(e, x, pool.integer(1), "+-"), out)
        run("seriesr", str(e), lambda: vx.series(e, x, pool.integer(1), 4), out)
    # sums and products of hypergeometric terms
    for _ in range(count):
        t = pool.integer(rng.choice([1, 2, -3]))
        for _ in range(rng.randint(1, 3)):
            t = t * (pool.integer(rng.choice([1, 1, 2, -1])) * k + pool.integer(rng.randint(-5, 5)))
        for _ in range(rng.randint(0, 2)):
            t = t / (pool.integer(rng.choice([1, 2])) * k + pool.integer(rng.randint(1, 6)))
        r = rng.random()
        if r < 0.3:
            t = t * pool.integer(rng.choice([2, 3, -1])) ** k
        elif r < 0.5:
            t = t * pool.func("binomial", [n, k])
        elif r < 0.65:
            t = t / pool.func("factorial", [k])
        elif r < 0.75:
            t = t * pool.func("gamma", [k + pool.integer(1)]) ** pool.integer(-1)
        run("sumdef", str(t), lambda: vx.sum_definite(t, k, pool.integer(0), n), out)
        run("sumdefn", str(t), lambda: vx.sum_definite(t, k, pool.integer(1), pool.integer(7)), out)
        run("sumind", str(t), lambda: vx.sum_indefinite(t, k), out)
        run("proddef", str(t), lambda: vx.product_definite(t, k, pool.integer(1), n), out)
        run("prodind", str(t), lambda: vx.product_indefinite(t, k), out)
        run("zeil", str(t), lambda: vx.zeilberger(t, n, k), out)
        run("tmd", str(t), lambda: vx.telescope_md(t, k, [n]), out)
    q = pool.symbol("q")
    for text, fn in (
        ("qbinom", lambda: vx.q_zeilberger(pool.func("qbinomial", [n, k]), q, n, k)),
        ("qbinom2", lambda: vx.q_zeilberger(pool.func("qbinomial", [n, k]) ** pool.integer(2), q, n, k)),
        ("qbinomq", lambda: vx.q_zeilberger(pool.func("qbinomial", [n, k]) * q ** (k * k), q, n, k)),
        ("qpoch", lambda: vx.q_zeilberger(
            pool.func("qbinomial", [n, k]) * q ** k / pool.func("qpochhammer", [q, q, k]), q, n, k)),
    ):
        run("qzeil", text, fn, out)
    f = "f"
    for text, eq in (
        ("fib", pool.func(f, [n]) - pool.func(f, [n - 1]) - pool.func(f, [n - 2])),
        ("roots", pool.func(f, [n]) - 6 * pool.func(f, [n - 1]) + 11 * pool.func(f, [n - 2])
         - 6 * pool.func(f, [n - 3])),
        ("inh", pool.func(f, [n]) - 2 * pool.func(f, [n - 1]) - n ** pool.integer(2)),
        ("inh3", pool.func(f, [n]) - 3 * pool.func(f, [n - 1]) - pool.integer(2) ** n),
        ("poly", (n + 1) * pool.func(f, [n + 1]) - (2 * n + 3) * pool.func(f, [n])),
        ("rep", pool.func(f, [n]) - 4 * pool.func(f, [n - 1]) + 4 * pool.func(f, [n - 2]) - n),
        ("first", pool.func(f, [n + 1]) - n * pool.func(f, [n])),
    ):
        run("rsolve", text, lambda: vx.rsolve(eq, n, f), out)
    # ODEs: symbolic solutions and numeric integration
    t_ = pool.symbol("t")
    Y = pool.symbol("y")
    yp, ypp = pool.symbol("yp"), pool.symbol("ypp")
    odes = [
        ypp - 3 * yp + 2 * Y,
        ypp + Y - pool.func("sin", [x]),
        yp - x * Y,
        ypp + 4 * Y - x ** pool.integer(2),
        ypp - 2 * yp + Y - pool.func("exp", [x]),
        yp + Y - pool.func("exp", [x]) * x,
        ypp + Y - pool.func("tan", [x]),
        ypp - Y - x * pool.func("exp", [x]),
        yp * x - Y - x ** pool.integer(3),
        ypp + yp - pool.func("cos", [2 * x]),
    ]
    for eq in odes:
        run("dsolve", str(eq), lambda: vx.dsolve(eq, x, Y, [yp, ypp]), out)
    for i in range(count // 4):
        c = pool.integer(rng.choice([-2, -1, 1, 2, 3]))
        rhs = rng.choice([c * Y, Y * Y, pool.func("sin", [t_]) * Y + pool.func("cos", [c * t_]),
                          pool.func("exp", [-t_]) - Y, c * Y - Y * Y * Y,
                          pool.func("abs", [Y - t_]), pool.func("sign", [t_ - pool.rational(1, 2)])])
        ode = vx.ODE([Y], [rhs], t_)
        y0 = rng.choice([0.5, 1.0, -1.0, 2.0])
        run("rk45", f"{rhs} {y0}", lambda: [round(v, 9) for v in vx.ode_integrate_rk45(
            ode, [y0], 0.0, 0.8, rtol=1e-8, atol=1e-10).y_final()], out)
        run("rk4", f"{rhs} {y0}", lambda: [round(v, 9) for v in vx.ode_integrate_rk4(
            ode, [y0], 0.0, 0.8, h=1e-2).y_final()], out)


if __name__ == "__main__":
    main()
