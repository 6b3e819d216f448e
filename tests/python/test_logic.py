"""Formulas and the bound satisfiability test, with Z3 as the oracle."""
import random
from fractions import Fraction

import pytest
import z3

import vortanix as vx


OPS = {"lt": "lt", "le": "le", "gt": "gt", "ge": "ge", "eq": "pred_eq", "ne": "pred_ne"}


@pytest.fixture
def b(pool):
    class Build:
        x = pool.symbol("x")
        y = pool.symbol("y")

        def num(self, v):
            v = Fraction(v)
            return pool.integer(v.numerator) if v.denominator == 1 else pool.rational(
                v.numerator, v.denominator
            )

        def rel(self, op, lhs, rhs):
            to = lambda e: self.num(e) if isinstance(e, (int, Fraction)) else e
            return getattr(pool, OPS[op])(to(lhs), to(rhs))

    return Build()


class TestConstructors:
    def test_interned_and_unchecked(self, pool, b):
        s = b.rel("gt", b.x, 0)
        assert vx.And(s, b.x) == vx.And(s, b.x)
        assert vx.And(b.x, b.x) is not None  # operands need not be predicates
        assert vx.Or(s, s) != vx.And(s, s)

    def test_pools_must_match(self, pool, b):
        other = vx.ExprPool().symbol("z")
        for make in (vx.And, vx.Or, vx.Forall, vx.Exists):
            with pytest.raises(vx.PoolError):
                make(b.x, other)
        assert vx.Not(other) is not None


def sat_cases(pool, b):
    x, y, r = b.x, b.y, b.rel
    A, O, N, E, F = vx.And, vx.Or, vx.Not, vx.Exists, vx.Forall
    return [
        (r("gt", x, 0), {"x": "1/10000"}),
        (r("lt", x, 5), {"x": "49999/10000"}),
        (A(r("lt", 1, x), r("lt", x, 2)), {"x": "3/2"}),
        (r("eq", x, 3), {"x": "3"}),
        (r("ge", x, -2), {"x": "-2"}),
        (A(r("gt", x, 1), r("lt", x, 1)), False),
        (A(r("ge", x, 1), r("lt", x, 1)), False),
        (A(r("eq", x, 1), r("gt", x, 1)), False),
        (A(r("ge", x, 1), r("le", x, 1)), {"x": "1"}),
        (pool.pred_true(), True),
        (E(x, pool.pred_true()), True),
        (pool.pred_false(), False),
        (F(x, r("gt", x, 0)), None),
        (N(E(x, r("gt", x, 0))), None),
        (N(F(x, r("gt", x, 0))), {"x": "0"}),
        (r("ne", x, 3), None),
        (N(r("ne", x, 3)), {"x": "3"}),
        (r("eq", 3, x), None),
        (r("lt", 0, x), {"x": "1/10000"}),
        (r("gt", x * y, 0), None),
        (r("gt", x, y), None),
        (r("gt", x, pool.float(0.5)), None),
        (x, None),
        (A(r("gt", x, 2), r("gt", x * y, 0)), None),
        (A(A(r("gt", x, 2), r("lt", x, 1)), r("gt", x * y, 0)), False),
        (A(r("gt", x * y, 0), A(r("gt", x, 2), r("lt", x, 1))), None),
        (O(A(r("gt", x, 2), r("lt", x, 1)), r("lt", y, 0)), {"y": "-1/10000"}),
        (O(r("gt", x * y, 0), A(r("gt", x, 2), r("lt", x, 1))), None),
        (O(r("gt", x * y, 0), r("lt", y, 0)), {"y": "-1/10000"}),
        # A bound variable is apart from its free namesake.
        (A(r("gt", x, 0), E(x, r("lt", x, 0))), {"x": "1/10000"}),
        (A(E(x, r("gt", x, 0)), E(x, r("lt", x, 0))), {"x": "1/10000"}),
        # Constants fold before the search: the unsupported side is not read.
        (A(r("gt", x * y, 0), pool.pred_false()), False),
    ]


def test_satisfiable_table(pool, b):
    for formula, want in sat_cases(pool, b):
        got = vx.satisfiable(formula)
        assert got == want and type(got) is type(want), (str(formula), got)


@pytest.mark.parametrize(
    "domain, atoms, want",
    [
        ("Integer", [("gt", 0), ("lt", 1)], False),
        ("Integer", [("gt", Fraction(1, 2)), ("lt", Fraction(5, 2))], {"n": "1"}),
        ("Integer", [("gt", 0), ("lt", 3)], {"n": "1"}),
        ("Integer", [("ge", Fraction(7, 3))], {"n": "3"}),
        ("Integer", [("lt", Fraction(-7, 3))], {"n": "-3"}),
        ("Integer", [("eq", Fraction(1, 2))], False),
        ("Positive", [("lt", 0)], False),
        ("Positive", [("le", 0)], False),
        ("Positive", [("lt", 1)], {"n": "1/2"}),
        ("NonNegative", [("le", 0)], {"n": "0"}),
        ("NonNegative", [("lt", 0)], False),
        ("NonZero", [("gt", 1)], None),
        ("Complex", [("gt", 1)], None),
    ],
)
def test_domains(pool, b, domain, atoms, want):
    n = pool.symbol("n", getattr(vx.Domain, domain))
    parts = [b.rel(op, n, c) for op, c in atoms]
    formula = parts[0] if len(parts) == 1 else vx.And(*parts)
    assert vx.satisfiable(formula) == want


# ---------------------------------------------------------------- Z3 oracle

DOMAINS = ["Real", "Integer", "Positive", "NonNegative"]


