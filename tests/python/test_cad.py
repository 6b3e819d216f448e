"""Sentence decisions against Z3, and the CAD steps against SymPy."""
import random
from fractions import Fraction

import pytest
import sympy
import z3

import vortanix as vx


class Builder:
    """Polynomials as {(i, j): coefficient} over (x, y), in vortanix, SymPy and Z3."""

    def __init__(self, pool):
        self.pool = pool
        self.x, self.y = pool.symbol("x"), pool.symbol("y")
        self.zx, self.zy = z3.Real("x"), z3.Real("y")

    def num(self, q):
        q = Fraction(q)
        if q.denominator == 1:
            return self.pool.integer(q.numerator)
        return self.pool.rational(q.numerator, q.denominator)

    def power(self, v, k):
        return v if k == 1 else v.pow_expr(self.pool.integer(k))

    def expr(self, poly):
        terms = []
        for (i, j), c in sorted(poly.items()):
            f = [self.num(c)] + [self.power(v, k) for v, k in ((self.x, i), (self.y, j)) if k]
            terms.append(f[0] if len(f) == 1 else self.pool.mul(f))
        return self.pool.add(terms) if terms else self.pool.integer(0)

    def z3(self, poly):
        out = z3.RealVal(0)
        for (i, j), c in poly.items():
            out = out + z3.RealVal(str(Fraction(c))) * self.zx**i * self.zy**j
        return out

    def atom(self, rel, poly):
        ops = {"lt": "lt", "le": "le", "gt": "gt", "ge": "ge", "eq": "pred_eq", "ne": "pred_ne"}
        e = getattr(self.pool, ops[rel])(self.expr(poly), self.pool.integer(0))
        z = self.z3(poly)
        zs = {"lt": z < 0, "le": z <= 0, "gt": z > 0, "ge": z >= 0, "eq": z == 0, "ne": z != 0}
        return e, zs[rel]


def z3_truth(sentence):
    s = z3.Solver()
    s.set("timeout", 4000)
    s.add(sentence)
    r = s.check()
    return None if r == z3.unknown else r == z3.sat


def check_witness(b, zbody, witness):
    """The witness, substituted exactly, leaves a sentence Z3 finds true."""
    subs = [(v, z3.RealVal(witness[n])) for n, v in (("x", b.zx), ("y", b.zy)) if n in witness]
    assert z3_truth(z3.substitute(zbody, *subs)) is not False, witness


def random_poly(rng, two):
    poly = {}
    for _ in range(rng.randint(1, 4)):
        i = rng.randint(0, 4)
        j = rng.randint(0, 4 - i) if two else 0
        poly[(i, j)] = poly.get((i, j), 0) + Fraction(rng.randint(-5, 5), rng.choice([1, 1, 2]))
    poly = {k: c for k, c in poly.items() if c}
    return poly or {(0, 0): Fraction(1)}


def random_sentence(b, rng):
    two = rng.random() < 0.6
    atoms = [b.atom(rng.choice(["lt", "le", "gt", "ge", "eq", "ne"]), random_poly(rng, two))
             for _ in range(rng.randint(1, 3))]
    body, zbody = atoms[0]
    for e, z in atoms[1:]:
        if rng.random() < 0.5:
            body, zbody = vx.And(body, e), z3.And(zbody, z)
        else:
            body, zbody = vx.Or(body, e), z3.Or(zbody, z)
    quants = [rng.choice("EA") for _ in range(2 if two else 1)]
    vars_ = [(b.x, b.zx), (b.y, b.zy)][: len(quants)]
    sentence, zsentence = body, zbody
    for q, (v, zv) in reversed(list(zip(quants, vars_))):
        make, zmake = (vx.Exists, z3.Exists) if q == "E" else (vx.Forall, z3.ForAll)
        sentence, zsentence = make(v, sentence), zmake([zv], zsentence)
    return sentence, zsentence, zbody, quants


