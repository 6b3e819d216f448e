"""Gröbner bases from Python: exact results of the defined routes, SymPy's
groebner as an independent oracle, certificates checked by SymPy's
reduction, and the refusals of bad input."""

import os
import random
import select
import threading
import time
from fractions import Fraction

import pytest
import sympy

import vortanix as vx
from groebner_helpers import (assert_releases_lock_and_stops_on_cancel, run_singular,
                              sympy_monic_set, vx_set)

GB = vx.GroebnerBasis


# ------------------------------------------------------------ helpers


def to_vx(pool, vs, sp_expr, sp_vars):
    """The vortanix Expr of a SymPy polynomial, built term by term."""
    poly = sympy.Poly(sp_expr, *sp_vars)
    total = pool.integer(0)
    for exps, c in poly.terms():
        c = sympy.Rational(c)
        term = pool.rational(int(c.p), int(c.q))
        for v, e in zip(vs, exps):
            if e:
                term = term * v**e
        total = total + term
    return total


SYMPY_ORDER = {"lex": "lex", "grlex": "grlex", "grevlex": "grevlex"}


@pytest.fixture
def ring(pool):
    xs = [pool.symbol(n) for n in ("x", "y", "z")]
    return pool, xs


def cyclic(n, vs):
    eqs = []
    for k in range(1, n):
        s = 0
        for i in range(n):
            t = 1
            for j in range(k):
                t = t * vs[(i + j) % n]
            s = s + t
        eqs.append(s)
    prod = 1
    for v in vs:
        prod = prod * v
    eqs.append(prod - 1)
    return eqs


def katsura(n, vs):
    """Katsura-n in n + 1 variables u_0 .. u_n (u_{-i} = u_i)."""
    m = len(vs) - 1

    def u(i):
        i = abs(i)
        return vs[i] if i <= m else 0

    eqs = []
    for k in range(m):
        s = 0
        for i in range(-m, m + 1):
            s = s + u(i) * u(k - i)
        eqs.append(s - u(k))
    s = 0
    for i in range(-m, m + 1):
        s = s + u(i)
    eqs.append(s - 1)
    return eqs


# ------------------------------------------------------------ defined results


def test_routes_give_the_defined_generators_in_order(ring):
    pool, (x, y, z) = ring
    half = pool.rational(1, 2)
    cases = [
        # (inputs, vars, order, method, expected generators as exprs, basis order)
        ([x**2 - y, x - y], [x, y], "lex", "compute", [y**2 - y, x - y], "lex"),
        ([x**2 + y**2 - 1, x - y], [x, y], None, "compute", [y**2 - half, x - y], "lex"),
        ([x**2 + y**2 - 1, x - y], [x, y], "grevlex", "compute", [x - y, y**2 - half], "grevlex"),
        ([x**2 + y**2 - 1, x - y], [x, y], "DegRevLex", "compute", [x - y, y**2 - half], "grevlex"),
        ([x * y - 1, y**2 - 1], [x, y], None, "compute_f5", [y**2 - 1, x - y], "lex"),
        ([x, pool.integer(1)], [x], None, "compute", [pool.integer(1)], "lex"),
        ([x * y], [x, y], "lex", "compute", [x * y], "lex"),
    ]
    for inputs, vs, order, method, expected, order_name in cases:
        b = getattr(GB, method)(inputs, vs, order=order)
        assert b.order == order_name
        got = [g.terms() for g in b]
        want = [vx.expr_to_gbpoly(e, vs).terms() for e in expected]
        assert got == want, (inputs, order, method)


def test_lex_bases_keep_their_routes_order(ring):
    # One variable goes straight to lex Buchberger: inputs first, new ones after.
    pool, (x, y, z) = ring
    b = GB.compute([x**3 - 1, x**2 - 1], [x])
    assert [g.terms() for g in b] == [[((0,), -1), ((1,), 1)]]
    # Three variables, not zero-dimensional: the walk from the grevlex basis,
    # ascending by leading monomial as FGLM leaves its bases.
    b = GB.compute([x**2 - y, x - y, z * x - z * y], [x, y, z], order="lex")
    assert [g.terms() for g in b] == [
        vx.expr_to_gbpoly(y**2 - y, [x, y, z]).terms(),
        vx.expr_to_gbpoly(x - y, [x, y, z]).terms(),
    ]


# ------------------------------------------------------------ against SymPy


