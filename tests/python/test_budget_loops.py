"""Long loops stop on their budget: step caps, wall clocks and cancellation
reach the rule loop of the simplifier, the staged integer factorisation and
prime search, the subresultant loop, the black-box calls of sparse
interpolation and the staged factorisation over the integers. Results under
no budget are checked against SymPy."""
import contextlib
import random
import threading

import numpy as np
import pytest
import sympy

import vortanix as vx

SEMIPRIME = (10**49 + 9) * (3 * 10**49 + 117)  # two 50-digit primes


@contextlib.contextmanager
def budget(**kw):
    vx.push_budget(**kw)
    try:
        yield
    finally:
        vx.pop_budget()


@contextlib.contextmanager
def cancelled():
    vx.request_cancel()
    try:
        yield
    finally:
        vx.clear_cancel()


def raises_budget(code, fn):
    with pytest.raises(vx.BudgetExceededError) as info:
        fn()
    assert info.value.code == code
    return info.value


STOPS = [
    ("E-BUDGET-001", lambda: budget(wall_ms=200)),
    ("E-BUDGET-002", lambda: budget(max_steps=2)),
    ("E-BUDGET-003", cancelled),
]


@pytest.fixture
def syms(pool):
    return pool.symbol("a"), pool.symbol("x")


def nest(pool, e, n):
    for _ in range(n):
        e = pool.func("f", [e])
    return e


# ------------------------------------------------------------ simplify_with


@pytest.mark.parametrize("cap", [2, 3, 100])
def test_every_rule_firing_is_a_step(pool, syms, cap):
    a, x = syms
    # One step for the pass, one per firing: a rule that wraps its node keeps
    # exactly cap firings, and the value is the node wrapped that often.
    with budget(max_steps=cap):
        d = vx.simplify_with(pool.func("f", [x]), [vx.make_rule(pool.func("f", [a]),
                                                                nest(pool, a, 2))])
    assert len(d.steps) == cap
    assert d.value == nest(pool, x, cap + 1)


def test_a_bare_wildcard_rule_stops_on_its_step_cap(pool, syms):
    a, x = syms
    with budget(max_steps=100):
        d = vx.simplify_with(x + 1, [vx.make_rule(a, a + 1)])
    assert len(d.steps) == 100
    y = pool.symbol("y")
    assert vx.simplify(y + 0).value == y  # the pool still works


def test_a_growing_rule_returns_under_a_wall_budget(pool, syms):
    # The walk goes deeper than one thread's stack: the segments that carry
    # it on read the caller's budget.
    a, x = syms
    with budget(wall_ms=300):
        d = vx.simplify_with(pool.func("f", [x]), [vx.make_rule(pool.func("f", [a]),
                                                                nest(pool, a, 2))])
    assert d.value != pool.func("f", [x])


def test_cancellation_before_the_call_leaves_the_input(pool, syms):
    a, x = syms
    with cancelled():
        d = vx.simplify_with(x + 1, [vx.make_rule(a, a + 1)])
    assert d.value == x + 1 and d.steps == []


# ------------------------------------------------------------ number theory


@pytest.mark.parametrize("code, limit", STOPS)
@pytest.mark.parametrize("call", [
    lambda: vx.nt_factorint(SEMIPRIME),
    lambda: vx.nt_totient(SEMIPRIME),
    lambda: vx.nt_nextprime("1" + "0" * 3000),
    lambda: vx.nt_nextprime("1" + "0" * 3000, proved=False),
], ids=["factorint", "totient", "nextprime", "nextprime_unproved"])
def test_number_theory_stops_on_every_kind_of_budget(call, code, limit):
    with limit():
        raises_budget(code, call)
    assert vx.nt_factorint(12) == (1, [("2", 2), ("3", 1)])


def p(digits, k=0):
    return int(sympy.nextprime(10 ** (digits - 1) + k))


