"""Expressions nested far deeper than the native stack allows: every entry
point refuses them with DepthLimitError (E-DEPTH-001) or answers; none may
overflow the stack. Each shape runs in a child process, since a failure here
kills the interpreter."""
import os
import subprocess
import sys
import textwrap

import pytest

import vortanix as vx

DEPTH = 100_000

SHAPES = {
    "mul_add_chain": "e = x + 1\nfor _ in range(d): e = e * y + 1",
    "power_tower": "e = x\nfor _ in range(d): e = e ** y",
}

# Entry points whose polynomial readers recursed over their input.
CALLS = {
    "routh_hurwitz": "vx.routh_hurwitz(e, x)",
    "sos_decompose": "vx.sos_decompose(e, [x, y])",
    "prove_nonneg": "vx.prove_nonneg(e, [x, y])",
    "diophantine": "vx.diophantine(e, [x, y])",
    "expr_to_gbpoly": "vx.expr_to_gbpoly(e, [x, y])",
    "primary_decomposition": "vx.primary_decomposition([e], [x, y])",
    "radical": "vx.radical([e], [x, y])",
    "triangularize": "vx.triangularize([e], [x, y])",
    "solve_numerical": "vx.solve_numerical([e, x + y], [x, y])",
    "GroebnerBasis.compute": "vx.GroebnerBasis.compute([e], [x, y])",
    "GroebnerBasis.compute_f5": "vx.GroebnerBasis.compute_f5([e], [x, y])",
    "Matrix.inverse": "vx.Matrix([[e, 1], [1, e]]).inverse()",
}

CHILD = """
import vortanix as vx
pool = vx.ExprPool()
x, y = pool.symbol("x"), pool.symbol("y")
d = {depth}
{shape}
for name, call in {calls!r}.items():
    vx.push_budget(wall_ms=2000)
    try:
        eval(call)
        print(name, "answered", flush=True)
    except vx.DepthLimitError as exc:
        print(name, exc.code, flush=True)
    except Exception as exc:
        print(name, type(exc).__name__, flush=True)
    finally:
        vx.pop_budget()
"""


@pytest.mark.parametrize("shape", SHAPES)
def test_deep_inputs_are_refused_not_fatal(shape):
    code = CHILD.format(depth=DEPTH, shape=SHAPES[shape], calls=CALLS)
    out = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
        timeout=600, env={**os.environ, "PYTHONPATH": os.path.dirname(vx.__file__)},
    )
    assert out.returncode == 0, (out.returncode, out.stdout[-500:], out.stderr[-1000:])
    got = dict(line.split(" ", 1) for line in out.stdout.splitlines())
    assert got == {name: "E-DEPTH-001" for name in CALLS}, got
