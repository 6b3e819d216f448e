"""Fuzz product_definite and sum_definite against direct evaluation.

Random rational terms built from linear factors a·k + b (integer roots in and
near the range included), random integer ranges and sums from an integer to a
symbolic n; every answer is compared with the exact product or sum of the
term's values computed by SymPy (for a symbolic bound at n = lo - 1 .. lo + 9:
past an undefined term an answer must be undefined too, and where every term
is defined the closed form must be too, a 0/0 at a point included). A
refusal with a coded error is not a fault, except E-SUM-003 on a sum whose
terms are all defined: it says a term of the range has no value; a wrong
value is.

    VORTANIX_BUILD_DIR=build/dev python3 bench/fuzz_sum.py [count] [seed]
"""
import os
import random
import sys

import sympy

sys.path.insert(0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", "build/dev"), "python"))
import vortanix as vx  # noqa: E402

SK = sympy.Symbol("k")


def to_sympy(e):
    node = e.node()
    tag = node[0]
    if tag == "symbol":
        return sympy.pi if node[1] == "pi" else sympy.Symbol(node[1])
    if tag == "integer":
        return sympy.Integer(int(node[1]))
    if tag == "rational":
        return sympy.Rational(int(node[1]), int(node[2]))
    if tag in ("add", "mul"):
        return (sympy.Add if tag == "add" else sympy.Mul)(*(to_sympy(a) for a in node[1]))
    if tag == "pow":
        return sympy.Pow(to_sympy(node[1]), to_sympy(node[2]))
    if tag == "func":
        return getattr(sympy, node[1])(*(to_sympy(a) for a in node[2]))
    if tag == "predicate":
        ops = {"lt": sympy.Lt, "le": sympy.Le, "gt": sympy.Gt, "ge": sympy.Ge, "eq": sympy.Eq}
        return ops[node[1]](*(to_sympy(a) for a in node[2]))
    if tag == "piecewise":
        return sympy.Piecewise(*[(to_sympy(v), to_sympy(c)) for c, v in node[1]],
                               (to_sympy(node[2]), True))
    raise ValueError(f"node {tag}")


def random_term(rng, pool, k):
    """A product of 1–3 linear factors over at most 2, as (vortanix, sympy)."""
    vt, st, _ = random_term_poles(rng, pool, k)
    return vt, st


def random_term_poles(rng, pool, k):
    """random_term and the roots of its denominator's factors as written: the
    term is undefined there even where the fraction cancels."""
    num, den = [], []
    for side, count in ((num, rng.randint(1, 3)), (den, rng.randint(0, 2))):
        for _ in range(count):
            a = rng.choice([1, 1, 1, 2, -1, 3])
            b = rng.randint(-8, 8)
            side.append((a, b))
    vt = pool.integer(rng.choice([1, 1, 2, -3]))
    st = sympy.Integer(int(str(vt)))
    for a, b in num:
        vt = vt * (pool.integer(a) * k + pool.integer(b))
        st = st * (a * SK + b)
    for a, b in den:
        vt = vt * (pool.integer(a) * k + pool.integer(b)).pow_expr(pool.integer(-1))
        st = st / (a * SK + b)
    # The term is read in lowest terms: (2k + 2)/(k + 1) is 2 everywhere.
    return vt, sympy.cancel(st), [sympy.Rational(-b, a) for a, b in den]


def polynomial_term(rng, pool, k):
    """c·Π(a·k + b) for 1–3 factors, as (vortanix, sympy)."""
    c = rng.choice([1, 2, -3])
    vt, st = pool.integer(c), sympy.Integer(c)
    for _ in range(rng.randint(1, 3)):
        a, b = rng.choice([1, 1, -1, 2]), rng.randint(-6, 6)
        vt = vt * (pool.integer(a) * k + pool.integer(b))
        st = st * (a * SK + b)
    return vt, st


def same(got, want):
    """Equal at 30 digits (gamma quotients SymPy does not fold)."""
    d = sympy.N(got - want, 40)
    if d.is_finite is False or d.has(sympy.nan, sympy.zoo):
        return False
    return abs(d) <= sympy.Float(1e-25) * max(1, abs(sympy.N(want, 40)))


def check_product(rng, pool, k, faults):
    vt, st = random_term(rng, pool, k)
    lo = rng.randint(-6, 6)
    hi = lo + rng.randint(-1, 8)
    try:
        r = vx.product_definite(vt, k, pool.integer(lo), pool.integer(hi))
    except vx.VortanixError:
        # Refused: right only when some factor of the term's denominator
        # vanishes in the range (then there is no value).
        vals = [st.subs(SK, j) for j in range(lo, hi + 1)]
        if all(v.is_finite for v in vals):
            faults.append(("product refused", str(vt), lo, hi))
        return
    want = sympy.Integer(1)
    for j in range(lo, hi + 1):
        want *= st.subs(SK, j)
    got = to_sympy(r.value)
    if not want.is_finite or not same(got, want):
        faults.append(("product", str(vt), lo, hi, str(r.value), str(want)))


def check_product_symbolic(rng, pool, k, n, faults):
    vt, st = random_term(rng, pool, k)
    lo = rng.randint(-4, 4)
    try:
        r = vx.product_definite(vt, k, pool.integer(lo), n)
    except vx.VortanixError:
        return
    sv = to_sympy(r.value)
    for m in range(lo - 1, lo + 7):
        want = sympy.Integer(1)
        for j in range(lo, m + 1):
            want *= st.subs(SK, j)
        if not want.is_finite:
            break  # past a pole nothing is claimed beyond the formula's own poles
        got = sv.subs(sympy.Symbol("n"), m)
        if not same(got, want):
            faults.append(("product n", str(vt), lo, m, str(r.value), str(want)))
            return


def check_sum(rng, pool, k, faults):
    d = rng.randint(0, 3)
    coeffs = [rng.randint(-5, 5) for _ in range(d + 1)]
    vt = pool.integer(0)
    st = sympy.Integer(0)
    for p, c in enumerate(coeffs):
        vt = vt + pool.integer(c) * (k.pow_expr(pool.integer(p)) if p else pool.integer(1))
        st += c * SK**p
    if rng.random() < 0.5:
        base = rng.choice([2, 3, -2])
        vt = vt * pool.integer(base).pow_expr(k)
        st = st * sympy.Integer(base) ** SK
    if rng.random() < 0.3:
        # a product of linear factors, unexpanded: roots in and near the range
        vt, st = polynomial_term(rng, pool, k)
        if rng.random() < 0.4:
            # c·(k + s - 1)·gamma(k + s) telescopes to c·gamma(k + s): poles
            # at k <= -s, where the sum has no value
            c, sh = rng.choice([1, 2, -3]), rng.randint(-3, 2)
            vt = pool.integer(c) * (k + pool.integer(sh - 1)) * vx.gamma(k + pool.integer(sh))
            st = c * (SK + sh - 1) * sympy.gamma(SK + sh)
    lo = rng.randint(-5, 5)
    hi = lo + rng.randint(-1, 10)
    try:
        r = vx.sum_definite(vt, k, pool.integer(lo), pool.integer(hi))
    except vx.VortanixError as err:
        if getattr(err, "code", None) == "E-SUM-003" and \
                all(st.subs(SK, j).is_finite for j in range(lo, hi + 1)):
            faults.append(("sum refused as undefined", str(vt), lo, hi, str(err).splitlines()[0]))
        return
    want = sum((st.subs(SK, j) for j in range(lo, hi + 1)), sympy.Integer(0))
    got = to_sympy(r.value)
    if not want.is_finite or not same(got, want):
        faults.append(("sum", str(vt), lo, hi, str(r.value), str(want)))


def check_sum_symbolic(rng, pool, k, n, faults):
    """A rational or geometric-times-rational term summed from an integer to n:
    the closed form at n = lo - 1 .. lo + 9 against the direct sums. Where a
    term of the range is undefined the sum has no value, so an answer that
    gives one there is a fault."""
    if rng.random() < 0.5:
        # 1/((k + b)(k + b + s)) telescopes: a summable term with integer poles
        b, sh, c = rng.randint(-6, 6), rng.randint(1, 3), rng.choice([1, 2, -3])
        vt = pool.integer(c) * ((k + pool.integer(b)) * (k + pool.integer(b + sh))).pow_expr(
            pool.integer(-1))
        st = sympy.Integer(c) / ((SK + b) * (SK + b + sh))
        raw_poles = [sympy.Integer(-b), sympy.Integer(-b - sh)]
    else:
        vt, st, raw_poles = random_term_poles(rng, pool, k)
    if rng.random() < 0.3:
        vt = vt * pool.integer(2).pow_expr(k)
        st = st * sympy.Integer(2) ** SK
    lo = rng.randint(-4, 4)
    try:
        r = vx.sum_definite(vt, k, pool.integer(lo), n)
    except vx.VortanixError as err:
        # E-SUM-003 says the range reaches a k where the term is undefined.
        poles = [j for j in raw_poles if j.is_integer and j >= lo] if raw_poles else []
        if getattr(err, "code", None) == "E-SUM-003" and not poles:
            faults.append(("sum n refused as undefined", str(vt), lo, str(err).splitlines()[0]))
        return
    sv = to_sympy(r.value)
    want = sympy.Integer(0)
    for m in range(lo - 1, lo + 10):
        if m >= lo:
            want += st.subs(SK, m)
        got = sv.subs(sympy.Symbol("n"), m)
        defined = got.is_finite and not got.has(sympy.nan, sympy.zoo)
        if not want.is_finite:
            if defined:
                faults.append(("sum n past a pole", str(vt), lo, m, str(r.value)))
                return
            continue
        # Every term up to m has a value, so the sum has one: a closed form
        # that is 0/0 there claims a value it does not give.
        if not defined or not same(got, want):
            faults.append(("sum n", str(vt), lo, m, str(r.value), str(want)))
            return


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 20261217
    rng = random.Random(seed)
    pool = vx.ExprPool()
    k, n = pool.symbol("k"), pool.symbol("n")
    faults = []
    for i in range(count):
        which = i % 4
        if which == 0 or which == 1:
            check_product(rng, pool, k, faults)
        elif which == 2:
            check_product_symbolic(rng, pool, k, n, faults)
        else:
            check_sum(rng, pool, k, faults)
    # Sums to a symbolic bound, drawn apart so that the cases above stay as
    # they were for a given seed.
    rng2 = random.Random(seed + 1)
    for _ in range(count // 4):
        check_sum_symbolic(rng2, pool, k, n, faults)
    for f in faults:
        print("FAULT", f)
    print(f"fuzz_sum: {count} inputs, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
