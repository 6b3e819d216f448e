"""Fuzz product_definite and sum_definite against direct evaluation.

Random rational terms built from linear factors a·k + b (integer roots in and
near the range included), random integer ranges and sums from an integer to a
symbolic n, and sums and products to infinity (some with a constant that is
zero in disguise, sqrt(8) - 2*sqrt(2), in a factor); every answer is compared with the exact product or sum of the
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

import mpmath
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


def disguised_zero(pool):
    """sqrt(8) - 2*sqrt(2), as (vortanix, sympy)."""
    half = pool.rational(1, 2)
    return (pool.integer(8).pow_expr(half) - pool.integer(2) * pool.integer(2).pow_expr(half),
            sympy.sqrt(8) - 2 * sympy.sqrt(2))


def infinite_product_oracle(st, lo):
    """lim of the partial products: Richardson on P(N), P(2N) (they converge
    like 1/N), or 0 when they fall steadily; None when they neither settle nor
    fall (divergent or oscillating)."""
    f = sympy.lambdify(SK, st, "mpmath")
    with mpmath.workdps(30):
        p, marks = mpmath.mpf(1), {}
        for j in range(lo, lo + 8000):
            p *= f(j)
            if j - lo + 1 in (2000, 4000, 8000):
                marks[j - lo + 1] = p
        a, b, c = marks[2000], marks[4000], marks[8000]
        if c == 0:
            return mpmath.mpf(0)
        if abs(c) < abs(b) * 0.9 and abs(b) < abs(a) * 0.9:
            return mpmath.mpf(0)
        r1, r2 = 2 * b - a, 2 * c - b
        if abs(r1 - r2) <= 1e-6 * max(1, abs(r2)):
            return r2
        return None


def check_product_infinite(rng, pool, k, faults):
    vt, st, _ = random_term_poles(rng, pool, k)
    if rng.random() < 0.5:
        # balance the degrees, so that some products converge to a nonzero value
        a, b = rng.choice([1, 2]), rng.randint(-4, 4)
        vt = vt * (pool.integer(a) * k + pool.integer(b)).pow_expr(pool.integer(-1))
        st = sympy.cancel(st / (a * SK + b))
    if rng.random() < 0.2:
        zv, zs = disguised_zero(pool)
        vt = vt * (pool.integer(1) + zv * k)
        st = st * (1 + zs * SK)
    # The term is read in lowest terms, as for finite ranges: its poles are
    # those of the cancelled fraction.
    poles = sympy.roots(sympy.Poly(sympy.denom(sympy.cancel(sympy.nsimplify(st))), SK)).keys()
    lo = rng.randint(-3, 4)
    try:
        r = vx.product_definite(vt, k, pool.integer(lo), pool.pos_infinity())
    except vx.VortanixError as err:
        if "pole" in str(err) and not any(j.is_integer and j >= lo for j in poles):
            faults.append(("product oo refused as a pole", str(vt), lo, str(err).splitlines()[0]))
        return
    if any(j.is_integer and j >= lo for j in poles):
        faults.append(("product oo past a pole", str(vt), lo, str(r.value)))
        return
    want = infinite_product_oracle(sympy.simplify(st), lo)
    got = sympy.N(to_sympy(r.value), 30)
    if want is None or not got.is_finite or abs(got - want) > 1e-5 * max(1, abs(want)):
        faults.append(("product oo", str(vt), lo, str(r.value), str(want)))


def check_sum_infinite(rng, pool, k, faults):
    """Telescoping rational terms and polynomial × geometric terms to infinity,
    against mpmath's nsum; a refusal is no fault unless it calls a defined term
    undefined."""
    roll = rng.random()
    if roll < 0.5:
        b, sh, c = rng.randint(-5, 5), rng.randint(1, 3), rng.choice([1, 2, -3])
        vt = pool.integer(c) * ((k + pool.integer(b)) * (k + pool.integer(b + sh))).pow_expr(
            pool.integer(-1))
        st = sympy.Integer(c) / ((SK + b) * (SK + b + sh))
        poles = [-b, -b - sh]
    else:
        vt, st = polynomial_term(rng, pool, k)
        q = rng.choice([2, 3, -2, -3])
        vt = vt * pool.rational(1, q).pow_expr(k)
        st = st * sympy.Rational(1, q) ** SK
        poles = []
    disguise = 0
    if rng.random() < 0.2:
        zv, zs = disguised_zero(pool)
        vt = vt * (pool.integer(1) + zv)
        st = st * (1 + zs)
        disguise = zs
    lo = rng.randint(-3, 4)
    try:
        r = vx.sum_definite(vt, k, pool.integer(lo), pool.pos_infinity())
    except vx.VortanixError as err:
        if getattr(err, "code", None) == "E-SUM-003" and "undefined at k" in str(err) and \
                not any(j >= lo for j in poles):
            faults.append(("sum oo refused as undefined", str(vt), lo, str(err).splitlines()[0]))
        return
    if any(j >= lo for j in poles):
        faults.append(("sum oo past a pole", str(vt), lo, str(r.value)))
        return
    # Exact values by hand (SymPy's summation and mpmath's extrapolation both
    # miss on some of these from a negative lower bound): c/((k + b)(k + b + s))
    # telescopes to (c/s)·Σ_{j<s} 1/(lo + b + j); a geometric term is summed
    # directly far enough that the rest is below 1e-60.
    if roll < 0.5:
        want = sympy.Rational(c, sh) * sum(sympy.Rational(1, lo + b + j) for j in range(sh))
        want = sympy.N(want * (1 + disguise), 30)
    else:
        with mpmath.workdps(40):
            f = sympy.lambdify(SK, st, "mpmath")
            want = mpmath.fsum(f(mpmath.mpf(j)) for j in range(lo, lo + 400))
    got = sympy.N(to_sympy(r.value), 30)
    if not got.is_finite or abs(got - want) > 1e-15 * max(1, abs(want)):
        faults.append(("sum oo", str(vt), lo, str(r.value), str(want)))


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
    rng3 = random.Random(seed + 2)
    for _ in range(count // 8):
        check_product_infinite(rng3, pool, k, faults)
        check_sum_infinite(rng3, pool, k, faults)
    for f in faults:
        print("FAULT", f)
    print(f"fuzz_sum: {count} inputs, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
