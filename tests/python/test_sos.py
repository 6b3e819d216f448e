"""Positivity certificates, each re-expanded with SymPy outside the engine."""
import random
from fractions import Fraction

import pytest
import sympy

import vortanix as vx

X, Y, Z = sympy.symbols("x y z")


@pytest.fixture
def v(pool):
    return [pool.symbol(n) for n in "xyz"]


def to_vx(pool, syms, expr):
    """A SymPy polynomial as an unexpanded vortanix sum of monomials."""
    poly = sympy.Poly(sympy.expand(expr), *[sympy.Symbol(str(s)) for s in syms])
    terms = []
    for exps, c in poly.terms():
        c = sympy.Rational(c)
        f = [pool.integer(int(c)) if c.q == 1 else pool.rational(int(c.p), int(c.q))]
        for s, e in zip(syms, exps):
            if e:
                f.append(s if e == 1 else s.pow_expr(pool.integer(e)))
        terms.append(f[0] if len(f) == 1 else pool.mul(f))
    return pool.add(terms) if terms else pool.integer(0)


def sym(e):
    return sympy.sympify(str(e).replace("^", "**"), locals={"x": X, "y": Y, "z": Z})


def assert_certifies(cert, target, constraints=()):
    """The certificate's expression, expanded by SymPy, is the target (or σ·target)."""
    rhs = sympy.expand(sym(cert.expression))
    target = sympy.expand(target)
    if cert.kind == "sos" and sympy.expand(rhs - target) != 0:
        base = X**2 + Y**2 + Z**2
        used = [s for s in (X, Y, Z) if s in target.free_symbols | rhs.free_symbols]
        base = sum(s**2 for s in used)
        assert any(sympy.expand(rhs - base**N * target) == 0 for N in range(1, 5))
    else:
        assert sympy.expand(rhs - target) == 0
    assert cert.verify() is True


SOS_CASES = [
    X**2 + Y**2,
    (X - Y) ** 2 + 3,
    X**4 - 2 * X**2 * Y + Y**2 + 1,
    (X**2 - 1) ** 2,
    2 * X**2 + 2 * X * Y + 2 * Y**2,
    X**4 + Y**4 + Z**4,
    (X + Y + Z) ** 2,
    sympy.Rational(1, 3) * X**2 + sympy.Rational(5, 2),
]


@pytest.mark.parametrize("target", SOS_CASES, ids=str)
def test_sos_certificates_expand_to_target(pool, v, target):
    vars_ = v[: len(target.free_symbols | {X})] if target.free_symbols else v[:1]
    vars_ = [s for s in v if sympy.Symbol(str(s)) in target.free_symbols] or v[:1]
    cert = vx.sos_decompose(to_vx(pool, vars_, target), vars_)
    assert cert.kind == "sos" and cert.num_squares >= 1
    assert_certifies(cert, target)


# Squares of one or two polynomials: their Gram matrices are singular (on the
# edge of the cone), so no rounded interior point exists and only the
# restriction to the guessed kernel finds them.
LOW_RANK_CASES = [
    (X**2 + X * Y + Y**2 - 1) ** 2,
    (X**2 + X * Y - 1) ** 2,
    (2 * X**2 - 3 * X * Y + Y**2 + X - 1) ** 2,
    (X**2 - 2 * X * Y + 3 * Y**2 - 1) ** 2 + (X - Y) ** 2,
]


@pytest.mark.parametrize("target", LOW_RANK_CASES, ids=str)
def test_low_rank_sums_of_squares_are_certified(pool, v, target):
    x, y = v[0], v[1]
    cert = vx.sos_decompose(to_vx(pool, [x, y], target), [x, y])
    assert cert.kind == "sos"
    assert_certifies(cert, target)


def test_monomials_whose_square_is_missing_leave_the_basis(pool, v):
    """x⁶ is the only sextic term, so y³, z³, y²z, ... can carry no weight in
    any Gram matrix: every member of the unpruned family is singular."""
    rng = random.Random(7)
    qs = [sum(rng.randint(-2, 2) * m for m in (1, X, Y, Z, X * Y, X * Z)) for _ in range(2)]
    inner = 1 + X**2 + Y**2 + Z**2 + X**2 * Y**2 + Z**4
    target = sympy.expand(sum(q**2 for q in qs) + inner + X**6)
    cert = vx.sos_decompose(to_vx(pool, v, target), v)
    assert_certifies(cert, target)


