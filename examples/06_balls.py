"""Rigorous balls: every result is a midpoint and a radius that surely enclose the truth."""
import math

import vortanix

pool = vortanix.ExprPool()
x = pool.symbol("x")

root2 = vortanix.ArbBall(2.0).sqrt()
print("sqrt(2)     =", root2, " lies in [", root2.lo, ",", root2.hi, "]")

# An expression over a ball of inputs: sin(x) + x^2 for every x within 1e-10 of 0.5.
b = vortanix.interval_eval(vortanix.sin(x) + x**2, {x: vortanix.ArbBall(0.5, 1e-10)})
print("sin(x) + x^2 =", b, " contains sin(0.5) + 0.25:", b.contains(math.sin(0.5) + 0.25))
