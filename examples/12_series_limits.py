"""Series and limits: Taylor expansions with their order term, one-sided
limits, and limits at infinity."""
import vortanix

pool = vortanix.ExprPool()
x = pool.symbol("x")
zero, oo = pool.integer(0), pool.pos_infinity()

# A truncated expansion carries its O(...) term; the point may be any number.
print("sin(x)/x   =", vortanix.series(vortanix.sin(x) / x, x, zero, 8).expr.display_unicode())
print("eˣ·cos x   =", vortanix.series(vortanix.exp(x) * vortanix.cos(x), x, zero, 6).expr.display_unicode())
print("log x at 1 =", vortanix.series(vortanix.log(x), x, pool.integer(1), 4).expr.display_unicode())

# Limits by the mrv method: answers are exact numbers or ±∞.
for f, point, side in [
    (vortanix.sin(x) / x, zero, None),
    (x * vortanix.log(x), zero, "+"),
    (1 / x, zero, "+"),
    (1 / x, zero, "-"),
    ((1 + 1 / x) ** x, oo, None),
    (vortanix.exp(x) / x**5, oo, None),
]:
    where = f"{point}{side or ''}"
    print(f"lim {f.display_unicode()} at {where:>3} =", vortanix.limit(f, x, point, side).value.display_unicode())

# A limit that does not exist is refused with a coded error, not guessed.
try:
    vortanix.limit(1 / x, x, zero)
except vortanix.LimitError as err:
    print("lim 1/x at 0:", err.code)
