"""Routh–Hurwitz tables, checked against numpy.roots at random parameter points."""
import math
import random
from fractions import Fraction

import numpy as np
import pytest

import vortanix as vx


@pytest.fixture
def syms(pool):
    return {n: pool.symbol(n) for n in ["s", "a", "b", "c", "d"]}


def poly(pool, s, coeffs):
    """sum coeffs[k] * s**k as an unexpanded sum of monomials."""
    terms = []
    for k, c in enumerate(coeffs):
        c = pool.integer(c) if isinstance(c, int) else c
        if k == 0:
            terms.append(c)
        else:
            power = s if k == 1 else s.pow_expr(pool.integer(k))
            terms.append(power if c is None else pool.mul([c, power]))
    return pool.add(terms)


def value(e, env):
    import sympy

    return sympy.sympify(str(e).replace("^", "**"), locals=env)


def evaluate(cond, env):
    import sympy

    text = str(cond).replace("∧", "&").replace("∨", "|").replace("^", "**")
    text = text.replace("True", "sympy.true")
    locals_ = {k: sympy.Rational(v) for k, v in env.items()}
    locals_["sympy"] = sympy
    return bool(eval(text, {}, locals_))


def test_documented_tables(pool, syms):
    s, a, b, c = syms["s"], syms["a"], syms["b"], syms["c"]
    quad = vx.routh_hurwitz(poly(pool, s, [b, a, None]), s)
    assert list(quad) == ["degree", "first_column", "condition"]
    assert quad["degree"] == 2 and [str(e) for e in quad["first_column"]] == ["1", "a", "b"]
    assert str(quad["condition"]) == "((a > 0) ∧ (b > 0))"
    cubic = vx.routh_hurwitz(poly(pool, s, [c, b, a, None]), s)
    third = cubic["first_column"][2]
    import sympy

    A, B, C = sympy.symbols("a b c")
    assert sympy.expand(value(third, {"a": A, "b": B, "c": C}) - (A * B - C)) == 0
    assert [str(e) for e in cubic["first_column"][:2]] == ["1", "a"]
    assert str(cubic["first_column"][3]) == "c"
    assert str(cubic["condition"]) == f"(((a > 0) ∧ ({third} > 0)) ∧ (c > 0))"


@pytest.mark.parametrize(
    "coeffs, column, condition",
    [
        ([1, 1], ["1", "1"], "True"),
        ([-1, 1], ["1", "-1"], "False"),
        ([5], ["5"], "True"),
        ([1, 3, 2], ["2", "3", "1"], "True"),
        # A negative leading coefficient asks every entry to be negative; an
        # entry that is a number is decided, so the condition is its truth value.
        ([-1, -1], ["-1", "-1"], "True"),
        ([-1, -3, -2], ["-2", "-3", "-1"], "True"),
        ([1, 1, -1], ["-1", "1", "1"], "False"),
    ],
)
def test_numeric_tables(pool, syms, coeffs, column, condition):
    t = vx.routh_hurwitz(poly(pool, syms["s"], coeffs), syms["s"])
    assert [str(e) for e in t["first_column"]] == column
    assert str(t["condition"]) == condition


def test_refusals(pool, syms):
    s, a = syms["s"], syms["a"]
    one = pool.integer(1)
    cases = [
        (pool.add([s, one]).pow_expr(pool.integer(2)), "not a polynomial in the analysis variable"),
        (pool.mul([s, pool.add([s, one])]), "is not polynomial in the analysis variable"),
        (pool.add([s.pow_expr(pool.rational(1, 2)), one]), "not a polynomial in the analysis"),
        (pool.add([s.pow_expr(pool.integer(-1)), one]), "not a polynomial in the analysis"),
        (poly(pool, s, [1] * 26), "degree exceeds the supported cap"),
        # s^3 + s^2 + s + 1 = (s + 1)(s^2 + 1): the third row's pivot is zero.
        (poly(pool, s, [1, 1, 1, 1]), "identically zero"),
        (poly(pool, s, [a, a, a, a]), "identically zero"),
    ]
    for p, text in cases:
        with pytest.raises(vx.CadError) as err:
            vx.routh_hurwitz(p, s)
        assert err.value.code == "E-CAD-001" and text in str(err.value), str(p)
    # (s + 1)^24 written out: stable, so the whole first column is positive.
    t = vx.routh_hurwitz(poly(pool, s, [math.comb(24, k) for k in range(25)]), s)
    assert t["degree"] == 24 and all(Fraction(str(e)) > 0 for e in t["first_column"])
    with pytest.raises(vx.PoolError):
        vx.routh_hurwitz(s, vx.ExprPool().symbol("s"))


@pytest.mark.parametrize("degree, monic", [(2, True), (3, True), (4, True), (3, False), (4, False)])
def test_condition_matches_numpy_roots(pool, syms, degree, monic):
    s = syms["s"]
    names = ["a", "b", "c", "d", "e"][: degree + (0 if monic else 1)]
    params = [pool.symbol(n) for n in names]
    coeffs = list(reversed(params)) if not monic else list(reversed(params)) + [None]
    t = vx.routh_hurwitz(poly(pool, s, coeffs), s)
    rng = random.Random(degree * 10 + monic)
    checked = 0
    for _ in range(200):
        env = {n: Fraction(rng.randint(-40, 40), rng.choice([1, 2, 4])) for n in names}
        values = [float(env[n]) for n in names]
        np_coeffs = ([1.0] if monic else []) + values  # highest power first
        if np_coeffs[0] == 0:
            continue
        roots = np.roots(np_coeffs)
        margin = np.max(roots.real)
        if abs(margin) < 1e-6 or len(roots) != degree:
            continue  # too near the stability boundary for floating roots
        checked += 1
        assert evaluate(t["condition"], env) == bool(margin < 0), env
    assert checked > 150


@pytest.mark.parametrize("coeffs,stable", [
    ([1, 2, 1], True),        # (s + 1)^2, written s^3 - s^3 + s^2 + 2s + 1 below
    ([1, -2, 1], False),      # (s - 1)^2
    ([6, 11, 6, 1], True),    # (s + 1)(s + 2)(s + 3)
])
def test_a_numeric_table_gives_a_truth_value(pool, syms, coeffs, stable):
    s = syms["s"]
    p = poly(pool, s, coeffs) + s ** pool.integer(len(coeffs)) - s ** pool.integer(len(coeffs))
    cond = vx.routh_hurwitz(p, s)["condition"]
    assert cond.node()[0] == "predicate" and cond.node()[1] == ("true" if stable else "false")
    # numpy's roots agree on the verdict
    roots = np.roots(list(reversed(coeffs)))
    assert all(r.real < 0 for r in roots) == stable
