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


@pytest.mark.parametrize("d", [3, 8, 20])
def test_diff_of_a_shared_polynomial_follows_the_dag(pool, d):
    x = pool.symbol("x")
    e = dag(pool, x, d)
    r = vx.diff(e, x).value
    # A fraction's value grows as 3^(2^d): integers at the largest size.
    for v in ((Fraction(1, 3), -2) if d < 12 else (1, -2)):
        got = vx.evaluate(r, {x: v}, mode="exact").value
        assert got == dag_slope(d, v)
