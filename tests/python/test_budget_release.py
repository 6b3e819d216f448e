"""Long calls stop on a wall-clock budget and on request_cancel() from another
thread: the engine work runs without the interpreter lock (a watchdog thread
runs meanwhile) and polls the budget in every loop whose length the input
controls. Each input below runs for seconds or more when left alone; under a
100 ms budget, or cancelled by a timer after 100 ms, it must raise
BudgetExceededError well within the generous bound."""
import math
import random
import shutil
import subprocess
import threading
import time
from fractions import Fraction

import mpmath
import numpy
import pytest

import vortanix as vx

BOUND_S = 2.0


@pytest.fixture(autouse=True)
def clean_state():
    yield
    while vx.is_budget_active():
        vx.pop_budget()
    vx.clear_cancel()


def ode_case(pool, x, y):
    ode = vx.ODE([y], [-y], pool.symbol("t"))
    return lambda: vx.ode_integrate_rk4(ode, [1.0], 0.0, 1.0, h=1e-8, max_steps=10**9)


def symbolic_matrix(pool, n):
    # Positive symbols: each level of the expansion holds their sign facts and
    # goes through the rebuild that uses them (plain symbols of order 11 now
    # take tens of milliseconds, too few to outlast the budgets below).
    return vx.Matrix([[pool.symbol(f"a{i}_{j}", domain="positive") for j in range(n)]
                      for i in range(n)])


