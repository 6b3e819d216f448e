"""Shared helpers of the Gröbner, ideal and triangular-decomposition tests:
bases as sets of terms, SymPy's monic bases, running Singular, and the check
that a long engine call leaves the interpreter lock free and stops on
request_cancel()."""

import shutil
import subprocess
import threading
import time
from fractions import Fraction

import pytest
import sympy

import vortanix as vx


def vx_set(basis):
    """A basis as a set of polynomials, each a frozenset of (exponents, coefficient)."""
    return {frozenset((tuple(e), Fraction(c)) for e, c in g.terms()) for g in basis}


def sympy_monic_set(polys, gens, order):
    """Each polynomial divided by its leading coefficient under `order`, as a
    set of (exponents, coefficient) pairs."""
    out = set()
    for p in polys:
        poly = sympy.Poly(p, *gens)
        lc = poly.LC(order=order)
        out.add(frozenset((e, Fraction(int(sympy.Rational(c / lc).p), int(sympy.Rational(c / lc).q)))
                          for e, c in poly.terms()))
    return out


def run_singular(script, timeout=300):
    """Singular's run of `script` (the test is skipped where Singular is missing)."""
    exe = shutil.which("Singular")
    if exe is None:
        pytest.skip("Singular is not installed (scripts/install-deps installs it)")
    return subprocess.run([exe, "-q", "--no-warn"], input=script, capture_output=True, text=True,
                          timeout=timeout)


def assert_releases_lock_and_stops_on_cancel(call, spin_seconds):
    """Runs `call()` on a worker thread, spins the main thread for
    `spin_seconds` (the worker must still be busy), cancels, and asserts the
    call ended with BudgetExceededError."""
    outcome = {}

    def work():
        try:
            call()
            outcome["result"] = "finished"
        except vx.BudgetExceededError as e:
            outcome["result"] = e

    vx.clear_cancel()
    worker = threading.Thread(target=work)
    worker.start()
    # The main thread keeps running while the engine works.
    ticks = 0
    deadline = time.monotonic() + spin_seconds
    while time.monotonic() < deadline:
        ticks += 1
    assert ticks > 0 and worker.is_alive()
    vx.request_cancel()
    worker.join(timeout=120)
    vx.clear_cancel()
    assert not worker.is_alive()
    assert isinstance(outcome.get("result"), vx.BudgetExceededError)
