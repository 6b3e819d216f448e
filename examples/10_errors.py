"""Errors carry a stable code and a remediation that callers may show."""
import vortanix

pool = vortanix.ExprPool()
x = pool.symbol("x")

# A chain of 3000 nested powers is too deep to render safely.
deep = x
for _ in range(3000):
    deep = deep.pow_expr(x)

try:
    str(deep)
except vortanix.DepthLimitError as err:
    print("class      :", type(err).__name__, "(a VortanixError:", isinstance(err, vortanix.VortanixError), ")")
    print("code       :", err.code)
    print("remediation:", err.remediation)

# Argument errors are ordinary TypeErrors that name the parameter.
try:
    vortanix.push_budget(seed=1.5)
except TypeError as err:
    print("TypeError  :", err)