def test_documented_certificates(pool, v):
    x, y = v[0], v[1]
    c = vx.sos_decompose(to_vx(pool, [x, y], X**2 + Y**2), [x, y])
    assert (c.kind, c.degree) == ("sos", 1)
    assert c.log == ["searching the diagonally dominant cone over the degree-1 monomial basis"]
    assert repr(c) == f"PositivityCertificate(kind=sos, degree=1, squares={c.num_squares})"
    assert c.claim == "0 <= x^2 + y^2  for all real x, y"
    # Rank one, so not diagonally dominant: the full Gram search finds it.
    full = vx.sos_decompose(to_vx(pool, v, (X + Y + Z) ** 2), v)
    assert full.log[-1].startswith("full PSD Gram search succeeded")
    assert_certifies(full, (X + Y + Z) ** 2)
    zero = vx.sos_decompose(pool.integer(0), [x])
    assert (zero.identity, zero.num_squares, str(zero.expression)) == ("0 = 0", 0, "0")
    assert zero.log == ["target is the non-negative constant 0"]
    half = vx.sos_decompose(pool.rational(3, 2), [x])
    assert half.identity == "3/2 = 3/2*(1)^2"
    h = vx.prove_nonneg(x, [x], constraints=[x], level=1)
    assert (h.kind, h.degree, h.identity) == ("handelman", 1, "x = (x)*(1)^2")
    assert h.log == ["Handelman search over 2 constraint products up to level 1"]
    assert h.claim == "0 <= x  ==>  0 <= x"


def test_multiplier_certificate(pool, v):
    """x²y² + 1 ... a form that needs (Σxᵢ²)^N: σ·p is what re-expands."""
    x, y = v[0], v[1]
    target = X**4 * Y**2 + X**2 * Y**4 - 2 * X**2 * Y**2 + X**2 + Y**2
    try:
        cert = vx.sos_decompose(to_vx(pool, [x, y], target), [x, y])
    except vx.SosError as err:
        assert err.code == "E-SOS-002"
        return
    assert_certifies(cert, target)


@pytest.mark.parametrize(
    "target, constraints, level",
    [
        (1 - X**2, [1 - X, 1 + X], 2),
        (X * Y, [X, Y], 2),
        (X + Y + X * Y, [X, Y], 2),
        (2 - X - Y, [1 - X, 1 - Y], 1),
        ((1 - X) ** 2 * X, [X, 1 - X], 3),
    ],
    ids=str,
)
def test_handelman_certificates(pool, v, target, constraints, level):
    vars_ = v[:2]
    cert = vx.prove_nonneg(to_vx(pool, vars_, target), vars_,
                           constraints=[to_vx(pool, vars_, g) for g in constraints], level=level)
    assert cert.kind == "handelman" and cert.degree == level
    # Σ c·Π g over the groups, rebuilt from the expression the certificate gives.
    assert sympy.expand(sym(cert.expression) - target) == 0
    assert cert.verify() is True


def negative_at(text, target, syms):
    """Parse 'p(x = a, y = b) = v < 0' and check the value exactly."""
    inside = text.split("p(", 1)[1].split(") = ", 1)
    point = {}
    for part in inside[0].split(", "):
        name, value = part.split(" = ")
        point[sympy.Symbol(name)] = sympy.Rational(value)
    value = sympy.Rational(inside[1].split(" < 0")[0])
    assert target.subs(point) == value and value < 0
    return point


@pytest.mark.parametrize(
    "target",
    [X**2 - 2 * X, X**3 + 10, X * Y - 1, (X - Y) ** 2 - sympy.Rational(1, 4), X**2 + Y**2 - 1],
    ids=str,
)
def test_negative_witnesses_are_exact(pool, v, target):
    vars_ = v[:2]
    with pytest.raises(vx.SosError) as err:
        vx.sos_decompose(to_vx(pool, vars_, target), vars_)
    assert err.value.code == "E-SOS-003"
    negative_at(str(err.value), target, vars_)