def random_systems(seed=20260101):
    rng = random.Random(seed)
    sx, sy, sz = sympy.symbols("x y z")
    systems = []
    for k in range(30):
        nv = 2 if k < 15 else 3
        sv = [sx, sy, sz][:nv]
        polys = []
        for _ in range(rng.randint(2, 3)):
            p = 0
            for _ in range(rng.randint(2, 4)):
                mono = 1
                for v in sv:
                    mono *= v ** rng.randint(0, 2)
                p += rng.randint(-5, 5) * mono
            if p != 0:
                polys.append(sympy.expand(p))
        if polys:
            systems.append((polys, sv))
    # Named systems.
    systems.append(([sx**2 + sy**2 - 1, sx - sy], [sx, sy]))
    systems.append(([sx**2 - sy, sx - sy], [sx, sy]))
    systems.append(([sx * sy - 1, sy**2 - 1], [sx, sy]))
    systems.append(([sx**3 - 2 * sx * sy, sx**2 * sy - 2 * sy**2 + sx], [sx, sy]))
    systems.append(([sx**2 + sy * sz - 2, sy**2 + sx * sz - 3, sz**2 + sx * sy - 5], [sx, sy, sz]))
    systems.append((cyclic(3, [sx, sy, sz]), [sx, sy, sz]))
    systems.append((katsura(2, [sx, sy, sz]), [sx, sy, sz]))
    systems.append(([sx - sz**2, sy - sz**3], [sx, sy, sz]))
    systems.append(([sx * sy, sy * sz, sx * sz], [sx, sy, sz]))
    systems.append(([sympy.Rational(1, 3) * sx**2 - sy, sympy.Rational(5, 7) * sy**2 - sx], [sx, sy]))
    return systems


@pytest.mark.parametrize("order", ["lex", "grlex", "grevlex"])
def test_bases_match_sympy(pool, order):
    compared = 0
    for polys, sv in random_systems():
        vs = [pool.symbol(str(s)) for s in sv]
        exprs = [to_vx(pool, vs, p, sv) for p in polys]
        b = GB.compute(exprs, vs, order=order)
        want = sympy.groebner(polys, *sv, order=SYMPY_ORDER[order])
        assert vx_set(b) == sympy_monic_set(list(want.exprs), sv, order), (polys, order)
        # Signature completion once stalled on a third of these (no syzygy or
        # rewrite criterion: the same signatures came back as ever new
        # elements); under a step budget (deterministic) it now finishes each.
        vx.push_budget(max_steps=20000)
        try:
            f5 = GB.compute_f5(exprs, vs, order=order)
        finally:
            vx.pop_budget()
        assert vx_set(f5) == vx_set(b), (polys, order)


def point_system(n, seed):
    """Inhomogeneous polynomials in n variables through one integer point, with
    quadratic chains that give bases of a few dozen terms."""
    rng = random.Random(seed)
    xs = sympy.symbols(f"x0:{n}")
    a = dict(zip(xs, (rng.randint(-2, 2) for _ in range(n))))
    ps = [xs[0] + 2 * xs[1] - xs[-1], xs[0] * xs[1] - xs[2] ** 2]
    ps += [xs[i] ** 2 - rng.randint(1, 3) * xs[i - 1] * xs[i - 2] for i in range(2, n)]
    return [sympy.expand(p - p.subs(a)) for p in ps], list(xs)


# The divisions run with the variable count fixed at compile time up to eight
# variables and read from the ring past that; the grevlex route works in one
# more (homogenizing) variable, so 4..10 covers both sides of the switch in
# the modular runs and in the proof over the rationals.
@pytest.mark.parametrize("n, orders", [(4, ("grevlex", "grlex", "lex")),
                                       (5, ("grevlex", "grlex", "lex")),
                                       (6, ("grevlex",)), (7, ("grevlex",)), (8, ("grevlex",)),
                                       (9, ("grevlex",)), (10, ("grevlex",))])
def test_bases_in_four_to_ten_variables_match_sympy(pool, n, orders):
    polys, sv = point_system(n, n)
    vs = [pool.symbol(str(s)) for s in sv]
    exprs = [to_vx(pool, vs, p, sv) for p in polys]
    for order in orders:
        b = GB.compute(exprs, vs, order=order)
        want = sympy.groebner(polys, *sv, order=SYMPY_ORDER[order])
        assert len(want.exprs) > n  # not just the point's linear basis
        assert vx_set(b) == sympy_monic_set(list(want.exprs), sv, order), (n, order)


