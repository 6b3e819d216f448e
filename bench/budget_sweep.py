"""How fast every long-running module function stops on its budget and on
request_cancel().

Each function is called on a growing input, first under
push_budget(wall_ms=200), then with request_cancel() from a threading.Timer
after 0.2 s. A function passes when every call ends, stopped with
BudgetExceededError (or answered, or refused with an error of its own), within
2 x 200 ms. Each function runs in its own interpreter, killed after --timeout
seconds (a call that holds the interpreter lock cannot be cancelled, and one
that never polls never stops).

    VORTANIX_BUILD_DIR=build/dev python3 bench/budget_sweep.py [--timeout 30] [-j 3]
        [--wall-ms 200] [name ...]

--wall-ms sets the budget and the delay of the cancellation (default 200 ms);
the bound is twice that.

The table gives, per function, the largest input that ran, the longest time
to stop in each mode, how that call ended, the longest time the interpreter
lock was held (a ticker thread wakes every 5 ms and records the longest gap
between its wake-ups), and "ok" or "SLOW" (a stop or a lock hold past the
bound).

The "DAG" families build e <- e*e + x from x + 1 (2N + 3 distinct nodes, a
tree of about 2^N): a walker that follows the tree instead of the DAG shows
up there. The writer families (str, display_latex, ..., load_from) take a sum
of N monomials.

    VORTANIX_BUILD_DIR=build/dev python3 bench/budget_sweep.py --memcap [--timeout 120]

runs the memory-cap family instead: each call in its own interpreter whose
address space (RLIMIT_AS) is capped 256 MB above what the interpreter uses
after the import, so that the call's allocations fail. Each must end with
MemoryError or a coded refusal (an error with an E- code), and the
interpreter must then still work; a signal (SIGABRT from an allocator's
abort, SIGSEGV) or a timeout is a failure.
"""
import argparse
import json
import signal
import os
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

WALL_MS = 200
LIMIT_S = 2 * WALL_MS / 1000