# (sign, {prime: exponent}) built from known primes: SymPy's own
# factorisation takes minutes on the larger ones.
FACTORED = [
    (1, {2: 70, 3: 5, p(21): 1}),        # trial division, then one prime cofactor
    (-1, {7: 3, p(20): 1, p(25): 1}),    # the sieve
    (1, {5: 1, p(22): 3}),               # a perfect power
    (1, {p(15): 2, p(16): 1}),           # the sieve's factors go round again
    (1, {p(45): 1, p(12): 1}),           # a large prime cofactor, proved
    (1, {p(60): 1}),
    (1, {}), (-1, {}), (1, {2**127 - 1: 1}),
    (1, {3: 8000, 7: 2}),                # a large prime power divides out at once
]


@pytest.mark.parametrize("sign, primes", FACTORED)
def test_factorint_and_totient_of_known_factorisations(sign, primes):
    assert all(sympy.isprime(q) for q in primes)
    n = sign
    phi = 1
    for q, e in primes.items():
        n *= q**e
        phi *= q ** (e - 1) * (q - 1)
    assert vx.nt_factorint(n) == (sign, [(str(q), e) for q, e in sorted(primes.items())])
    assert vx.nt_totient(abs(n)) == str(phi)


@pytest.mark.parametrize("n", [10**40, 10**50 + 7, 2**200, 3**150 - 1])
def test_nextprime_agrees_with_sympy(n):
    want = str(sympy.nextprime(n))
    assert vx.nt_nextprime(n) == want
    assert vx.nt_nextprime(n, proved=False) == want


@pytest.mark.parametrize("n", [-(2**64), -(2**200), -(10**50 + 7)])
def test_nextprime_below_two_is_two(n):
    # The budget turns a walk up from n into an error rather than a hang.
    with budget(wall_ms=5000):
        assert vx.nt_nextprime(n) == "2"
        assert vx.nt_nextprime(n, proved=False) == "2"


# ------------------------------------------------------------ resultant


def sylvester_resultant(f, g):
    """The determinant of the Sylvester matrix of f and g (ascending lists)."""
    m, n = len(f) - 1, len(g) - 1
    rows = [[0] * i + f[::-1] + [0] * (n - 1 - i) for i in range(n)]
    rows += [[0] * i + g[::-1] + [0] * (m - 1 - i) for i in range(m)]
    return int(sympy.Matrix(rows).det())


def as_expr(pool, x, coeffs):
    return sum((pool.integer(c) * x**k for k, c in enumerate(coeffs)), pool.integer(0))


RESULTANT_CASES = [
    ([5, -2, 0, 1], [7, 0, 3]),
    ([7, 0, 3], [5, -2, 0, 1]),              # the other order
    ([0, 1], [1, 0, 0, 1]),                  # odd degrees, the shorter first
    ([-2, 4, 0, 0, -6], [15, 0, 0, -5, 10]),  # equal degrees, contents
    ([-2, 1, -2, 1], [-2, 5, 3]),            # a common root: 0
    ([1, -1, 0, 0, 0, 2], [-6, 4]),
    ([-1, 0, 3, 0, 0, 0, 0, 1], [9, 2, 0, 0, -1, 0, 1]),
]


@pytest.mark.parametrize("f, g", RESULTANT_CASES)
def test_univariate_resultant_is_the_sylvester_determinant(pool, f, g):
    x = pool.symbol("x")
    want = sylvester_resultant(f, g)
    assert vx.resultant(as_expr(pool, x, f), as_expr(pool, x, g), x).value == pool.integer(want)


def test_random_resultants_are_sylvester_determinants(pool):
    rng = random.Random(7)
    x = pool.symbol("x")
    for _ in range(12):
        m, n = rng.randrange(1, 9), rng.randrange(1, 9)
        f = [rng.randrange(-50, 51) for _ in range(m)] + [rng.choice([-3, 1, 2])]
        g = [rng.randrange(-50, 51) for _ in range(n)] + [rng.choice([-1, 5])]
        got = vx.resultant(as_expr(pool, x, f), as_expr(pool, x, g), x).value
        assert got == pool.integer(sylvester_resultant(f, g)), (f, g)


