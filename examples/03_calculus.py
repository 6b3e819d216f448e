"""Differentiation, with the rule applied at each step."""
import vortanix

pool = vortanix.ExprPool()
x = pool.symbol("x")

f = vortanix.sin(x) * x**2
d = vortanix.diff(f, x)
print("d/dx", f, "=", d.value)
for step in d.steps:
    print("  ", step["rule"], ":", step["before"], "->", step["after"])

# The chain rule through a composition.
print("d/dx exp(x^3) =", vortanix.diff(vortanix.exp(x**3), x).value)