def test_random_sentences_agree_with_z3():
    rng = random.Random(0x00C0FFEE)
    decided = compared = 0
    for _ in range(110):
        b = Builder(vx.ExprPool())
        sentence, zsentence, zbody, quants = random_sentence(b, rng)
        try:
            truth, witness = vx.decide(sentence)
        except vx.CadError as err:
            assert err.code == "E-CAD-001", str(err)
            continue
        decided += 1
        if quants[0] == "A":
            assert witness is None
        if witness:
            assert truth and quants[0] == "E"
            if len(quants) == 1 or len(witness) == 2:
                check_witness(b, zbody, witness)
            elif quants == ["E", "A"]:
                sub = z3.substitute(zbody, (b.zx, z3.RealVal(witness["x"])))
                assert z3_truth(z3.ForAll([b.zy], sub)) is not False
            elif quants == ["E", "E"]:
                sub = z3.substitute(zbody, (b.zx, z3.RealVal(witness["x"])))
                assert z3_truth(z3.Exists([b.zy], sub)) is not False
        expected = z3_truth(zsentence)
        if expected is not None:
            compared += 1
            assert truth == expected, str(sentence)
    assert decided > 80 and compared > 60


def sq(pool, e):
    return pool.mul([e, e])


def test_documented_decisions(pool):
    b = Builder(pool)
    x, y, I = b.x, b.y, pool.integer
    A, E, F, N = vx.And, vx.Exists, vx.Forall, vx.Not
    minus = lambda a, c: pool.add([a, pool.mul([I(-1), c])])
    c_above = pool.rational(14143, 10000)  # just above sqrt(2)
    cases = [
        (E(x, pool.gt(x, I(0))), (True, {"x": "1"})),
        (E(x, E(y, A(pool.pred_eq(pool.add([x, y]), I(1)), pool.pred_eq(minus(x, y), I(0))))),
         (True, {"x": "1/2", "y": "1/2"})),
        (E(x, F(y, pool.gt(y, x))), (False, None)),
        (F(x, E(y, pool.gt(y, x))), (True, None)),
        (F(x, pool.ge(sq(pool, x), I(0))), (True, None)),
        (E(y, pool.pred_eq(pool.add([sq(pool, y), I(-4)]), I(0))), (True, {"y": "-2"})),
        # Holds only at ±sqrt(2): true, with no rational witness.
        (E(y, pool.pred_eq(pool.add([sq(pool, y), I(-2)]), I(0))), (True, None)),
        (E(y, A(pool.pred_eq(pool.add([sq(pool, y), I(-2)]), I(0)), pool.gt(y, I(2)))),
         (False, None)),
        # A root of another atom between the midpoint and sqrt(2).
        (E(y, A(pool.pred_eq(pool.add([sq(pool, y), I(-2)]), I(0)), pool.gt(y, c_above))),
         (False, None)),
        (E(y, pool.lt(pool.add([sq(pool, y), I(1)]), I(0))), (False, None)),
        (N(E(x, pool.gt(x, I(0)))), (False, None)),
        (pool.lt(I(1), I(2)), (True, None)),
        (pool.lt(I(2), I(1)), (False, None)),
    ]
    for sentence, want in cases:
        assert vx.decide(sentence) == want, str(sentence)


def test_one_variable_witnesses_are_the_first_true_sample(pool):
    # Samples: ±B for B = 2 + (sum of the lower |coefficients|)/|lead| of the
    # polynomial of all atoms, the ends of its root intervals, refined and not,
    # and the midpoints between them; the witness is the smallest that holds.
    y, I = pool.symbol("y"), pool.integer
    E, A = vx.Exists, vx.And
    y2m2 = pool.add([sq(pool, y), I(-2)])
    # y³ − 2y: B = 4, and −4 already holds.
    assert vx.decide(E(y, A(pool.gt(y2m2, I(0)), pool.lt(y, I(0))))) == (True, {"y": "-4"})
    # No atom polynomial: B = 1 and the samples are −1, 0, 1.
    assert vx.decide(E(y, pool.lt(I(1), I(2)))) == (True, {"y": "-1"})
    # Just above −√2: a refined end of the negative root's interval.
    truth, w = vx.decide(E(y, pool.lt(y2m2, I(0))))
    q = Fraction(w["y"])
    assert truth and q * q < 2 and q < Fraction(-14142135, 10**7)
    # y² ≥ 2 holds at −B.
    assert vx.decide(E(y, pool.ge(y2m2, I(0)))) == (True, {"y": "-4"})
    # True only at ±√2, through two non-strict atoms: no rational witness.
    assert vx.decide(E(y, A(pool.le(y2m2, I(0)), pool.ge(y2m2, I(0))))) == (True, None)
    # A non-strict atom that can hold only at irrational roots is decided at
    # each of them exactly, never refused: y² = 2 ∧ (y − 1)(y + 2) < 0 holds at
    # −√2 alone, y² = 2 ∧ y > 3/2 nowhere (a midpoint of √2's interval may lie
    # above 3/2).
    third = pool.mul([pool.add([y, I(-1)]), pool.add([y, I(2)])])
    assert vx.decide(E(y, A(pool.pred_eq(y2m2, I(0)), pool.lt(third, I(0))))) == (True, None)
    assert vx.decide(E(y, A(pool.pred_eq(y2m2, I(0)),
                            pool.gt(y, pool.rational(3, 2))))) == (False, None)
    # Rational coefficients are accepted (denominators cleared).
    truth, w = vx.decide(E(y, pool.lt(pool.add([sq(pool, y), pool.rational(-1, 3)]), I(0))))
    assert truth and 3 * Fraction(w["y"]) ** 2 < 1


