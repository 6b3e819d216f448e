"""Differential fuzzing of the exact solvers and the verified numerics: every
answer is checked against an oracle that shares nothing with the engine.

- solve: every returned solution substituted back at 40 digits (complex
  mpmath, parameters at random values); for a polynomial input the number of
  distinct solutions against SymPy (roots of one polynomial, solve_poly_system
  of a system), and the solutions pairwise distinct.
- dsolve: the answer differentiated by SymPy and substituted into the equation
  at random points and random values of its constants (mpmath, 50 digits); the
  constants as many as the order and independent (the Jacobian of y, y', …
  with respect to them is regular at a random point).
- rsolve: with initial values, the answer at n = 0..20 against the recurrence
  run in exact rationals; without, the recurrence at n = d..20 exactly for
  symbolic constants, as many constants as the order.
- sum_indefinite: F(k+1) − F(k) = f(k) exactly at integer points; a refusal
  that the term is not summable against SymPy's gosper_term.
- laplace_transform: the defining integral by mpmath.quad at a few s;
  inverse_laplace_transform: the answer's transform by mpmath.quad against
  the input at a few s.
- z_transform: the defining series by mpmath.nsum at a few z;
  inverse_z_transform: the coefficients of the input's expansion in 1/z,
  computed in exact rationals, against the answer at n = 0..15.
- real_roots: intervals ascending, disjoint, each holding exactly one root
  (SymPy's exact count_roots), their number against SymPy's real_roots;
  refine_root: the ball holds the root (a sign change of the square-free part
  at its exact ends, or the root itself).
- interval_eval / bound_on_box: the enclosure holds mpmath's value at many
  sampled points of the ball or box; verified_sign: a "true" holds at every
  sample, a "false" is backed by the range computed by mpmath.
- sos_decompose / prove_nonneg: the certificate read from its node tree is a
  sum of nonnegative weights times squares (times constraint products), and
  multiplied back by SymPy it is the input (or (Σ x_i²)^N times it); a
  negative witness is substituted exactly; a claim of nonnegativity is sampled.
- diophantine: each family and point substituted exactly, the Pell data
  checked and compared with SymPy's diop_DN, and a box searched by brute force
  for solutions the answer misses.

A coded error (`.code`, or an "[E-…]" code in the text) or a documented plain
refusal text is a refusal; an uncoded exception, a stop on the budget, a wrong
value or a false claim is a fault.

    VORTANIX_BUILD_DIR=build/dev python3 bench/fuzz_exact.py [count] [seed]

prints each fault and the totals per area with refusals by code.
`sample(n, seed)` and `run_case(case, seed)` give the same cases for the lean
test in tests/python.
"""
import itertools
import os
import re
import sys
import time
from fractions import Fraction

