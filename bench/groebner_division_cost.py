"""One Gröbner call per run, for instruction counts under callgrind (the
divisions of each route: the modular and rational Buchberger runs, F5, the
walk, FGLM and the parametric run):

    VORTANIX_BUILD_DIR=build/dev valgrind --tool=callgrind --callgrind-out-file=/dev/null \\
        python3 bench/groebner_division_cost.py CASE

CASE is one of the keys of CASES; `all` prints each case's basis size.
"""
import os
import sys

if os.environ.get("VORTANIX_BUILD_DIR"):
    sys.path.insert(0, os.path.join(os.environ["VORTANIX_BUILD_DIR"], "python"))

import vortanix as vx

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


def cyclic(n, names):
    eqs = []
    for k in range(1, n):
        eqs.append("+".join("*".join(names[(i + j) % n] for j in range(k)) for i in range(n)))
    eqs.append("*".join(names) + "-1")
    return eqs


def katsura(m, names):
    def u(i):
        i = abs(i)
        return names[i] if i <= m else None

    eqs = []
    for k in range(m):
        terms = [f"{u(i)}*{u(k - i)}" for i in range(-m, m + 1) if u(i) and u(k - i)]
        eqs.append("+".join(terms) + f"-{names[k]}")
    eqs.append("+".join(u(i) for i in range(-m, m + 1)) + "-1")
    return eqs


def exprs(pool, names, texts):
    env = {n: pool.symbol(n) for n in names}
    return [eval(t.replace("^", "**"), {}, dict(env)) for t in texts], [env[n] for n in names]


CURVE = ["x*y-z*w", "x^3-y*w^2+z", "y^2*z-x*w"]
DENSE = ["-2+w+3*w^2+3*z+3*z*w-3*z^2-y-3*y*w+3*y^2+2*x*z+3*x^2",
         "-2-3*w-3*z+3*z*w+y*w+3*y*z+3*y^2-3*x+2*x*w-x*y+2*x^2",
         "3-2*w+w^2-3*z-z*w-3*z^2-3*y-3*y*w+2*y*z+y^2-3*x+2*x*z-2*x*y"]


def run(case, pool):
    GB = vx.GroebnerBasis
    if case == "cyclic5":
        ps, vs = exprs(pool, "abcde", cyclic(5, "abcde"))
        return GB.compute(ps, vs, order="grevlex")
    if case == "cyclic6":
        ps, vs = exprs(pool, "abcdef", cyclic(6, "abcdef"))
        return GB.compute(ps, vs, order="grevlex")
    if case == "katsura5-lex":
        ps, vs = exprs(pool, "abcdef", katsura(5, "abcdef"))
        return GB.compute(ps, vs, order="lex")
    if case == "katsura4-grlex":
        ps, vs = exprs(pool, "abcde", katsura(4, "abcde"))
        return GB.compute(ps, vs, order="grlex")
    if case == "cyclic5-f5":
        ps, vs = exprs(pool, "abcde", cyclic(5, "abcde"))
        return GB.compute_f5(ps, vs, order="grevlex")
    if case == "katsura4-f5-lex":
        ps, vs = exprs(pool, "abcde", katsura(4, "abcde"))
        return GB.compute_f5(ps, vs, order="lex")
    if case == "curve-walk":
        ps, vs = exprs(pool, "xyzw", CURVE)
        return GB.compute(ps, vs, order="lex")
    if case == "dense-walk":
        ps, vs = exprs(pool, "xyzw", DENSE)
        return GB.compute(ps, vs, order="lex")
    if case == "param":
        names = ["x", "y", "z", "a"]
        env = {n: pool.symbol(n) for n in names}
        texts = ["-3*z*a - 3*y**2*a - 2*x*y*z", "-3 + 4*x*y - 5*x*y*z + 3*x**2*z*a",
                 "4 + 4*z*a + x*a + 4*x*y"]
        ps = [eval(t, {}, dict(env)) for t in texts]
        return vx.ParametricGroebnerBasis.compute(ps, [env["x"], env["y"], env["z"]], [env["a"]],
                                                  order="lex")
    if case == "param-grevlex":
        names = ["x", "y", "a", "b"]
        env = {n: pool.symbol(n) for n in names}
        texts = ["x**2 - a*y", "x*y - b", "y**2 - x"]
        ps = [eval(t, {}, dict(env)) for t in texts]
        return vx.ParametricGroebnerBasis.compute(ps, [env["x"], env["y"]], [env["a"], env["b"]],
                                                  order="grevlex")
    raise SystemExit(f"unknown case {case}")


CASES = ["cyclic5", "cyclic6", "katsura5-lex", "katsura4-grlex", "cyclic5-f5", "katsura4-f5-lex",
         "curve-walk", "dense-walk", "param", "param-grevlex"]

if __name__ == "__main__":
    pool = vx.ExprPool()
    for c in CASES if sys.argv[1] == "all" else [sys.argv[1]]:
        b = run(c, pool)
        print(c, len(list(b.to_exprs())))