@pytest.mark.parametrize("n, a, b", [(5, 2, 1), (6, -3, 2), (7, 1, -4), (399, 2, 1)])
def test_trinomial_resultants_follow_the_discriminant_formula(pool, n, a, b):
    # res(f, f') of f = x^n + a·x + b is n^n·b^(n-1) + (-1)^(n-1)·(n-1)^(n-1)·a^n;
    # degree 399 was refused by a size bound meant for several variables.
    x = pool.symbol("x")
    f = [b, a] + [0] * (n - 2) + [1]
    df = [a] + [0] * (n - 2) + [n]
    want = n**n * b ** (n - 1) + (-1) ** (n - 1) * (n - 1) ** (n - 1) * a**n
    if n < 10:
        assert sylvester_resultant(f, df) == want
    assert vx.resultant(as_expr(pool, x, f), as_expr(pool, x, df), x).value == pool.integer(want)


def horner_expr(pool, x, coeffs):
    """The polynomial as c0 + x·(c1 + x·(…)): products of sums, which only the
    general polynomial reading takes."""
    e = pool.integer(coeffs[-1])
    for c in reversed(coeffs[:-1]):
        e = pool.integer(c) + x * e
    return e


def test_plain_sums_and_nested_forms_give_one_resultant(pool):
    # Plain sums of c·x^k are read straight into coefficient lists; the same
    # polynomials written as nested products take the general reading. The
    # values, the steps and the size refusals agree.
    rng = random.Random(11)
    x = pool.symbol("x")
    for _ in range(20):
        f = [rng.randrange(-40, 41) for _ in range(rng.randrange(1, 12))] + [rng.choice([-2, 1, 3])]
        g = [rng.randrange(-40, 41) for _ in range(rng.randrange(1, 12))] + [rng.choice([-1, 4])]
        if rng.random() < 0.3:  # a common factor: the resultant is 0
            sx = sympy.Symbol("x")
            h = sympy.Poly(f[::-1], sx) * sympy.Poly([1, rng.randrange(-3, 4)], sx)
            g = [int(c) for c in h.all_coeffs()[::-1]]
        plain = vx.resultant(as_expr(pool, x, f), as_expr(pool, x, g), x)
        nested = vx.resultant(horner_expr(pool, x, f), horner_expr(pool, x, g), x)
        assert plain.value == nested.value == pool.integer(sylvester_resultant(f, g)), (f, g)
        def rules(r):
            return [(s["rule"], s["after"]) for s in r.steps]

        assert rules(plain) == rules(nested)
    # Past the size cap both readings refuse alike.
    big = pool.integer(2**3000)
    errors = []
    for f in (x**60000 + big, (x**30000) ** 2 + big):
        with pytest.raises(Exception) as e:
            vx.resultant(f, x**50000 + 3, x)
        errors.append((type(e.value), str(e.value)))
    assert errors[0] == errors[1]


def dense_pair(rng, n, bits):
    lim = 2**bits
    f = [rng.randrange(-lim, lim) for _ in range(n)] + [rng.randrange(1, lim)]
    g = [rng.randrange(-lim, lim) for _ in range(n - 1)] + [-rng.randrange(1, lim)]
    return f, g


def test_large_resultants_match_python_flint(pool):
    # Past a size the resultant is FLINT's multimodular call on a helper
    # thread; below it, inline. Both sides of that size, the shorter operand
    # first with odd degrees, contents, and a common factor (zero).
    flint = pytest.importorskip("flint")
    rng = random.Random(3)
    x = pool.symbol("x")
    cases = [dense_pair(rng, n, bits) for n, bits in [(12, 8), (41, 20), (161, 20), (90, 200)]]
    f, g = dense_pair(rng, 121, 10)
    cases.append(([6 * c for c in g], [4 * c for c in f]))
    h = [rng.randrange(-9, 10) for _ in range(30)] + [1]
    common = flint.fmpz_poly(h)
    cases.append(((flint.fmpz_poly(f) * common).coeffs(), (flint.fmpz_poly(g) * common).coeffs()))
    for f, g in cases:
        f, g = [int(c) for c in f], [int(c) for c in g]
        want = flint.fmpz_poly(f).resultant(flint.fmpz_poly(g))
        got = vx.resultant(as_expr(pool, x, f), as_expr(pool, x, g), x).value
        assert got == pool.integer(int(want)), (len(f), len(g))


