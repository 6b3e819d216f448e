"""diophantine: every complete answer checked against brute force over a box,
the Pell data against SymPy's diop_DN and PARI/GP's quadunit."""
import math
import itertools
import shutil
import subprocess

import pytest
import sympy
from sympy.solvers.diophantine.diophantine import diop_DN

import vortanix as vx

BOX = 300


@pytest.fixture(scope="module")
def pool():
    p = vx.ExprPool()
    return p, p.symbol("x"), p.symbol("y")


def value(e):
    return int(str(e))


def family_values(family, t, lo=-2 * BOX, hi=2 * BOX):
    """The points of x(t), y(t) for integer t, evaluated through SymPy."""
    sx, sy = (sympy.sympify(str(c).replace("_t", "t").replace("^", "**")) for c in family)
    st = sympy.Symbol("t")
    return {(int(sx.subs(st, k)), int(sy.subs(st, k))) for k in range(lo, hi + 1)}


def as_poly_in_t(e):
    return str(sympy.expand(sympy.sympify(str(e).replace("_t", "t").replace("^", "**"))))


def in_box(points):
    return {(a, b) for a, b in points if abs(a) <= BOX and abs(b) <= BOX}


# Coefficients (c20, c02, c10, c01, c00) of c20 x² + c02 y² + c10 x + c01 y + c00.
COMPLETE = [
    (0, 0, 3, 5, -1), (0, 0, 1, 2, -5), (0, 0, 2, 4, -3), (0, 0, -3, 0, 6), (0, 0, 0, 7, 14),
    (0, 0, 6, -4, 10), (0, 0, 0, 0, 3),
    (1, 1, 0, 0, -25), (1, 1, 0, 0, -5), (1, 1, 0, 0, -325), (2, 2, 0, 0, -10), (-1, -1, 0, 0, 25),
    (2, 2, 0, 0, -3), (1, 1, 0, 0, -21), (1, 1, 0, 0, 5), (1, 1, 0, 0, 0), (1, 1, 0, 0, -50),
    (1, 1, 0, 0, -45), (1, 1, 0, 0, -8), (1, 1, 0, 0, -1), (1, 1, 0, 0, -65 * 17 * 9),
    (1, -4, 0, 0, 0), (4, -9, 0, 0, 0), (-4, 1, 0, 0, 0), (4, -1, 0, 0, 0), (1, -2, 0, 0, 0),
    (2, -8, 0, 0, 0), (9, -25, 0, 0, 0), (-3, 12, 0, 0, 0), (2, -4, 0, 0, 1),
]


@pytest.mark.parametrize("c", COMPLETE)
def test_complete_answers_match_brute_force(pool, c):
    p, x, y = pool
    c20, c02, c10, c01, c00 = c
    eq = p.integer(c20) * x**2 + p.integer(c02) * y**2 + p.integer(c10) * x + p.integer(c01) * y + p.integer(c00)
    truth = {(a, b) for a, b in itertools.product(range(-BOX, BOX + 1), repeat=2)
             if c20 * a * a + c02 * b * b + c10 * a + c01 * b + c00 == 0}
    s = vx.diophantine(eq, [x, y])
    if s.kind == "no_solution":
        assert truth == set()
    elif s.kind == "finite":
        pts = [(value(a), value(b)) for a, b in s.points]
        assert len(pts) == len(set(pts))
        # Only non-negative coordinates are listed; the signs give the rest.
        signed = {(sa * a, sb * b) for a, b in pts for sa in (1, -1) for sb in (1, -1)}
        assert signed == truth and all(a >= 0 and b >= 0 for a, b in pts)
    else:
        assert s.kind == "parametric_linear" and s.parametric == s.families[0]
        got = set().union(*(family_values(f, s.parameter) for f in s.families))
        assert in_box(got) == truth
    for attr in ("pell_d", "pell_n", "fundamental", "pell_particular", "pell_unit", "pell_classes"):
        assert getattr(s, attr) is None


