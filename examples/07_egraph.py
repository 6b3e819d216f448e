"""The e-graph simplifier: saturate with rewrite rules, read back the cheapest equal term."""
import vortanix

pool = vortanix.ExprPool()
x = pool.symbol("x")
y = pool.symbol("y")

# The result is never costlier than the input; x*y/y stays as it is, since y may be 0.
for e in (x * 1 + 0 + x, (x + y) - y, x * y / y):
    r = vortanix.simplify_egraph(e)
    print(f"{str(e):24} -> {r.value}")
