"""Polynomials: conversion from expressions, factorisation over the integers."""
import vortanix

pool = vortanix.ExprPool()
x = pool.symbol("x")
y = pool.symbol("y")

p = vortanix.UniPoly.from_symbolic(x**6 - 1, x)
f = p.factor_z()
print("x^6 - 1     =", " * ".join(f"({q})" for q, _ in f.factor_list()))
print("checked by  :", f.verification["evidence"], "->", f.verification["status"])

m = vortanix.MultiPoly.from_symbolic(x**4 - y**4, [x, y])
print("x^4 - y^4   =", " * ".join(f"({q})" for q, _ in m.factor_z().factor_list()), "(x0 = x, x1 = y)")

# Powers are expanded exactly, however large the coefficients grow.
big = vortanix.UniPoly.from_symbolic((x + 1) ** 2000, x)
print("(x+1)^2000  : degree", big.degree, "middle coefficient has", len(str(big.coefficients()[1000])), "digits")
