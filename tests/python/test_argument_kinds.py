"""Arguments of the wrong kind or from another pool are refused with the
error their kind calls for, never read as something else: a variable from
another pool would name whatever node has its id there, and a variable that is
not a symbol reads as an opaque name (x^2 + 1 is a constant "in x + 1"). The
table runs in a child process, since a misread id can end in a fault."""
import os
import subprocess
import sys
import textwrap

import vortanix as vx

CASES = {
    # name: (call, exception class name)
    "cyclotomic var of another pool": ("vx.cyclotomic_polynomial(pool, 5, other_x)", "PoolError"),
    "cyclotomic var not a symbol": ("vx.cyclotomic_polynomial(pool, 5, x + 1)", "TypeError"),
    "cad_project var not a symbol": ("vx.cad_project([x**2 + y**2 - 1], x + 1)", "CadError"),
    "cad_lift var not a symbol": ("vx.cad_lift([x**2 - 2], x + 1)", "CadError"),
    "routh_hurwitz var not a symbol": ("vx.routh_hurwitz(x**2 + 1, x + 1)", "CadError"),
    "integrate var not a symbol": ("vx.integrate(x**2 + 1, x + 1)", "TypeError"),
    "integrate_definite var not a symbol": ("vx.integrate_definite(x**2, x + 1, 0, 1)", "TypeError"),
    "resultant var not a symbol": ("vx.resultant(x**2 - 1, x - 2, x + 1)", "TypeError"),
    "DAE repeated variable": ("vx.DAE.new([dx - y, dy - x], [x, x], [dx, dy], t)", "ValueError"),
    "DAE time variable as a variable": ("vx.DAE.new([dx - t], [t], [dx], t)", "ValueError"),
}

CHILD = """
import builtins
import vortanix as vx
pool, other = vx.ExprPool(), vx.ExprPool()
other.symbol("a"); other.symbol("b")
other_x = other.symbol("x")  # id 2 there; pool's id 2 is y + 1 below
x, y, t = pool.symbol("x"), pool.symbol("y"), pool.symbol("t")
y + 1
dx, dy = pool.symbol("dx/dt"), pool.symbol("dy/dt")
for name, (call, want) in {cases!r}.items():
    cls = getattr(vx, want, None) or getattr(builtins, want)
    try:
        got = eval(call)
        print(name, "|", "returned", repr(str(got)[:80]), flush=True)
    except BaseException as exc:
        print(name, "|", want if isinstance(exc, cls) else type(exc).__name__, flush=True)
# The same calls with proper arguments still answer.
phi = vx.cyclotomic_polynomial(pool, 5, x)
print("phi5 |", vx.UniPoly.from_symbolic(phi, x).coefficients())
print("dae |", vx.DAE.new([dx - y, dy - x], [x, y], [dx, dy], t).n_variables)
print("routh |", vx.routh_hurwitz(x**2 + 3 * x + 2, x)["degree"])
"""


def test_wrong_kinds_and_foreign_pools_are_refused():
    code = textwrap.dedent(CHILD).format(cases=CASES)
    out = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, timeout=120,
        env={**os.environ, "PYTHONPATH": os.path.dirname(vx.__file__)},
    )
    assert out.returncode == 0, out.stderr[-2000:]
    got = dict(line.split(" | ", 1) for line in out.stdout.splitlines())
    want = {name: exc for name, (_, exc) in CASES.items()}
    want.update({"phi5": "[1, 1, 1, 1, 1]", "dae": "2", "routh": "2"})
    assert got == want
