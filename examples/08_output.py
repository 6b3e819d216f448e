"""Output for other tools: LaTeX for documents, SMT-LIB for solvers."""
import vortanix

pool = vortanix.ExprPool()
x = pool.symbol("x")

e = vortanix.sqrt(x) / (x + 1) + vortanix.sin(x) ** 2
print("LaTeX  :", e.display_latex())

# A formula as a script that any SMT-LIB 2 solver runs as it stands.
print(vortanix.to_smtlib(pool.gt(x * x + 1, pool.integer(0))))
