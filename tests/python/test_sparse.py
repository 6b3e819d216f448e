"""Sparse interpolation with a Python black box, MultiPolyFp and gcd_sparse."""

import random
import threading

import pytest

import vortanix as vx


def evaluate(terms, point, p):
    """Value of {exponents: coefficient} at a point modulo p."""
    total = 0
    for exps, c in terms.items():
        t = c
        for x, k in zip(point, exps):
            t = t * pow(x, k, p) % p
        total = (total + t) % p
    return total


# ------------------------------------------------------------ sparse_interp


def test_interpolated_polynomial_agrees_with_black_box_at_fresh_points(pool):
    p = 1_000_003
    rng = random.Random(5)
    xs = [pool.symbol(n) for n in "abcd"]
    hidden = {}
    while len(hidden) < 10:
        e = tuple(rng.randrange(5) for _ in xs)
        while e and e[-1] == 0:
            e = e[:-1]
        hidden[e] = rng.randrange(1, p)
    calls = []

    def black_box(point):
        assert isinstance(point, list) and len(point) == len(xs)
        calls.append(list(point))
        return evaluate(hidden, point, p) + 3 * p  # any representative will do

    f = vx.sparse_interp(black_box, xs, 12, 4, p, seed=9)
    assert isinstance(f, vx.MultiPolyFp)
    assert f.modulus == p
    assert f.terms == hidden
    for _ in range(20):
        pt = [rng.randrange(p) for _ in xs]
        assert evaluate(f.terms, pt, p) == evaluate(hidden, pt, p)
    assert f.total_degree == max(sum(e) for e in hidden)
    assert calls  # the black box was really consulted


