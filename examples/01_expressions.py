"""A first look: a pool of hash-consed expressions, built with operators."""
import vortanix

print("vortanix", vortanix.version())

pool = vortanix.ExprPool()
x = pool.symbol("x")
y = pool.symbol("y", domain="positive")

# Operators build nodes; nothing is folded or simplified on the way.
e = (x + 1) * (y - 2) / 3
print("e           =", e)
print("top node    =", e.node()[0], "with", len(e.node()[1]), "factors")

# Equal nodes are interned once: building the same thing again gives the same id.
print("x + 1 twice =", (x + 1) == (x + 1))

# Exact numbers of any size stay exact.
print("2**100 + x  =", x + 2**100)
print("1/3         =", pool.rational(1, 3))

# Expressions of different pools do not mix.
other = vortanix.ExprPool().symbol("z")
try:
    x + other
except vortanix.PoolError as err:
    print("PoolError   :", err)
