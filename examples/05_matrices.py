"""Exact matrices: determinant, inverse and eigenvalues over the rationals."""
import vortanix

pool = vortanix.ExprPool()
two = pool.integer(2)

m = vortanix.Matrix.from_rows([[two, 1], [1, 2]])
print("M           =", m)
print("det M       =", m.det())
print("M^-1        =", m.inverse())
print("eigenvalues =", m.eigenvals())  # value: multiplicity