def test_acceptance_examples(pool):
    p, x, y = pool
    s = vx.diophantine(3 * x + 5 * y - 1, [x, y])
    # Products order their factors by pool id, and this module's pool is
    # shared by whichever tests run before: compare the polynomials in t.
    assert [as_poly_in_t(e) for e in s.parametric] == ["5*t + 2", "-3*t - 1"]
    assert s.points is None and repr(s) == 'DiophantineSolution(kind="parametric_linear")'
    s2 = vx.diophantine(x - y, [x, y])
    assert s2.parameter == s.parameter
    s = vx.diophantine(x**2 - 4 * y**2, [x, y])
    assert [as_poly_in_t(e) for e in s.parametric] == ["2*t", "t"] and len(s.families) == 2
    s = vx.diophantine(x**2 + y**2 - 25, [x, y])
    assert [[value(a), value(b)] for a, b in s.points] == [[3, 4], [4, 3], [0, 5], [5, 0]]
    assert s.families is None and str(s) == 'DiophantineSolution(kind="finite")'
    s = vx.diophantine(x**2 - 13 * y**2 - 1, [x, y])
    assert s.kind == "pell_fundamental" and tuple(map(value, s.fundamental)) == (649, 180)
    s = vx.diophantine(x**2 - 2 * y**2 + 1, [x, y])
    assert (value(s.pell_d), value(s.pell_n)) == (2, -1)
    assert tuple(map(value, s.pell_particular)) == (1, 1) and tuple(map(value, s.pell_unit)) == (3, 2)


def quadunit_pair(d):
    out = subprocess.run(["gp", "-q", "-f"], input=f"u=quadunit(4*{d}); if(norm(u)==-1,u=u^2); print(real(u),\" \",imag(u))\n",
                         capture_output=True, text=True, timeout=60).stdout.split()
    return int(out[0]), int(out[1])


# Past 2^64 and 2^128 in the convergents, and D beyond machine words.
PELL_D = [2, 3, 5, 7, 13, 14, 61, 109, 991, 1621, 4729, 9949, 1000099, 2**62 + 1, 2**70 + 2,
          3**40 - 1]


@pytest.mark.parametrize("d", PELL_D)
def test_fundamental_unit_is_the_least(pool, d):
    p, x, y = pool
    s = vx.diophantine(x**2 - p.integer(d) * y**2 - 1, [x, y])
    pair = tuple(map(value, s.fundamental))
    assert pair[0] ** 2 - d * pair[1] ** 2 == 1
    assert pair == min(diop_DN(d, 1))
    if shutil.which("gp"):
        assert pair == quadunit_pair(d)


def pell_pairs(particular, unit, d, count=6):
    x, y = particular
    u, v = unit
    out = []
    for _ in range(count):
        out.append((x, y))
        x, y = x * u + d * y * v, x * v + y * u
    return out


# (D, N): the generalized equations, each pair generated from the data checked.
GENERALIZED = [(2, -1), (2, 7), (5, 4), (13, -3), (7, 2), (6, 3), (29, -1), (3, -2), (2, 14), (10, 9)]


@pytest.mark.parametrize("d,n", GENERALIZED)
def test_generalized_pell_pairs_solve_the_equation(pool, d, n):
    p, x, y = pool
    s = vx.diophantine(x**2 - p.integer(d) * y**2 - p.integer(n), [x, y])
    assert s.kind == "pell_generalized" and (value(s.pell_d), value(s.pell_n)) == (d, n)
    unit = tuple(map(value, s.pell_unit))
    assert unit == min(diop_DN(d, 1))
    for a, b in pell_pairs(tuple(map(value, s.pell_particular)), unit, d):
        assert a * a - d * b * b == n


# (a, c, f) of a·x² + c·y² + f over [x, y], and whether y² is the positive
# square (the reduction then reads y as its first variable).
PELL_ORDER = [(-2, 1, -1), (1, -13, -4), (1, -10, -9), (-10, 1, -9), (1, -5, -4), (1, -2, -7),
              (1, -2, 1), (-3, 1, -1), (1, -6, -3), (-7, 1, -2), (2, -4, -2), (1, -3, 2),
              (-13, 1, 3), (1, -2, -14)]


