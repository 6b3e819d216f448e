// The eigen methods of the Python Matrix: characteristic and minimal
// polynomials, eigenvalues and eigenvectors, diagonalisation, Jordan form,
// QR and the matrix exponential. Each calls one engine operation with the
// pool of self and wraps the result.
#include <utility>

#include "core/kernel/pool.hpp"
#include "core/matrix/eigen/eigen.hpp"
#include "core/matrix/matrix.hpp"
#include "py/bind/kit.hpp"
#include "py/expr.hpp"
#include "py/matrix.hpp"
#include "py/matrix_self.hpp"
#include "py/pool.hpp"

namespace vortanix::py {
namespace {

constexpr std::string_view C = "Matrix";

// Each engine call runs without the interpreter lock (matrix_op); its value
// is made into Python objects once the lock is back.
Ref wrap(PyObject* self, Matrix m) { return new_matrix(matrix_pool_object(self), std::move(m)); }
Ref expr(PyObject* self, ExprId id) { return Ref(wrap_expr(matrix_pool_object(self), id)); }
// PyTuple_Pack adds references of its own, so a and b release theirs on return and the tuple is
// left as the owner.
Ref pair(Ref a, Ref b) { return check(PyTuple_Pack(2, a.get(), b.get())); }

// The symbol is returned with the polynomial because it is fresh: the caller has no other handle
// on it to substitute or solve for. Both ids belong to the pool of self.
Ref charpoly_pair(PyObject* self, CharPolyResult r) {
  return pair(expr(self, r.polynomial), expr(self, r.lambda));
}

// The diagonal matrix of 2, 2, 3 gives {2: 2, 3: 1}. The expressions serve as dict keys, so their
// Python hash and equality decide what counts as the same eigenvalue.
Ref eigenvalue_dict(PyObject* self, EigenvalueList r) {
  Ref out = check(PyDict_New());
  for (const auto& [value, mult] : r) {
    Ref key = expr(self, value);
    Ref m = check(PyLong_FromUnsignedLongLong(mult));
    // PyDict_SetItem does not steal, so key and m still release their own references after each
    // pass.
    if (PyDict_SetItem(out.get(), key.get(), m.get()) != 0) throw ErrorSet{};
  }
  return out;
}

// The basis is sized by its own length and not by the multiplicity, as the two can differ: [[2,
// 1], [0, 2]] has the double eigenvalue 2 but only one independent eigenvector.
Ref eigen_triples(PyObject* self, std::vector<EigenTriple> r) {
  Ref out = check(PyList_New(static_cast<Py_ssize_t>(r.size())));
  for (std::size_t k = 0; k < r.size(); ++k) {
    EigenTriple& t = r[k];
    Ref basis = check(PyList_New(static_cast<Py_ssize_t>(t.basis.size())));
    for (std::size_t j = 0; j < t.basis.size(); ++j)
      PyList_SetItem(basis.get(), static_cast<Py_ssize_t>(j),
                     wrap(self, std::move(t.basis[j])).release());
    Ref value = expr(self, t.eigenvalue);
    Ref mult = check(PyLong_FromUnsignedLongLong(t.multiplicity));
    // Here the list does steal, so the finished triple is released into it, while value, mult and
    // basis remain owned by their Refs and are shared with the tuple.
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(k),
                   check(PyTuple_Pack(3, value.get(), mult.get(), basis.get())).release());
  }
  return out;
}

// Serves both diagonalize and jordan_form; for the latter the member d carries J.
Ref similarity_pair(PyObject* self, SimilarityPair r) {
  return pair(wrap(self, std::move(r.p)), wrap(self, std::move(r.d)));
}

Ref qr_pair(PyObject* self, QrFactors r) {
  return pair(wrap(self, std::move(r.q)), wrap(self, std::move(r.r)));
}

// Each entry pairs an engine function with the maker for its result type, and matrix_op passes the
// value from one to the other. A new method needs a maker of the form (self, value) that accepts
// exactly what its engine function yields.
const MatrixMethods kEigenMethods{{
    method<matrix_op<&eigen::charpoly, &charpoly_pair>, Gil::release>(C, "characteristic_polynomial_lambda_minus_m($self)",
                     "`det(λI − M)` and the fresh λ symbol (`Expr`) used in that polynomial."),
    method<matrix_op<&eigen::eigenvals, &eigenvalue_dict>, Gil::release>(C, "eigenvals($self)",
                      "Dictionary mapping each eigenvalue expression to its algebraic "
                      "multiplicity."),
    method<matrix_op<&eigen::eigenvects, &eigen_triples>, Gil::release>(C, "eigenvects($self)",
                       "A list of (eigenvalue, multiplicity, basis) with the basis as column "
                       "vectors."),
    method<matrix_op<&eigen::diagonalize, &similarity_pair>, Gil::release>(C, "diagonalize($self)",
                                                         "(P, D) with D diagonal and M·P = P·D."),
    method<matrix_op<&eigen::jordan_form, &similarity_pair>, Gil::release>(
        C, "jordan_form($self)", "(P, J) with J in Jordan form and M·P = P·J."),
    method<matrix_op<&eigen::minimal_polynomial, &expr>, Gil::release>(C, "minimal_polynomial($self)",
                               "The least-degree annihilating divisor of the characteristic "
                               "polynomial."),
    method<matrix_op<&eigen::qr, &qr_pair>, Gil::release>(C, "qr($self)",
               "(Q, R) with Q·R = M, Q's columns orthonormal or zero, R upper "
               "triangular."),
    method<matrix_op<&eigen::matrix_exp, &wrap>, Gil::release>(C, "matrix_exp($self)", "exp(M) in closed form."),
}};

}  // namespace
}  // namespace vortanix::py