# name: (setup, call, sizes). `setup` runs once with vx, pool, x, y, k, n, t,
# s in scope; `call` is an expression in N (the size), built before the stop
# is armed when it is written "lambda: ..." inside PREP (see run_child).
CASES = {
    "integrate Σ1/(x^k+k)": ("", "vx.integrate(pool.add([1/(x**j + j) for j in range(5, N)]), x)",
                             [13, 25, 41]),
    "integrate 1/Π(x^k+k)": ("", "vx.integrate(1 / vx.simplify_expanded(pool.mul([x**j + j for j in "
                             "range(5, N)])).value, x)", [9, 13, 17]),
    "integrate Σx^k·cos(kx)": ("", "vx.integrate(pool.add([x**(j % 50) * vx.cos((j + 1) * x) "
                               "for j in range(1, N)]), x)", [500, 2000, 5000]),
    "integrate_definite": ("", "vx.integrate_definite(pool.add([x**(j % 40) * vx.cos((j + 1) * x) "
                           "for j in range(1, N)]), x, pool.integer(0), pool.integer(1))",
                           [200, 1000, 3000]),
    "sum_definite": ("", "vx.sum_definite(k**N * pool.integer(3)**k, k, pool.integer(0), n)",
                     [20, 80, 200]),
    "sum_indefinite": ("", "vx.sum_indefinite(k**N * pool.integer(2)**k, k)", [20, 80, 200]),
    "product_definite": ("", "vx.product_definite(pool.mul([k + j for j in range(1, N)]), k, "
                         "pool.integer(1), n)", [100, 1000, 3000]),
    "product_indefinite": ("", "vx.product_indefinite(pool.mul([k + j for j in range(1, N)]), k)",
                           [100, 1000, 3000]),
    "ode_integrate_rk4": ("ode = vx.ODE([y], [-y], t)",
                          "vx.ode_integrate_rk4(ode, [1.0], 0.0, 1.0, h=1.0/N, max_steps=10**9)",
                          [10**4, 10**6, 10**7]),
    "ode_integrate_rk45": ("ode = vx.ODE([x, y], [y, -x], t)",
                           "vx.ode_integrate_rk45(ode, [1.0, 0.0], 0.0, float(N), h_max=1e-3, "
                           "max_steps=10**9)", [10, 1000, 100000]),
    "series_solve": ("", "vx.series_solve(x, x, pool.integer(1), pool.integer(1), pool.integer(0), "
                     "order=N)", [1000, 20000, 200000]),
    "series": ("", "vx.series(vx.tan(x), x, pool.integer(0), N)", [20, 60, 120]),
    "limit": ("", "vx.limit(pool.add([vx.exp(x**-j) * x**(j % 5) for j in range(1, N)]), x, "
              "pool.pos_infinity())", [5, 20, 60]),
    "bound_on_box": ("", "vx.bound_on_box(vx.sin(1/x), [(x, 1e-6, 1.0)], tol=1e-12, "
                     "max_subdivisions=N)", [100, 10000, 10**6]),
    "verified_sign": ("", "vx.verified_sign(vx.sin(1/x) + 1, [(x, 10.0**-N, 1.0)], 'nonnegative')",
                      [2, 4, 6]),
    "verified_no_roots": ("", "vx.verified_no_roots(vx.sin(1/x) + 2, [(x, 10.0**-N, 1.0)], "
                          "max_subdivisions=10**7)", [2, 4, 6]),
    "verified_integral": ("", "vx.verified_integral(vx.sin(1/x), x, 10.0**-N, 1.0)", [2, 4, 6]),
    "simplify": ("", "vx.simplify(pool.add([vx.sin(x + j)**2 + vx.cos(x + j)**2 for j in "
                 "range(N)]))", [50, 300, 1500]),
    "simplify_expanded": ("", "vx.simplify_expanded((x + y + 1)**N)", [10, 40, 120]),
    "simplify_trig": ("", "vx.simplify_trig(vx.sin(x)**N * vx.cos(x)**N)", [10, 60, 200]),
    "cancel": ("", "vx.cancel(((x + 1)**N - 1) / x)", [50, 400, 1500]),
    "together": ("", "vx.together(pool.add([1 / (x + j) for j in range(N)]))", [20, 100, 300]),
    "apart": ("", "vx.apart(1 / pool.mul([x + j for j in range(N)]), x)", [10, 40, 120]),
    "resultant": ("import random; rng = random.Random(1)",
                  "vx.resultant(pool.add([pool.integer(rng.randrange(-9, 10)) * x**i * y**j "
                  "for i in range(N) for j in range(N)]), pool.add([pool.integer(rng.randrange("
                  "-9, 10)) * x**i * y**j for i in range(N) for j in range(N)]), x)",
                  [5, 12, 24]),
    "real_roots": ("", "vx.real_roots(pool.add([x**N, -pool.integer(3) * x**(N // 2), "
                   "pool.integer(1)]) * pool.mul([x - j for j in range(1, 20)]), x)",
                   [100, 800, 3000]),
    "solve": ("", "vx.solve([x**N + y - 1, y**2 - x - 2], [x, y], numeric=True)", [5, 12, 25]),
    "decide": ("", "vx.decide(vx.Exists(x, vx.Exists(y, pool.lt(x**N + y**N - 3 * x * y + "
               "pool.integer(1), pool.integer(0)))))", [2, 4, 8]),
    "sos_decompose": ("", "vx.sos_decompose((x**2 + y**2 + 1)**N, [x, y])", [2, 4, 6]),
    "zeilberger": ("", "vx.zeilberger(vx.binomial(n, k)**N if hasattr(vx, 'binomial') else "
                   "pool.func('binomial', [n, k])**N, n, k, max_order=6, max_degree=12)",
                   [2, 3, 4]),
    "rsolve": ("f = lambda e: pool.func('f', [e])",
               "vx.rsolve(pool.add([pool.integer(j + 1) * f(n - j) for j in range(N)]) - n**N, n, 'f')",
               [2, 4, 8]),
    "dsolve": ("D = [pool.symbol('y' + 'p' * j) for j in range(1, 12)]",
               "vx.dsolve(pool.add([pool.integer(j + 2) * D[j] for j in range(N)]) + y, x, y, D[:N])",
               [2, 4, 8]),
    "laplace_transform": ("", "vx.laplace_transform(t**N * vx.sin(t), t, s)", [10, 100, 999]),
    "euler_maclaurin": ("", "vx.euler_maclaurin(1 / (k**N + k), k, 1, n, corrections=8)",
                        [1, 3, 6]),
    "nt_factorint": ("", "vx.nt_factorint(str((10**N + 9) * (3 * 10**N + 117)))", [10, 25, 49]),
    "nt_nextprime": ("", "vx.nt_nextprime('1' + '0' * N)", [100, 1000, 3000]),
    # The search ends at once: the time is the proof's.
    "nt_nextprime proof": ("PR = {d: int(vx.nt_nextprime('1' + '0' * d, False)) for d in (100, 1000, 3000)}",
                           "vx.nt_nextprime(str(PR[N] - 1))", [100, 1000, 3000]),
    "nt_nextprime unproved": ("", "vx.nt_nextprime('1' + '0' * N, False)", [1000, 1300, 3000]),
    "guess_relation": ("import random; rng = random.Random(2)",
                       "vx.guess_relation([str(rng.random()) + str(rng.randrange(10**60)) "
                       "for _ in range(N)], precision_bits=20000)", [5, 40, 200, 400]),
    "lat_lll_reduce_rows knapsack": ("import random; rng = random.Random(3)",
                                     "vx.lat_lll_reduce_rows([[int(i == j) for j in range(N)] + "
                                     "[rng.getrandbits(60)] for i in range(N)])", [60, 200, 600]),
    "lat_lll_reduce_rows dense": ("import random; rng = random.Random(4)",
                                  "vx.lat_lll_reduce_rows([[rng.randint(-2**30, 2**30) for _ in "
                                  "range(N)] for _ in range(N)])", [20, 60, 120]),
    "resultant 3 variables": ("import random; rng = random.Random(1)",
                              "vx.resultant(*(pool.add([pool.integer(rng.randrange(-9, 10)) * x**i * "
                              "y**j * t**h for i in range(N) for j in range(N) for h in range(N)]) "
                              "for _ in range(2)), x)", [4, 6, 8]),
    "resultant univariate": ("import random; rng = random.Random(1)",
                             "vx.resultant(pool.add([pool.integer(rng.randrange(-10**20, 10**20)) * "
                             "x**i for i in range(N)]), pool.add([pool.integer(rng.randrange("
                             "-10**20, 10**20)) * x**i for i in range(N - 1)]), x)", [50, 200, 400]),
    "UniPoly.factor_z": ("", "vx.UniPoly.from_symbolic(pool.mul([x**j + j for j in range(2, N)]), "
                         "x).factor_z()", [10, 20, 30, 40]),
    "UniPoly.factor_z S_N·S_(N-1)": (
        "import flint\n"
        "def sd_pair(m):\n"
        "    c = (flint.fmpz_poly.swinnerton_dyer(m) * flint.fmpz_poly.swinnerton_dyer(m - 1)).coeffs()\n"
        "    return vx.UniPoly.from_symbolic(pool.add([pool.integer(int(v)) * x**i "
        "for i, v in enumerate(c) if v]), x)",
        "sd_pair(N).factor_z()", [5, 6, 7, 8, 9]),
    "UniPoly.factor_z dense": (
        "import random; rng = random.Random(3)",
        "vx.UniPoly.from_symbolic(pool.add([pool.integer(rng.randint(-3, 3)) * x**i for i in range(N)] "
        "+ [x**N]), x).factor_z()", [300, 800, 1500]),
    "GroebnerBasis cyclic": ("", "vx.GroebnerBasis.compute(CYC, V)", [4, 5, 6]),
    "evaluate exact": ("", "vx.evaluate(pool.integer(3)**(10**N) * x, {x: 1}, mode='exact')",
                       [3, 5, 7]),
    "Fps.coeffs": ("ones = vx.Fps.from_rational([1], [1, -1])", "ones.mul(ones).coeffs(N)",
                   [1000, 10000, 100000]),
    "Fps.compose": ("g = vx.Fps.from_poly([0, 1, 1])", "vx.Fps.sin_series().compose(g).coeff(N)",
                    [500, 4000, 32000]),
    "Fps.revert": ("", "vx.Fps.from_poly([0, 1, 1]).revert().coeff(N)", [500, 4000, 32000]),
    "sparse_interp_univariate": ("", "vx.sparse_interp_univariate(lambda v: pow(3, v, 1000003), N, "
                                 "1000003)", [100, 1500, 6000]),
    "sparse_interp": ("", "vx.sparse_interp(lambda pt: pow(3, pt[0], 1000003), [x, y], 4000, N, "
                      "1000003)", [30, 300, 3000]),
}