# name, builder(pool, x, y) -> the call; inputs are built before the stop is armed.
CASES = [
    ("integrate_definite", lambda pool, x, y: lambda: vx.integrate_definite(
        pool.add([x ** (j % 40) * vx.cos((j + 1) * x) for j in range(1, 3000)]), x,
        pool.integer(0), pool.integer(1))),
    ("sum_definite", lambda pool, x, y: (lambda k, n: lambda: vx.sum_definite(
        k**200 * pool.integer(3) ** k, k, pool.integer(0), n))(pool.symbol("k"), pool.symbol("n"))),
    ("product_indefinite", lambda pool, x, y: (lambda k: lambda: vx.product_indefinite(
        pool.mul([k + j for j in range(1, 3000)]), k))(pool.symbol("k"))),
    ("ode_integrate_rk4", ode_case),
    ("series_solve", lambda pool, x, y: lambda: vx.series_solve(
        x, x, pool.integer(1), pool.integer(1), pool.integer(0), order=10**5)),
    ("bound_on_box", lambda pool, x, y: lambda: vx.bound_on_box(
        vx.sin(1 / x), [(x, 1e-6, 1.0)], tol=1e-12, max_subdivisions=10**6)),
    ("verified_sign", lambda pool, x, y: lambda: vx.verified_sign(
        vx.sin(1 / x) + 1, [(x, 1e-6, 1.0)], "nonnegative")),
    ("verified_no_roots", lambda pool, x, y: lambda: vx.verified_no_roots(
        vx.sin(1 / x) + 2, [(x, 1e-6, 1.0)], max_subdivisions=10**7)),
    ("verified_integral", lambda pool, x, y: lambda: vx.verified_integral(
        vx.sin(1 / x), x, 1e-6, 1.0)),
    ("real_roots", lambda pool, x, y: lambda: vx.real_roots(
        pool.add([x**3000, -pool.integer(3) * x**1500, pool.integer(1)])
        * pool.mul([x - j for j in range(1, 20)]), x)),
    ("sos_decompose", lambda pool, x, y: lambda: vx.sos_decompose((x**2 + y**2 + 1) ** 6, [x, y])),
    ("laplace_transform", lambda pool, x, y: lambda: vx.laplace_transform(
        x**250 * vx.sin(x), x, y)),
    # Order 11: each of its 2^11 minors is expanded once, seconds in all.
    ("Matrix.det", lambda pool, x, y: symbolic_matrix(pool, 11).det),
    ("Matrix.characteristic_polynomial", lambda pool, x, y:
        symbolic_matrix(pool, 11).characteristic_polynomial_lambda_minus_m),
    ("resultant, dense bivariate", lambda pool, x, y: (lambda rng: (lambda p, q: lambda: vx.resultant(
        p, q, x))(*(pool.add([pool.integer(rng.randrange(-9, 10)) * x**i * y**j for i in range(26)
                              for j in range(26)]) for _ in range(2))))(__import__("random").Random(1))),
    ("resultant, dense trivariate", lambda pool, x, y: (lambda rng, z: (lambda p, q: lambda: vx.resultant(
        p, q, x))(*(pool.add([pool.integer(rng.randrange(-9, 10)) * x**i * y**j * z**h for i in range(10)
                              for j in range(10) for h in range(10)]) for _ in range(2))))(
        random.Random(1), pool.symbol("z"))),
    ("nt_nextprime near 10^3000", lambda pool, x, y: lambda: vx.nt_nextprime("1" + "0" * 3000)),
    # The search ends at once; the proof (about a minute) polls.
    ("nt_nextprime, the proof of a 1000-digit prime", lambda pool, x, y: (lambda p: lambda:
        vx.nt_nextprime(str(p - 1)))(int(vx.nt_nextprime("1" + "0" * 999, False)))),
    ("nt_nextprime near 10^3000, unproved", lambda pool, x, y: lambda: vx.nt_nextprime(
        "1" + "0" * 3000, False)),
    ("guess_relation, 200 constants of 20000 bits", lambda pool, x, y: (lambda rng: (lambda vals: lambda:
        vx.guess_relation(vals, precision_bits=20000))([str(rng.random()) + str(rng.randrange(10**60))
                                                        for _ in range(200)]))(random.Random(2))),
    ("lat_lll_reduce_rows, knapsack of 600 rows", lambda pool, x, y: (lambda rows: lambda:
        vx.lat_lll_reduce_rows(rows))((lambda rng: [[int(i == j) for j in range(600)] + [rng.getrandbits(60)]
                                                    for i in range(600)])(random.Random(3)))),
    ("integrate rational, rational residues", lambda pool, x, y: (lambda f: lambda: vx.integrate(
        f, x))(vx.together(pool.add([pool.integer(j) / (x + j) for j in range(1, 61)])))),
    # Over 100 local factors at every prime: Hensel lifting and lattice
    # recombination (seconds); and a dense degree whose modular
    # factorisations run in polled steps.
    ("UniPoly.factor_z, many local factors", lambda pool, x, y: (lambda u: u.factor_z)(
        vx.UniPoly.from_symbolic(pool.mul([x**j + j for j in range(2, 34)]), x))),
    ("UniPoly.factor_z, dense degree 2000", lambda pool, x, y: (lambda rng: (lambda u: u.factor_z)(
        vx.UniPoly.from_symbolic(pool.add([pool.integer(rng.randint(-3, 3)) * x**i for i in range(2000)]
                                          + [x**2000]), x)))(random.Random(3))),
    # 1/(1-x)², each coefficient a sum over all earlier ones: small numbers, long sums.
    ("Fps.coeffs", lambda pool, x, y: (lambda ones: lambda: ones.mul(ones).coeffs(10**6))(
        vx.Fps.from_rational([1], [1, -1]))),
    # One long FLINT series call per block (about 4 s each here): it runs on a
    # helper while the caller polls, and on a cancel runs on to its end.
    ("Fps.compose", lambda pool, x, y: (lambda f: lambda: f.coeff(3000))(
        vx.Fps.sin_series().compose(vx.Fps.from_poly([0, 1, 1])))),
    ("Fps.revert", lambda pool, x, y: (lambda f: lambda: f.coeff(1000))(
        vx.Fps.from_poly([0, 1, 1]).revert())),
    # Black boxes whose values follow no sparse polynomial: cheap callbacks,
    # then long root finding (univariate) or dense elimination (sparse_interp).
    ("sparse_interp_univariate", lambda pool, x, y: lambda: vx.sparse_interp_univariate(
        lambda v: pow(3, v, 1_000_003), 6000, 1_000_003)),
    ("sparse_interp", lambda pool, x, y: lambda: vx.sparse_interp(
        lambda pt: pow(3, pt[0], 1_000_003), [x, y], 4000, 3000, 1_000_003)),
]