def test_small_example_text_and_call_count(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    calls = []

    def f(pt):
        calls.append(pt)
        return (pt[0] * pt[1] + 3) % 1009

    r = vx.sparse_interp(f, (x, y), 4, 3, 1009)
    assert len(calls) == 18
    assert r.terms == {(): 3, (1, 1): 1}
    assert str(r) == "3 + 1*x0*x1 (mod 1009)"
    assert repr(r) == "MultiPolyFp(3 + 1*x0*x1 (mod 1009))"
    assert not r.is_zero and r.total_degree == 2
    again = vx.sparse_interp(f, [x, y], 4, 3, 1009, seed=0xDEADBEEFCAFEBABE)
    assert again.terms == r.terms and again is not r and again != r  # identity equality


def test_no_variables_and_zero_polynomial():
    seen = []
    r = vx.sparse_interp(lambda pt: seen.append(pt) or 0, [], 2, 2, 101)
    assert seen == [[]] * 7
    assert r.is_zero and r.total_degree == 0 and r.terms == {}
    assert str(r) == "0 (mod 101)"
    with pytest.raises(TypeError, match="No constructor defined"):
        vx.MultiPolyFp()


@pytest.mark.parametrize(
    "prime,term_bound,code,text",
    [
        (1, 1, "E-INTERP-001", "invalid prime 1: must be a prime ≥ 3"),
        (1000, 1, "E-INTERP-001", "invalid prime 1000: must be a prime ≥ 3"),
        (7, 4, "E-INTERP-002", "prime 7 is too small for term_bound 4: need prime > 2·T = 8"),
    ],
)
def test_engine_errors(pool, prime, term_bound, code, text):
    calls = []
    for call in (
        lambda: vx.sparse_interp(calls.append, [pool.symbol("x")], term_bound, 2, prime),
        lambda: vx.sparse_interp_univariate(calls.append, term_bound, prime),
    ):
        with pytest.raises(vx.SparseInterpError) as info:
            call()
        assert info.value.code == code
        assert str(info.value).startswith(f"[{code}] {text}\nRemediation: ")
        assert info.value.remediation and info.value.span is None
    assert calls == []


def test_vandermonde_failure_is_reported(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    with pytest.raises(vx.SparseInterpError) as info:
        vx.sparse_interp(lambda pt: (1 + pt[0] + pt[0] ** 2 + pt[0] ** 3) % 1009, [x, y], 3, 3, 1009)
    assert info.value.code == "E-INTERP-004"
    assert info.value.remediation == "retry with a different seed or use a larger prime"


def test_argument_conversion(pool):
    x = pool.symbol("x")
    with pytest.raises(TypeError, match="vars"):
        vx.sparse_interp(lambda pt: 0, "xy", 1, 1, 101)
    with pytest.raises(OverflowError):
        vx.sparse_interp(lambda pt: 0, [x], -1, 1, 101)
    with pytest.raises(OverflowError):
        vx.sparse_interp(lambda pt: 0, [x], 1, 2**32, 101)


# ------------------------------------------------------------ the black box protocol


def test_first_exception_is_raised_after_the_engine_and_python_is_not_called_again(pool):
    calls = []

    def boom(pt):
        calls.append(pt)
        raise ZeroDivisionError("inside the black box")

    with pytest.raises(ZeroDivisionError, match="inside the black box"):
        vx.sparse_interp(boom, [pool.symbol("x")], 3, 2, 1009)
    assert len(calls) == 1

    calls.clear()
    with pytest.raises(ZeroDivisionError):
        vx.sparse_interp_univariate(boom, 3, 1009)
    assert len(calls) == 1


def test_black_box_runs_on_the_calling_thread_and_may_interpolate_again(pool):
    """The engine works without the interpreter lock and takes it back for
    each evaluation: the callable runs on the caller's thread, may run an
    interpolation of its own, and a late exception comes out as it was
    raised, after many evaluations and much engine work."""
    p = 1_000_003
    threads = set()

    def inner(v):
        return (3 * pow(v, 5, p) + 2) % p

    def outer(pt):
        threads.add(threading.get_ident())
        assert sorted(vx.sparse_interp_univariate(inner, 2, p)) == [(2, 0), (3, 5)]
        return (7 * pt[0] ** 2 * pt[1] + 1) % p

    got = vx.sparse_interp(outer, [pool.symbol("x"), pool.symbol("y")], 3, 4, p)
    assert got.terms == {(): 1, (2, 1): 7}
    assert threads == {threading.get_ident()}

    raised = LookupError("the 300th value")
    calls = []

    def late(v):
        calls.append(v)
        if len(calls) == 300:
            raise raised
        return pow(3, v, p)

    with pytest.raises(LookupError) as info:
        vx.sparse_interp_univariate(late, 400, p)
    assert info.value is raised and info.traceback[-1].name == "late"
    assert len(calls) == 300


@pytest.mark.parametrize(
    "bad,exc",
    [(-1, OverflowError), (2**64, OverflowError), (3.0, TypeError), ("7", TypeError)],
)
def test_unconvertible_results_surface_instead_of_engine_errors(pool, bad, exc):
    answers = iter([bad])

    def f(_):
        return next(answers, 0)

    with pytest.raises(exc):
        vx.sparse_interp_univariate(f, 3, 1009)
    answers = iter([bad])
    with pytest.raises(exc):
        vx.sparse_interp(f, [pool.symbol("x")], 3, 2, 1009)


def test_non_callable_black_box():
    with pytest.raises(TypeError):
        vx.sparse_interp_univariate(42, 1, 101)


def test_index_objects_are_accepted():
    class Seven:
        def __index__(self):
            return 7

    assert vx.sparse_interp_univariate(lambda x: Seven(), 2, 101) == [(7, 0)]


# ------------------------------------------------------------ sparse_interp_univariate


def test_univariate_ben_or_tiwari():
    calls = []

    def f(x):
        calls.append(x)
        return (pow(x, 100, 997) + 3 * pow(x, 17, 997) + 5) % 997

    assert vx.sparse_interp_univariate(f, 3, 997) == [(5, 0), (1, 100), (3, 17)]
    # powers of the primitive root 7, then six fresh points for the check
    assert calls[:6] == [pow(7, i, 997) for i in range(6)] and len(calls) == 12
    assert all(0 < x < 997 for x in calls[6:])
    assert vx.sparse_interp_univariate(lambda x: 0, 0, 997) == []
    assert vx.sparse_interp_univariate(lambda x: 0, 4, 997) == []


@pytest.mark.parametrize(
    "box,term_bound,prime",
    [
        (lambda v: (49 * pow(v, 69, 101) + 2 * pow(v, 83, 101)) % 101, 1, 101),
        (lambda v: (pow(v, 100, 997) + 3 * pow(v, 17, 997) + 5) % 997, 0, 997),
        (lambda v: (v * v + 1) % 10007 if v % 2 else (v + 5) % 10007, 3, 10007),
        (lambda v: (3 * pow(v, 5, 1009) + 7 * pow(v, 200, 1009) + 11) % 1009, 2, 1009),
    ],
)
def test_univariate_refuses_a_box_beyond_its_term_bound(box, term_bound, prime):
    """A polynomial that fits the 2T values but not the box is refused: its
    value differs from the box at fresh points (checked here independently)."""
    with pytest.raises(vx.SparseInterpError) as info:
        got = vx.sparse_interp_univariate(box, term_bound, prime)
        rng = random.Random(1)
        assert any(sum(c * pow(x, e, prime) for c, e in got) % prime != box(x)
                   for x in (rng.randrange(1, prime) for _ in range(20)))
    # the check's refusal, or the root finder's where the values already
    # contradict a recurrence of order T
    assert info.value.code in ("E-INTERP-003", "E-INTERP-004")


def test_univariate_agrees_at_fresh_points():
    p = 2**31 - 1
    rng = random.Random(3)
    hidden = {rng.randrange(10**6): rng.randrange(1, p) for _ in range(8)}

    def f(x):
        return sum(c * pow(x, e, p) for e, c in hidden.items()) % p

    got = vx.sparse_interp_univariate(f, 10, p)
    assert dict((e, c) for c, e in got) == hidden
    for _ in range(10):
        x = rng.randrange(p)
        assert sum(c * pow(x, e, p) for c, e in got) % p == f(x)


# ------------------------------------------------------------ gcd_sparse


def mpoly(pool, expr, names):
    return vx.MultiPoly.from_symbolic(expr, [pool.symbol(n) for n in names])


def random_expr(pool, names, terms, degree, coeff, rng):
    syms = [pool.symbol(n) for n in names]
    out = pool.integer(0)
    for _ in range(terms):
        t = pool.integer(rng.randint(-coeff, coeff) or 1)
        for s in syms:
            t = t * s ** rng.randrange(degree + 1)
        out = out + t
    return out


def test_gcd_example(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    f = vx.MultiPoly.from_symbolic((x - 1) * (x + y), [x, y])
    g = vx.MultiPoly.from_symbolic((x + 1) * (x + y), [x, y])
    h = vx.gcd_sparse(f, g, 4, 3)
    assert str(h) == str(vx.MultiPoly.from_symbolic(x + y, [x, y]))
    assert str(h) == str(f.gcd(g))


def test_gcd_matches_flint_and_divides_both(pool):
    rng = random.Random(17)
    names = "uvwxyz"
    for n in (2, 3, 4, 6):
        common = random_expr(pool, names[:n], 8, 3, 10**6, rng)
        a = random_expr(pool, names[:n], 6, 2, 50, rng)
        b = random_expr(pool, names[:n], 6, 2, 50, rng)
        f = mpoly(pool, common * a, names[:n])
        g = mpoly(pool, common * b, names[:n])
        h = vx.gcd_sparse(f, g, 60, 12, seed=n)
        assert str(h) == str(f.gcd(g).primitive_part())
        # h divides both: f = h * (f / h) through the gcd of h with f.
        assert str(h.gcd(f)) == str(h) and str(h.gcd(g)) == str(h)


def test_gcd_contents_and_leading_coefficients(pool):
    x, y, z = (pool.symbol(n) for n in "xyz")
    cases = [
        ((y + 1) * x, (y + 1) * (x + 1)),
        ((y * x + z) * (3 * z * x**2 - 2 * y), (y * x + z) * (x + 1) ** 2),
        (-(2 * x + 4), 6 * x + 12),
        (pool.integer(6), pool.integer(-4)),
    ]
    for a, b in cases:
        f, g = mpoly(pool, a, "xyz"), mpoly(pool, b, "xyz")
        # The sparse gcd is primitive; FLINT's keeps the integer content.
        assert str(vx.gcd_sparse(f, g, 10, 4)) == str(f.gcd(g).primitive_part())


def test_gcd_zero_input_returns_the_other_unchanged(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    zero = vx.MultiPoly.from_symbolic(pool.integer(0), [x, y])
    g = vx.MultiPoly.from_symbolic(-4 * x + 2, [x, y])
    assert str(vx.gcd_sparse(zero, g, 4, 3)) == str(g)
    assert str(vx.gcd_sparse(g, zero, 4, 3)) == str(g)


def test_gcd_errors(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    f = vx.MultiPoly.from_symbolic(x + y, [x, y])
    g = vx.MultiPoly.from_symbolic(x + y, [y, x])
    with pytest.raises(vx.SparseGcdError) as info:
        vx.gcd_sparse(f, g, 4, 3)
    assert info.value.code == "E-INTERP-010"
    assert str(info.value) == (
        "[E-INTERP-010] polynomials have incompatible variable lists\n"
        "Remediation: ensure both polynomials share the same variable list in the same order"
    )
    rng = random.Random(2)
    common = random_expr(pool, "xyz", 20, 3, 100, rng)
    a = mpoly(pool, common * random_expr(pool, "xyz", 4, 2, 9, rng), "xyz")
    b = mpoly(pool, common * random_expr(pool, "xyz", 4, 2, 9, rng), "xyz")
    with pytest.raises(vx.SparseGcdError) as info:
        vx.gcd_sparse(a, b, 1, 3)
    assert info.value.code == "E-INTERP-011"
    assert str(info.value).startswith("[E-INTERP-011] interpolation step failed: ")
    with pytest.raises(TypeError, match="f"):
        vx.gcd_sparse(1, g, 4, 3)


def test_gcd_keeps_variable_names(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    f = vx.MultiPoly.from_symbolic((x + y) * (x - 2), [x, y])
    g = vx.MultiPoly.from_symbolic((x + y) * (y + 5), [x, y])
    assert str(vx.gcd_sparse(f, g, 4, 3)) == str(vx.MultiPoly.from_symbolic(x + y, [x, y]))