# Walkers on an expression with shared subterms (DAG(N): 2N + 3 nodes, a tree
# of about 2^N), and engine calls whose work once ran holding the lock or in
# one library call.
CASES.update({
    "diff DAG": ("", "vx.diff(DAG(N), x)", [8, 14, 20]),
    "diff_forward DAG": ("", "vx.diff_forward(DAG(N), x)", [8, 14, 20]),
    "grad DAG": ("", "vx.grad(DAG(N), [x])", [8, 14, 20]),
    "integrate DAG": ("", "vx.integrate(DAG(N), x)", [8, 14, 20]),
    "evaluate exact DAG": ("", "vx.evaluate(DAG(N), {x: -2}, mode='exact')", [8, 14, 20]),
    "evaluate f64 DAG": ("", "vx.evaluate(DAG(N), {x: -1.0}, mode='f64')", [8, 14, 20]),
    "interval_eval DAG": ("", "vx.interval_eval(DAG(N), {x: vx.ArbBall(-1.0, 0.0)})", [8, 14, 20]),
    "eval_expr DAG": ("", "vx.eval_expr(DAG(N), {x: -1.0})", [8, 14, 20]),
    "to_stablehlo DAG": ("", "vx.to_stablehlo(DAG(N), [x])", [8, 14, 20]),
    "emit_c_expr DAG": ("", "vx.emit_c_expr(DAG(N), [x])", [8, 14, 20]),
    "plot_dot DAG": ("", "vx.plot_dot(DAG(N))", [8, 14, 20]),
    "jacobian": ("V = [pool.symbol('v%d' % i) for i in range(100)]",
                 "vx.jacobian([pool.add([V[(i * 7 + j) % 100] ** (j % 5 + 1) * V[(i + j) % 100] "
                 "for j in range(N)]) for i in range(100)], V)", [5, 20, 40]),
    "compile_expr": ("", "vx.compile_expr(pool.add([pool.integer(j + 1) * x**(j % 7) * "
                     "y**(j // 7) for j in range(N)]), [x, y])", [500, 2000, 8000, 32000]),
    "nt_isprime": ("PP = {d: vx.nt_nextprime('1' + '0' * (d - 1), False) for d in (300, 600, 1000)}",
                   "vx.nt_isprime(PP[N])", [300, 600, 1000]),
    "nt_isprime pseudoprime": (
        "ARN = ('2887148238050771212671429597130393991977609459279722700926516024197432303799152733'"
        "'1163289831446392259419778031109293496555784189494417409338056151139799994215424169339729'"
        "'0542371100275104208013496673175515285922696291677532547504444585610194940420003990443211'"
        "'6776619949629539250452698719329070373564032273701278453899126120309244841494728976885406'"
        "'024976768122077071687938121709811322297802059565867')",
        "vx.nt_isprime(ARN)", [397]),
    "nt_nthroot_mod": ("PP = {d: vx.nt_nextprime('1' + '0' * (d - 1), False) for d in (300, 1000)}",
                       "vx.nt_nthroot_mod('4', 2, PP[N])", [300, 1000]),
    "factor_univariate_mod_p": ("import random; rng = random.Random(5)",
                                "vx.factor_univariate_mod_p([rng.randrange(10**9) for _ in range(N)] "
                                "+ [1], 1000000007)", [300, 1000, 3000]),
    "poly_normal": ("z = pool.symbol('z')", "vx.poly_normal((x + y + z + t + 1)**N, [x, y, z, t])",
                    [20, 45, 75]),
    "Matrix.rational_canonical_form": (
        "import random; rng = random.Random(7)",
        "vx.Matrix([[pool.integer(rng.randint(-3, 3)) for _ in range(N)] for _ in range(N)])"
        ".rational_canonical_form()", [20, 40, 60]),
    "ArbBall.log": ("", "vx.ArbBall(0.5, 0.0, N).log()", [10**5, 10**6, 3 * 10**6]),
    "ArbBall.exp": ("", "vx.ArbBall(0.5, 0.0, N).exp()", [10**6, 3 * 10**6, 10**7]),
    "interval_eval precision": ("", "vx.interval_eval(vx.log(x), {x: vx.ArbBall(0.5, 0.0, N)}, prec=N)",
                                [10**5, 10**6, 3 * 10**6]),
})