# Each case is due in milliseconds; the wall budget turns a search that runs
# away (as these once did, to any budget) into a failure.
# A step bound, not a wall clock: these calls take about 256,000 steps, the
# degenerate LP they used to meet took seconds on end, and a loaded machine
# must not fail the test.
QUICK_STEPS = 2_000_000


def quickly(call):
    vx.push_budget(max_steps=QUICK_STEPS)
    try:
        return call()
    finally:
        vx.pop_budget()


@pytest.mark.parametrize(
    "target, used",
    [
        (3 * Z**4 + 3 * Z**2, [Z]),
        (8 * X**2 - 8 * X * Y**2 + 2 * Y**4, [X, Y]),
        (12 * X**2 * Z**2 - 6 * X * Z**3 + sympy.Rational(3, 4) * Z**4, [X, Z]),
        (27 * Y**2 + 36 * Y * Z**2 + 12 * Z**4, [Y, Z]),
        (8 * Y**2 * Z**2 + 8 * Y**2 * Z + 2 * Y**2, [Y, Z]),
    ],
    ids=str,
)
def test_variables_the_target_lacks_cost_nothing(pool, v, target, used):
    """Listed variables that do not occur leave the certificate as it is over
    the variables that do (its squares cannot contain them)."""
    for prove in (vx.sos_decompose, vx.prove_nonneg):
        cert = quickly(lambda: prove(to_vx(pool, v, target), v))
        assert_certifies(cert, target)
        assert sym(cert.expression).free_symbols <= set(used)
        few = [v["xyz".index(str(s))] for s in used]
        alone = quickly(lambda: prove(to_vx(pool, few, target), few))
        assert cert.identity == alone.identity and cert.log == alone.log


@pytest.mark.parametrize(
    "target, n",
    [
        # Negative only where -5/6 < xy < -1/2, which no grid point reaches.
        (9 * X**2 * Y**2 + 12 * X * Y + sympy.Rational(15, 4), 2),
        (9 * X**2 * Y**2 * Z**2 + 12 * X * Y * Z + sympy.Rational(15, 4), 3),
        (3 * X**2 + X, 1),
        ((X**2 - 2) ** 2 + (Y**2 - 3) ** 2 - sympy.Rational(1, 100), 2),
    ],
    ids=str,
)
def test_negative_points_off_the_grid_are_found(pool, v, target, n):
    vars_ = v[:n]
    for prove in (vx.sos_decompose, vx.prove_nonneg):
        with pytest.raises(vx.SosError) as err:
            quickly(lambda: prove(to_vx(pool, vars_, target), vars_))
        assert err.value.code == "E-SOS-003"
        negative_at(str(err.value), target, vars_)


def test_documented_refusals(pool, v):
    x, y = v[0], v[1]
    with pytest.raises(vx.SosError) as err:
        vx.sos_decompose(to_vx(pool, [x], X**2 - 2 * X), [x])
    assert str(err.value).startswith(
        "[E-SOS-003] sos: the target is negative somewhere: p(x = 1) = -1 < 0")
    cases = [
        (lambda: vx.sos_decompose(pool.integer(1), []), "E-SOS-004", "at least one variable"),
        (lambda: vx.sos_decompose(pool.integer(-1), [x]), "E-SOS-003", "negative constant -1"),
        (lambda: vx.sos_decompose(to_vx(pool, [x], X**3 + 100), [x]), "E-SOS-002", "odd"),
        (lambda: vx.sos_decompose(pool.mul([x, x]), [x], basis_degree=13), "E-SOS-004",
         "above 12"),
        (lambda: vx.sos_decompose(pool.func("sin", [x]), [x]), "E-SOS-001",
         "function application"),
        (lambda: vx.sos_decompose(y, [x]), "E-SOS-001", "symbol `y` is not among"),
        (lambda: vx.sos_decompose(pool.mul([pool.float(0.5), x]), [x]), "E-SOS-001", "floating"),
        # x^(2^32): its exponent sum is refused, not wrapped to a constant.
        (lambda: vx.sos_decompose(pool.mul([x.pow_expr(pool.integer(2**31 - 1))] * 2
                                           + [x.pow_expr(pool.integer(2))]), [x]),
         "E-SOS-001", "exponent 4294967296 exceeds"),
        (lambda: vx.prove_nonneg(x, [x], constraints=[x], level=9), "E-SOS-004", "level"),
        (lambda: vx.prove_nonneg(pool.add([x, pool.integer(-1)]), [x], constraints=[x]),
         "E-SOS-003", "p(x = 0) = -1 < 0 at a point satisfying every constraint"),
        # Past the size caps: refused by size, not searched.
        (lambda: vx.sos_decompose(to_vx(pool, v, (X**2 + Y**2 + Z**2 + 1) ** 6), v),
         "E-SOS-004", "tableau entries"),
        (lambda: vx.prove_nonneg(x, v, constraints=[to_vx(pool, v, g) for g in
                                                    [X, Y, Z, 1 - X, 1 - Y, 1 - Z, X + Y]],
                                 level=8), "E-SOS-004", "products"),
    ]
    for call, code, text in cases:
        with pytest.raises(vx.SosError) as err:
            call()
        assert err.value.code == code and text in str(err.value), (code, str(err.value))
    with pytest.raises(vx.PoolError):
        vx.sos_decompose(x, [vx.ExprPool().symbol("x")])