@pytest.mark.parametrize("stop", ["wall", "cancel"])
def test_a_long_resultant_call_stops_while_it_runs(pool, stop):
    # One FLINT call of seconds: a clock running out or a cancel requested
    # while it runs ends it with the stop's code, and the next call works.
    rng = random.Random(5)
    x = pool.symbol("x")
    f, g = (as_expr(pool, x, c) for c in dense_pair(rng, 900, 20))
    if stop == "wall":
        with budget(wall_ms=150):
            raises_budget("E-BUDGET-001", lambda: vx.resultant(f, g, x))
    else:
        timer = threading.Timer(0.15, vx.request_cancel)
        timer.start()
        try:
            raises_budget("E-BUDGET-003", lambda: vx.resultant(f, g, x))
        finally:
            timer.join()
            vx.clear_cancel()
    assert vx.resultant(x - 3, x + 1, x).value == pool.integer(4)


def test_the_subresultant_loop_polls_every_step(pool):
    rng = random.Random(1)
    x = pool.symbol("x")
    f = sum(pool.integer(rng.randrange(-100, 100)) * x**k for k in range(400))
    g = sum(pool.integer(rng.randrange(-100, 100)) * x**k for k in range(399))
    with budget(max_steps=5):
        raises_budget("E-BUDGET-002", lambda: vx.resultant(f, g, x))
    assert vx.resultant(x - 3, x + 1, x).value == pool.integer(4)


# ------------------------------------------------------------ sparse interpolation


@pytest.mark.parametrize("last", [1, 3, 10])
def test_every_black_box_call_is_polled(last):
    calls = []

    def box(v):
        calls.append(v)
        if len(calls) == last:
            vx.request_cancel()
        return (3 * v**5 + 2) % 1000003

    try:
        raises_budget("E-BUDGET-003", lambda: vx.sparse_interp_univariate(box, 200, 1000003))
    finally:
        vx.clear_cancel()
    assert len(calls) == last
    assert sorted(vx.sparse_interp_univariate(box, 2, 1000003)) == [(2, 0), (3, 5)]


# ------------------------------------------------------------ factor_z


def eisenstein(n, k, p):
    """x^n + p·x^k + p: irreducible by Eisenstein's criterion."""
    return [p] + [0] * (k - 1) + [p] + [0] * (n - k - 1) + [1]


def product(polys, x):
    out = vx.UniPoly.from_coefficients([1], x)
    for q in polys:
        out = out * q
    return out


@pytest.mark.parametrize("parts", [
    [(eisenstein(257, 1, 2), 2), (eisenstein(300, 7, 3), 1)],  # degrees prove each part
    [(eisenstein(150, 1, 2), 1), (eisenstein(130, 3, 3), 1)],  # recombination decides
    [(eisenstein(401, 5, 5), 1)],
])
@pytest.mark.parametrize("limit", [contextlib.nullcontext, lambda: budget(max_steps=10**9)],
                         ids=["flint", "polled"])
def test_large_factorisations_are_the_known_ones(pool, parts, limit):
    # Under a budget frame the stages run polled; without one FLINT runs whole.
    x = pool.symbol("x")
    polys = [vx.UniPoly.from_coefficients(c, x) for c, _ in parts]
    f = product([q for q, (_, m) in zip(polys, parts) for _ in range(m)], x)
    with limit():
        got = f.factor_z()
    assert got.unit == "1"
    assert sorted((tuple(int(c) for c in q.coefficients()), m) for q, m in got.factor_list()) == \
        sorted((tuple(c), m) for c, m in parts)


@pytest.mark.parametrize("code, limit", STOPS)
def test_factor_z_stops_between_its_stages(pool, code, limit):
    x = pool.symbol("x")
    f = vx.UniPoly.from_symbolic(x**4000 + x**1999 + 7, x)
    with limit():
        raises_budget(code, f.factor_z)
    assert vx.UniPoly.from_symbolic(x**2 - 1, x).factor_z().unit == "1"


# ------------------------------------------------------------ guess_relation