@pytest.mark.parametrize("a,c,f", PELL_ORDER)
def test_pell_data_in_the_order_of_vars_with_every_class(pool, a, c, f):
    """Every pair reported solves the equation as written over [x, y] (the
    unit its norm equation), and the classes generate every solution: all
    integer solutions in a box, found by brute force, lie in the orbits
    ±(p + q√D)·ε^k of the reported classes."""
    p, x, y = pool
    s = vx.diophantine(p.integer(a) * x**2 + p.integer(c) * y**2 + p.integer(f), [x, y])
    solves = lambda pt: a * pt[0] ** 2 + c * pt[1] ** 2 + f == 0
    pair = lambda t: tuple(map(value, t))
    y_first = a < 0  # the variable of the positive square plays u in u² − D·v²
    uv = lambda pt: (pt[1], pt[0]) if y_first else pt
    d = value(s.pell_d)
    if s.kind == "pell_fundamental":
        assert solves(pair(s.fundamental))
        classes, unit = [pair(s.fundamental)], pair(s.fundamental)
        norm = 1
    else:
        assert s.kind == "pell_generalized"
        classes, unit = [pair(q) for q in s.pell_classes], pair(s.pell_unit)
        assert solves(pair(s.pell_particular)) and all(solves(q) for q in classes)
        norm = value(s.pell_n)
    u, v = uv(unit)
    assert u * u - d * v * v == 1
    if s.kind == "pell_fundamental":
        classes = [(1, 0) if not y_first else (0, 1)]  # the solutions of norm 1 are ±ε^k
    orbit = set()
    for q in classes:
        for sign in (1, -1):
            for step in ((u, v), (u, -v)):
                a0, b0 = uv(q)
                a0, b0 = sign * a0, sign * b0
                for _ in range(8):
                    orbit.add((a0, b0))
                    a0, b0 = a0 * step[0] + d * b0 * step[1], a0 * step[1] + b0 * step[0]
    box = 3000
    for w in range(-box, box + 1):
        r = norm + d * w * w
        if r < 0:
            continue
        root = math.isqrt(r)
        if root * root == r:
            for z in {root, -root}:
                assert (z, w) in orbit, ((z, w), classes, unit)


@pytest.mark.parametrize("d,n", [(2, 3), (3, -1), (5, 2), (7, -1), (11, -3)])
def test_absence_is_claimed_only_after_nagell_bound(pool, d, n):
    p, x, y = pool
    assert diop_DN(d, n) == []
    with pytest.raises(vx.DiophantineError) as info:
        vx.diophantine(x**2 - p.integer(d) * y**2 - p.integer(n), [x, y])
    assert info.value.code == "E-DIOPH-004"


def test_particular_solution_beyond_two_million(pool):
    """The least solution of x² − 2·y² = N has y = 3000001: Nagell's bound,
    not a fixed cap, ends the search."""
    p, x, y = pool
    n = -18000012000001
    assert min(abs(b) for _, b in diop_DN(2, n)) == 3000001
    s = vx.diophantine(x**2 - 2 * y**2 - p.integer(n), [x, y])
    px, py = map(value, s.pell_particular)
    assert px * px - 2 * py * py == n and py == 3000001


def test_search_too_long_is_refused(pool):
    p, x, y = pool
    u, v = min(diop_DN(991, 1))
    n = (u + 5) ** 2 - 991 * v * v
    with pytest.raises(vx.DiophantineError, match="need a search up to y = ") as info:
        vx.diophantine(x**2 - p.integer(991) * y**2 - p.integer(n), [x, y])
    assert info.value.code == "E-DIOPH-003"


def test_refusals(pool):
    p, x, y = pool
    z = p.symbol("z")
    cases = [
        (x**2 + 2 * y**2 - 3, "E-DIOPH-003", "ellipse"),
        (x * y - 1, "E-DIOPH-003", "xy terms"),
        (x**2 + y, "E-DIOPH-003", "xy terms"),
        (x**2 - 4, "E-DIOPH-003", "unrecognized"),
        (x**3 + y - 1, "E-DIOPH-003", "degree > 2"),
        (3 * x**2 - 2 * y**2 - 1, "E-DIOPH-003", "leading x² coefficient 1"),
        (x**2 - 4 * y**2 - 1, "E-DIOPH-003", "no fundamental unit"),
        (p.integer(0), "E-DIOPH-003", "zero polynomial"),
        (p.rational(1, 2) * x + y - 1, "E-DIOPH-002", "rational integers"),
        (p.rational(1, 2) * x**3 - y, "E-DIOPH-002", "rational integers"),
        (x + z, "E-DIOPH-001", "free symbol 'z' not in variable list"),
    ]
    for eq, code, text in cases:
        with pytest.raises(vx.DiophantineError, match=text) as info:
            vx.diophantine(eq, [x, y])
        assert info.value.code == code
    assert vx.diophantine(p.integer(3), [x, y]).kind == "no_solution"
    for bad in ([x], [x, y, z]):
        with pytest.raises(ValueError, match="exactly two Expr variables"):
            vx.diophantine(x + y, bad)
    with pytest.raises(TypeError, match="vars"):
        vx.diophantine(x + y, "xy")
    with pytest.raises(vx.PoolError):
        vx.diophantine(x + y, [x, vx.ExprPool().symbol("y")])
    with pytest.raises(TypeError):
        vx.DiophantineSolution()