def stopped_in_time(call, arm):
    arm()
    start = time.perf_counter()
    with pytest.raises(vx.BudgetExceededError) as info:
        call()
    took, code = time.perf_counter() - start, info.value.code
    # The traceback holds this frame: without the cycle, the series in it die
    # here, not in a collection on a timer's thread (where Fps refuses to go).
    info = None
    return took, code


@pytest.mark.parametrize("name, build", CASES, ids=[c[0] for c in CASES])
def test_a_wall_budget_stops_the_call(pool, name, build):
    call = build(pool, pool.symbol("x"), pool.symbol("y"))
    took, code = stopped_in_time(call, lambda: vx.push_budget(wall_ms=100))
    assert code == "E-BUDGET-001"
    assert took < BOUND_S


@pytest.mark.parametrize("name, build", CASES, ids=[c[0] for c in CASES])
def test_a_cancel_from_another_thread_stops_the_call(pool, name, build):
    call = build(pool, pool.symbol("x"), pool.symbol("y"))
    timer = threading.Timer(0.1, vx.request_cancel)
    try:
        took, code = stopped_in_time(call, timer.start)
    finally:
        timer.cancel()
    assert code == "E-BUDGET-003"
    assert took < BOUND_S


def test_a_relation_search_ends_within_twice_a_budget_of_seconds():
    """The pre-reduction's stage at 200 constants once ran 25 s past a 4 s
    budget or a cancel after 3 s; each stage now polls, so the call answers
    or stops within twice the budget."""
    rng = random.Random(2)
    vals = [str(rng.random()) + str(rng.randrange(10**60)) for _ in range(200)]
    timer = threading.Timer(3.0, vx.request_cancel)
    start = time.perf_counter()
    timer.start()
    try:
        found = vx.guess_relation(vals, precision_bits=20000)
        # Decimals of about 77 digits are known to about 250 bits each, far
        # too few to tell a relation among 200 of them from chance.
        assert found is None
    except vx.BudgetExceededError as e:
        assert e.code == "E-BUDGET-003"
    finally:
        timer.cancel()
    assert time.perf_counter() - start < 6.0


def leaves(e):
    node = e.node()
    parts = [b for a in node[1:] for b in (a if isinstance(a, list) else [a])]
    return node[0], [p for p in parts if isinstance(p, vx.Expr)]


def poly_coefficients(e, var):
    """The coefficients of a polynomial in var with rational coefficients."""
    head, args = leaves(e)
    out = {}
    for term in (args if head == "add" else [e]):
        th, ta = leaves(term)
        factors = ta if th == "mul" else [term]
        c, d = mpmath.mpf(1), 0
        for f in factors:
            fh, fa = leaves(f)
            if f == var:
                d += 1
            elif fh == "pow" and fa[0] == var:
                d += int(fa[1].node()[1])
            else:
                c *= value(f, {}, {})
        out[d] = out.get(d, 0) + c
    return [out.get(i, 0) for i in range(max(out), -1, -1)]


def value(e, env, roots):
    """e at the point env by mpmath, a RootSum summed over its roots (kept in
    `roots` by polynomial)."""
    head, args = leaves(e)
    if head == "integer":
        return mpmath.mpf(int(e.node()[1]))
    if head == "rational":
        return mpmath.mpf(int(e.node()[1])) / int(e.node()[2])
    if head == "symbol":
        return env[e.node()[1]]
    if head == "add":
        return mpmath.fsum(value(a, env, roots) for a in args)
    if head == "mul":
        return mpmath.fprod(value(a, env, roots) for a in args)
    if head == "pow":
        return value(args[0], env, roots) ** value(args[1], env, roots)
    if head == "func":
        return getattr(mpmath, e.node()[1])(*(value(a, env, roots) for a in args))
    if head == "root_sum":
        poly, var, body = args
        if poly not in roots:
            cs = poly_coefficients(poly, var)
            # Double-precision roots, each polished by Newton's method.
            roots[poly] = [mpmath.findroot(lambda z: mpmath.polyval(cs, z), mpmath.mpc(r))
                           for r in numpy.roots([complex(c) for c in cs])]
        return mpmath.fsum(value(body, {**env, var.node()[1]: r}, roots) for r in roots[poly])
    raise AssertionError(f"no value for {head}")


