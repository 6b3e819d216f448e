"""Fixed-seed probe of the public calls that reach the dense layer's exact
elimination, squarefree test and power modulo a polynomial outside
integration: indefinite and definite sums (Gosper's systems), rsolve (the
ansatz systems), sums-of-squares certificates (the Gram family and its
averaged directions), sparse interpolation (root finding by powers modulo
f), and, when the probe binary is built, Puiseux branches and factoring over
number fields (primitive elements). Each call runs unbudgeted and under
several step budgets; every answer, error class and text is printed, so two
builds are compared with diff.

    VORTANIX_BUILD_DIR=build/dev python3 bench/elimination_probe.py > out.log
"""
import os
import random
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
sys.path.insert(
    0, os.path.join(os.environ.get("VORTANIX_BUILD_DIR", os.path.join(HERE, "..", "build", "dev")), "python")
)

import sympy  # noqa: E402

import vortanix as vx  # noqa: E402

from test_sums import TERMS, build  # noqa: E402
from test_recurrences import RECURRENCES, vx_equation  # noqa: E402

BUDGETS = [None, 30, 300, 3000, 30000]
USEC = re.compile(r',"usec":[0-9]+')


def show(v):
    if isinstance(v, (list, tuple)):
        return "[" + ", ".join(show(x) for x in v) + "]"
    r = repr(v)
    if " object at 0x" not in r and not r.startswith("<"):
        fields = []
        for name in ("kind", "degree", "num_squares", "identity", "claim", "log", "value",
                     "certificate", "expression"):
            if hasattr(v, name) and not callable(getattr(v, name)):
                fields.append(f"{name}={show(getattr(v, name))}")
        return r + ("{" + "; ".join(fields) + "}" if fields else "")
    return str(v)


def run(label, call, budgets=BUDGETS):
    for b in budgets:
        if b is not None:
            vx.push_budget(max_steps=b)
        try:
            out = show(call())
        except Exception as e:  # noqa: BLE001 - the class and text are the record
            out = f"{type(e).__name__}: {e}"
        finally:
            if b is not None:
                vx.pop_budget()
        print(f"{label} [budget {b}] {out}")


def sums():
    pool = vx.ExprPool()
    k, n = pool.symbol("k"), pool.symbol("n")
    for text in TERMS:
        run(f"sum_indefinite {text}", lambda: vx.sum_indefinite(build(pool, text, k=k), k))
        run(f"sum_definite {text} 1..n",
            lambda: vx.sum_definite(build(pool, text, k=k), k, pool.integer(1), n))


def recurrences():
    pool = vx.ExprPool()
    for coeffs, rhs in RECURRENCES:
        eq, n = vx_equation(pool, coeffs, rhs)
        run(f"rsolve {coeffs} = {rhs}", lambda: vx.rsolve(eq, n, "f"))
        init = {i: pool.integer(i + 1) for i in range(len(coeffs) - 1)}
        run(f"rsolve {coeffs} = {rhs} init", lambda: vx.rsolve(eq, n, "f", init))


def squares():
    pool = vx.ExprPool()
    X, Y, Z = sympy.symbols("x y z")
    syms = [pool.symbol("x"), pool.symbol("y"), pool.symbol("z")]

    def to_vx(expr):
        return build(pool, str(sympy.expand(expr)).replace("^", "**"), x=syms[0], y=syms[1],
                     z=syms[2])

    rng = random.Random(59)
    cases = [X**2 + Y**2, (X + Y + Z) ** 2, (X**2 + X * Y + Y**2 - 1) ** 2,
             (2 * X**2 - 3 * X * Y + Y**2 + X - 1) ** 2,
             (X**2 - 2 * X * Y + 3 * Y**2 - 1) ** 2 + (X - Y) ** 2,
             X**4 + Y**4 + Z**4 - X * Y * Z + 1, X**4 * Y**2 + X**2 * Y**4 + 1 - 3 * X**2 * Y**2,
             (X**2 + Y**2 + Z**2) ** 2, X**2 * Y**2 + Y**2 * Z**2 + Z**2 * X**2 + 1]
    for _ in range(6):
        qs = [sum(rng.randint(-2, 2) * m for m in (1, X, Y, Z, X * Y, X * Z, Y * Z))
              for _ in range(rng.randint(1, 3))]
        cases.append(sum(q**2 for q in qs))
    for c in cases:
        used = [s for s, S in zip(syms, (X, Y, Z)) if S in c.free_symbols] or syms[:1]
        run(f"sos {c}", lambda: vx.sos_decompose(to_vx(c), used))


def interpolation():
    pool = vx.ExprPool()
    xs = [pool.symbol("x"), pool.symbol("y")]
    rng = random.Random(59)
    for p in (1009, 65537, 2305843009213693951):
        for t in (1, 3, 8, 20):
            terms = {(rng.randrange(12), rng.randrange(12)): rng.randrange(1, p) for _ in range(t)}

            def box(pt, terms=terms, p=p):
                return sum(c * pow(pt[0], i, p) * pow(pt[1], j, p) for (i, j), c in terms.items()) % p

            run(f"sparse_interp p={p} t={t}", lambda: vx.sparse_interp(box, xs, t + 2, 12, p, seed=5))
            uterms = {rng.randrange(200): rng.randrange(1, p) for _ in range(t)}

            def ubox(z, uterms=uterms, p=p):
                return sum(c * pow(z, e, p) for e, c in uterms.items()) % p

            run(f"sparse_interp_univariate p={p} t={t}",
                lambda: sorted(vx.sparse_interp_univariate(ubox, t + 1, p)))
    # Enough terms that the root finding's products poll their work.
    p = 2305843009213693951
    for t in (260, 400):
        uterms = {rng.randrange(10**6): rng.randrange(1, p) for _ in range(t)}

        def big(z, uterms=uterms, p=p):
            return sum(c * pow(z, e, p) for e, c in uterms.items()) % p

        run(f"sparse_interp_univariate p={p} t={len(uterms)}",
            lambda: sorted(vx.sparse_interp_univariate(big, len(uterms) + 1, p)),
            [None] + [200000 * 2**i for i in range(6)])


def puiseux():
    build_dir = os.environ.get("VORTANIX_BUILD_DIR", "build/dev")
    probe = os.environ.get("PUISEUX_PROBE", os.path.join(build_dir, "tests", "cpp", "puiseux",
                                                         "puiseux_probe"))
    if not os.path.exists(probe):
        print("puiseux probe not built")
        return
    import test_puiseux_oracles as T

    lines = [f"origin {T.ORDER} {T.curve_terms(c)}" for c in T.CURVES]
    lines += [f"factor {T.rat_list(m, T.t)} {T.kpoly_arg(f)}" for m, _, f in T.FIELDS]
    out = subprocess.run([probe], input="\n".join(lines) + "\n", capture_output=True, text=True,
                         check=False)
    for line, res in zip(lines, out.stdout.splitlines()):
        # The probe adds the request's time for the benchmarks.
        print(f"puiseux {line} -> {USEC.sub('', res)}")
    print(f"puiseux exit {out.returncode} {out.stderr.strip()}")


if __name__ == "__main__":
    for part in (sums, recurrences, squares, interpolation, puiseux):
        part()