def test_results_are_certified_by_sympy_reduction(pool):
    # Independent of both engines: inputs reduce to zero modulo the result,
    # and so does every S-polynomial of the result.
    for polys, sv in random_systems(7)[:12]:
        vs = [pool.symbol(str(s)) for s in sv]
        exprs = [to_vx(pool, vs, p, sv) for p in polys]
        b = GB.compute(exprs, vs, order="grevlex")
        gens = [sympy.sympify(str(e).replace("^", "**")) for e in b.to_exprs()]
        gens = [sympy.Poly(g, *sv) for g in gens]
        for p in polys:
            _, r = sympy.reduced(p, gens, *sv, order="grevlex")
            assert r == 0
        for i in range(len(gens)):
            for j in range(i + 1, len(gens)):
                f, g = gens[i], gens[j]
                lf = sympy.Poly(f.LM(order="grevlex").as_expr(*sv), *sv)
                lg = sympy.Poly(g.LM(order="grevlex").as_expr(*sv), *sv)
                lcm = sympy.lcm(lf.as_expr(), lg.as_expr())
                s = sympy.expand(lcm / lf.as_expr() * f.as_expr() / f.LC(order="grevlex")
                                 - lcm / lg.as_expr() * g.as_expr() / g.LC(order="grevlex"))
                _, r = sympy.reduced(s, gens, *sv, order="grevlex")
                assert r == 0


def test_fglm_route_equals_direct_lex(pool):
    sx, sy, sz = sympy.symbols("x y z")
    vs = [pool.symbol(n) for n in "xyz"]
    for polys in (katsura(2, [sx, sy, sz]), cyclic(3, [sx, sy, sz]),
                  [sx**2 + sy * sz - 2, sy**2 + sx * sz - 3, sz**2 + sx * sy - 5]):
        exprs = [to_vx(pool, vs, p, [sx, sy, sz]) for p in polys]
        fglm = GB.compute(exprs, vs)          # grevlex, then FGLM
        direct = GB.compute_f5(exprs, vs)     # lex, computed directly
        assert fglm.order == direct.order == "lex"
        assert vx_set(fglm) == vx_set(direct)


def test_membership_of_combinations_and_perturbations(ring):
    pool, (x, y, z) = ring
    vs = [x, y, z]
    gens = [x**2 + y * z - 2, y**2 + x * z - 3, x * y * z - 1]
    b = GB.compute(gens, vs, order="grevlex")
    rng = random.Random(3)
    for _ in range(8):
        combo = pool.integer(0)
        for g in gens:
            h = pool.integer(rng.randint(-3, 3)) * x ** rng.randint(0, 2) + pool.integer(
                rng.randint(-3, 3)) * y * z ** rng.randint(0, 1)
            combo = combo + h * g
        assert b.contains(combo)
        assert b.reduce(combo).is_zero
        bump = x ** rng.randint(0, 1) * y ** rng.randint(0, 1) + 1
        assert not b.contains(combo + bump)
        assert not b.reduce(combo + bump).is_zero
    assert b.contains(pool.integer(0))
    assert not b.contains(pool.integer(5))


# ------------------------------------------------------------ against Singular


def singular_std(ring_vars, polys, order, method="std"):
    script = (f"ring r = 0, ({','.join(ring_vars)}), {order}; short = 0;\n"
              f"ideal i = {','.join(polys)};\n"
              f"option(redSB); ideal g = interred({method}(i));\n"
              "int k; for (k = 1; k <= size(g); k++) { print(g[k]); }\nquit;\n")
    out = run_singular(script)
    return [line.strip() for line in out.stdout.splitlines() if line.strip()]