def test_a_sum_of_rational_terms_of_high_total_degree_integrates_term_by_term(pool):
    """Σ 1/(x^k + k) for k = 5..24 over one denominator has degree 290 (whose
    whole-denominator residues ran for minutes); each term has one of its
    own. The antiderivative's derivative, by mpmath, is the integrand."""
    x = pool.symbol("x")
    f = pool.add([1 / (x**j + j) for j in range(5, 25)])
    vx.push_budget(wall_ms=2000)
    r = vx.integrate(f, x)
    vx.pop_budget()
    roots = {}
    with mpmath.workdps(25):
        for point in ("0.3", "1.7"):
            got = mpmath.diff(lambda v: value(r.value, {"x": v}, roots), mpmath.mpf(point))
            want = sum(1 / (mpmath.mpf(point) ** j + j) for j in range(5, 25))
            assert abs(got - want) < mpmath.mpf(10) ** -12


def dense_bivariate(pool, x, y, rng, deg, cmax=9):
    """A random dense polynomial of degree < deg in x and in y, as a vortanix
    expression and as PARI text."""
    cs = {(i, j): rng.randrange(-cmax, cmax + 1) for i in range(deg) for j in range(deg)}
    e = pool.add([pool.integer(c) * x**i * y**j for (i, j), c in cs.items()])
    return e, "+".join(f"({c})*x^{i}*y^{j}" for (i, j), c in cs.items())


@pytest.mark.skipif(shutil.which("gp") is None, reason="PARI/GP is not installed")
def test_the_multivariate_resultant_by_images_matches_pari(pool):
    """Dense bivariate inputs take the evaluation-interpolation route (each
    image polled); its answer is PARI's polresultant, also when the leading
    coefficients vanish at the first points (y(y - 1)(y - 2)) or modulo the
    first prime (a multiple of 2^62 + 135)."""
    x, y = pool.symbol("x"), pool.symbol("y")
    rng = random.Random(7)
    bad_point = (y * (y - 1) * (y - 2), "y*(y-1)*(y-2)")
    bad_prime = (pool.integer(4611686018427388039 * 3), str(4611686018427388039 * 3))
    for deg, lead in ((11, None), (14, bad_point), (12, bad_prime), (20, None)):
        p, sp = dense_bivariate(pool, x, y, rng, deg)
        q, sq = dense_bivariate(pool, x, y, rng, deg - 1, cmax=10**6)
        if lead is not None:
            p, sp = p + lead[0] * x**deg, f"{sp}+({lead[1]})*x^{deg}"
            q, sq = q + lead[0] * x ** (deg - 1), f"{sq}+({lead[1]})*x^{deg - 1}"
        got = str(vx.resultant(p, q, x).value).replace(" ", "")
        script = f"print(polresultant({sp},{sq},x)-({got}))\n"
        out = subprocess.run(["gp", "-q", "-f", "-s", "200000000"], input=script,
                             capture_output=True, text=True, timeout=60)
        assert out.stdout.strip() == "0", (deg, out.stdout[:200], out.stderr[:200])


def test_a_cancelled_series_block_leaves_the_series_whole():
    """A cancel leaves the block's helper to end on its own: the series then
    answers from where it was, here the reversion of x + x², whose
    coefficients are the signed Catalan numbers (-1)^(n+1)·C(2n-2, n-1)/n."""
    r = vx.Fps.from_poly([0, 1, 1]).revert()
    assert r.coeff(40) == -math.comb(78, 39) // 40
    timer = threading.Timer(0.1, vx.request_cancel)
    try:
        took, code = stopped_in_time(lambda: r.coeff(1000), timer.start)
    finally:
        timer.cancel()
    vx.clear_cancel()
    assert code == "E-BUDGET-003" and took < BOUND_S
    assert r.coeffs(300)[1:] == [(-1) ** (n + 1) * math.comb(2 * n - 2, n - 1) // n
                                 for n in range(1, 300)]


