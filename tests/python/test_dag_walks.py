"""Walkers over expressions with shared subterms: e <- e*e + x from x + 1 has
2d + 3 distinct nodes and a tree of about 2^d. Each walker visits every
distinct node once (memo by node), so its cost and its output follow the DAG;
each result is checked against an independent computation."""
import os
import subprocess
import sys
import textwrap
from fractions import Fraction

import pytest

import vortanix as vx


def dag(pool, x, d):
    e = x + 1
    for _ in range(d):
        e = e * e + x
    return e


def dag_value(d, v):
    """The value of the d-th expression at x = v, by plain arithmetic."""
    e = v + 1
    for _ in range(d):
        e = e * e + v
    return e


def dag_slope(d, v):
    """d/dx of the d-th expression at x = v: e' <- 2 e e' + 1."""
    e, de = v + 1, 1
    for _ in range(d):
        e, de = e * e + v, 2 * e * de + 1
    return de


def run_child(body, timeout=60):
    """Runs `body` in a fresh interpreter (a walk of the tree would hold it
    for minutes); returns its stdout."""
    env = dict(os.environ)
    code = textwrap.dedent("""
        import sys, os, time, threading
        sys.path.insert(0, os.path.join(os.environ.get('VORTANIX_BUILD_DIR', 'build/dev'), 'python'))
        import vortanix as vx
        pool = vx.ExprPool(); x = pool.symbol('x')
        def dag(d):
            e = x + 1
            for _ in range(d): e = e * e + x
            return e
    """) + textwrap.dedent(body)
    p = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                       timeout=timeout, env=env)
    assert p.returncode == 0, p.stderr[-2000:]
    return p.stdout


@pytest.mark.parametrize("d", [3, 8, 12])
def test_diff_of_a_shared_polynomial_follows_the_dag(pool, d):
    x = pool.symbol("x")
    e = dag(pool, x, d)
    r = vx.diff(e, x).value
    # A fraction's value grows as 3^(2^d): integers at the largest size.
    for v in ((Fraction(1, 3), -2) if d < 12 else (1, -2)):
        got = vx.evaluate(r, {x: v}, mode="exact").value
        assert got == dag_slope(d, v)


def run_stablehlo(text, args):
    """Evaluates the constant/add/multiply/divide subset of an emitted module:
    each SSA value is defined once, before its uses."""
    env = {f"%arg{i}": v for i, v in enumerate(args)}
    ops = {"add": lambda a, b: a + b, "multiply": lambda a, b: a * b,
           "divide": lambda a, b: a / b}
    result = None
    for line in text.splitlines():
        line = line.strip().split(" : ")[0]
        if line.startswith("return "):
            result = env[line.split()[1]]
        elif " = stablehlo.constant dense<" in line:
            name, rest = line.split(" = ")
            env[name] = float(rest.split("<")[1].rstrip(">"))
        elif " = stablehlo." in line:
            name, rest = line.split(" = stablehlo.")
            op, operands = rest.split(" ", 1)
            a, b = (env[o.strip()] for o in operands.split(","))
            assert name not in env
            env[name] = ops[op](a, b)
    return result


def test_diff_and_exact_evaluation_of_a_deep_chain_answer_at_once():
    """At d = 20 the tree has a million leaves: walks of the tree ran for
    minutes (diff) or seconds holding the lock (evaluate)."""
    out = run_child("""
        e = dag(20)
        r = vx.diff(e, x).value
        print(vx.evaluate(r, {x: -2}, mode="exact").value)
        print(vx.evaluate(e, {x: -2}, mode="exact").value)
    """, timeout=60)
    assert [int(w) for w in out.split()] == [dag_slope(20, -2), dag_value(20, -2)]


@pytest.mark.parametrize("d", [2, 6, 20])
def test_to_stablehlo_names_shared_subterms(pool, d):
    x = pool.symbol("x")
    text = vx.to_stablehlo(dag(pool, x, d), [x])
    # Linear in the node count (2d + 3), not in the tree (about 2^d).
    assert len(text.splitlines()) < 20 * d + 40
    for v in (-1.0, 0.5, -0.75):
        assert run_stablehlo(text, [v]) == pytest.approx(dag_value(d, v), rel=1e-12, abs=1e-12)


@pytest.mark.skipif(not __import__("shutil").which("cc"), reason="no C compiler")
@pytest.mark.parametrize("d", [3, 20])
def test_emit_c_expr_keeps_shared_subterms_as_temporaries(pool, tmp_path, d):
    x = pool.symbol("x")
    src = vx.emit_c_expr(dag(pool, x, d), [x])
    assert len(src) < 400 * d + 400
    main = src + '#include <stdio.h>\nint main(void) { printf("%.17g %.17g\\n", f(-1.0), f(0.25)); }\n'
    (tmp_path / "f.c").write_text("#include <math.h>\n" + main)
    subprocess.run(["cc", "-O0", "-o", str(tmp_path / "f"), str(tmp_path / "f.c"), "-lm"],
                   check=True, timeout=60)
    out = subprocess.run([str(tmp_path / "f")], capture_output=True, text=True, check=True).stdout
    got = [float(w) for w in out.split()]
    assert got == pytest.approx([dag_value(d, -1.0), dag_value(d, 0.25)], rel=1e-12, abs=1e-12)
