"""Real algebra: deciding sentences over the reals, a sum-of-squares
certificate checked exactly, and its proof as Lean 4 text."""
import vortanix

pool = vortanix.ExprPool()
x, y = pool.symbol("x"), pool.symbol("y")
zero = pool.integer(0)

# Quantified sentences over ℝ, decided by cylindrical algebraic decomposition.
sentences = {
    "∀x: x² − 2x + 1 ≥ 0": pool.forall(x, pool.ge(x**2 - 2 * x + 1, zero)),
    "∃x: x² + 1 < 0": pool.exists(x, pool.lt(x**2 + 1, zero)),
    "∃y: y² − 2 > 0 ∧ y < 0": pool.exists(y, vortanix.And(pool.gt(y * y - 2, zero), pool.lt(y, zero))),
    "∀x ∃y: y³ = x": pool.forall(x, pool.exists(y, pool.pred_eq(y**3 - x, zero))),
}
for text, sentence in sentences.items():
    truth, witness = vortanix.decide(sentence)
    print(f"{text:<26} {truth}" + (f"   witness {witness}" if witness else ""))

# A certificate of non-negativity that anyone can re-check: an exact identity
# writing the polynomial as a sum of squares.
cert = vortanix.sos_decompose(x**4 - 2 * x**2 * y + y**2 + x**2 + 1, [x, y])
print("claim:", cert.claim)
print("squares:", cert.num_squares, " re-checked:", cert.verify())
print("identity:", cert.identity)
lean = cert.to_lean()
print(f"Lean 4 proof ({len(lean.splitlines())} lines), its theorems:")
print("\n".join("   " + line for line in lean.splitlines() if line.startswith("theorem")))
