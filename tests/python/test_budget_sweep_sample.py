"""A fixed sample of bench/budget_sweep.py: each call, on an input that once
ran for seconds (or minutes) holding the interpreter lock, in one library
call, or walking the tree of a DAG, must end within the bound under a
cancel from another thread and under a wall budget, and must leave the lock
to other threads meanwhile. Each runs in its own interpreter with a timeout,
as a call that holds the lock cannot be cancelled at all."""
import json
import os
import subprocess
import sys
import textwrap

import pytest

BOUND_S = 1.0

CHILD = textwrap.dedent("""
    import sys, os, json, threading, time
    sys.path.insert(0, os.path.join(os.environ.get('VORTANIX_BUILD_DIR', 'build/dev'), 'python'))
    import vortanix as vx
    pool = vx.ExprPool()
    x, y = pool.symbol('x'), pool.symbol('y')
    def DAG(m):
        e = x + 1
        for _ in range(m):
            e = e * e + x
        return e
    setup, call, mode = json.loads(sys.argv[1])
    exec(setup)
    held = [0.0]
    def ticker():
        last = time.perf_counter()
        while True:
            time.sleep(0.005)
            now = time.perf_counter()
            held[0] = max(held[0], now - last)
            last = now
    threading.Thread(target=ticker, daemon=True).start()
    time.sleep(0.05)
    held[0] = 0.0
    if mode == 'budget':
        vx.push_budget(wall_ms=100)
    else:
        threading.Timer(0.1, vx.request_cancel).start()
    t0 = time.perf_counter()
    try:
        eval(call)
        end = 'answered'
    except vx.BudgetExceededError as e:
        end = e.code
    print(json.dumps({'end': end, 's': time.perf_counter() - t0, 'held': held[0]}))
""")

# name: (setup, call); each input is built before the stop is armed.
CASES = {
    "diff of a DAG": ("e = DAG(14)", "vx.diff(e, x)"),
    "integrate of a DAG": ("e = DAG(20)", "vx.integrate(e, x)"),
    "evaluate exact of a DAG": ("e = DAG(20)", "vx.evaluate(e, {x: -2}, mode='exact')"),
    "to_stablehlo of a DAG": ("e = DAG(20)", "vx.to_stablehlo(e, [x])"),
    "jacobian 100x100": (
        "V = [pool.symbol('v%d' % i) for i in range(100)]\n"
        "F = [pool.add([V[(i * 7 + j) % 100] ** (j % 5 + 1) * V[(i + j) % 100] for j in range(40)])"
        " for i in range(100)]",
        "vx.jacobian(F, V)"),
    "nt_isprime, 600 digits": ("p = vx.nt_nextprime('1' + '0' * 599, False)", "vx.nt_isprime(p)"),
    # two 50-digit primes: ECM calls of a tenth of a second and more each
    "nt_factorint, 99 digits": ("n = str((10**49 + 9) * (3 * 10**49 + 117))", "vx.nt_factorint(n)"),
    "poly_normal of (x+y+z+t+1)^75": (
        "z, t = pool.symbol('z'), pool.symbol('t'); e = (x + y + z + t + 1) ** 75",
        "vx.poly_normal(e, [x, y, z, t])"),
    "rational_canonical_form, 60x60": (
        "import random; rng = random.Random(7)\n"
        "M = vx.Matrix([[pool.integer(rng.randint(-3, 3)) for _ in range(60)] for _ in range(60)])",
        "M.rational_canonical_form()"),
    "factor_univariate_mod_p, degree 3000": (
        "import random; rng = random.Random(5); c = [rng.randrange(10**9) for _ in range(3000)] + [1]",
        "vx.factor_univariate_mod_p(c, 1000000007)"),
    "ArbBall.log at 3e6 bits": ("b = vx.ArbBall(0.5, 0.0, 3 * 10**6)", "b.log()"),
    "ArbBall.exp at 1e7 bits": ("b = vx.ArbBall(0.5, 0.0, 10**7)", "b.exp()"),
    "interval_eval at 3e6 bits": ("b = vx.ArbBall(0.5, 0.0, 3 * 10**6)",
                                  "vx.interval_eval(vx.log(x), {x: b}, prec=3 * 10**6)"),
    "compile_expr of 40000 monomials": (
        "e = pool.add([pool.integer(j + 1) * x**(j % 7) * y**(j // 7) for j in range(40000)])",
        "vx.compile_expr(e, [x, y])"),
    # Algebraic integrands with a Hermite part beside the root, plus 1/x or
    # 1/x^2: by parts walked nested powers once per path, the rational
    # reader multiplied unreduced denominators up in one product.
    "integrate, a quartic root's Hermite part plus 1/x": (
        "e = x / vx.sqrt(x**4 + 10*x**2 - 96*x - 71) / (x - 3)**2 + 1/x", "vx.integrate(e, x)"),
    "integrate, a cube root's Hermite part plus 1/x^2": (
        "e = 1 / ((x + 1)**pool.rational(2, 3) * (x - 1)**pool.rational(1, 3)) / (x - 3)**2 + 1/x**2",
        "vx.integrate(e, x)"),
    "MultiPoly.factor_z, 11 bivariate factors of degree 6": (
        "import random\n"
        "def f(r):\n"
        "    return pool.add([pool.integer(r.randint(-3, 3)) * x**i * y**j for i in range(7)"
        " for j in range(7 - i)] + [x**6, y**6])\n"
        "P = vx.MultiPoly.from_symbolic(pool.mul([f(random.Random(300 + i)) for i in range(11)]), [x, y])",
        "P.factor_z()"),
}