# cyclic-6 is large enough for the proof over Q to go on over several threads.
@pytest.mark.parametrize(
    "name", ["cyclic4", "cyclic5", "cyclic6", "katsura4", "katsura5", "katsura6"]
)
def test_bases_match_singular(pool, name):
    n = int(name[-1])
    if name.startswith("cyclic"):
        names = [f"a{i}" for i in range(n)]
        sv = sympy.symbols(names)
        polys = cyclic(n, list(sv))
    else:
        names = [f"u{i}" for i in range(n + 1)]
        sv = sympy.symbols(names)
        polys = katsura(n, list(sv))
    texts = [str(sympy.expand(p)).replace("**", "^") for p in polys]
    lines = singular_std(names, texts, "dp")
    assert len(lines) >= n, lines
    vs = [pool.symbol(n) for n in names]
    exprs = [to_vx(pool, vs, p, list(sv)) for p in polys]
    b = GB.compute(exprs, vs, order="grevlex")
    want = [sympy.sympify(l.replace("^", "**"), locals=dict(zip(names, sv))) for l in lines]
    assert vx_set(b) == sympy_monic_set(want, list(sv), "grevlex")


def czichowski(x, t):
    """Two bivariate polynomials of degree 8 whose grlex basis holds 40- to
    60-digit coefficients."""
    return [9*x**8 + 36*x**7 - 32*x**6 - 252*x**5 - 78*x**4 + 468*x**3 + 288*x**2 - 108*x + 9,
            (-72 - 72*t)*x**7 + (-256 - 252*t)*x**6 + (192 + 192*t)*x**5
            + (1280 + 1260*t)*x**4 + (312 + 312*t)*x**3 + (-404*t)*x**2 + (-576 - 576*t)*x
            + 96 + 108*t]


def test_grlex_with_big_coefficients_is_modular_and_exact(pool):
    # Inhomogeneous grlex input goes through the lift (the rational run took
    # minutes here): under a 5 s budget, against SymPy in two variables and
    # against Singular's Dp with a third variable, where grlex and grevlex
    # differ.
    sx, st, sz = sympy.symbols("x t z")
    vs = [pool.symbol(n) for n in ("x", "t", "z")]
    two = czichowski(sx, st)
    three = two + [sz**2 - 3*sx*st + 5*sz - 2]
    vx.push_budget(wall_ms=5000.0)
    try:
        b2 = GB.compute([to_vx(pool, vs[:2], p, [sx, st]) for p in two], vs[:2], order="grlex")
        b3 = GB.compute([to_vx(pool, vs, p, [sx, st, sz]) for p in three], vs, order="grlex")
    finally:
        vx.pop_budget()
    want2 = sympy.groebner(two, sx, st, order="grlex")
    assert vx_set(b2) == sympy_monic_set(list(want2.exprs), [sx, st], "grlex")
    assert max(len(str(abs(c.numerator))) for g in b2.polynomials() for _, c in g.terms()) >= 40
    # Names of several letters, so that Singular writes its powers with ^.
    names = ["x0", "x1", "x2"]
    texts = [str(sympy.expand(p).subs({sx: sympy.Symbol("x0"), st: sympy.Symbol("x1"),
                                       sz: sympy.Symbol("x2")}, simultaneous=True))
             for p in three]
    lines = singular_std(names, [t.replace("**", "^") for t in texts], "Dp")
    want3 = [sympy.sympify(l.replace("^", "**"), locals=dict(zip(names, (sx, st, sz))))
             for l in lines]
    assert vx_set(b3) == sympy_monic_set(want3, [sx, st, sz], "grlex")


# Ideals of positive dimension, whose lex bases FGLM cannot reach: the walk
# from the grevlex basis. The three dense quadrics cut out a curve whose lex
# basis has elements of 133 terms; a lex run on the inputs took minutes (and
# so does Singular's lex std: its groebner, Hilbert-driven, is the oracle).
# Membership of combinations is checked on the sparse ones only: a lex normal
# form on the dense curve takes seconds (in Singular too).
CURVES = [
    ("x,y,z,w", ["x*y-z*w", "x^3-y*w^2+z", "y^2*z-x*w"], True),
    ("x,y,z", ["x^2*y-z^3+1", "x*z-y^2"], True),
    ("x,y,z,w", ["-2+w+3*w^2+3*z+3*z*w-3*z^2-y-3*y*w+3*y^2+2*x*z+3*x^2",
                 "-2-3*w-3*z+3*z*w+y*w+3*y*z+3*y^2-3*x+2*x*w-x*y+2*x^2",
                 "3-2*w+w^2-3*z-z*w-3*z^2-3*y-3*y*w+2*y*z+y^2-3*x+2*x*z-2*x*y"], False),
]