@pytest.mark.parametrize(
    "target",
    [
        # Motzkin: non-negative, not a sum of squares.
        X**4 * Y**2 + X**2 * Y**4 - 3 * X**2 * Y**2 + 1,
        # Robinson's form, dehomogenised at z = 1.
        X**6 + Y**6 + 1 - (X**4 * Y**2 + X**2 * Y**4 + X**4 + X**2 + Y**4 + Y**2)
        + 3 * X**2 * Y**2,
    ],
    ids=["motzkin", "robinson"],
)
def test_non_sos_forms_never_get_a_false_certificate(pool, v, target):
    x, y = v[0], v[1]
    try:
        cert = vx.sos_decompose(to_vx(pool, [x, y], target), [x, y])
    except vx.SosError as err:
        assert err.code in ("E-SOS-002", "E-SOS-004")
        return
    assert_certifies(cert, target)  # only a multiplier certificate could exist


def test_random_targets(pool, v):
    """Sums of random squares get certificates that re-expand exactly, or an
    honest E-SOS-002."""
    rng = random.Random(5)
    x, y = v[0], v[1]
    for _ in range(5):
        qs = [sum(rng.randint(-2, 2) * m for m in (1, X, Y, X * Y)) for _ in range(2)]
        target = sympy.expand(sum(q**2 for q in qs) + rng.randint(0, 3))
        if target == 0:
            continue
        try:
            cert = vx.sos_decompose(to_vx(pool, [x, y], target), [x, y])
        except vx.SosError as err:
            assert err.code == "E-SOS-002"
            continue
        assert_certifies(cert, target)


# ---------------------------------------------------------------- Lean


def test_lean_texts(pool, v):
    x, y = v[0], v[1]
    h = vx.prove_nonneg(to_vx(pool, [x], 1 - X**2), [x],
                        constraints=[to_vx(pool, [x], 1 - X), to_vx(pool, [x], 1 + X)], level=2)
    text = h.to_lean()
    assert text.startswith(
        "import Mathlib.Tactic\n\n-- Vortanix positivity certificate (handelman, degree 2)\n"
        "-- 0 <= -1*x + 1 and 0 <= x + 1  ==>  0 <= -1*x^2 + 1\n\n"
        "theorem vortanix_positivstellensatz_identity (x : ℝ) :\n")
    assert "(hg0 : (0 : ℝ) ≤ ((-1 : ℝ) * (x : ℝ) + (1 : ℝ))) (hg1 :" in text
    # Rank one, so not diagonally dominant: the full Gram search finds it.
    full = vx.sos_decompose(to_vx(pool, v, (X + Y + Z) ** 2), v)
    assert full.log[-1].startswith("full PSD Gram search succeeded")
    assert_certifies(full, (X + Y + Z) ** 2)
    zero = vx.sos_decompose(pool.integer(0), [x]).to_lean()
    assert ("theorem vortanix_sos_identity :\n    (0 : ℝ) = (0 : ℝ) := by\n  ring\n\n"
            "theorem vortanix_nonneg :\n    (0 : ℝ) ≤ (0 : ℝ) := by\n"
            "  rw [vortanix_sos_identity]\n  positivity\n") in zero
    sq = vx.sos_decompose(to_vx(pool, [x], (X - 1) ** 2), [x]).to_lean()
    assert "theorem vortanix_sos_identity (x : ℝ) :\n    ((x : ℝ) ^ (2 : ℕ) + (-2 : ℝ) * (x : ℝ)" \
           " + (1 : ℝ)) = " in sq
    assert "sorry" not in sq and "admit" not in sq