# The writers, substitute and the pool file on a sum of N monomials W (WX:
# in x alone), built before the stop is armed.
WRITER_SIZES = [10**4, 10**5, 3 * 10**5]
WRITERS = {
    "str": "str(W)",
    "display_latex": "W.display_latex()",
    "to_lean": "vx.to_lean(W)",
    "to_smtlib": "vx.to_smtlib(pool.lt(W, pool.integer(0)))",
    "emit_c_expr": "vx.emit_c_expr(W, [x, y])",
    "plot_dot": "vx.plot_dot(W)",
    "plot_svg": "vx.plot_svg(WX, x, 0.0, 1.0, n_pts=30)",
    "to_stablehlo": "vx.to_stablehlo(W, [x, y])",
    "subs": "vx.subs(W, {x: y + 1})",
    "eval_expr": "vx.eval_expr(W, {x: 0.5, y: 0.25})",
    "save_to": "pool.save_to(PATH)",
    "load_from": "vx.ExprPool.load_from(PATH)",
}
for _name, _call in WRITERS.items():
    CASES[_name + " Σ monomials"] = ("BUILD_W = True", _call, WRITER_SIZES)

# The memory-cap family: name: (setup, call); see --memcap.
MEMCAP = {
    "integrate x^30000·e^x": ("", "vx.integrate(x**30000 * vx.exp(x), x)"),
    "UniPoly power 150000": ("", "vx.UniPoly.from_coefficients([1, 1], x) ** 150000"),
    "UniPoly power 10^6": ("", "vx.UniPoly.from_coefficients([1, 1], x) ** 10**6"),
    "str of (x+1)^(10^5)": ("", "str(vx.UniPoly.from_coefficients([1, 1], x) ** 10**5)"),
    "poly_normal (x+y+1)^3000": ("", "vx.poly_normal((x + y + 1)**3000, [x, y])"),
    "simplify_expanded (x+y+1)^400": ("", "vx.simplify_expanded((x + y + 1)**400)"),
    "integer power 3^(10^8)": ("", "vx.evaluate(pool.integer(3)**pool.integer(10**8) * x, "
                               "{x: 1}, mode='exact')"),
    "integer power 3^(10^9)": ("", "vx.evaluate(pool.integer(3)**pool.integer(10**9) * x, "
                               "{x: 1}, mode='exact')"),
    "integer power 3^(10^10)": ("", "vx.evaluate(pool.integer(3)**pool.integer(10**10) * x, "
                                "{x: 1}, mode='exact')"),
    "factorial(10^7)": ("", "vx.evaluate(pool.func('factorial', [pool.integer(10**7)]) * x, "
                        "{x: 1}, mode='exact')"),
    "factorial(10^8)": ("", "vx.evaluate(pool.func('factorial', [pool.integer(10**8)]) * x, "
                        "{x: 1}, mode='exact')"),
    "factorial(10^9)": ("", "vx.evaluate(pool.func('factorial', [pool.integer(10**9)]) * x, "
                        "{x: 1}, mode='exact')"),
    "tower of constant squares": ("e = pool.integer(3)\nfor _ in range(40):\n    e = e * e + 1",
                                  "vx.simplify(e)"),
    "MultiPoly power": ("", "vx.poly_normal((x + y + k + n + 1)**400, [x, y, k, n])"),
}

