"""Running out of memory inside GMP or FLINT raises MemoryError and leaves the
interpreter and the pool usable. Each case runs in a child process whose
address space is capped a little above what the interpreter already uses."""
import os
import subprocess
import sys
import textwrap

import pytest

import vortanix as vx

CHILD = """
import math, resource, sys
import vortanix as vx
pool = vx.ExprPool()
x = pool.symbol("x")


def tower(levels):
    e = pool.integer(3)
    for _ in range(levels):
        e = e * e + 1
    return e


with open("/proc/self/statm") as f:
    used = int(f.read().split()[0]) * resource.getpagesize()
limit = used + (256 << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    {call}
    print("completed")
except (MemoryError, vx.BudgetExceededError) as exc:
    print(type(exc).__name__.removeprefix("Py"))
# The same pool, GMP and FLINT still work once the call's memory is back.
p = vx.UniPoly.from_coefficients([1, 1], x) ** 400
assert p.coefficients() == [math.comb(400, k) for k in range(401)], p
assert str(vx.integrate(x * vx.exp(x), x)) == str(vx.integrate(x * vx.exp(x), x))
print("usable")
"""

CASES = {
    # GMP's own allocator printed "Cannot allocate memory" and aborted.
    "integrate_large_power_times_exp": ("vx.integrate(x**30000 * vx.exp(x), x)", "MemoryError"),
    # 82 nodes whose value has about 2^41 bits.
    "simplify_tower_of_constant_squares": ("vx.simplify(tower(40))", "MemoryError"),
    "unipoly_power": ("vx.UniPoly.from_coefficients([1, 1], x) ** 150000", "MemoryError"),
    # About 10^12 bits of coefficients: refused before any is computed.
    "unipoly_power_beyond_the_size_bound": (
        "vx.UniPoly.from_coefficients([1, 1], x) ** 10**6", "BudgetExceededError"),
    # FLINT's allocator failure surfaced as its abort handler's fault.
    "unipoly_text": ("str(vx.UniPoly.from_coefficients([1, 1], x) ** 10**5)", "MemoryError"),
}


@pytest.mark.parametrize("call, outcome", CASES.values(), ids=CASES.keys())
def test_allocation_failure_is_memory_error(call, outcome):
    code = textwrap.dedent(CHILD).replace("{call}", call)
    out = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, timeout=300,
        env={**os.environ, "PYTHONPATH": os.path.dirname(vx.__file__)},
    )
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.split() == [outcome, "usable"], (out.stdout, out.stderr[-2000:])