@pytest.mark.parametrize("names, texts, combos", CURVES)
def test_lex_bases_of_curves_match_singular(pool, names, texts, combos):
    ns = names.split(",")
    sv = sympy.symbols(ns)
    env = dict(zip(ns, sv))
    sp = [sympy.sympify(t.replace("^", "**"), locals=env) for t in texts]
    want = [sympy.sympify(l.replace("^", "**"), locals=env)
            for l in singular_std(ns, texts, "lp", method="groebner")]
    vs = [pool.symbol(n) for n in ns]
    exprs = [to_vx(pool, vs, p, list(sv)) for p in sp]
    vx.push_budget(wall_ms=20000)  # a bound: it answers in a fraction of a second
    try:
        b = GB.compute(exprs, vs, order="lex")
    finally:
        vx.pop_budget()
    assert b.order == "lex"
    assert vx_set(b) == sympy_monic_set(want, list(sv), "lex")
    # Membership: combinations of the inputs lie in the ideal, a unit more
    # does not, and neither does a power of the last variable (the ideal is
    # not zero-dimensional, so no power of it is a member).
    rng = random.Random(7)
    for _ in range(4 if combos else 0):
        combo = pool.integer(0)
        for e in exprs:
            combo = combo + (pool.integer(rng.randint(-3, 3)) * vs[rng.randrange(len(vs))]
                             + pool.integer(rng.randint(1, 3))) * e
        assert b.contains(combo)
        assert not b.contains(combo + 1)
    assert not b.contains(vs[-1] ** 12)
    for g in b.to_exprs():
        assert b.reduce(g).is_zero


# ------------------------------------------------------------ reading and refusals


def test_expr_to_gbpoly_reads_and_reports(ring):
    pool, (x, y, z) = ring
    p = vx.expr_to_gbpoly(x**2 - 3 * y, [x, y])
    assert p.terms() == [((0, 1), -3), ((2, 0), 1)]
    assert (p.n_vars, p.n_terms, p.is_zero) == (2, 2, False)
    assert repr(p) == "GbPoly(n_terms=2)"
    assert vx.expr_to_gbpoly((x + y) ** 3, [x, y]).terms() == [
        ((0, 3), 1), ((1, 2), 3), ((2, 1), 3), ((3, 0), 1)]
    assert vx.expr_to_gbpoly(x * pool.float(0.5), [x]).terms() == [((1,), Fraction(1, 2))]
    assert vx.expr_to_gbpoly(x**0, [x]).terms() == [((0,), 1)]
    zero = vx.expr_to_gbpoly(pool.integer(0), [x])
    assert zero.is_zero and zero.terms() == [] and str(zero.to_expr()) == "0"
    refusals = [
        (z, "not a polynomial: free symbol 'z' not in variable list"),
        (x ** pool.rational(1, 2), "not a polynomial: symbolic or non-integer exponent"),
        (x ** (-2), "not a polynomial: negative exponent -2 in polynomial"),
        (vx.sin(x), "not a polynomial: function 'sin' is not a polynomial"),
        (x + pool.float(float("inf")), "not a polynomial: non-finite float in polynomial"),
        (x * pool.float(float("nan")), "not a polynomial: non-finite float in polynomial"),
        (x ** pool.integer(2**32), "4294967296"),
        (x ** pool.integer(2**70), str(2**70)),
        (x ** pool.integer(2**32 - 1) * x, "4294967296"),
    ]
    for expr, text in refusals:
        with pytest.raises(ValueError) as err:
            vx.expr_to_gbpoly(expr, [x, y])
        assert text in str(err.value), str(err.value)
    with pytest.raises(ValueError, match="requires at least one variable"):
        vx.expr_to_gbpoly(x, [])


def test_exponent_sums_are_refused_not_wrapped(ring):
    pool, (x, y, z) = ring
    # Total degrees are 32-bit: the lcm x^(2^32-2)·y^2 of the two leading
    # monomials has degree 2^32, which must not wrap to a small monomial.
    with pytest.raises(ValueError, match="4294967296"):
        GB.compute([x ** pool.integer(2**32 - 2), x * y**2 - y], [x, y], order="grevlex")
    with pytest.raises(ValueError, match="4294967296"):
        GB.compute([x ** pool.integer(2**32 - 1) * y], [x, y], order="grevlex")
    big = x ** pool.integer(2**31)
    b = GB.compute([y - 1], [x, y], order="grevlex")
    assert b.contains(big * y - big)
    assert not b.contains(big * y)


