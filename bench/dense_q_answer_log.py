#!/usr/bin/env python3
"""Every answer, in full, of the calls that run on dense rational polynomials
(sums and products, recurrences, creative telescoping, partial fractions,
inverse transforms, matrix forms, coefficient asymptotics, sums of squares,
positivity) for a fixed-seed set of inputs at several step budgets: the proof
that a change of that arithmetic changed no answer, no error text and no step
count of a budget stop. Run it on the build before and the build after and
compare the two outputs byte for byte.

    VORTANIX_BUILD_DIR=build/dev python3 bench/dense_q_answer_log.py [N] > answers.log
"""

import argparse
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(
    0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", os.path.join(HERE, "..", "build", "dev")), "python")
)

import vortanix as vx  # noqa: E402


def show(r):
    if isinstance(r, (list, tuple)):
        return "(" + ", ".join(show(x) for x in r) + ")"
    for name in ("to_json",):
        f = getattr(r, name, None)
        if f is not None:
            try:
                return f("full")
            except TypeError:
                return f()
    parts = []
    for name in ("value", "coeffs", "certs", "identity", "order", "leading", "derivation", "method", "rigor"):
        v = getattr(r, name, None)
        if v is None:
            continue
        v = v() if callable(v) else v
        parts.append(f"{name}={show(v) if isinstance(v, (list, tuple)) else v}")
    return "; ".join(parts) if parts else str(r)


def one(call, steps):
    vx.push_budget(max_steps=steps)
    try:
        return "OK " + show(call())
    except Exception as e:  # every outcome is logged, none judged
        return "ERR " + type(e).__name__ + " " + str(getattr(e, "code", "")) + " " + str(e)
    finally:
        vx.pop_budget()


def upoly(pool, v, coeffs):
    return sum((pool.rational(c[0], c[1]) * v**i for i, c in enumerate(coeffs)), pool.integer(0))


def draw_coeffs(rng, deg, den=3):
    return [(rng.randint(-5, 5), rng.randint(1, den)) for _ in range(deg)] + [(rng.choice([-2, -1, 1, 2, 3]), 1)]


def cases(rng, n):
    out = []
    for i in range(n):
        p = vx.ExprPool()
        k, m, x, s, t = p.symbol("k"), p.symbol("n", domain="positive"), p.symbol("x"), p.symbol("s"), p.symbol("t")
        num = upoly(p, k, draw_coeffs(rng, rng.randint(0, 2), 1))
        den = upoly(p, k, draw_coeffs(rng, rng.randint(1, 3), 1))
        out.append((f"sum_indefinite {num}/{den}", lambda num=num, den=den, k=k: vx.sum_indefinite(num / den, k)))
        out.append((f"sum_definite {num}", lambda num=num, k=k, m=m, p=p: vx.sum_definite(num * k, k, p.integer(1), m)))
        f1 = upoly(p, k, draw_coeffs(rng, 1, 1))
        out.append((f"product_definite {f1}", lambda f1=f1, k=k, m=m, p=p: vx.product_definite(f1, k, p.integer(1), m)))
        a = upoly(p, x, draw_coeffs(rng, rng.randint(0, 3)))
        b = upoly(p, x, draw_coeffs(rng, rng.randint(1, 2))) ** rng.randint(1, 3) * upoly(p, x, draw_coeffs(rng, 1))
        out.append((f"apart {a}/{b}", lambda a=a, b=b, x=x: vx.apart(a / b, x)))
        ls = upoly(p, s, draw_coeffs(rng, 2)) * upoly(p, s, draw_coeffs(rng, 1))
        out.append((f"inverse_laplace 1/{ls}", lambda ls=ls, s=s, t=t: vx.inverse_laplace_transform(1 / ls, s, t)))
        z, nn = p.symbol("z"), p.symbol("n")
        cd = upoly(p, z, [(1, 1)] + [(rng.randint(-3, 3), rng.randint(1, 2)) for _ in range(rng.randint(1, 3))])
        out.append((f"coefficient_asymptotics 1/{cd}", lambda cd=cd, z=z, nn=nn: vx.coefficient_asymptotics(1 / cd, z, nn)))
        rows = [[p.integer(rng.randint(-3, 3)) for _ in range(3)] for _ in range(3)]
        out.append((f"rational_canonical_form {rows}", lambda rows=rows: vx.Matrix(rows).rational_canonical_form()))
        out.append((f"minimal_polynomial {rows}", lambda rows=rows: vx.Matrix(rows).minimal_polynomial()))
        y = p.symbol("y")
        q = (x + p.integer(rng.randint(-2, 2)) * y) ** 2 + (y - p.integer(rng.randint(-2, 2))) ** 2
        q = q + p.integer(rng.randint(0, 2)) * x**2 * y**2
        out.append((f"sos_decompose {q}", lambda q=q, x=x, y=y: vx.sos_decompose(q, [x, y])))
        out.append((f"prove_nonneg {q}", lambda q=q, x=x, y=y: vx.prove_nonneg(q, [x, y])))
        j = rng.randint(1, 3)
        bt = p.func("binomial", [m, k]) ** j
        out.append((f"zeilberger binomial^{j}", lambda bt=bt, m=m, k=k: vx.zeilberger(bt, m, k)))
        c0, c1 = rng.randint(-4, 4), rng.randint(-4, 4)
        fn = p.func("f", [m]) - c0 * p.func("f", [m - 1]) - c1 * p.func("f", [m - 2])
        out.append((f"rsolve f(n)={c0}f(n-1)+{c1}f(n-2)", lambda fn=fn, m=m: vx.rsolve(fn, m, "f")))
    p = vx.ExprPool()
    n_, a_, b_ = p.symbol("n"), p.symbol("j"), p.symbol("k")
    B = lambda u, v: p.func("binomial", [u, v])  # noqa: E731
    out.append(("telescope_md C(n,j)C(n,k)", lambda: vx.telescope_md(B(n_, a_) * B(n_, b_), n_, [a_, b_], max_cert_degree=2)))
    out.append(("telescope2d C(n,j)C(n,k)", lambda: vx.telescope2d(B(n_, a_) * B(n_, b_), n_, a_, b_)))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("n", nargs="?", type=int, default=40)
    ap.add_argument("--budgets", default="2000000,300,3000,30000")
    args = ap.parse_args()
    budgets = [int(b) for b in args.budgets.split(",")]
    rng = random.Random(20261218)
    all_cases = cases(rng, args.n)
    for label, call in all_cases:
        for b in budgets:
            sys.stdout.write(f"[{label}] @ {b}\n  {one(call, b)}\n")
    # A sweep of small budgets over the first inputs, so that stops land
    # inside the polynomial loops themselves.
    for label, call in all_cases[: 13 * 4]:
        for b in range(1, 1500, 41):
            sys.stdout.write(f"[sweep {label}] @ {b}\n  {one(call, b)}\n")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