class RandomFormula:
    """Random bound formulas over x, y with their Z3 twins."""

    def __init__(self, pool, seed):
        self.pool, self.rng = pool, random.Random(seed)
        self.doms = {v: self.rng.choice(DOMAINS) for v in "xy"}
        self.sym = {v: pool.symbol(v, getattr(vx.Domain, self.doms[v])) for v in "xy"}
        self.z3v = {
            v: (z3.Int(v) if self.doms[v] == "Integer" else z3.Real(v)) for v in "xy"
        }

    def dom_z3(self, v):
        d, z = self.doms[v], self.z3v[v]
        return {"Positive": z > 0, "NonNegative": z >= 0}.get(d, z3.BoolVal(True))

    def lit(self):
        q = Fraction(self.rng.randint(-6, 6), self.rng.choice([1, 1, 2, 3]))
        node = self.pool.integer(q.numerator) if q.denominator == 1 else self.pool.rational(
            q.numerator, q.denominator)
        return node, z3.RealVal(str(q)) if q.denominator != 1 else z3.IntVal(q.numerator)

    def atom(self):
        v = self.rng.choice("xy")
        op = self.rng.choice(["lt", "le", "gt", "ge", "eq", "ne"])
        c, cz = self.lit()
        zv = self.z3v[v]
        zops = {"lt": zv < cz, "le": zv <= cz, "gt": zv > cz, "ge": zv >= cz,
                "eq": zv == cz, "ne": zv != cz}
        if self.rng.random() < 0.3:  # the mirrored reading
            mirror = {"lt": "gt", "le": "ge", "gt": "lt", "ge": "le", "eq": "eq", "ne": "ne"}
            return getattr(self.pool, OPS[mirror[op]])(c, self.sym[v]), zops[op]
        return getattr(self.pool, OPS[op])(self.sym[v], c), zops[op]

    def make(self, depth):
        r = self.rng.random()
        if depth == 0 or r < 0.25:
            return self.atom()
        if r < 0.55:
            (a, az), (c, cz) = self.make(depth - 1), self.make(depth - 1)
            return vx.And(a, c), z3.And(az, cz)
        if r < 0.8:
            (a, az), (c, cz) = self.make(depth - 1), self.make(depth - 1)
            return vx.Or(a, c), z3.Or(az, cz)
        if r < 0.9:
            a, az = self.make(depth - 1)
            return vx.Not(a), z3.Not(az)
        v = self.rng.choice("xy")
        a, az = self.make(depth - 1)
        return vx.Exists(self.sym[v], a), z3.Exists([self.z3v[v]], z3.And(self.dom_z3(v), az))


def z3_sat(formula):
    s = z3.Solver()
    s.add(formula)
    return s.check()


def test_satisfiable_agrees_with_z3():
    decided = 0
    for seed in range(150):
        gen = RandomFormula(vx.ExprPool(), seed)
        f, fz = gen.make(3)
        domain = z3.And(gen.dom_z3("x"), gen.dom_z3("y"))
        got = vx.satisfiable(f)
        if got is None:
            continue
        decided += 1
        if got is False:
            assert z3_sat(z3.And(domain, fz)) == z3.unsat, (seed, str(f))
            continue
        # Every value the witness leaves open may be any value of its domain.
        values = dict(got) if isinstance(got, dict) else {}
        subs = []
        for v in "xy":
            text = values.get(v, "1" if gen.doms[v] == "Positive" else "0")
            val = z3.IntVal(int(text)) if gen.doms[v] == "Integer" else z3.RealVal(text)
            subs.append((gen.z3v[v], val))
        assert z3.is_true(z3.simplify(z3.substitute(domain, *subs))), (seed, got)
        closed = z3.substitute(fz, *subs)
        assert z3_sat(closed) == z3.sat, (seed, str(f), got)
    assert decided > 60


# ---------------------------------------------------------------- refine


@pytest.mark.parametrize(
    "domain, first, second",
    [
        ("Real", ("gt", 0), ("lt", 0)),
        ("Integer", ("gt", 0), ("lt", 1)),
        ("Integer", ("gt", Fraction(1, 3)), ("le", Fraction(2, 3))),
        ("Positive", ("lt", 1), ("le", 0)),
        ("Positive", ("lt", 0), None),
        ("NonNegative", ("lt", 0), None),
    ],
)
def test_refine_refuses_contradictions(pool, b, domain, first, second):
    n = pool.symbol("n", getattr(vx.Domain, domain))
    ctx = vx.Assumptions(pool)
    steps = [s for s in (first, second) if s is not None]
    for op, c in steps[:-1]:
        ctx.refine(b.rel(op, n, c))
    with pytest.raises(vx.AssumptionError) as err:
        ctx.refine(b.rel(steps[-1][0], n, steps[-1][1]))
    assert err.value.code == "E-SIMPLIFY-001"
    assert str(err.value).startswith("[E-SIMPLIFY-001] assumption contradicts the current context")
    assert len(ctx.predicates) == len(steps) - 1


def test_refine_accepts_only_satisfiable_contexts():
    """A refused predicate contradicts the context (Z3 agrees), and a context the
    bound test can read is never contradictory once accepted."""
    decided = 0
    for seed in range(60):
        pool = vx.ExprPool()
        gen = RandomFormula(pool, 1000 + seed)
        ctx = vx.Assumptions(pool)
        accepted = [gen.dom_z3("x"), gen.dom_z3("y")]
        for _ in range(4):
            f, fz = gen.make(1)
            try:
                ctx.refine(f)
                accepted.append(fz)
            except vx.AssumptionError:
                assert z3_sat(z3.And(*accepted, fz)) == z3.unsat, seed
        verdict = vx.satisfiable(pool.pred_and(ctx.predicates))
        if verdict is not None:
            decided += 1
            assert verdict is not False, seed
            assert z3_sat(z3.And(*accepted)) == z3.sat, seed
    assert decided > 10
