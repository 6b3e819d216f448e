"""Fuzz routh_hurwitz and decide against numpy roots and z3.

routh_hurwitz: random integer polynomials written as unexpanded sums of
monomials, some with leading terms that cancel (a·s^d − a·s^d) or zero
coefficients, some products of factors that make the Routh array degenerate
(a row of zeros from roots symmetric about the origin, a zero first entry); the verdict "condition is True" must match "every root has a
negative real part" by numpy.roots on the polynomial after cancellation (cases
with a root within 1e-9 of the imaginary axis are skipped). A coded refusal
is not a fault.

decide: ∃x p(x) > 0, ∃x p(x) < 0, ∀x p(x) ≥ 0, ∀x p(x) > 0 and ∃x p(x) = 0
for random univariate p, a third of them touching zero at a double rational
root without crossing it, against z3's nonlinear real arithmetic.

    VORTANIX_BUILD_DIR=build/dev python3 bench/fuzz_real.py [count] [seed]
"""
import os
import random
import sys

import numpy
import z3

sys.path.insert(0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", "build/dev"), "python"))
import vortanix as vx  # noqa: E402


def special_routh_coeffs(rng):
    """Coefficients (of s^0 first) of a product of factors that make the Routh
    array degenerate: s^2 - a^2 and s^2 + c (roots symmetric about the origin,
    so a row of zeros), s^4 + s^3 + 2s^2 + 2s + k (a zero first entry), times
    linear and quadratic factors."""
    out = [1]
    for _ in range(rng.randint(2, 3)):
        kind = rng.randrange(4)
        if kind == 0:
            f = [-rng.randint(1, 3) ** 2, 0, 1]
        elif kind == 1:
            f = [rng.randint(1, 5), rng.randint(0, 3), 1]
        elif kind == 2:
            f = [rng.randint(-3, 3), 1]
        else:
            f = [rng.randint(1, 4), 2, 2, 1, 1]
        prod = [0] * (len(out) + len(f) - 1)
        for i, u in enumerate(out):
            for j, v in enumerate(f):
                prod[i + j] += u * v
        out = prod
    return out


def routh_case(rng, pool, s, faults):
    if rng.random() < 0.3:
        coeffs = special_routh_coeffs(rng)
        d = len(coeffs) - 1
    else:
        d = rng.randint(1, 6)
        coeffs = [rng.randint(-4, 6) for _ in range(d + 1)]  # coeffs[i] of s^i
    terms = []
    for i, c in enumerate(coeffs):
        if c == 0 and rng.random() < 0.5:
            continue
        mono = pool.integer(1) if i == 0 else (s if i == 1 else s.pow_expr(pool.integer(i)))
        terms.append(pool.mul([pool.integer(c), mono]) if i else pool.integer(c))
    # Leading terms that cancel.
    if rng.random() < 0.4:
        top = d + rng.randint(1, 2)
        a = rng.choice([1, 2, -3])
        mono = s.pow_expr(pool.integer(top))
        terms += [pool.mul([pool.integer(a), mono]), pool.mul([pool.integer(-a), mono])]
    if not terms:
        return
    poly = pool.add(terms) if len(terms) > 1 else terms[0]
    real = list(reversed(coeffs))
    while real and real[0] == 0:
        real.pop(0)
    if not real:
        return
    roots = numpy.roots(real) if len(real) > 1 else numpy.array([])
    if any(abs(r.real) < 1e-9 for r in roots):
        return
    stable = all(r.real < 0 for r in roots)
    try:
        r = vx.routh_hurwitz(poly, s)
    except vx.VortanixError:
        return
    text = str(r["condition"]).replace("∧", " and ").replace("∨", " or ")
    try:
        verdict = bool(eval(text, {"True": True, "False": False}))
    except Exception:
        faults.append(("routh condition not numeric", str(poly), text))
        return
    if r["degree"] != len(real) - 1:
        faults.append(("routh degree", str(poly), r["degree"], len(real) - 1))
    if verdict != stable:
        faults.append(("routh", str(poly), text, stable))


def tangent_coeffs(rng):
    """Integer coefficients (of x^0 first) of c·(x - r)^2·q(x) for a rational
    r = a/b (as (b·x - a)^2), a random q of degree 0 to 2 and c = ±1: a
    polynomial that touches zero at r without crossing it, where a decision
    by the sign of samples between roots, or at a root in doubles, goes wrong."""
    a, b = rng.randint(-4, 4), rng.choice([1, 1, 2, 3])
    out = [a * a, -2 * a * b, b * b]
    q = [rng.randint(-3, 3) for _ in range(rng.randint(0, 2))] + [rng.choice([1, 2])]
    prod = [0] * (len(out) + len(q) - 1)
    for i, u in enumerate(out):
        for j, v in enumerate(q):
            prod[i + j] += u * v
    sign = rng.choice([1, -1])
    return [sign * c for c in prod]


def decide_case(rng, pool, x, faults):
    if rng.random() < 0.35:
        coeffs = tangent_coeffs(rng)
    else:
        d = rng.randint(1, 4)
        coeffs = [rng.randint(-5, 5) for _ in range(d + 1)]
        if coeffs[-1] == 0:
            coeffs[-1] = 1
    p = pool.integer(coeffs[0])
    zx = z3.Real("x")
    zp = z3.RealVal(coeffs[0])
    for i, c in enumerate(coeffs[1:], start=1):
        p = p + pool.integer(c) * x.pow_expr(pool.integer(i))
        zp = zp + c * zx**i
    zero = pool.integer(0)
    kind = rng.randrange(5)
    if kind == 0:
        sentence = vx.Exists(x, pool.gt(p, zero))
        zs = z3.Exists([zx], zp > 0)
    elif kind == 1:
        sentence = vx.Forall(x, pool.ge(p, zero))
        zs = z3.ForAll([zx], zp >= 0)
    elif kind == 3:
        # strict: false exactly when p touches or crosses zero
        sentence = vx.Forall(x, pool.gt(p, zero))
        zs = z3.ForAll([zx], zp > 0)
    elif kind == 4:
        sentence = vx.Exists(x, pool.lt(p, zero))
        zs = z3.Exists([zx], zp < 0)
    else:
        # p = 0 as p ≤ 0 ∧ p ≥ 0
        sentence = vx.Exists(x, vx.And(pool.le(p, zero), pool.ge(p, zero)))
        zs = z3.Exists([zx], zp == 0)
    try:
        got = vx.decide(sentence)
    except vx.VortanixError:
        return
    truth = got[0] if isinstance(got, tuple) else got
    solver = z3.Solver()
    solver.set("timeout", 5000)
    solver.add(zs)
    res = solver.check()
    if res == z3.unknown:
        return
    if bool(truth) != (res == z3.sat):
        faults.append(("decide", str(sentence), truth, str(res)))


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 20261217
    rng = random.Random(seed)
    pool = vx.ExprPool()
    s, x = pool.symbol("s"), pool.symbol("x")
    faults = []
    for i in range(count):
        if i % 2 == 0:
            routh_case(rng, pool, s, faults)
        else:
            decide_case(rng, pool, x, faults)
    for f in faults[:50]:
        print("FAULT", f)
    print(f"fuzz_real: {count} inputs, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