def run(setup, call, mode):
    p = subprocess.run([sys.executable, "-c", CHILD, json.dumps([setup, call, mode])],
                       capture_output=True, text=True, timeout=60)
    assert p.returncode == 0, p.stderr[-2000:]
    return json.loads(p.stdout.strip().splitlines()[-1])


@pytest.mark.parametrize("name, mode", [(n, m) for n in CASES for m in ("cancel", "budget")])
def test_the_call_stops_in_time_and_leaves_the_lock(name, mode):
    r = run(*CASES[name], mode)
    assert r["end"] in ("answered", "E-BUDGET-003" if mode == "cancel" else "E-BUDGET-001"), r
    assert r["s"] < BOUND_S, r
    assert r["held"] < BOUND_S, r


# The writers, substitute and the pool file walk a large expression once,
# linearly, with the lock released: each must see the stop while it walks,
# not answer after its whole walk (each of these takes well over the delay).
WALKS = textwrap.dedent("""
    import sys, os, json, threading, time, tempfile
    sys.path.insert(0, os.path.join(os.environ.get('VORTANIX_BUILD_DIR', 'build/dev'), 'python'))
    import vortanix as vx
    pool = vx.ExprPool()
    x, y = pool.symbol('x'), pool.symbol('y')
    e = pool.add([pool.integer(j + 1) * x**(j % 7 + 1) * y**(j % 5) for j in range(300000)])
    path = os.path.join(tempfile.mkdtemp(), 'pool.vxp')
    pool.save_to(path)
    calls = {
        'str': lambda: str(e),
        'display_latex': lambda: e.display_latex(),
        'plot_dot': lambda: vx.plot_dot(e),
        'to_smtlib': lambda: vx.to_smtlib(pool.lt(e, pool.integer(0))),
        'to_lean': lambda: vx.to_lean(e),
        'subs': lambda: vx.subs(e, {x: y + 1}),
        'save_to': lambda: pool.save_to(path),
        'load_from': lambda: vx.ExprPool.load_from(path),
    }
    mode = sys.argv[1]
    out = {}
    for name, call in calls.items():
        if mode == 'budget':
            vx.push_budget(wall_ms=50)
        else:
            timer = threading.Timer(0.05, vx.request_cancel)
            timer.start()
        t0 = time.perf_counter()
        try:
            call()
            end = 'answered'
        except vx.BudgetExceededError as ex:
            end = ex.code
        out[name] = {'end': end, 's': time.perf_counter() - t0}
        if mode == 'budget':
            vx.pop_budget()
        else:
            timer.cancel()
            vx.clear_cancel()
    print(json.dumps(out))
""")


@pytest.mark.parametrize("mode, code", [("cancel", "E-BUDGET-003"), ("budget", "E-BUDGET-001")])
def test_the_linear_walks_stop_while_they_walk(mode, code):
    p = subprocess.run([sys.executable, "-c", WALKS, mode], capture_output=True, text=True,
                       timeout=120)
    assert p.returncode == 0, p.stderr[-2000:]
    rows = json.loads(p.stdout.strip().splitlines()[-1])
    for name, r in rows.items():
        assert r["end"] == code, (name, r)
        assert r["s"] < 0.5, (name, r)


# A simplifier pass over many nodes where no rule fires (nor anything else
# that polls) must still see the clock or a cancel while it walks; what it
# returns when stopped is a partial simplification, equal to its input.
PASS = textwrap.dedent("""
    import sys, os, json, threading, time, math
    sys.path.insert(0, os.path.join(os.environ.get('VORTANIX_BUILD_DIR', 'build/dev'), 'python'))
    import vortanix as vx
    pool = vx.ExprPool()
    x, y = pool.symbol('x'), pool.symbol('y')
    e = pool.add([vx.sin(x + j) * vx.cos(y - j) for j in range(200000)])
    if sys.argv[1] == 'budget':
        vx.push_budget(wall_ms=50)
    else:
        threading.Timer(0.05, vx.request_cancel).start()
    t0 = time.perf_counter()
    r = vx.simplify(e)
    s = time.perf_counter() - t0
    vx.pop_budget() if sys.argv[1] == 'budget' else vx.clear_cancel()
    at = {x: 0.3, y: 0.7}
    want = math.fsum(math.sin(0.3 + j) * math.cos(0.7 - j) for j in range(200000))
    print(json.dumps({'s': s, 'got': vx.evaluate(r.value, at).value, 'want': want}))
""")


@pytest.mark.parametrize("mode", ["cancel", "budget"])
def test_a_pass_where_no_rule_fires_stops_on_the_clock(mode):
    p = subprocess.run([sys.executable, "-c", PASS, mode], capture_output=True, text=True,
                       timeout=120)
    assert p.returncode == 0, p.stderr[-2000:]
    r = json.loads(p.stdout.strip().splitlines()[-1])
    assert r["s"] < 0.5, r
    assert abs(r["got"] - r["want"]) < 1e-6 * (1 + abs(r["want"])), r