MEMCAP_CHILD = """
import resource
""" + "PREP" + """
setup, call = json.loads(sys.argv[1])
exec(setup)
with open('/proc/self/statm') as f:
    used = int(f.read().split()[0]) * resource.getpagesize()
limit = used + (256 << 20)
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
t0 = time.perf_counter()
try:
    r = eval(call)
    # A refusal given as a result (evaluate's status and reason).
    reason = getattr(r, 'reason', None)
    end = reason if isinstance(reason, str) and reason.startswith('E-') else 'finished'
except MemoryError:
    end = 'MemoryError'
except Exception as e:
    code = getattr(e, 'code', None)
    end = (code if isinstance(code, str) and code.startswith('E-') else
           'uncoded ' + type(e).__name__ + ': ' + str(e).splitlines()[0][:60])
s = time.perf_counter() - t0
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
# The interpreter and the pool still work.
assert str(vx.integrate(x * vx.exp(x), x)) == str(vx.integrate(x * vx.exp(x), x))
print(json.dumps({'end': end, 's': s}))
"""

PREP = """
import sys, threading, time, json, os
sys.path.insert(0, os.path.join(os.environ.get('VORTANIX_BUILD_DIR', 'build/dev'), 'python'))
import vortanix as vx
pool = vx.ExprPool()
x, y, k, n, t, s = (pool.symbol(c) for c in 'xyknts')
"""