@pytest.mark.parametrize("bits", [2000, 6000])
def test_staged_relation_search_finds_machins_relation(bits):
    # The scaled column is wider than one stage of the pre-reduction; random
    # constants around the three make the lattice larger than the relation.
    import mpmath

    rng = random.Random(11)
    with mpmath.workprec(bits + 64):
        xs = [mpmath.pi, mpmath.atan(mpmath.mpf(1) / 5), mpmath.atan(mpmath.mpf(1) / 239)]
        xs += [mpmath.mpf(rng.random()) + mpmath.sqrt(k + 2) for k in range(5)]
        texts = [mpmath.nstr(v, int(bits * 0.30103) + 5, strip_zeros=False) for v in xs]
    found = vx.guess_relation(texts, precision_bits=bits)
    assert found is not None
    scale = found[0]
    assert [c * 1 for c in found] == [scale * c for c in [1, -16, 4, 0, 0, 0, 0, 0]]


def test_relation_search_stops_on_its_budget():
    rng = random.Random(2)
    cs = ["0." + "".join(rng.choice("0123456789") for _ in range(1500)) for _ in range(40)]
    with cancelled():
        raises_budget("E-BUDGET-003", lambda: vx.guess_relation(cs, precision_bits=5000))
    assert vx.guess_relation(["1", "2"]) is not None


# ------------------------------------------------------------ compiled batches


def _batch_kernels(pool):
    """A small kernel (interpreted point by point, given native code on its
    first long batch) and a large native one, each of one input, with the
    points of a batch that takes the large one well over 100 ms and the small
    one well over the 2 ms budget below."""
    x = pool.symbol("x")
    small = vx.sin(x) * vx.exp(-x**2) + vx.cos(3 * x)
    big = sum((vx.sin(x + k) * vx.cos(x - k) for k in range(40)), pool.integer(0))
    return [vx.compile_expr(small, [x]), vx.compile_expr(big, [x])]


BATCH_CALLS = {
    "buffer": lambda f, xs, out: f.call_batch_buffer([xs], out),
    "buffer_par": lambda f, xs, out: f.call_batch_buffer_par([xs], out),
    "raw": lambda f, xs, out: f.call_batch_raw(xs.tolist(), 1, len(xs)),
    "raw_par": lambda f, xs, out: f.call_batch_raw_par(xs.tolist(), 1, len(xs)),
}


@pytest.mark.parametrize("name", BATCH_CALLS)
@pytest.mark.parametrize("code, stop", [
    ("E-BUDGET-001", lambda: budget(wall_ms=2)),
    ("E-BUDGET-002", lambda: budget(max_steps=2)),
    ("E-BUDGET-003", cancelled),
])
def test_compiled_batches_stop_on_their_budget(pool, name, code, stop):
    call = BATCH_CALLS[name]
    for f in _batch_kernels(pool):
        xs = np.linspace(-3.0, 3.0, 400_000)
        out = np.full(len(xs), 7.0)
        with stop():
            raises_budget(code, lambda: call(f, xs, out))
        assert (out == 7.0).all()  # a stopped call leaves the output as it was
        # The same call under no budget runs to the last point, every point
        # equal to a single-point call.
        got = call(f, xs, out)
        got = out if got is None else np.array(got)
        for i in (0, 63, 64, 191, 200_001, len(xs) - 1):
            assert got[i] == f([xs[i]]), (name, i)


@pytest.mark.parametrize("name", ["buffer", "buffer_par", "raw"])
def test_compiled_batch_stops_on_cancel_from_another_thread(pool, name):
    from groebner_helpers import assert_releases_lock_and_stops_on_cancel

    f = _batch_kernels(pool)[1]
    xs = np.linspace(-3.0, 3.0, 4_000_000 if name == "buffer_par" else 1_500_000)
    out = np.empty_like(xs)
    assert_releases_lock_and_stops_on_cancel(lambda: BATCH_CALLS[name](f, xs, out), 0.05)


# ------------------------------------------------------------ cancel of huge exponents


@pytest.mark.parametrize("k", [2**26, 2**30, 2**32 - 2])
def test_cancel_of_a_huge_power_stays_sparse(pool, k):
    # The sparse gcd of 1 + y^(k+1) and y^k is 1: no dense copy of either
    # (2^26 and more coefficients) is made to confirm it, so a short wall
    # clock is enough.
    y = pool.symbol("y")
    with budget(wall_ms=2000):
        r = vx.cancel(y + y ** pool.integer(-k))
    assert r == (1 + y ** pool.integer(k + 1)) * (y ** pool.integer(k)) ** -1
