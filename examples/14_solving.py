"""Solving: a polynomial system exactly, the same system by certified
homotopy continuation, and a Diophantine equation."""
import vortanix

pool = vortanix.ExprPool()
x, y = pool.symbol("x"), pool.symbol("y")

# Exact solutions, each substituted back and the residuals enclosed in balls.
system = [x**2 + y**2 - 1, x - 2 * y]
for sol in vortanix.solve(system, [x, y]):
    residuals = [vortanix.evaluate(vortanix.subs(e, sol), {}, mode="interval").value for e in system]
    print("solution", {str(k): v.display_unicode() for k, v in sol.items()}, " residuals:", residuals)

# Numerically: every real root with its residual and a Smale α-test verdict.
system = [x**2 + y**2 - 5, x * y - 2]
for s in vortanix.solve_numerical(system, [x, y]):
    point = ", ".join(f"{c:+.12f}" for c in s.coordinates)
    print(f"({point})  residual {s.max_residual:.1e}  certified {s.smale_certified}")

# Integer solutions: x² − 2y² = 1 is Pell's equation; its fundamental solution
# generates all others.
d = vortanix.diophantine(x**2 - 2 * y**2 - 1, [x, y])
a, b = d.fundamental
print("x² − 2y² = 1:", d.kind, "fundamental solution", (a, b), " check:", vortanix.simplify(a * a - 2 * b * b).value)