def test_order_texts(ring):
    pool, (x, y, z) = ring
    for text, name in [("lex", "lex"), ("LEX", "lex"), ("GrLex", "grlex"), ("grevlex", "grevlex"),
                       ("degrevlex", "grevlex"), (None, "lex")]:
        assert GB.compute([x - y], [x, y], order=text).order == name
    for bad in ["grevlx", "lex ", "", "revlex"]:
        for call in (lambda o: GB.compute([x - y], [x, y], order=o),
                     lambda o: GB.compute_f5([x - y], [x, y], order=o),
                     lambda o: GB.compute_raw([vx.expr_to_gbpoly(x, [x])], order=o)):
            with pytest.raises(ValueError) as err:
                call(bad)
            for word in ("order", '"lex"', '"grlex"', '"grevlex"', '"degrevlex"'):
                assert word in str(err.value)
    with pytest.raises(TypeError):
        GB.compute([x - y], [x, y], order=2)


def test_basis_sequence_and_read_back(ring):
    pool, (x, y, z) = ring
    b = GB.compute([x**2 + y**2 - 1, x - y], [x, y])
    n = len(b)
    assert n == 2 and bool(b) and repr(b) == "GroebnerBasis(n_generators=2)"
    assert b[-1].terms() == b[n - 1].terms()
    assert [g.terms() for g in b] == [g.terms() for g in b.polynomials()]
    for i in (n, -n - 1):
        with pytest.raises(IndexError, match="GroebnerBasis index out of range"):
            b[i]
    assert [str(v) for v in b.variables()] == ["x", "y"]
    assert [str(v) for v in b[0].variables()] == ["x", "y"]
    with pytest.raises(TypeError, match="No constructor defined"):
        vx.GroebnerBasis()
    with pytest.raises(TypeError, match="No constructor defined"):
        vx.GbPoly()
    # A three-slot polynomial that uses slot 2 needs three names.
    p = vx.expr_to_gbpoly(z, [x, y, z])
    with pytest.raises(ValueError, match="GbPoly is over 3 variables but only 1 were named"):
        p.to_expr(vars=[x])
    assert str(vx.expr_to_gbpoly(x, [x, y, z]).to_expr(vars=[x])) == "x"
    assert str(p.to_expr(vars=[y, x, z])) == "z"
    with pytest.raises(TypeError, match="expected a GbPoly or an Expr"):
        b.contains(3)


def test_eliminate_needs_lex_and_leading_variables(ring):
    pool, (t, x, y) = ring
    b = GB.compute([x - t, y - t**2], [t, x, y], order="lex")
    e = b.eliminate([t])
    assert [str(v) for v in e.variables()] == ["x", "y", "z"]  # t, x, y keep their slots
    assert [g.terms() for g in e] == [vx.expr_to_gbpoly(x**2 - y, [t, x, y]).terms()]
    assert len(b.eliminate([])) == len(b)
    with pytest.raises(ValueError, match="lex basis whose eliminated variables occupy its first"):
        b.eliminate([x])
    g = GB.compute([x - t, y - t**2], [t, x, y], order="grevlex")
    with pytest.raises(ValueError, match="lex basis"):
        g.eliminate([t])
    other = pool.symbol("w")
    with pytest.raises(ValueError, match="not written over"):
        b.eliminate([other])


def test_pools_must_match(ring):
    pool, (x, y, z) = ring
    other = vx.ExprPool()
    u = other.symbol("u")
    with pytest.raises(vx.PoolError):
        GB.compute([x - y], [u])
    with pytest.raises(vx.PoolError):
        vx.expr_to_gbpoly(x, [u])
    b = GB.compute([x - y], [x, y])
    with pytest.raises(vx.PoolError):
        b.contains(u)
    with pytest.raises(vx.PoolError):
        b.eliminate([u])


def test_compute_raw_without_context(ring):
    pool, (x, y, z) = ring
    p = vx.expr_to_gbpoly(x**2 - y, [x, y])
    b = GB.compute_raw([p, vx.expr_to_gbpoly(x - y, [x, y])], order="grevlex")
    assert b.order == "grevlex" and [str(v) for v in b.variables()] == ["x", "y"]
    assert b.contains(p)
    with pytest.raises(ValueError, match="compute_raw requires at least one GbPoly"):
        GB.compute_raw([])
    # Slot counts that differ would silently mean other variables.
    wide = vx.expr_to_gbpoly(z, [x, y, z])
    with pytest.raises(ValueError, match="one variable count; got 2 and 3"):
        GB.compute_raw([p, wide])
    with pytest.raises(ValueError, match="over 3 variables but the basis over 2"):
        b.contains(wide)
    with pytest.raises(ValueError, match="requires at least one polynomial and one variable"):
        GB.compute([], [x])