def test_one_variable_roots_against_z3():
    # Atoms built from products of quadratics with irrational roots, mixing
    # non-strict atoms (true only at such roots) with strict ones: every
    # decision matches Z3 and every witness satisfies the body exactly.
    rng = random.Random(20261217)
    roots_only = 0
    for _ in range(120):
        b = Builder(vx.ExprPool())

        def factor():
            c = rng.choice([2, 3, 5, 6, 7])
            s = rng.randint(-2, 2)
            return {(2, 0): Fraction(1), (1, 0): Fraction(-2 * s), (0, 0): Fraction(s * s - c)}

        def times(p, q):
            out = {}
            for (i, _), a in p.items():
                for (j, _), c in q.items():
                    out[(i + j, 0)] = out.get((i + j, 0), 0) + a * c
            return {key: v for key, v in out.items() if v}

        atoms = []
        for _ in range(rng.randint(1, 3)):
            poly = factor() if rng.random() < 0.7 else times(factor(), factor())
            if rng.random() < 0.4:
                poly = {(1, 0): Fraction(1), (0, 0): Fraction(rng.randint(-6, 6), rng.choice([1, 2, 3]))}
            atoms.append(b.atom(rng.choice(["eq", "le", "ge", "lt", "gt", "ne"]), poly))
        body, zbody = atoms[0]
        for e, z in atoms[1:]:
            if rng.random() < 0.6:
                body, zbody = vx.And(body, e), z3.And(zbody, z)
            else:
                body, zbody = vx.Or(body, e), z3.Or(zbody, z)
        truth, witness = vx.decide(vx.Exists(b.x, body))
        assert truth == z3_truth(z3.Exists([b.zx], zbody)), str(body)
        if truth and witness is None:
            roots_only += 1
        if witness:
            check_witness(b, zbody, witness)
    assert roots_only >= 5


def test_refusals(pool):
    b = Builder(pool)
    x, y, z, a, I = b.x, b.y, pool.symbol("z"), pool.symbol("a"), pool.integer
    A, E, F = vx.And, vx.Exists, vx.Forall
    x2m2 = pool.add([sq(pool, x), I(-2)])
    cases = [
        (pool.gt(x, I(0)), "E-CAD-001", "closed formula unexpectedly contains free symbols"),
        (E(x, pool.gt(pool.func("sin", [x]), I(0))), "E-POLY-006", "function 'sin'"),
        (E(x, E(y, E(z, pool.gt(x, I(0))))), "E-CAD-001", "prefixes of length > 2"),
        (E(x, A(pool.gt(x, I(0)), E(y, pool.gt(y, x)))), "E-CAD-001", "prefixes of length > 2"),
        (A(E(x, pool.gt(x, I(0))), E(y, pool.lt(y, I(0)))), "E-CAD-001", "must begin with"),
        (E(x, pool.gt(x, a)), "E-CAD-001", "only reference the bound variable"),
        (E(x, E(y, pool.gt(pool.add([x, z]), I(0)))), "E-CAD-001", "two bound variables"),
        (E(x, E(y, A(pool.pred_eq(x2m2, I(0)), pool.pred_eq(y, x)))), "E-CAD-001", "irrational"),
        # True at x = sqrt(2) only: never answered False (nor, negated, True).
        (E(x, F(y, pool.lt(pool.mul([x2m2, y]), I(1)))), "E-CAD-001", "irrational"),
        (F(x, E(y, pool.ge(pool.mul([x2m2, y]), I(1)))), "E-CAD-001", "irrational"),
        (x, "E-LOGIC-001", "not a predicate"),
    ]
    for sentence, code, text in cases:
        with pytest.raises(vx.CadError) as err:
            vx.decide(sentence)
        assert err.value.code == code and text in str(err.value), str(sentence)