MEMCAP_CHILD = MEMCAP_CHILD.replace("PREP", PREP)

CHILD = PREP + """
setup, call, sizes, mode = json.loads(sys.argv[1])
exec(setup)
import tempfile
PATH = os.path.join(tempfile.mkdtemp(), 'pool.vxp')
def DAG(m):
    e = x + 1
    for _ in range(m):
        e = e * e + x
    return e
# The longest gap between the ticker's wake-ups: how long the lock was held.
held = [0.0]
ticking = [False]
def ticker():
    last = time.perf_counter()
    while True:
        time.sleep(0.005)
        now = time.perf_counter()
        if ticking[0]:
            held[0] = max(held[0], now - last)
        last = now
threading.Thread(target=ticker, daemon=True).start()
def cyclic(m):
    v = [pool.symbol('c' + str(i)) for i in range(m)]
    eqs = []
    for d in range(1, m):
        eqs.append(pool.add([pool.mul([v[(i + j) % m] for j in range(d)]) for i in range(m)]))
    eqs.append(pool.mul(v) - 1)
    return v, eqs
for N in sizes:
    if 'CYC' in call:
        V, CYC = cyclic(N)
    if globals().get('BUILD_W'):
        W = pool.add([pool.integer(j + 1) * x**(j % 7 + 1) * y**(j % 5) for j in range(N)])
        if 'WX' in call:  # in x alone, for a plot
            WX = pool.add([pool.integer(j + 1) * x**(j % 7 + 1) for j in range(N)])
        if 'PATH' in call:
            pool.save_to(PATH)
    out = {'size': N}
    held[0] = 0.0
    ticking[0] = True
    if mode == 'budget':
        t0 = time.perf_counter()
        vx.push_budget(wall_ms=WALL_MS)
    else:
        timer = threading.Timer(WALL_MS / 1000, vx.request_cancel)
        t0 = time.perf_counter()
        timer.start()
    try:
        eval(call)
        out['end'] = 'finished'
    except vx.BudgetExceededError as e:
        out['end'] = e.code
    except Exception as e:
        out['end'] = type(e).__name__ + ': ' + str(e).splitlines()[0][:80]
    out['s'] = time.perf_counter() - t0
    ticking[0] = False
    out['held'] = held[0]
    if mode == 'budget':
        vx.pop_budget()
    else:
        timer.cancel()
        vx.clear_cancel()
    print(json.dumps(out), flush=True)
"""


def run_child(name, mode, timeout):
    setup, call, sizes = CASES[name]
    t0 = time.perf_counter()
    try:
        p = subprocess.run([sys.executable, "-c", CHILD.replace("WALL_MS", str(WALL_MS)),
                            json.dumps([setup, call, sizes, mode])],
                           capture_output=True, text=True, timeout=timeout)
        lines, err = p.stdout, p.stderr
    except subprocess.TimeoutExpired as e:
        lines = e.stdout.decode() if isinstance(e.stdout, bytes) else (e.stdout or "")
        err = "timeout"
    rows = [json.loads(line) for line in lines.splitlines() if line.startswith("{")]
    if len(rows) < len(sizes):
        rows.append({"size": sizes[len(rows)], "end": "killed" if err == "timeout" else
                     "crashed: " + err.strip().splitlines()[-1][:60] if err.strip() else "crashed",
                     "s": time.perf_counter() - t0 if err == "timeout" else float("nan")})
    return rows