@pytest.mark.parametrize(
    "name, ok",
    [("α", True), ("x_1", True), ("x'", False), ("2x", False), ("fun", False),
     ("by", False), ("sorry", False), ("admit", False), ("λ", False), ("hz", False),
     ("h1", False), ("", False), ("x y", False)],
)
def test_lean_names(pool, name, ok):
    s = pool.symbol(name) if name else pool.symbol("_placeholder")
    if not name:
        return
    cert = vx.sos_decompose(pool.mul([s, s]), [s])
    text = cert.to_lean()
    assert (text is not None) == ok, name
    if ok:
        assert f"({name} : ℝ)" in text


def test_lean_names_follow_the_alphabetic_property(pool):
    """Every letter (general category L*) starts a name; no punctuation,
    symbol, separator, control or digit other than ASCII does; the characters
    the generated source uses itself are refused. unicodedata is the oracle."""
    import unicodedata

    def lean_ok(name):
        s = pool.symbol(name)
        return vx.sos_decompose(pool.mul([s, s]), [s]).to_lean() is not None

    own = set("λΠΣℝℕ")
    letters, others = [], []
    for cp in range(0x80, 0x30000, 37):
        ch = chr(cp)
        cat = unicodedata.category(ch)
        if ch.isalpha() and ch not in own:
            letters.append(ch)
        elif cat[0] in "PZC" and cat not in ("Pc", "Cs") or cat in ("Sm", "Sc", "Sk", "Nd", "No"):
            others.append(ch)
    assert len(letters) > 500 and len(others) > 500
    assert [c for c in letters if not lean_ok(c)] == []
    assert [c for c in letters[::10] if not lean_ok("x" + c + "1")] == []
    assert [c for c in others if lean_ok(c) or lean_ok("x" + c)] == []
    for name in ("变量", "उदाहरण", "متغير", "Ⅷ", "ǅx"):
        assert lean_ok(name), name
    for name in ("xλ", "ℝ", "x²", "a·b", "x\u200b", "😀"):
        assert not lean_ok(name), name


@pytest.mark.parametrize("how", ["steps", "cancel"])
def test_budget_stops_are_budget_errors(pool, v, how):
    """A stop inside the searches, the LP pivots or the CAD loops is reported as
    the budget's error, never as a fault, and the next call works."""
    x, y = v[0], v[1]
    A, E = vx.And, vx.Exists
    calls = [
        lambda: vx.sos_decompose(to_vx(pool, [x, y], (X + Y + 1) ** 2 + X**2), [x, y]),
        lambda: vx.prove_nonneg(to_vx(pool, [x], 1 - X**2), [x],
                                constraints=[to_vx(pool, [x], 1 - X), to_vx(pool, [x], 1 + X)]),
        lambda: vx.decide(E(x, E(y, A(pool.lt(to_vx(pool, [x, y], X**2 + Y**2 - 1), pool.integer(0)),
                                     pool.gt(to_vx(pool, [x, y], X * Y), pool.integer(0)))))),
        lambda: vx.routh_hurwitz(to_vx(pool, [x, y], X**4 + Y * X**3 + 2 * X**2 + X + Y), x),
    ]
    code = "E-BUDGET-002" if how == "steps" else "E-BUDGET-003"
    for call in calls:
        before = call()
        if how == "steps":
            vx.push_budget(max_steps=2)
        else:
            vx.request_cancel()
        try:
            with pytest.raises(vx.BudgetExceededError) as err:
                call()
            assert err.value.code == code
        finally:
            vx.pop_budget() if how == "steps" else vx.clear_cancel()
        after = call()
        assert type(after) is type(before)
