"""Gröbner bases: a lex basis that triangularises a system, elimination of a
variable, and ideal membership."""
import vortanix

pool = vortanix.ExprPool()
x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")

# Katsura-3: in lex order the last generator is univariate in the last variable.
u = [x + 2 * y + 2 * z - 1, x**2 + 2 * y**2 + 2 * z**2 - x, 2 * x * y + 2 * y * z - y]
gb = vortanix.GroebnerBasis.compute(u, [x, y, z], "lex")
print(f"lex basis of katsura-3: {len(gb)} generators")
for g in gb.to_exprs():
    print("  ", g.display_unicode())

# Elimination: the curve x = t², y = t³ as an implicit equation in x and y.
t = pool.symbol("t")
gb = vortanix.GroebnerBasis.compute([x - t**2, y - t**3], [t, x, y], "lex")
print("implicit curve:", [g.to_expr().display_unicode() for g in gb.eliminate([t])])

# Membership: the reduced form is zero exactly for elements of the ideal.
gb = vortanix.GroebnerBasis.compute([x**2 + y**2 - 1, x - y], [x, y], "grevlex")
for f in [2 * y**2 - 1, x + y]:
    print(f"{f.display_unicode()} in the ideal:", gb.contains(f))