def run_memcap(name, timeout):
    setup, call = MEMCAP[name]
    t0 = time.perf_counter()
    try:
        p = subprocess.run([sys.executable, "-c", MEMCAP_CHILD, json.dumps([setup, call])],
                           capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return {"end": "killed", "s": time.perf_counter() - t0, "ok": False}
    rows = [json.loads(line) for line in p.stdout.splitlines() if line.startswith("{")]
    if p.returncode < 0:
        return {"end": "signal " + signal.Signals(-p.returncode).name, "ok": False,
                "s": time.perf_counter() - t0}
    if p.returncode != 0 or not rows:
        tail = p.stderr.strip().splitlines()
        return {"end": "failed: " + (tail[-1][:60] if tail else "?"), "ok": False,
                "s": time.perf_counter() - t0}
    r = rows[-1]
    r["ok"] = r["end"] == "MemoryError" or r["end"].startswith("E-") or r["end"] == "finished"
    return r


def memcap_main(a):
    names = [nm for nm in MEMCAP if not a.names or any(sel in nm for sel in a.names)]
    with ThreadPoolExecutor(a.j) as ex:
        results = dict(zip(names, ex.map(lambda nm: run_memcap(nm, a.timeout), names)))
    print("%-28s | %-40s | %8s | %s" % ("call (address space capped)", "ended", "s", "verdict"))
    for nm in names:
        r = results[nm]
        print("%-28s | %-40s | %8.2f | %s" % (nm[:28], r["end"][:40], r["s"],
                                              "ok" if r["ok"] else "FAIL"), flush=True)
    if a.json:
        with open(a.json, "w") as f:
            json.dump(results, f, indent=1)


def worst(rows):
    """The slowest call, and whether every call ended (an answer, an error of
    its own, or the budget's) within twice the budget."""
    w = max(rows, key=lambda r: r["s"] if r["s"] == r["s"] else float("inf"))
    ok = all(r["s"] <= LIMIT_S and r.get("held", 0.0) <= LIMIT_S for r in rows)
    return w, ok


def longest_hold(rows):
    """The longest lock hold seen, or NaN when a call never came back."""
    if any("held" not in r for r in rows):
        return float("nan")
    return max(r["held"] for r in rows)


def main():
    global WALL_MS, LIMIT_S
    ap = argparse.ArgumentParser()
    ap.add_argument("--timeout", type=float, default=30.0)
    ap.add_argument("-j", type=int, default=3)
    ap.add_argument("--json")
    ap.add_argument("--wall-ms", type=int, default=WALL_MS)
    ap.add_argument("--memcap", action="store_true")
    ap.add_argument("names", nargs="*")
    a = ap.parse_args()
    if a.memcap:
        memcap_main(a)
        return
    WALL_MS, LIMIT_S = a.wall_ms, 2 * a.wall_ms / 1000
    names = [nm for nm in CASES if not a.names or any(sel in nm for sel in a.names)]
    jobs = [(nm, mode) for nm in names for mode in ("budget", "cancel")]
    with ThreadPoolExecutor(a.j) as ex:
        results = dict(zip(jobs, ex.map(lambda j: run_child(j[0], j[1], a.timeout), jobs)))
    print("%-26s %-8s | %-9s %-26s | %-9s %-26s | %-7s | %s" % (
        "function", "size", "budget s", "ended", "cancel s", "ended", "held s", "verdict"))
    report = {}
    for nm in names:
        wb, okb = worst(results[(nm, "budget")])
        wc, okc = worst(results[(nm, "cancel")])
        size = max(r["size"] for r in results[(nm, "budget")] + results[(nm, "cancel")])
        verdict = "ok" if okb and okc else "SLOW"
        report[nm] = {"budget": results[(nm, "budget")], "cancel": results[(nm, "cancel")]}
        held = max(longest_hold(results[(nm, "budget")]), longest_hold(results[(nm, "cancel")]))
        print("%-26s %-8s | %9.3f %-26s | %9.3f %-26s | %7.3f | %s" % (
            nm[:26], size, wb["s"], wb["end"][:26], wc["s"], wc["end"][:26], held, verdict),
            flush=True)
    if a.json:
        with open(a.json, "w") as f:
            json.dump(report, f, indent=1)


if __name__ == "__main__":
    main()