def test_a_cancel_does_not_wait_for_the_recombination_lattice(pool):
    """S_9·S_8 has 192 local factors: its first knapsack LLL call (near 2 s)
    starts within 0.2 s and used to hold a cancel until it ended. The call runs
    on a helper now, on its own copy of the lattice, and the caller leaves at
    once. S_7·S_6 (65 local factors, every LLL call on a helper) then factors
    as FLINT does while the abandoned call is still running."""
    flint = pytest.importorskip("flint")
    x = pool.symbol("x")

    def uni(p):
        return vx.UniPoly.from_symbolic(pool.add([pool.integer(int(c)) * x**i
                                                  for i, c in enumerate(p.coeffs()) if c]), x)

    sd = flint.fmpz_poly.swinnerton_dyer
    u = uni(sd(9) * sd(8))
    timer = threading.Timer(0.2, vx.request_cancel)
    try:
        took, code = stopped_in_time(u.factor_z, timer.start)
    finally:
        timer.cancel()
    vx.clear_cancel()
    assert code == "E-BUDGET-003" and took < 1.2
    p = sd(7) * sd(6)
    f = uni(p).factor_z()
    mine = sorted(([int(c) for c in g.coefficients()], m) for g, m in f.factor_list())
    assert mine == sorted(([int(c) for c in g.coeffs()], m) for g, m in p.factor()[1])
    assert int(f.unit) == 1


def test_nextprime_above_four_thousand_bits_finds_paris_primes():
    """Above 4096 bits candidates are sieved in windows and tested by the
    polled Baillie-PSW test; 10^1240 + 3199 and 10^1240 + 12273 are
    consecutive primes by PARI's nextprime."""
    p, q = 10**1240 + 3199, 10**1240 + 12273
    assert vx.nt_nextprime(str(p - 30), False) == str(p)
    assert vx.nt_nextprime(str(q - 50), False) == str(q)
    assert vx.nt_nextprime(str(q - 1), False) == str(q)


@pytest.mark.skipif(shutil.which("gp") is None, reason="PARI/GP is not installed")
def test_proved_nextprime_matches_paris_on_a_fixed_sample():
    """The polled proof decides: random inputs of 30 to 160 digits and the
    numbers just below Carmichael numbers (6k+1)(12k+1)(18k+1) above 2^64,
    each answer PARI's nextprime, proved by PARI's isprime (a lean sample of
    bench/fuzz_nextprime.py)."""
    rng = random.Random(52)
    ns = [rng.randrange(10 ** rng.randrange(30, 160)) for _ in range(6)]
    ns += [(6 * k + 1) * (12 * k + 1) * (18 * k + 1) - 1 for k in (1000051, 1000181)]
    ours = [vx.nt_nextprime(str(n)) for n in ns]
    script = "".join(f"print(nextprime({n}+1)==({p}) && isprime({p}))\n" for n, p in zip(ns, ours))
    out = subprocess.run(["gp", "-q", "-f"], input=script, capture_output=True, text=True, timeout=60)
    assert out.stdout.split() == ["1"] * len(ns), (ours, out.stdout, out.stderr[:200])


@pytest.mark.skipif(shutil.which("gp") is None, reason="PARI/GP is not installed")
def test_a_trivariate_resultant_that_fills_its_degree_box_matches_pari(pool):
    """Three variables, every monomial of degree < 6 in each: the image route
    (the grid is then no larger than the result); PARI's polresultant."""
    x, y, z = (pool.symbol(c) for c in "xyz")
    rng = random.Random(3)
    exprs, texts = [], []
    for _ in range(2):
        cs = {(i, j, h): rng.randrange(-9, 10) for i in range(6) for j in range(6) for h in range(6)}
        exprs.append(pool.add([pool.integer(c) * x**i * y**j * z**h for (i, j, h), c in cs.items()]))
        texts.append("+".join(f"({c})*x^{i}*y^{j}*z^{h}" for (i, j, h), c in cs.items()))
    got = str(vx.resultant(exprs[0], exprs[1], x).value).replace(" ", "")
    script = f"print(polresultant({texts[0]},{texts[1]},x)-({got}))\n"
    out = subprocess.run(["gp", "-q", "-f", "-s", "200000000"], input=script,
                         capture_output=True, text=True, timeout=60)
    assert out.stdout.strip() == "0", (out.stdout[:200], out.stderr[:200])