# ------------------------------------------------------------ threads and stops


def slow_system(pool):
    vs = [pool.symbol(f"c{i}") for i in range(7)]
    return cyclic(7, vs), vs


def test_compute_releases_the_lock_and_stops_on_cancel(pool):
    polys, vs = slow_system(pool)
    assert_releases_lock_and_stops_on_cancel(
        lambda: GB.compute(polys, vs, order="grevlex"), spin_seconds=0.5
    )


def test_bases_agree_alone_side_by_side_and_after_a_cancel(pool):
    # A lone inhomogeneous grevlex call that runs past 20 ms (cyclic-6 does,
    # cyclic-5 does not) may hand its generation-order run to the spare-core
    # helper; calls side by side mostly run it themselves, and of two side by
    # side at most one has the helper. Every mode gives the same generators
    # in the same order, and a call cancelled mid-route leaves the helper
    # serving the next ones.
    cases = []
    for n in (5, 6):
        vs = [pool.symbol(f"a{i}") for i in range(n)]
        polys = cyclic(n, vs)
        cases.append((polys, vs, [g.terms() for g in GB.compute(polys, vs, order="grevlex")]))
    assert [len(want) for _, _, want in cases] == [20, 45]

    def side_by_side(case, threads, calls):
        polys, vs, want = case
        got = []

        def work():
            for _ in range(calls):
                got.append([g.terms() for g in GB.compute(polys, vs, order="grevlex")])

        running = [threading.Thread(target=work) for _ in range(threads)]
        for t in running:
            t.start()
        for t in running:
            t.join()
        assert len(got) == threads * calls and all(g == want for g in got)

    side_by_side(cases[0], 8, 3)
    side_by_side(cases[1], 2, 1)
    slow, slow_vs = slow_system(pool)
    assert_releases_lock_and_stops_on_cancel(
        lambda: GB.compute(slow, slow_vs, order="grevlex"), spin_seconds=0.3
    )
    for polys, vs, want in cases:
        assert [g.terms() for g in GB.compute(polys, vs, order="grevlex")] == want


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
def test_a_forked_child_computes_without_the_parents_helper(pool):
    # The spare-core helper is a thread of the parent, started here by a
    # route that runs past 20 ms (cyclic-6 does): a forked child has none,
    # so its routes must claim their own order runs back.
    vs = [pool.symbol(f"a{i}") for i in range(6)]
    polys = cyclic(6, vs)
    want = [g.terms() for g in GB.compute(polys, vs, order="grevlex")]
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            got = [[g.terms() for g in GB.compute(polys, vs, order="grevlex")] for _ in range(3)]
            os.write(w, repr(got).encode())
        finally:
            os._exit(0)
    os.close(w)
    data = b""
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        ready, _, _ = select.select([r], [], [], 1.0)
        if ready:
            chunk = os.read(r, 1 << 16)
            if not chunk:
                break
            data += chunk
    os.close(r)
    _, status = os.waitpid(pid, 0)
    assert status == 0
    assert data.decode() == repr([want] * 3)


def test_compute_reports_a_non_polynomial_input(ring):
    # The inputs are read with the interpreter lock released; a refusal
    # still comes back as ValueError naming the reason.
    pool, (x, y, z) = ring
    for call in (GB.compute, GB.compute_f5):
        with pytest.raises(ValueError, match="not a polynomial: free symbol 'z' not in variable"):
            call([x**2 - y, z], [x, y], order="grevlex")
        with pytest.raises(ValueError, match="not a polynomial: negative exponent -2"):
            call([x ** (-2)], [x, y])


def test_compute_stops_on_the_budget(pool):
    polys, vs = slow_system(pool)
    vx.push_budget(wall_ms=200.0)
    try:
        with pytest.raises(vx.BudgetExceededError):
            GB.compute(polys, vs, order="grevlex")
        with pytest.raises(vx.BudgetExceededError):
            GB.compute_f5(polys, vs, order="grevlex")
    finally:
        vx.pop_budget()