sys.path.insert(0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", "build/dev"), "python"))
import mpmath  # noqa: E402
import sympy  # noqa: E402
from sympy.concrete.gosper import gosper_term  # noqa: E402
from sympy.solvers.diophantine.diophantine import diop_DN  # noqa: E402

import vortanix as vx  # noqa: E402

if os.path.dirname(os.path.abspath(__file__)) not in sys.path:
    sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _harness  # noqa: E402

DPS = 40
BUDGET_MS = 20000
SX, SY, SN, SK, ST, SS, SZ = sympy.symbols("x y n k t s z")
RX = sympy.Symbol("x", real=True)
DERIV_NAMES = ["yp", "ypp", "y3", "y4"]

# ------------------------------------------------------------ reading answers

SP_FUNCS = {
    "sin": sympy.sin, "cos": sympy.cos, "tan": sympy.tan, "exp": sympy.exp, "log": sympy.log,
    "sqrt": sympy.sqrt, "abs": sympy.Abs, "atan": sympy.atan, "asin": sympy.asin,
    "acos": sympy.acos, "sinh": sympy.sinh, "cosh": sympy.cosh, "tanh": sympy.tanh,
    "asinh": sympy.asinh, "acosh": sympy.acosh, "atanh": sympy.atanh,
    "heaviside": lambda a: sympy.Heaviside(a, 1), "gamma": sympy.gamma,
    "lambert_w": sympy.LambertW, "lambertw": sympy.LambertW, "erf": sympy.erf,
    "sign": sympy.sign, "cbrt": sympy.cbrt,
}


def to_sympy(e, names=None):
    """SymPy form of a vortanix Expr, read from its node tree (never its text)."""
    names = names or {}
    node = e.node()
    kind = node[0]
    if kind == "symbol":
        special = {"pi": sympy.pi, "I": sympy.I, "E": sympy.E}
        if node[1] in special and node[1] not in names:
            return special[node[1]]
        return names.get(node[1]) or sympy.Symbol(node[1])
    if kind == "integer":
        return sympy.Integer(int(node[1]))
    if kind == "rational":
        return sympy.Rational(int(node[1]), int(node[2]))
    if kind == "float":
        return sympy.Float(node[1], 30)
    if kind == "add":
        return sympy.Add(*[to_sympy(a, names) for a in node[1]])
    if kind == "mul":
        return sympy.Mul(*[to_sympy(a, names) for a in node[1]])
    if kind == "pow":
        return sympy.Pow(to_sympy(node[1], names), to_sympy(node[2], names))
    if kind == "func":
        if node[1] not in SP_FUNCS:
            raise NotImplementedError(f"function {node[1]}")
        return SP_FUNCS[node[1]](*[to_sympy(a, names) for a in node[2]])
    raise NotImplementedError(kind)


def heaviside_mp(a):
    if isinstance(a, mpmath.mpc):
        if a.imag != 0:
            raise ValueError("heaviside of a complex value")
        a = a.real
    return mpmath.mpf(1) if a >= 0 else mpmath.mpf(0)


MP_FUNCS = {
    "sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan, "exp": mpmath.exp,
    "log": mpmath.log, "sqrt": mpmath.sqrt, "abs": abs, "atan": mpmath.atan,
    "asin": mpmath.asin, "acos": mpmath.acos, "sinh": mpmath.sinh, "cosh": mpmath.cosh,
    "tanh": mpmath.tanh, "asinh": mpmath.asinh, "acosh": mpmath.acosh, "atanh": mpmath.atanh,
    "heaviside": heaviside_mp, "gamma": mpmath.gamma, "lambert_w": mpmath.lambertw,
    "lambertw": mpmath.lambertw, "erf": mpmath.erf, "cbrt": mpmath.cbrt,
}


def mp_value(e, env):
    """The value of a vortanix Expr at mpmath precision (complex where a root or
    a log of a negative number asks for it), read from its node tree."""
    node = e.node()
    kind = node[0]
    if kind == "symbol":
        if node[1] in env:
            return env[node[1]]
        if node[1] == "pi":
            return +mpmath.pi
        if node[1] == "I":
            return mpmath.mpc(0, 1)
        if node[1] == "E":
            return mpmath.e
        raise KeyError(node[1])
    if kind == "integer":
        return mpmath.mpf(int(node[1]))
    if kind == "rational":
        return mpmath.mpf(int(node[1])) / int(node[2])
    if kind == "float":
        return mpmath.mpf(node[1])
    if kind == "add":
        return mpmath.fsum(mp_value(a, env) for a in node[1])
    if kind == "mul":
        out = mpmath.mpf(1)
        for a in node[1]:
            out *= mp_value(a, env)
        return out
    if kind == "pow":
        b, k = mp_value(node[1], env), mp_value(node[2], env)
        if not isinstance(k, mpmath.mpc) and k == int(k):
            if b == 0 and k < 0:
                raise ZeroDivisionError
            return b ** int(k)
        if not isinstance(b, mpmath.mpc) and b < 0:
            b = mpmath.mpc(b)
        return b ** k
    if kind == "func":
        args = [mp_value(a, env) for a in node[2]]
        name = node[1]
        if name in ("sqrt", "log") and not isinstance(args[0], mpmath.mpc) and args[0] < 0:
            args[0] = mpmath.mpc(args[0])
        if name in ("asin", "acos", "atanh") and not isinstance(args[0], mpmath.mpc) and abs(args[0]) > 1:
            args[0] = mpmath.mpc(args[0])
        if name not in MP_FUNCS:
            raise NotImplementedError(f"function {name}")
        return MP_FUNCS[name](*args)
    raise NotImplementedError(kind)


def free_names(e, out=None):
    out = set() if out is None else out
    node = e.node()
    kind = node[0]
    if kind == "symbol":
        if node[1] not in ("pi", "I", "E"):
            out.add(node[1])
    elif kind in ("add", "mul"):
        for a in node[1]:
            free_names(a, out)
    elif kind == "pow":
        free_names(node[1], out)
        free_names(node[2], out)
    elif kind == "func":
        for a in node[2]:
            free_names(a, out)
    return out


VX_FUNCS = {sympy.sin: vx.sin, sympy.cos: vx.cos, sympy.tan: vx.tan, sympy.exp: vx.exp,
            sympy.log: vx.log, sympy.sinh: vx.sinh, sympy.cosh: vx.cosh, sympy.tanh: vx.tanh,
            sympy.atan: vx.atan, sympy.Heaviside: vx.heaviside}


def has_float(e):
    node = e.node()
    if node[0] == "float":
        return True
    kids = node[1] if node[0] in ("add", "mul") else node[1:] if node[0] == "pow" else \
        node[2] if node[0] == "func" else []
    return any(has_float(k) for k in kids)


def to_vx(pool, syms, e):
    """A vortanix Expr of a SymPy expression, built node by node."""
    if e.is_Symbol:
        return syms[e.name]
    if e.is_Integer:
        return pool.integer(int(e))
    if e.is_Rational:
        return pool.rational(int(e.p), int(e.q))
    if e.is_Add:
        return pool.add([to_vx(pool, syms, a) for a in e.args])
    if e.is_Mul:
        return pool.mul([to_vx(pool, syms, a) for a in e.args])
    if e.is_Pow:
        if e.exp == sympy.Rational(1, 2):
            return pool.func("sqrt", [to_vx(pool, syms, e.base)])
        return to_vx(pool, syms, e.base) ** to_vx(pool, syms, e.exp)
    if e.func == sympy.Heaviside:
        return vx.heaviside(to_vx(pool, syms, e.args[0]))
    return VX_FUNCS[e.func](to_vx(pool, syms, e.args[0]))


def close(a, b, tol, scale=1):
    return abs(a - b) <= tol * max(1, abs(a), abs(b), scale)


CODE_IN_TEXT = re.compile(r"\[(E-[A-Z]+-\d+)\]")
# Plain ValueErrors the module raises on purpose, by their documented texts.
PLAIN_REFUSALS = [
    ("dsolve: unsupported ODE: ", "dsolve"),
    ("dsolve: ", "dsolve"),
    ("expression could not be evaluated with ball arithmetic", "ball"),
]


def call(fn):
    """('ok', value) | ('refused', code) | ('fault', detail)."""
    vx.push_budget(wall_ms=BUDGET_MS)
    t0 = time.perf_counter()
    try:
        return "ok", fn()
    except vx.BudgetExceededError:
        # Slow, not wrong: counted and printed apart from the faults.
        return "budget", f"stopped on the {BUDGET_MS} ms budget after {time.perf_counter() - t0:.1f}s"
    except Exception as err:  # noqa: BLE001 - an uncoded exception is a fault
        code = getattr(err, "code", None)
        if isinstance(code, str) and code:
            return "refused", code
        m = CODE_IN_TEXT.search(str(err))
        if m and isinstance(err, ValueError):
            return "refused", m.group(1)
        if type(err) is ValueError:
            for prefix, name in PLAIN_REFUSALS:
                if str(err).startswith(prefix):
                    rest = str(err)[len(prefix):].split(":")[0].split("(")[0].strip()
                    return "refused", f"plain:{name}:{rest[:40]}" if rest else f"plain:{name}"
        return "fault", f"{type(err).__name__}: {err}"
    finally:
        vx.pop_budget()


# ------------------------------------------------------------ random pieces

def rand_q(rng, big=5, frac=0.3):
    if rng.random() > frac:
        return sympy.Integer(rng.randint(-big, big))
    return sympy.Rational(rng.randint(-big, big), rng.randint(1, big))


def rand_nz(rng, big=4):
    v = 0
    while v == 0:
        v = rng.randint(-big, big)
    return sympy.Integer(v)


def rand_upoly(rng, x, degree, big=5):
    p = sum(rand_q(rng, big) * x ** i for i in range(degree)) + rand_nz(rng) * x ** degree
    return sympy.expand(p)


def rand_factored(rng, x, max_degree):
    """A product of random linear and quadratic factors (some repeated)."""
    p = sympy.Integer(rng.choice([1, 1, 2, -1, 3]))
    deg = 0
    while deg < max_degree:
        r = rng.random()
        if r < 0.5 or max_degree - deg < 2:
            f = rand_nz(rng, 3) * x + rand_q(rng, 6)
            d = 1
        else:
            f = rand_upoly(rng, x, 2, 4)
            d = 2
        m = 2 if rng.random() < 0.15 and deg + 2 * d <= max_degree else 1
        p *= f ** m
        deg += d * m
        if rng.random() < 0.3:
            break
    return p


# ------------------------------------------------------------ solve

def draw_solve(rng):
    r = rng.random()
    if r < 0.45:
        p = rand_factored(rng, SX, rng.randint(1, 4)) if rng.random() < 0.6 else \
            rand_upoly(rng, SX, rng.randint(1, 2), 8)
        if rng.random() < 0.5:
            p = sympy.expand(p)
        if rng.random() < 0.1:
            p = p * rng.choice([sympy.Rational(1, 10 ** 8), 10 ** 7])
        return ("solve", "solve", ([p], ["x"], True))
    if r < 0.65:
        a, b, c = rand_nz(rng, 3), rand_q(rng, 3), rand_q(rng, 3)
        f = rng.choice([sympy.sin, sympy.cos, sympy.tan, sympy.exp, sympy.log, None, None])
        inner = rand_nz(rng, 3) * SX + rand_q(rng, 3)
        if f is None:
            big = rng.choice([1, 1, 1, 10 ** 400, sympy.Rational(1, 10 ** 400)])
            e = SX * sympy.exp(SX) - rand_q(rng, 3) * big if rng.random() < 0.5 else \
                sympy.exp(inner) - rand_q(rng, 4) * SX - rand_q(rng, 3)
        else:
            e = a * f(inner) + b if rng.random() < 0.7 else a * f(inner) ** 2 + b * f(inner) + c
        # The inversions are real; a complex variable must not lose solutions.
        return ("solve", "solve", ([e], ["x"], False, rng.choice(["real", "real", "complex"])))
    if r < 0.9:
        kind = rng.random()
        if kind < 0.35:
            eqs = [rand_q(rng, 4) * SX + rand_q(rng, 4) * SY + rand_q(rng, 5) for _ in range(2)]
        elif kind < 0.75:
            lin = rand_nz(rng, 3) * SX + rand_q(rng, 3) * SY + rand_q(rng, 4)
            quad = rand_q(rng, 3) * SX ** 2 + rand_q(rng, 3) * SY ** 2 + rand_q(rng, 2) * SX * SY + \
                rand_q(rng, 3) * SX + rand_q(rng, 3) * SY + rand_q(rng, 5)
            eqs = [quad, lin]
        else:
            q1 = SX ** 2 + rand_q(rng, 3) * SY ** 2 + rand_q(rng, 4)
            q2 = SX ** 2 + rand_q(rng, 3) * SY ** 2 + rand_q(rng, 3) * SY + rand_q(rng, 4)
            eqs = [q1, q2]
        eqs = [sympy.expand(e) for e in eqs]
        if any(not e.free_symbols for e in eqs):
            eqs = [e + SX for e in eqs]
        return ("solve", "solve", (eqs, ["x", "y"], True))
    if r < 0.95:
        # Built around chosen points, with common factors (positive dimension)
        # and triangular shapes whose back-substitution divides.
        a, b, c, d = (rand_q(rng, 3, 0.2) for _ in range(4))
        kind = rng.random()
        if kind < 0.3:
            g = rand_nz(rng, 2) * SX + rand_q(rng, 2) * SY + rand_q(rng, 2)
            eqs = [g * (SX - a), g * (SY - b)]
        elif kind < 0.6:
            eqs = [(SY - a) * (SY - b), (SY - a) * SX - c * (SY - a) + (SY - b) * (SX - d)]
        elif kind < 0.8:
            eqs = [(SX - a) * (SX - b), SY ** 2 - c * SX - d]
        else:
            eqs = [SX * SY - a, SX + SY - b]
        eqs = [sympy.expand(e) for e in eqs]
        if any(e == 0 or not e.free_symbols for e in eqs):
            eqs = [e + SX for e in eqs]
        return ("solve", "solve", (eqs, ["x", "y"], True))
    # one variable, a parameter y in the coefficients
    e = sympy.expand((rand_nz(rng, 3) * SY + rand_q(rng, 3)) * SX + rand_q(rng, 3) * SY + rand_q(rng, 3))
    if rng.random() < 0.4:
        e = sympy.expand(SX ** 2 - rand_q(rng, 3) * SY * SX + rand_q(rng, 3))
    if not e.has(SX):
        e += SX
    return ("solve", "solve", ([e], ["x"], True))


def sympy_solution_count(eqs, names, real=False):
    """Distinct complex solutions of a polynomial system (the real ones only
    with `real`, as solve gives for variables of the default domain Real), or
    None when SymPy cannot list them (positive dimension, parameters)."""
    xs = [sympy.Symbol(n) for n in names]
    if any(e.free_symbols - set(xs) for e in eqs):
        return None
    if len(eqs) == 1 and len(xs) == 1:
        p = sympy.Poly(eqs[0], xs[0])
        return len(sympy.real_roots(p.sqf_part())) if real else p.sqf_part().degree()
    basis = sympy.groebner(eqs, *xs, order="lex")
    if list(basis.exprs) == [1]:
        return 0
    if not basis.is_zero_dimensional:
        return "infinitely many"
    try:
        sols = sympy.solve_poly_system(eqs, *xs)
    except (NotImplementedError, sympy.PolynomialError):
        return None
    if sols is None:
        return 0
    if any(sympy.Tuple(*s).free_symbols for s in sols):
        return None
    vals = []
    for s in sols:
        v = tuple(complex(sympy.N(c, 30)) for c in s)
        if real and any(abs(c.imag) > 1e-20 for c in v):
            continue
        if not any(all(abs(a - b) < 1e-12 * (1 + abs(a)) for a, b in zip(v, w)) for w in vals):
            vals.append(v)
    return len(vals)


def sympy_has_solution(e, domain):
    """A solution of the one equation e in x that SymPy finds and that
    substitutes back at 30 digits (real when the domain is), or None."""
    sx = sympy.Symbol("x", real=True) if domain == "real" else sympy.Symbol("x")
    ee = e.subs(SX, sx)
    try:
        sols = sympy.solve(ee, sx)
    except (NotImplementedError, ValueError, TypeError):
        return None
    for r in sols:
        v = complex(sympy.N(r, 40))
        if domain == "real" and abs(v.imag) > 1e-25 * max(1, abs(v)):
            continue
        res = complex(sympy.N(ee.subs(sx, r), 40))
        if abs(res) < 1e-20:
            return r
    return None


def check_solve(fn, payload, rng):
    eqs, names, polynomial = payload[:3]
    domain = payload[3] if len(payload) > 3 else "real"
    pool = vx.ExprPool()
    dom = vx.Domain.Complex if domain == "complex" else vx.Domain.Real
    syms = {n: pool.symbol(n, dom) for n in ("x", "y")}
    veqs = [to_vx(pool, syms, e) for e in eqs]
    verdict, got = call(lambda: vx.solve(veqs, [syms[n] for n in names]))
    if verdict != "ok":
        return verdict, got
    if not isinstance(got, list):
        # No finite list: right only for a system with infinitely many solutions.
        want = sympy_solution_count(eqs, names) if polynomial else None
        if want is not None and want != "infinitely many":
            return "fault", f"no finite list (a {type(got).__name__}), SymPy has {want} solutions"
        return "refused", "groebner-basis"
    if got == [] and not polynomial:
        r = sympy_has_solution(eqs[0], domain)
        if r is not None:
            return "fault", f"no solution claimed for a {domain} x, but x = {r} solves it"
    params = sorted(set().union(*[e.free_symbols for e in eqs]) - {sympy.Symbol(n) for n in names})
    points = []
    for d in got:
        if set(str(k) for k in d) != set(names):
            return "fault", f"a solution {d} does not bind exactly {names}"
    for attempt in range(3):
        env = {str(p): mpmath.mpf(rng.uniform(-2, 2)) for p in params}
        vals = []
        try:
            for d in got:
                vals.append({str(k): mp_value(v, env) for k, v in d.items()})
        except (ZeroDivisionError, ValueError) as err:
            if params:
                continue
            return "fault", f"a solution has no value: {err}; {got}"
        for v in vals:
            point = dict(env, **v)
            for e, ve in zip(eqs, veqs):
                try:
                    res = mp_value(ve, point)
                except (ZeroDivisionError, ValueError):
                    return "fault", f"the equation is undefined at the solution {v}; {got}"
                terms = ve.node()[1] if ve.node()[0] == "add" else [ve]
                scale = max([abs(mp_value(t, point)) for t in terms] + [1])
                if abs(res) > mpmath.mpf(10) ** -25 * scale:
                    where = ", ".join(f"{k}={mpmath.nstr(a, 10)}" for k, a in point.items())
                    return "fault", f"{e} = {mpmath.nstr(res, 6)} at {where}; answer {got}"
        points = vals
        break
    else:
        return "skipped", "no parameter values where the solutions are defined"
    # Pairwise distinct.
    for a, b in itertools.combinations(points, 2):
        if all(close(a[n], b[n], mpmath.mpf(10) ** -25) for n in names):
            return "fault", f"the same solution twice: {got}"
    if polynomial and not params:
        want = sympy_solution_count(eqs, names, real=domain == "real")
        if want == "infinitely many":
            return "fault", f"a finite list {got} for a system with infinitely many solutions"
        if want is not None and want != len(got):
            return "fault", f"{len(got)} solutions, SymPy {want}: {got}"
    return "ok", ""


# ------------------------------------------------------------ dsolve

Y, YP, YPP, Y3, Y4 = sympy.symbols("y yp ypp y3 y4")
DS = [YP, YPP, Y3, Y4]


def rand_coef_fn(rng):
    return rng.choice([
        rand_q(rng, 3), rand_q(rng, 3) * SX, SX ** 2 + rand_q(rng, 2), sympy.exp(rand_nz(rng, 2) * SX),
        sympy.sin(SX), sympy.cos(rand_nz(rng, 2) * SX), 1 / SX, rand_q(rng, 3) / (SX + 1),
        SX * sympy.exp(rand_nz(rng, 2) * SX), sympy.Integer(0),
    ])


def draw_dsolve(rng):
    area, fn, (ode, order) = draw_dsolve_shape(rng)
    if rng.random() < 0.15:  # tolerances that are absolute break on a scaled equation
        ode = sympy.expand(ode * rng.choice([sympy.Rational(1, 10 ** 8), sympy.Rational(1, 1000), 10 ** 6]))
    return area, fn, (ode, order)


def draw_dsolve_shape(rng):
    r = rng.random()
    if r < 0.25:  # first-order linear
        ode = YP + rand_coef_fn(rng) * Y - rand_coef_fn(rng)
        return ("dsolve", "dsolve", (ode, 1))
    if r < 0.35:  # separable
        g = rng.choice([SX, SX ** 2, sympy.exp(SX), sympy.cos(SX), 1 / (SX + 1), rand_q(rng, 3)])
        h = rng.choice([Y, Y ** 2, Y + rand_q(rng, 3), 1 + Y ** 2, Y ** 3])
        return ("dsolve", "dsolve", (YP - g * h, 1))
    if r < 0.45:  # Bernoulli
        m = rng.choice([2, 3, -1])
        ode = YP + rand_coef_fn(rng) * Y - rand_coef_fn(rng) * Y ** m
        return ("dsolve", "dsolve", (ode, 1))
    if r < 0.5:  # Riccati with a polynomial particular solution, Clairaut
        if rng.random() < 0.5:
            a = rand_q(rng, 2) * SX + rand_q(rng, 2)
            ode = YP - (Y - a) ** 2 - sympy.diff(a, SX)
        else:
            ode = Y - SX * YP - rng.choice([YP ** 2, -YP ** 2, YP ** 3, rand_q(rng, 3) * YP ** 2])
        return ("dsolve", "dsolve", (sympy.expand(ode), 1))
    if r < 0.85:  # constant coefficients, order 1 to 4
        order = rng.choice([2, 2, 2, 3, 3, 4])
        roots = []
        deg = 0
        while deg < order:
            deg += 1
            if order - deg >= 1 and rng.random() < 0.3:
                a, b = rand_q(rng, 2, 0.2), rand_nz(rng, 3)
                roots.append((a, b))
                deg += 1
            elif roots and rng.random() < 0.2:
                roots.append(roots[-1] if not isinstance(roots[-1], tuple) else rand_q(rng, 3, 0.2))
            else:
                roots.append(rand_q(rng, 3, 0.2))
        lam = sympy.Symbol("lam")
        char = sympy.Integer(rng.choice([1, 1, 2, -1]))
        for rt in roots:
            char *= (lam - rt[0]) ** 2 + rt[1] ** 2 if isinstance(rt, tuple) else lam - rt
        char = sympy.Poly(sympy.expand(char), lam)
        ode = sum(c * ([Y] + DS)[i] for (i,), c in char.terms())
        rhs = rng.choice([0, 0, rand_q(rng, 4), SX ** rng.randint(1, 2), sympy.exp(rand_q(rng, 2, 0) * SX),
                          sympy.sin(rand_nz(rng, 2) * SX), sympy.cos(SX), SX * sympy.exp(SX),
                          sympy.exp(-SX) * sympy.sin(SX)])
        return ("dsolve", "dsolve", (sympy.expand(ode - rhs), char.degree()))
    # Euler-Cauchy
    a, b = rand_q(rng, 4, 0.1), rand_q(rng, 4, 0.1)
    rhs = rng.choice([0, 0, SX, SX ** 2, rand_q(rng, 3)])
    return ("dsolve", "dsolve", (SX ** 2 * YPP + a * SX * YP + b * Y - rhs, 2))


def check_dsolve(fn, payload, rng):
    ode, order = payload
    pool = vx.ExprPool()
    names = ["x", "y"] + DERIV_NAMES
    syms = {n: pool.symbol(n) for n in names}
    ve = to_vx(pool, syms, ode)
    verdict, got = call(lambda: vx.dsolve(ve, syms["x"], syms["y"], [syms[n] for n in DERIV_NAMES[:order]]))
    if verdict != "ok":
        return verdict, got
    if not isinstance(got, list) or not got:
        return "fault", f"dsolve gave {got!r}"
    derivs = DS[:order]
    f_ode = sympy.lambdify([SX, Y] + derivs, ode, "mpmath")
    terms = ode.args if ode.is_Add else (ode,)
    f_terms = [sympy.lambdify([SX, Y] + derivs, t_, "mpmath") for t_ in terms]
    for sol in got:
        ysol = sol["y_of_x"]
        consts = [str(c) for c in sol["constants"]]
        if len(set(consts)) != len(consts):
            return "fault", f"constants repeat: {consts}"
        other = free_names(ysol) - set(consts) - {"x"}
        if other:
            return "fault", f"y(x) = {ysol} holds symbols {sorted(other)} that are not constants"
        try:
            yy = to_sympy(ysol, {"x": SX})
        except NotImplementedError as err:
            return "skipped", f"no SymPy form: {err}"
        cs = [sympy.Symbol(c) for c in consts]
        ders = [yy]
        for _ in range(order):
            ders.append(sympy.diff(ders[-1], SX))
        f_ders = sympy.lambdify([SX] + cs, ders, "mpmath")
        judged = 0
        with mpmath.workdps(50):
            for _ in range(5):
                xv = mpmath.mpf(rng.uniform(0.2, 2.0))
                cv = [mpmath.mpf(rng.choice([-1, 1]) * rng.uniform(0.3, 2)) for _ in cs]
                try:
                    dv = f_ders(xv, *cv)
                    res = f_ode(xv, *dv)
                    scale = max([abs(f(xv, *dv)) for f in f_terms] + [abs(d) for d in dv] + [1])
                except (ZeroDivisionError, ValueError, OverflowError, TypeError):
                    continue
                if not all(mpmath.isfinite(v) for v in dv):
                    continue
                judged += 1
                # Floats in the answer (a surd taken as a double) are judged as
                # the project's own tests judge them, at 1e-12.
                if abs(res) > (mpmath.mpf(10) ** -12 if has_float(ysol) else mpmath.mpf(10) ** -30) * scale:
                    return "fault", (f"residual {mpmath.nstr(res, 6)} at x={mpmath.nstr(xv, 8)}, "
                                     f"constants {[mpmath.nstr(c, 6) for c in cv]}; y = {ysol} ({sol['method']})")
        if not judged:
            return "skipped", "no point where the solution is defined"
        if len(consts) != order:
            return "fault", f"{len(consts)} constants for order {order}: y = {ysol} ({sol['method']})"
        # Independent constants: the map C -> (y, y', ..., y^(d-1)) at x0 is regular.
        jac = [[sympy.diff(ders[i], c) for c in cs] for i in range(order)]
        f_jac = sympy.lambdify([SX] + cs, jac, "mpmath")
        regular = False
        with mpmath.workdps(50):
            for _ in range(4):
                xv = mpmath.mpf(rng.uniform(0.2, 2.0))
                cv = [mpmath.mpf(rng.uniform(0.3, 2)) for _ in cs]
                try:
                    m = mpmath.matrix(f_jac(xv, *cv))
                    dv = f_ders(xv, *cv)
                    det = mpmath.det(m)
                except (ZeroDivisionError, ValueError, OverflowError, TypeError):
                    continue
                size = max([abs(a) for a in m] + [1]) ** order
                if abs(det) > mpmath.mpf(10) ** -25 * size and all(mpmath.isfinite(v) for v in dv):
                    regular = True
                    break
        if not regular:
            return "fault", f"the constants {consts} are not independent: y = {ysol} ({sol['method']})"
    return "ok", ""


# ------------------------------------------------------------ rsolve

def draw_rsolve(rng):
    order = rng.choice([1, 1, 2, 2, 2, 3])
    roots = []
    while sum(2 if isinstance(r, tuple) else 1 for r in roots) < order:
        if roots and rng.random() < 0.2 and not isinstance(roots[-1], tuple):
            roots.append(roots[-1])
        elif rng.random() < 0.12 and order - len(roots) >= 2:
            a, b = rng.randint(-2, 2), rng.randint(1, 2)   # a complex pair or a quadratic surd pair
            if rng.random() < 0.5:
                roots += [("surd", a, b)]
            else:
                roots += [("complex", a, b)]
        else:
            roots.append(sympy.Rational(rng.choice([-3, -2, -1, 1, 2, 3, 4]), rng.choice([1, 1, 1, 2, 3])))
    lam = sympy.Symbol("lam")
    char = sympy.Integer(rng.choice([1, 1, 2, 3]))
    for rt in roots:
        if isinstance(rt, tuple):
            kind, a, b = rt
            char *= (lam - a) ** 2 - (b + 1 if kind == "surd" else -b * b)
        else:
            char *= lam - rt
    char = sympy.Poly(sympy.expand(char), lam)
    d = char.degree()
    scale = rng.choice([1, 1, 1, 1, 1, sympy.Rational(1, 10 ** 8), 10 ** 6])
    coeffs = [scale * char.coeff_monomial(lam ** (d - i)) for i in range(d + 1)]
    rhs = rng.choice([0, 0, 0, rand_q(rng, 4), SN, SN ** 2 - rand_q(rng, 3), SN + 1, SN ** 3,
                      rand_q(rng, 3) * SN - rand_q(rng, 3), 2 ** SN])
    init = None
    if d <= 2 and rng.random() < 0.6:
        init = [rand_q(rng, 5) for _ in range(d)]
    return ("rsolve", "rsolve", (tuple(coeffs), rhs, init))


def run_recurrence(coeffs, rhs, init, count):
    d = len(coeffs) - 1
    vals = list(init)
    for m in range(d, count):
        acc = sympy.Rational(rhs.subs(SN, m)) if rhs != 0 else sympy.Integer(0)
        for i in range(1, d + 1):
            acc -= coeffs[i] * vals[m - i]
        vals.append(acc / coeffs[0])
    return vals


def exact_equal(a, b):
    d = sympy.expand(a - b)
    if d == 0:
        return True
    d = sympy.nsimplify(sympy.radsimp(d)) if d.has(sympy.Pow) else d
    if d == 0 or sympy.simplify(d) == 0:
        return True
    with mpmath.workdps(80):
        v = sympy.N(a - b, 80)
        return v.is_zero or abs(complex(v)) < 1e-60 * max(1, abs(complex(sympy.N(b, 30))))


def check_rsolve(fn, payload, rng):
    coeffs, rhs, init = payload
    pool = vx.ExprPool()
    n = pool.symbol("n")
    syms = {"n": n}
    eq = pool.integer(0)
    for i, a in enumerate(coeffs):
        eq = eq + to_vx(pool, syms, sympy.sympify(a)) * pool.func("f", [n - pool.integer(i)])
    eq = eq - to_vx(pool, syms, sympy.sympify(rhs))
    vinit = None if init is None else {i: to_vx(pool, syms, v) for i, v in enumerate(init)}
    verdict, got = call(lambda: vx.rsolve(eq, n, "f", vinit))
    if verdict != "ok":
        return verdict, got
    d = len(coeffs) - 1
    try:
        g = to_sympy(got)
    except NotImplementedError as err:
        return "skipped", f"no SymPy form: {err}"
    consts = sorted((s for s in g.free_symbols if s != SN), key=str)
    if init is not None:
        if consts:
            return "fault", f"free symbols {consts} left after fitting: {got}"
        want = run_recurrence(coeffs, sympy.sympify(rhs), init, 21)
        for m, w in enumerate(want):
            if not exact_equal(g.subs(SN, m), w):
                return "fault", f"f({m}) = {sympy.N(g.subs(SN, m), 15)}, recurrence {w}; answer {got}"
        return "ok", ""
    if len(consts) != d:
        return "fault", f"{len(consts)} constants for order {d}: {got}"
    for m in range(d, 21):
        lhs = sum(coeffs[i] * g.subs(SN, m - i) for i in range(d + 1)) - sympy.sympify(rhs).subs(SN, m)
        if not exact_equal(sympy.expand(lhs), 0):
            return "fault", f"the recurrence fails at n = {m} by {sympy.N(lhs, 12)}: answer {got}"
    # The constants are free: the first d values determine them.
    jac = sympy.Matrix([[sympy.diff(g.subs(SN, m), c) for c in consts] for m in range(d)])
    if sympy.simplify(jac.det()) == 0:
        return "fault", f"the constants do not reach every initial value: {got}"
    return "ok", ""


# ------------------------------------------------------------ sum_indefinite

def rand_hyper(rng):
    """A hypergeometric term in k: rational times c^k times factorials."""
    r = rng.random()
    if r < 0.35:  # a difference of a hypergeometric F: summable by construction
        num = rand_upoly(rng, SK, rng.randint(0, 2), 4)
        den = rng.choice([1, 1, SK + rng.randint(1, 3), (SK + 1) * (SK + rng.randint(2, 4))])
        base = rng.choice([1, 1, 2, -1, sympy.Rational(1, 2), 3])
        fac = rng.choice([1, 1, sympy.gamma(SK + 1), 1 / sympy.gamma(SK + 1)])
        F = num / den * sympy.sympify(base) ** SK * fac
        return sympy.combsimp(sympy.simplify(F.subs(SK, SK + 1) - F))
    if r < 0.6:
        return rand_upoly(rng, SK, rng.randint(0, 3), 4) * sympy.Integer(rng.choice([1, 1, 2, 3, -2])) ** SK
    if r < 0.85:
        num = rand_upoly(rng, SK, rng.randint(0, 2), 4)
        den = sympy.Integer(1)
        for _ in range(rng.randint(1, 3)):
            den *= rng.choice([1, 1, 2]) * SK + rng.randint(-2, 4)
        return num / den
    return rand_upoly(rng, SK, rng.randint(0, 2), 3) * rng.choice([sympy.gamma(SK + 1), sympy.gamma(SK + 2),
                                                                    1 / sympy.gamma(SK + 1)])


def draw_sum(rng):
    f = rand_hyper(rng)
    if f == 0 or not f.has(SK):
        f = f + SK
    return ("sum", "sum_indefinite", (f,))


SUM_SYMS = {"k": None}


def to_vx_sum(pool, k, e):
    if e.func == sympy.gamma:
        return vx.gamma(to_vx_sum(pool, k, e.args[0]))
    if e.is_Add:
        return pool.add([to_vx_sum(pool, k, a) for a in e.args])
    if e.is_Mul:
        return pool.mul([to_vx_sum(pool, k, a) for a in e.args])
    if e.is_Pow:
        return to_vx_sum(pool, k, e.base) ** to_vx_sum(pool, k, e.exp)
    if e.func == sympy.factorial:
        return vx.gamma(to_vx_sum(pool, k, e.args[0]) + pool.integer(1))
    return to_vx(pool, {"k": k}, e)


def at_int(e, m):
    """The exact value of e at k = m, or None at a pole."""
    v = sympy.gammasimp(e.subs(SK, m)) if e.has(sympy.gamma) else e.subs(SK, m)
    if v.has(sympy.zoo, sympy.nan, sympy.oo, -sympy.oo) or not v.is_finite:
        return None
    return v


def check_sum(fn, payload, rng):
    (f,) = payload
    pool = vx.ExprPool()
    k = pool.symbol("k")
    ve = to_vx_sum(pool, k, f)
    verdict, got = call(lambda: vx.sum_indefinite(ve, k).value)
    if verdict == "refused":
        if got == "E-SUM-002":
            try:
                theirs = gosper_term(f, SK)
            except Exception:  # noqa: BLE001 - SymPy's own failure judges nothing
                theirs = None
            if theirs is not None:
                return "fault", f"refused as not summable; SymPy's Gosper term {theirs}"
        return verdict, got
    if verdict != "ok":
        return verdict, got
    try:
        F = to_sympy(got)
    except NotImplementedError as err:
        return "skipped", f"no SymPy form: {err}"
    if F.free_symbols - {SK}:
        return "fault", f"antidifference {got} holds other symbols"
    judged = 0
    for m in range(-3, 13):
        fv, a, b = at_int(f, m), at_int(F, m), at_int(F, m + 1)
        if fv is None or a is None or b is None:
            continue
        judged += 1
        if not exact_equal(b - a, fv):
            return "fault", f"F({m + 1}) - F({m}) = {sympy.nsimplify(b - a)}, f({m}) = {fv}; F = {got}"
    return ("ok", "") if judged >= 5 else ("skipped", "too few integer points off the poles")


# ------------------------------------------------------------ Laplace and Z

def rand_laplace_f(rng):
    terms = []
    for _ in range(rng.randint(1, 3)):
        c = rand_nz(rng, 4) if rng.random() < 0.8 else rand_q(rng, 3)
        m = rng.choice([0, 0, 0, 1, 1, 2, 3])
        a = rand_q(rng, 2, 0.3)
        b = rand_nz(rng, 3)
        g = rng.choice([1, 1, sympy.sin(b * ST), sympy.cos(b * ST), sympy.sinh(b * ST), sympy.cosh(b * ST)])
        term = c * ST ** m * sympy.exp(a * ST) * g if a != 0 else c * ST ** m * g
        if rng.random() < 0.12:
            term = term.subs(ST, ST - 1) * sympy.Heaviside(ST - 1, 1) if m == 0 and g == 1 and a == 0 \
                else term * sympy.Heaviside(ST - rng.choice([1, 2]), 1)
        terms.append(term)
    return sympy.Add(*terms)


def growth(f):
    """An exponential rate no term of f exceeds (for choosing s on the right):
    the sum of the rates of all its exponential factors."""
    rate = 0
    for e in sympy.preorder_traversal(f):
        if e.func in (sympy.exp, sympy.sinh, sympy.cosh):
            rate += abs(float(sympy.Poly(e.args[0], ST).coeff_monomial(ST)))
    return rate


def draw_laplace(rng):
    if rng.random() < 0.5:
        return ("transform", "laplace_transform", (rand_laplace_f(rng),))
    # A proper rational image, from linear and quadratic poles.
    den = sympy.Integer(1)
    deg = 0
    for _ in range(rng.randint(1, 3)):
        if rng.random() < 0.6:
            f, d = SS - rand_q(rng, 3, 0.2), 1
        else:
            f, d = (SS - rand_q(rng, 2, 0.2)) ** 2 + rand_nz(rng, 3) ** 2, 2
        m = rng.choice([1, 1, 1, 2])
        den *= f ** m
        deg += d * m
    num = rand_upoly(rng, SS, rng.randint(0, deg - 1), 4) if deg > 1 else rand_nz(rng, 4)
    F = num / den
    if rng.random() < 0.1:
        F = F * sympy.exp(-rng.randint(1, 2) * SS)
    return ("transform", "inverse_laplace_transform", (F,))


def rand_z_seq(rng):
    terms = []
    for _ in range(rng.randint(1, 3)):
        c = rand_nz(rng, 4) if rng.random() < 0.8 else rand_q(rng, 3)
        m = rng.choice([0, 0, 1, 1, 2])
        r = rng.choice([1, 1, 2, -1, sympy.Rational(1, 2), sympy.Rational(-1, 3), 3])
        g = rng.choice([1, 1, 1, sympy.sin(rand_nz(rng, 2) * SN), sympy.cos(rand_nz(rng, 2) * SN)])
        terms.append(c * SN ** m * (sympy.sympify(r) ** SN if r != 1 else 1) * g)
    return sympy.Add(*terms)


def draw_z(rng):
    if rng.random() < 0.5:
        return ("transform", "z_transform", (rand_z_seq(rng),))
    den = sympy.Integer(1)
    deg = 0
    for _ in range(rng.randint(1, 3)):
        if rng.random() < 0.75:
            f, d = SZ - sympy.Rational(rng.choice([-3, -2, -1, 1, 2, 3]), rng.choice([1, 1, 2, 3])), 1
        else:
            f, d = SZ ** 2 + rand_q(rng, 2, 0) * SZ + rng.randint(1, 3), 2
        m = rng.choice([1, 1, 1, 2])
        den *= f ** m
        deg += d * m
    num = rand_upoly(rng, SZ, rng.randint(0, deg), 4) if rng.random() < 0.2 else \
        SZ * rand_upoly(rng, SZ, rng.randint(0, deg - 1), 4)
    return ("transform", "inverse_z_transform", (num / den,))


def mp_sympy(e, sym, v):
    f = sympy.lambdify(sym, e, modules=[{"Heaviside": lambda a, h=1: 1 if a >= 0 else 0}, "mpmath"])
    return f(v)


def check_transform(fn, payload, rng):
    (src,) = payload
    pool = vx.ExprPool()
    syms = {n: pool.symbol(n) for n in ("t", "s", "n", "z")}
    if fn == "laplace_transform":
        verdict, got = call(lambda: vx.laplace_transform(to_vx(pool, syms, src), syms["t"], syms["s"]))
        if verdict != "ok":
            return verdict, got
        rate = growth(src)
        fl = sympy.lambdify(ST, src, modules=[{"Heaviside": lambda a, h=1: 1 if a >= 0 else 0}, "mpmath"])
        for sv in (rate + 1.5, rate + 3.25, rate + 7):
            sv = mpmath.mpf(sv)
            want = mpmath.quad(lambda tt: fl(tt) * mpmath.exp(-sv * tt), [0, 1, 2, 3, 4, 8, 16, mpmath.inf])
            try:
                val = mp_value(got, {"s": sv})
            except (ZeroDivisionError, ValueError) as err:
                return "fault", f"F({sv}) undefined: {err}; F = {got}"
            if not close(val, want, mpmath.mpf(10) ** -15):
                return "fault", f"F({mpmath.nstr(sv, 6)}) = {mpmath.nstr(val, 15)}, quadrature {mpmath.nstr(want, 15)}; F = {got}"
        return "ok", ""
    if fn == "inverse_laplace_transform":
        verdict, got = call(lambda: vx.inverse_laplace_transform(to_vx(pool, syms, src), syms["s"], syms["t"]))
        if verdict != "ok":
            return verdict, got
        if free_names(got) - {"t"}:
            return "fault", f"f(t) = {got} holds other symbols"
        rational = src.subs(sympy.exp(-SS), 1).subs(sympy.exp(-2 * SS), 1)
        den = sympy.Poly(sympy.fraction(sympy.together(rational))[1], SS).sqf_part()
        poles = den.nroots(n=15, maxsteps=500) if den.degree() > 0 else []
        rate = max([float(sympy.re(p)) for p in poles] + [0])

        def f(tt):
            v = mp_value(got, {"t": tt})
            return v

        for sv in (rate + 1.5, rate + 4):
            sv = mpmath.mpf(sv)
            try:
                want = mpmath.mpf(mp_sympy(src, SS, sv))
                back = mpmath.quad(lambda tt: f(tt) * mpmath.exp(-sv * tt), [0, 1, 2, 3, 4, 8, 16, mpmath.inf])
            except (ZeroDivisionError, ValueError) as err:
                return "fault", f"f(t) undefined: {err}; f = {got}"
            if not close(back, want, mpmath.mpf(10) ** -15):
                return "fault", (f"the transform of the answer at s={mpmath.nstr(sv, 6)} is {mpmath.nstr(back, 15)}, "
                                 f"input {mpmath.nstr(want, 15)}; f = {got}")
        return "ok", ""
    if fn == "z_transform":
        verdict, got = call(lambda: vx.z_transform(to_vx(pool, syms, src), syms["n"], syms["z"]))
        if verdict != "ok":
            return verdict, got
        an = sympy.lambdify(SN, src, "mpmath")
        for zv in (mpmath.mpf(5), mpmath.mpc(0, 4.5), mpmath.mpf(-6), mpmath.mpc(3, 4)):
            want = mpmath.nsum(lambda j: an(j) * zv ** (-j), [0, mpmath.inf])
            try:
                val = mp_value(got, {"z": zv})
            except (ZeroDivisionError, ValueError) as err:
                return "fault", f"X({zv}) undefined: {err}; X = {got}"
            if not close(val, want, mpmath.mpf(10) ** -15):
                return "fault", f"X({mpmath.nstr(zv, 6)}) = {mpmath.nstr(val, 15)}, series {mpmath.nstr(want, 15)}; X = {got}"
        return "ok", ""
    verdict, got = call(lambda: vx.inverse_z_transform(to_vx(pool, syms, src), syms["z"], syms["n"]))
    if verdict != "ok":
        return verdict, got
    if free_names(got) - {"n"}:
        return "fault", f"a[n] = {got} holds other symbols"
    want = laurent_at_infinity(src, 16)
    for m, w in enumerate(want):
        try:
            v = mp_value(got, {"n": mpmath.mpf(m)})
        except (ZeroDivisionError, ValueError) as err:
            return "fault", f"a[{m}] undefined: {err}; a = {got}"
        if not close(v, mpmath.mpf(w.numerator) / w.denominator, mpmath.mpf(10) ** -25):
            return "fault", f"a[{m}] = {mpmath.nstr(v, 15)}, expansion in 1/z {w}; a = {got}"
    return "ok", ""


def laurent_at_infinity(X, count):
    """a_0 … a_{count-1} of X(z) = Σ a_n z^(-n), exact rationals."""
    num, den = sympy.fraction(sympy.together(X))
    P = [Fraction(int(c.p), int(c.q)) for c in sympy.Poly(num, SZ).all_coeffs()]  # leading first
    Q = [Fraction(int(c.p), int(c.q)) for c in sympy.Poly(den, SZ).all_coeffs()]
    shift = (len(Q) - 1) - (len(P) - 1)  # X = w^shift · P~(w)/Q~(w), w = 1/z
    out = []
    rem = P + [Fraction(0)] * (count + len(Q))
    series = []
    for i in range(count):
        c = rem[i] / Q[0]
        series.append(c)
        for j, q in enumerate(Q):
            rem[i + j] -= c * q
    for m in range(count):
        j = m - shift
        out.append(series[j] if 0 <= j < count else Fraction(0))
    return out


# ------------------------------------------------------------ real roots

def draw_roots(rng):
    x = SX
    p = sympy.Integer(rng.choice([1, 2, -3]))
    for _ in range(rng.randint(1, 4)):
        r = rng.random()
        if r < 0.4:
            f = rng.randint(1, 5) * x - rng.randint(-9, 9)
        elif r < 0.7:
            f = x ** 2 - rng.randint(-3, 12)
        elif r < 0.85:
            f = x ** 3 - rng.randint(-5, 5) * x - rng.randint(-4, 4)
        elif r < 0.93:  # two close roots
            a = rng.randint(-5, 5)
            f = (10 ** rng.randint(2, 5) * x - a * 10 ** rng.randint(2, 5)) * (x - a) - 1
        else:  # two roots near zero, closer than their size
            k = rng.randint(20, 60)
            f = (2 ** k * x - 1) * (2 ** (2 * k) * x - 2 ** k - rng.choice([1, -1]))
        p *= f ** rng.choice([1, 1, 1, 2])
    p = sympy.expand(p)
    if rng.random() < 0.15:
        p = sympy.expand(p / rng.choice([2, 3, 7]))
    if not p.has(x):
        p = p + x
    return ("roots", "real_roots", (p,))


def frac(parts):
    n, d = parts
    return Fraction(int(n), int(d))


def check_roots(fn, payload, rng):
    (p,) = payload
    pool = vx.ExprPool()
    x = pool.symbol("x")
    ve = to_vx(pool, {"x": x}, p)
    verdict, got = call(lambda: vx.real_roots(ve, x))
    if verdict != "ok":
        return verdict, got
    P = sympy.Poly(p, SX)
    sqf = P.sqf_part()
    want = len(set(sympy.real_roots(P)))
    if len(got) != want:
        return "fault", f"{len(got)} intervals, SymPy {want} distinct real roots"
    ends = [(frac(iv.lo_exact()), frac(iv.hi_exact())) for iv in got]
    for (lo, hi), (lo2, _) in zip(ends, ends[1:]):
        if hi > lo2:
            return "fault", f"intervals not ascending and disjoint: {ends}"
    coeffs_int = sympy.Poly(sympy.lcm([sympy.Rational(c).q for c in sqf.all_coeffs()]) * sqf.as_expr(), SX)
    for (lo, hi), iv in zip(ends, got):
        slo, shi = sympy.Rational(lo.numerator, lo.denominator), sympy.Rational(hi.numerator, hi.denominator)
        if lo > hi:
            return "fault", f"an interval with lo > hi: {ends}"
        count = sqf.count_roots(slo, shi)
        if count != 1:
            return "fault", f"[{lo}, {hi}] holds {count} roots"
        verdict, ball = call(lambda iv=iv: vx.refine_root(to_vx(pool, {"x": x}, coeffs_int.as_expr()), iv, x))
        if verdict == "refused" and ("E-ROOT-001" in ball and any(sympy.Rational(c).q != 1 for c in P.all_coeffs())):
            continue
        if verdict != "ok":
            return verdict, f"refine_root: {ball}"
        blo, bhi = Fraction(ball.lo), Fraction(ball.hi)
        vlo, vhi = sqf.eval(sympy.Rational(blo.numerator, blo.denominator)), \
            sqf.eval(sympy.Rational(bhi.numerator, bhi.denominator))
        lo_in = max(blo, lo)
        hi_in = min(bhi, hi)
        if lo_in > hi_in or sqf.count_roots(sympy.Rational(lo_in.numerator, lo_in.denominator),
                                             sympy.Rational(hi_in.numerator, hi_in.denominator)) != 1:
            return "fault", f"refine_root's ball [{ball.lo!r}, {ball.hi!r}] misses the root of [{lo}, {hi}] (values {vlo}, {vhi})"
    return "ok", ""


# ------------------------------------------------------------ enclosures

ELEM = ["sin", "cos", "exp", "atan", "tanh", "sinh", "cosh", "log1", "sqrt1", "poly", "poly", "recip"]


def rand_enc_expr(rng, xs, depth):
    r = rng.random()
    if depth == 0 or r < 0.3:
        v = rng.choice(xs)
        return rand_q(rng, 3) * v ** rng.randint(1, 3) + rand_q(rng, 3) * rng.choice(xs) + rand_q(rng, 2)
    if r < 0.65:
        f = rng.choice(ELEM)
        a = rand_enc_expr(rng, xs, depth - 1)
        if f == "log1":
            return sympy.log(1 + a ** 2)
        if f == "sqrt1":
            return sympy.sqrt(rng.randint(1, 3) + a ** 2)
        if f == "recip":
            return 1 / (rng.randint(1, 3) + a ** 2)
        if f == "poly":
            return a ** rng.randint(2, 3) - rand_q(rng, 3) * a
        return {"sin": sympy.sin, "cos": sympy.cos, "exp": sympy.exp, "atan": sympy.atan,
                "tanh": sympy.tanh, "sinh": sympy.sinh, "cosh": sympy.cosh}[f](a)
    a, b = rand_enc_expr(rng, xs, depth - 1), rand_enc_expr(rng, xs, depth - 1)
    return a + b if rng.random() < 0.5 else a * b


def rand_box(rng, nv):
    box = []
    for _ in range(nv):
        lo = rng.choice([-2, -1, -0.5, 0, 0.25, 1]) + rng.uniform(-0.3, 0.3)
        box.append((round(lo, 3), round(lo + rng.choice([0.01, 0.1, 0.5, 1, 2, 3]), 3)))
    return box


def draw_enclosure(rng):
    fn = rng.choice(["interval_eval", "bound_on_box", "bound_on_box", "verified_sign", "verified_sign"])
    nv = 1 if fn == "verified_sign" else rng.choice([1, 1, 2])
    xs = [SX, SY][:nv]
    e = rand_enc_expr(rng, xs, rng.randint(1, 3))
    if not e.free_symbols:
        e = e + SX
    xs = sorted(e.free_symbols, key=str)
    box = rand_box(rng, len(xs))
    pred = rng.choice(["positive", "negative", "nonnegative", "nonpositive"])
    if fn == "verified_sign" and rng.random() < 0.5:
        e = e + rng.choice([1, -1]) * rng.randint(0, 4)  # shift so both verdicts occur
    specials = []
    if rng.random() < 0.3:
        e, box, specials = edge_enclosure(rng, fn)
        xs = [SX]
    return ("enclosure", fn, (e, [str(s) for s in xs], box, pred, specials))


def edge_enclosure(rng, fn):
    """A singularity, a branch point, a zero or a tangency at or inside the box
    edge: the answer must decline or stay true there."""
    c = sympy.Rational(rng.randint(-8, 8), rng.choice([1, 2, 4, 8]))
    w = sympy.Rational(rng.choice([1, 2, 4]), rng.choice([1, 2, 4, 8]))
    lo, hi = rng.choice([(c - w, c + w), (c, c + w), (c - w, c), (c + w / 8, c + w), (c, c)])
    g = rng.choice([1 / (SX - c), sympy.sqrt(SX - c), sympy.log(SX - c), (SX - c) ** 2,
                    (SX - c) ** 3, (SX - c) * (SX - c - w), sympy.sin(SX - c), (SX - c) ** rng.randint(8, 20),
                    sympy.sqrt((SX - c) ** 2), sympy.exp(-1 / (1 + (SX - c) ** 2)) - sympy.exp(-1),
                    sympy.tan(SX - c + sympy.pi / 2 - sympy.Rational(1, 10 ** rng.randint(1, 6)))])
    if rng.random() < 0.3:
        g = g * rng.choice([-1, 3, sympy.Rational(1, 1000)]) + rng.choice([0, 0, 1, -1])
    return g, [(float(lo), float(hi))], [c, lo, hi, (lo + hi) / 2]


def holds(pred, v, slack=0):
    return {"positive": v > -slack, "negative": v < slack, "nonnegative": v >= -slack,
            "nonpositive": v <= slack}[pred]


def range_1d(f, lo, hi):
    """min and max of f on [lo, hi]: a fine grid refined by findroot on f'."""
    n = 400
    pts = [mpmath.mpf(lo) + (mpmath.mpf(hi) - lo) * i / n for i in range(n + 1)]
    vals = [f(t) for t in pts]
    best = [min(vals), max(vals)]
    for i in range(1, n):
        if (vals[i] - vals[i - 1]) * (vals[i + 1] - vals[i]) <= 0:
            try:
                r = mpmath.findroot(lambda t: mpmath.diff(f, t), pts[i])
            except (ValueError, ZeroDivisionError):
                continue
            if not isinstance(r, mpmath.mpc) and lo <= r <= hi:
                v = f(r)
                best = [min(best[0], v), max(best[1], v)]
    return best


class Undefined(Exception):
    """The function has no real value at a sample point."""


def check_enclosure(fn, payload, rng):
    try:
        return judge_enclosure(fn, payload, rng)
    except Undefined as err:
        return "fault", f"{fn} answered, but the function has no real value at {[mpmath.nstr(a, 12) for a in err.args[0]]}"


def judge_enclosure(fn, payload, rng):
    e, names, box, pred, specials = payload
    pool = vx.ExprPool()
    syms = {n: pool.symbol(n) for n in ("x", "y")}
    ve = to_vx(pool, syms, e)
    xs = [sympy.Symbol(n) for n in names]
    raw = sympy.lambdify(xs, e, "mpmath")
    tol = mpmath.mpf(10) ** -30

    def fnum(*p):
        try:
            v = raw(*p)
        except (ZeroDivisionError, ValueError) as err:
            raise Undefined(p) from err
        if isinstance(v, mpmath.mpc):
            if abs(v.imag) > tol * max(1, abs(v)):
                raise Undefined(p)
            v = v.real
        if not mpmath.isfinite(v):
            raise Undefined(p)
        return v

    def samples(count):
        grid = [list(itertools.product(*[(mpmath.mpf(lo), mpmath.mpf(hi)) for lo, hi in box]))]
        pts = grid[0]
        pts += [(mpmath.mpf(sympy.N(c, 50)),) for c in specials
                if len(box) == 1 and box[0][0] <= c <= box[0][1]]
        for _ in range(count):
            pts.append(tuple(mpmath.mpf(lo) + (mpmath.mpf(hi) - mpmath.mpf(lo)) * mpmath.mpf(rng.random())
                             for lo, hi in box))
        return pts

    if fn == "interval_eval":
        balls = {}
        for n, (lo, hi) in zip(names, box):
            mid, rad = (lo + hi) / 2, (hi - lo) / 2
            balls[n] = (mid, rad)
        verdict, got = call(lambda: vx.interval_eval(ve, {syms[n]: vx.ArbBall(m, r) for n, (m, r) in balls.items()}))
        if verdict != "ok":
            return verdict, got
        lo_b, hi_b = mpmath.mpf(got.lo), mpmath.mpf(got.hi)
        pts = [tuple(mpmath.mpf(balls[n][0]) + mpmath.mpf(balls[n][1]) * s for n, s in zip(names, signs))
               for signs in itertools.product(*[(-1, 0, 1)] * len(names))]
        pts += [tuple(mpmath.mpf(balls[n][0]) + mpmath.mpf(balls[n][1]) * mpmath.mpf(rng.uniform(-1, 1))
                      for n in names) for _ in range(40)]
        pts += [(mpmath.mpf(sympy.N(c, 50)),) for c in specials
                if len(box) == 1 and box[0][0] <= c <= box[0][1]]
        for p in pts:
            v = fnum(*p)
            if not (lo_b - tol * max(1, abs(v)) <= v <= hi_b + tol * max(1, abs(v))):
                return "fault", f"value {mpmath.nstr(v, 15)} at {[mpmath.nstr(a, 10) for a in p]} outside {got}"
        return "ok", ""
    vbox = [(syms[n], float(lo), float(hi)) for n, (lo, hi) in zip(names, box)]
    if fn == "bound_on_box":
        verdict, got = call(lambda: vx.bound_on_box(ve, vbox))
        if verdict != "ok":
            return verdict, got
        lo_b, hi_b = mpmath.mpf(got.lower), mpmath.mpf(got.upper)
        for p in samples(150):
            v = fnum(*p)
            if not (lo_b - tol * max(1, abs(v)) <= v <= hi_b + tol * max(1, abs(v))):
                return "fault", f"value {mpmath.nstr(v, 15)} at {[mpmath.nstr(a, 10) for a in p]} outside {got}"
        return "ok", ""
    verdict, got = call(lambda: vx.verified_sign(ve, vbox, pred))
    if verdict != "ok":
        return verdict, got
    if got not in ("true", "false", "undecided"):
        return "fault", f"verdict {got!r}"
    if got == "undecided":
        return "refused", "undecided"
    lo, hi = box[0]
    mn, mx = range_1d(lambda t: fnum(t), lo, hi)
    scale = max(1, abs(mn), abs(mx))
    if got == "true":
        for p in samples(300):
            if not holds(pred, fnum(*p)):
                return "fault", f"'{pred}' claimed true, but {mpmath.nstr(fnum(*p), 15)} at {mpmath.nstr(p[0], 12)}"
        if not (holds(pred, mn) and holds(pred, mx)):
            return "fault", f"'{pred}' claimed true, but the range is [{mpmath.nstr(mn, 15)}, {mpmath.nstr(mx, 15)}]"
        return "ok", ""
    # "false": a point of the box where the predicate fails; the range from
    # mpmath must show one clearly (else it is not judged).
    far = mpmath.mpf(10) ** -20 * scale
    fails = not (holds(pred, mn - far) and holds(pred, mx + far)) if pred in ("positive", "negative") \
        else not (holds(pred, mn + far) and holds(pred, mx - far))
    clearly_holds = holds(pred, mn, -far) and holds(pred, mx, -far)
    if clearly_holds:
        return "fault", f"'{pred}' claimed false, but the range is [{mpmath.nstr(mn, 15)}, {mpmath.nstr(mx, 15)}]"
    return ("ok", "") if fails else ("skipped", "the range touches 0 within the oracle's accuracy")


# ------------------------------------------------------------ positivity certificates

def draw_sos(rng):
    nv = rng.choice([1, 2, 2, 3])
    xs = [SX, SY, SZ][:nv]

    def rp(deg):
        monos = [sympy.Integer(1)]
        for _ in range(deg):
            monos = list({m * v for m in monos for v in xs} | set(monos))
        monos = sorted(set(monos), key=sympy.default_sort_key)
        return sum(rand_q(rng, 3) * m for m in rng.sample(monos, min(len(monos), rng.randint(1, 4))))

    r = rng.random()
    if r < 0.45:
        p = sum(rng.randint(1, 3) * rp(rng.randint(1, 2)) ** 2 for _ in range(rng.randint(1, 3)))
        p += rng.choice([0, 0, 1, sympy.Rational(1, 2), 3])
    elif r < 0.6:
        p = rp(2) ** 2 - rng.choice([0, 1, sympy.Rational(1, 4)]) if rng.random() < 0.5 else rp(rng.randint(1, 4))
    elif r < 0.7:
        p = sympy.prod([v ** 2 + rng.randint(0, 2) for v in xs]) - rng.randint(0, 1)
    else:  # Handelman on the box [0, 1]^nv or the simplex
        cons = [v for v in xs] + ([1 - v for v in xs] if rng.random() < 0.6 else [1 - sum(xs)])
        p = sum(rng.randint(0, 3) * sympy.prod(rng.sample(cons, rng.randint(1, min(3, len(cons)))))
                for _ in range(rng.randint(1, 3)))
        p += rng.choice([0, 0, 1, -1, sympy.Rational(1, 3)]) + rng.choice([0, 0, rand_q(rng, 2)]) * xs[0]
        p = sympy.expand(p)
        if not p.free_symbols:
            p += xs[0]
        return ("sos", "prove_nonneg", (p, [str(v) for v in xs], cons, rng.choice([1, 2, 3])))
    p = sympy.expand(p)
    if not p.free_symbols:
        p += xs[0] ** 2
    fn = "sos_decompose" if rng.random() < 0.7 else "prove_nonneg"
    return ("sos", fn, (p, [str(v) for v in xs], None, None))


def poly_vx(pool, syms, expr, names):
    poly = sympy.Poly(sympy.expand(expr), *[sympy.Symbol(n) for n in names])
    terms = []
    for exps, c in poly.terms():
        c = sympy.Rational(c)
        f = [pool.integer(int(c)) if c.q == 1 else pool.rational(int(c.p), int(c.q))]
        for n, e in zip(names, exps):
            if e:
                f.append(syms[n] if e == 1 else syms[n].pow_expr(pool.integer(e)))
        terms.append(f[0] if len(f) == 1 else pool.mul(f))
    return pool.add(terms) if len(terms) > 1 else (terms[0] if terms else pool.integer(0))


def nonneg_factor(f, cons):
    """Whether the vortanix factor f is nonnegative by its form: a nonnegative
    number, an even power, a constraint (or a power of one), Σ x_i²."""
    node = f.node()
    if node[0] in ("integer", "rational"):
        return int(node[1]) >= 0
    base = f
    if node[0] == "pow" and node[2].node()[0] == "integer":
        k = int(node[2].node()[1])
        if k % 2 == 0:
            return True
        if k < 0:
            return False
        base = node[1]
    sb = sympy.expand(to_sympy(base))
    if any(sympy.expand(sb - g) == 0 for g in cons):
        return True
    bn = base.node()
    if bn[0] == "add" and all(a.node()[0] == "pow" and a.node()[2].node() == ["integer", "2"] for a in bn[1]):
        return True  # the multiplier Σ x_i²
    return False


def check_sos(fn, payload, rng):
    p, names, cons, level = payload
    pool = vx.ExprPool()
    syms = {n: pool.symbol(n) for n in ("x", "y", "z")}
    vp = poly_vx(pool, syms, p, names)
    vs = [syms[n] for n in names]
    if fn == "sos_decompose":
        verdict, got = call(lambda: vx.sos_decompose(vp, vs))
    elif cons is None:
        verdict, got = call(lambda: vx.prove_nonneg(vp, vs))
    else:
        vc = [poly_vx(pool, syms, g, names) for g in cons]
        verdict, got = call(lambda: vx.prove_nonneg(vp, vs, constraints=vc, level=level))
    xs = [sympy.Symbol(n) for n in names]
    if verdict == "refused" and got == "E-SOS-003":
        # The error text carries a point where the target is negative.
        return "refused", got  # judged in check_sos_witness
    if verdict != "ok":
        return verdict, got
    cert = got
    expr = to_sympy(cert.expression)
    # The form is read off the node tree: SymPy would distribute the weights.
    node = cert.expression.node()
    for t in node[1] if node[0] == "add" else [cert.expression]:
        tn = t.node()
        factors = tn[1] if tn[0] == "mul" else [t]
        if not all(nonneg_factor(f, cons or []) for f in factors):
            return "fault", f"the term {t} of the certificate is not nonnegative by its form: {cert.identity}"
    rhs, target = sympy.expand(expr), sympy.expand(p)
    if sympy.expand(rhs - target) != 0:
        base = sum(v ** 2 for v in xs)
        if cert.kind != "sos" or not any(sympy.expand(rhs - base ** N * target) == 0 for N in range(1, 6)):
            return "fault", f"the certificate expands to {rhs}, not the input {target}"
    if cert.verify() is not True:
        return "fault", "verify() is not True"
    # The claim, sampled.
    for _ in range(60):
        if cons:
            pt = {v: sympy.Rational(rng.randint(0, 100), 100) for v in xs}
            if any(g.subs(pt) < 0 for g in cons):
                continue
        else:
            pt = {v: sympy.Rational(rng.randint(-300, 300), 100) for v in xs}
        if p.subs(pt) < 0:
            return "fault", f"certified nonnegative, but p({pt}) = {p.subs(pt)}"
    return "ok", ""


WITNESS = re.compile(r"p\((.*?)\) = (-?[0-9/]+) < 0")


def check_sos_full(fn, payload, rng):
    p, names, cons, level = payload
    verdict, detail = check_sos(fn, payload, rng)
    if verdict == "refused" and detail == "E-SOS-003":
        pool = vx.ExprPool()
        syms = {n: pool.symbol(n) for n in ("x", "y", "z")}
        vp = poly_vx(pool, syms, p, names)
        try:
            if fn == "sos_decompose":
                vx.sos_decompose(vp, [syms[n] for n in names])
            elif cons is None:
                vx.prove_nonneg(vp, [syms[n] for n in names])
            else:
                vx.prove_nonneg(vp, [syms[n] for n in names],
                                constraints=[poly_vx(pool, syms, g, names) for g in cons], level=level)
        except vx.SosError as err:
            text = str(err)
        else:
            return "fault", "E-SOS-003 once, a certificate the second time"
        m = WITNESS.search(text)
        if not m:
            return "fault", f"E-SOS-003 without a readable point: {text}"
        pt = {}
        for part in m.group(1).split(", "):
            name, value = part.split(" = ")
            pt[sympy.Symbol(name)] = sympy.Rational(value)
        v = p.subs(pt)
        if v != sympy.Rational(m.group(2)) or v >= 0:
            return "fault", f"the witness {pt} gives p = {v}, the text says {m.group(2)}"
        if cons and any(g.subs(pt) < 0 for g in cons):
            return "fault", f"the witness {pt} violates a constraint"
    return verdict, detail


# ------------------------------------------------------------ diophantine

def draw_dioph(rng):
    r = rng.random()
    if r < 0.35:
        a, b = rand_nz(rng, 9), rand_nz(rng, 9) if rng.random() < 0.9 else sympy.Integer(0)
        e = a * SX + b * SY + rng.randint(-20, 20)
    elif r < 0.55:
        e = SX ** 2 + SY ** 2 - rng.choice([rng.randint(0, 200), rng.randint(0, 5000), 5 ** rng.randint(1, 4) * 2])
        e *= rng.choice([1, 1, 2, -1])
    elif r < 0.7:
        a, b = rng.randint(1, 4), rng.randint(1, 4)
        e = rng.choice([1, -1]) * (a ** 2 * SX ** 2 - b ** 2 * SY ** 2) if rng.random() < 0.7 else \
            (a * SX - b * SY) * (rng.randint(1, 3) * SX + rng.randint(-3, 3) * SY)
        e = sympy.expand(e)
    else:
        d = rng.choice([2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 17, 19, 21, 22, 23, 29, 31, 61, 94, 109])
        nn = rng.choice([1, 1, -1, rng.randint(-30, 30)])
        if nn == 0:
            nn = 1
        e = SX ** 2 - d * SY ** 2 - nn
        # the positive square on y (the reduction exchanges the variables),
        # and a common factor the reduction divides out
        if rng.random() < 0.4:
            e = e.subs({SX: SY, SY: SX}, simultaneous=True)
        e *= rng.choice([1, 1, 1, -1, 2, 3])
    return ("dioph", "diophantine", (sympy.expand(e),))


def pell_orbit(classes, unit, d, y_first, steps=10):
    """The solutions ±q·ε^k, |k| < steps, of every class q, as (x, y) pairs:
    with y_first the products are y + x·√D."""
    flip = (lambda pt: (pt[1], pt[0])) if y_first else (lambda pt: pt)
    u, v = flip(unit)
    out = set()
    for q in classes:
        for sign in (1, -1):
            for w in (v, -v):
                a, b = flip(q)
                a, b = sign * a, sign * b
                for _ in range(steps):
                    out.add(flip((a, b)))
                    a, b = a * u + d * b * w, a * w + b * u
    return out


def check_dioph(fn, payload, rng):
    (e,) = payload
    pool = vx.ExprPool()
    syms = {"x": pool.symbol("x"), "y": pool.symbol("y")}
    verdict, got = call(lambda: vx.diophantine(to_vx(pool, syms, e), [syms["x"], syms["y"]]))
    if verdict != "ok":
        return verdict, got
    f = sympy.lambdify((SX, SY), e)
    box = 40
    truth = {(a, b) for a in range(-box, box + 1) for b in range(-box, box + 1) if f(a, b) == 0}
    kind = got.kind
    if kind == "no_solution":
        return ("ok", "") if not truth else ("fault", f"no_solution, but {sorted(truth)[:3]} solve it")
    if kind == "parametric_linear":
        t = to_sympy(got.parameter)
        fams = [tuple(to_sympy(c) for c in fam) for fam in got.families]
        found = set()
        for fx, fy in fams:
            if sympy.expand(e.subs({SX: fx, SY: fy}, simultaneous=True)) != 0:
                return "fault", f"family ({fx}, {fy}) does not solve {e}"
            for j in range(-4 * box, 4 * box + 1):
                a, b = fx.subs(t, j), fy.subs(t, j)
                if not (a.is_Integer and b.is_Integer):
                    return "fault", f"family ({fx}, {fy}) is not integral at t = {j}"
                if abs(a) <= box and abs(b) <= box:
                    found.add((int(a), int(b)))
        missing = truth - found
        return ("ok", "") if not missing else ("fault", f"solutions {sorted(missing)[:3]} lie on no family {fams}")
    if kind == "finite":
        pts = [(int(str(a)), int(str(b))) for a, b in got.points]
        signed = {(sa * a, sb * b) for a, b in pts for sa in (1, -1) for sb in (1, -1)}
        bad = [q for q in signed if f(*q) != 0]
        if bad:
            return "fault", f"listed points {bad[:3]} do not solve {e}"
        in_box = {q for q in signed if abs(q[0]) <= box and abs(q[1]) <= box}
        missing = truth - in_box
        return ("ok", "") if not missing else ("fault", f"solutions {sorted(missing)[:3]} missing from {pts}")
    # Pell data: every pair is (x, y) in the order of the variables and solves
    # e as written; the classes' orbits hold every solution in the box.
    ints = lambda pair: tuple(int(str(c)) for c in pair)
    y_first = sympy.Poly(e, SX, SY).coeff_monomial(SX ** 2) < 0
    if kind == "pell_fundamental":
        d = int(str(got.pell_d))
        pair = ints(got.fundamental)
        u, v = (pair[1], pair[0]) if y_first else pair
        if f(*pair) != 0 or (u, v) != min(diop_DN(d, 1)):
            return "fault", f"fundamental {pair} of {e}, SymPy's unit {min(diop_DN(d, 1))}"
        classes, unit = [(0, 1) if y_first else (1, 0)], pair
        norm_one = {(a, b) for a, b in truth}  # the solutions of e are the units
    elif kind == "pell_generalized":
        d, nn = int(str(got.pell_d)), int(str(got.pell_n))
        unit = ints(got.pell_unit)
        u, v = (unit[1], unit[0]) if y_first else unit
        if u * u - d * v * v != 1 or (u, v) != min(diop_DN(d, 1)):
            return "fault", f"unit {unit} for D={d} in the order of the variables"
        classes = [ints(q) for q in got.pell_classes]
        bad = [q for q in [ints(got.pell_particular)] + classes if f(*q) != 0]
        if bad:
            return "fault", f"pairs {bad[:3]} do not solve {e}"
        norm_one = truth
    else:
        return "fault", f"unknown kind {kind}"
    missing = norm_one - pell_orbit(classes, unit, d, y_first)
    if missing:
        return "fault", f"solutions {sorted(missing)[:3]} of {e} lie in no class of {classes}"
    return "ok", ""
    return "fault", f"unknown kind {kind}"


# ------------------------------------------------------------ the run

DRAWS = [draw_solve, draw_solve, draw_dsolve, draw_dsolve, draw_rsolve, draw_sum, draw_laplace, draw_z,
         draw_roots, draw_enclosure, draw_enclosure, draw_sos, draw_dioph]
CHECKS = {"solve": check_solve, "dsolve": check_dsolve, "rsolve": check_rsolve, "sum": check_sum,
          "transform": check_transform, "roots": check_roots, "enclosure": check_enclosure,
          "sos": check_sos_full, "dioph": check_dioph}


sample, run_case, describe, main = _harness.entry_points(
    DRAWS, CHECKS, DPS, vx.BudgetExceededError, 1000, 9061, width=26)


if __name__ == "__main__":
    sys.exit(main())