def test_sums_of_two_squares_of_large_numbers(pool):
    p, x, y = pool
    # A prime ≡ 3 (mod 4) to an odd power settles it without any search.
    n = 2**100 * 3 * 5**4
    assert vx.diophantine(x**2 + y**2 - p.integer(n), [x, y]).kind == "no_solution"
    prime = sympy.nextprime(10**39)
    while prime % 4 != 1:
        prime = sympy.nextprime(prime)
    for n in (prime, 2**101 * 13**3 * prime, 7**2 * 5 * 17):
        s = vx.diophantine(x**2 + y**2 - p.integer(n), [x, y])
        pts = {(value(a), value(b)) for a, b in s.points}
        assert all(a * a + b * b == n for a, b in pts)
        # r2(n) counts the signed ordered representations.
        signed = {(sa * a, sb * b) for a, b in pts for sa in (1, -1) for sb in (1, -1)}
        r2 = 4 * sum(1 if d % 4 == 1 else -1 for d in sympy.divisors(n) if d % 2 == 1)
        assert len(signed) == r2


def test_searches_poll_the_budget(pool):
    p, x, y = pool
    vx.push_budget(max_steps=1000)
    try:
        with pytest.raises(vx.BudgetExceededError):
            vx.diophantine(x**2 - 2 * y**2 - p.integer(-18000012000001), [x, y])
    finally:
        vx.pop_budget()


def test_unfactorable_radius_is_refused_within_the_budget(pool):
    p, x, y = pool
    primes = []
    for start in (10**45, 3 * 10**45):
        q = sympy.nextprime(start)
        while q % 4 != 1:
            q = sympy.nextprime(q)
        primes.append(q)
    vx.push_budget(wall_ms=100)
    try:
        with pytest.raises(vx.DiophantineError, match="factorisation") as info:
            vx.diophantine(x**2 + y**2 - p.integer(primes[0] * primes[1]), [x, y])
    finally:
        vx.pop_budget()
    assert info.value.code == "E-DIOPH-003"


def test_a_radius_of_thousands_of_digits_sees_its_budget(pool):
    """2^44497 − 1, a prime: its probable-prime test polls, so a 200 ms budget
    stops it at once (FLINT's test is one call of half a minute there); a
    smaller one, (2^2281 − 1)², takes the polled test too and is settled."""
    import time

    p, x, y = pool
    big = p.integer(2) ** 44497 - 1  # folded by the equation's reader
    vx.push_budget(wall_ms=200)
    t0 = time.perf_counter()
    try:
        with pytest.raises(vx.BudgetExceededError):
            vx.diophantine(x**2 + y**2 - big, [x, y])
    finally:
        vx.pop_budget()
    assert time.perf_counter() - t0 < 5
    q = 2**2281 - 1
    s = vx.diophantine(x**2 + y**2 - p.integer(2 * q * q), [x, y])
    assert {(abs(value(a)), abs(value(b))) for a, b in s.points} == {(q, q)}


ATTRS = ("kind", "parameter", "parametric", "families", "points", "pell_d", "pell_n",
         "fundamental", "pell_particular", "pell_unit", "pell_classes")


def test_expanded_and_unexpanded_forms_agree(pool):
    """Sums of integer monomials are read directly, other shapes by the general
    polynomial reader; both must give the same answer for the same polynomial."""
    p, x, y = pool
    u = x + 1  # a composite expression used as the first variable
    cases = [
        (x**2 - p.integer(991) * y**2 - 1, (x - 1) * (x + 1) - p.integer(991) * y * y, [x, y]),
        (x**2 - 2 * y**2 + 1, (x - y) * (x + y) - y**2 + 1, [x, y]),
        (x**2 - 13 * y**2 - 4, x * (x + 0 * y) - 13 * y * y - 4, [x, y]),
        (3 * x + 5 * y - 1, 3 * (x + 2 * y) - y - 1, [x, y]),
        (x**2 + y**2 - 25, (x + y) ** 2 - 2 * x * y - 25, [x, y]),
        (4 * x**2 - 9 * y**2, (2 * x - 3 * y) * (2 * x + 3 * y), [x, y]),
        (u**2 - 7 * y**2 - 1, u * u - 7 * y**2 - 1, [u, y]),
    ]
    for direct, general, vs in cases:
        a, b = vx.diophantine(direct, vs), vx.diophantine(general, vs)
        for attr in ATTRS:
            assert str(getattr(a, attr)) == str(getattr(b, attr)), (direct, attr)
    with pytest.raises(vx.DiophantineError, match="degree > 2"):
        vx.diophantine(x * (x * y + 1), [x, y])
    with pytest.raises(vx.DiophantineError, match="rational integers"):
        vx.diophantine(x * (x + p.rational(1, 2) * y**3), [x, y])