def test_cad_project_matches_sympy(pool):
    b = Builder(pool)
    X, Y = sympy.symbols("x y")
    rng = random.Random(7)
    for _ in range(12):
        polys = [random_poly(rng, True) for _ in range(rng.randint(1, 3))]
        polys = [{k: Fraction(int(c * 2)) for k, c in p.items()} for p in polys]
        got = vx.cad_project([b.expr(p) for p in polys], b.y)
        sp = [sum(sympy.Rational(c.numerator, c.denominator) * X**i * Y**j
                  for (i, j), c in p.items()) for p in polys]
        want = set()
        for i, f in enumerate(sp):
            if sympy.degree(f, Y) >= 1:
                want.add(sympy.expand(sympy.resultant(f, sympy.diff(f, Y), Y)))
            for g in sp[i + 1:]:
                if f != 0 and g != 0:
                    want.add(sympy.expand(sympy.resultant(f, g, Y)))
        got_sp = {sympy.expand(sympy.sympify(str(e).replace("^", "**"))) for e in got}
        assert len(got_sp) == len(got)  # no repeats

        def up_to_sign(ps):  # resultant sign conventions differ between libraries
            out = set()
            for q in ps:
                lc = sympy.Poly(q, X).LC() if q != 0 else 1
                out.add(sympy.expand(-q) if lc < 0 else q)
            return out

        assert up_to_sign(want) == up_to_sign(got_sp), (polys, got_sp)


def test_cad_lift_samples(pool):
    b = Builder(pool)
    x, I = b.x, pool.integer
    assert vx.cad_lift([], x) == []
    ivs = vx.cad_lift([pool.add([sq(pool, x), I(-2)]), pool.add([x, I(-1)]),
                       sq(pool, pool.add([x, I(-1)]))], x)
    assert len(ivs) == 3
    f = lambda t: t * t - 2
    lo, hi = Fraction(*map(int, ivs[0].lo_exact())), Fraction(*map(int, ivs[0].hi_exact()))
    assert f(lo) * f(hi) < 0 and hi <= -1
    assert ivs[1].lo_exact() == ivs[1].hi_exact() == ("1", "1")
    with pytest.raises(vx.CadError) as err:
        vx.cad_lift([pool.add([pool.mul([pool.rational(1, 2), x]), I(1)])], x)
    assert err.value.code == "E-POLY-002"
    with pytest.raises(vx.PoolError):
        vx.cad_lift([x, vx.ExprPool().symbol("x")], x)
    with pytest.raises(TypeError):
        vx.cad_project("xy", x)


def test_cad_project_refuses_every_input_that_is_not_a_polynomial(pool):
    # Each input is read before any pair: one free of the eliminated variable
    # was dropped and [] answered for it; a deep one was differentiated
    # first (seconds, past a budget) before its pair refused it.
    x, y = pool.symbol("x"), pool.symbol("y")
    deep = x
    for _ in range(1000):
        deep = vx.sin(deep)
    for polys in ([vx.sin(x)], [y**2 - 1, vx.sin(x)], [y**2 + deep * y - 1]):
        with pytest.raises(vx.CadError) as err:
            vx.cad_project(polys, y)
        assert err.value.code == "E-RES-001" and "function 'sin' cannot appear" in str(err.value)
    # Past the pool's nesting limit the inputs are refused as they are read,
    # not by an internal fault of the reader.
    for _ in range(2000):
        deep = vx.sin(deep)
    for call in (vx.cad_project, vx.cad_lift):
        with pytest.raises(vx.DepthLimitError):
            call([y**2 + deep * y - 1], y)
