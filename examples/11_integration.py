"""Integration: an antiderivative with its steps and check, a RootSum, a
definite integral by residues, and a proved non-elementary verdict."""
import vortanix

pool = vortanix.ExprPool()
x = pool.symbol("x")
oo = pool.pos_infinity()

# An antiderivative comes back with the rules that built it and how it was checked.
r = vortanix.integrate(x * vortanix.exp(x) * vortanix.sin(x), x)
print("∫ x·eˣ·sin x dx =", r.value.display_unicode())
for step in r.steps:
    print("   step:", step["rule"])
print("   verification:", r.verification["status"])

# A rational integrand whose denominator has no roots in radicals: the answer
# is a sum over the roots of a resultant (Rothstein–Trager).
r = vortanix.integrate(1 / (x**3 + x + 1), x)
print("∫ 1/(x³+x+1) dx =", r.value.display_unicode())

# A definite integral over the whole line, by the residue theorem.
r = vortanix.integrate_definite(1 / (x**4 + 1), x, -oo, oo)
print("∫ 1/(x⁴+1) dx over ℝ =", r.value.display_unicode(), " by", r.steps[0]["rule"])

# A theorem, not a shrug: the Risch algorithm proves there is no elementary answer.
try:
    vortanix.integrate(vortanix.exp(x**2), x)
except vortanix.IntegrationError as err:
    print("∫ exp(x²) dx:", err.code)
    print("  ", str(err).splitlines()[0])
