"""Simplification: each result carries its value and the rewrite steps that led to it."""
import vortanix

pool = vortanix.ExprPool()
x = pool.symbol("x")
y = pool.symbol("y")

# simplify keeps the shape of the input; simplify_expanded multiplies out first.
e = (x + 1) ** 2 - (x - 1) ** 2 + x * y / x
r = vortanix.simplify_expanded(e)
print("expanded    :", e, "->", r.value, f"({len(r.steps)} steps)")
print("first step  :", r.steps[0]["rule"], ":", r.steps[0]["before"], "->", r.steps[0]["after"])

# The trigonometric rules know the Pythagorean identity.
print("trig        :", vortanix.simplify_trig(vortanix.sin(x) ** 2 + vortanix.cos(x) ** 2).value)
