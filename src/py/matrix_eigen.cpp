// The eigen methods of the Python Matrix: characteristic and minimal
// polynomials, eigenvalues and eigenvectors, diagonalisation, Jordan form,
// QR and the matrix exponential. Each converts, calls one engine operation
// with the pool of self, and wraps the result.
#include <utility>

#include "core/kernel/pool.hpp"
#include "core/matrix/eigen/eigen.hpp"
#include "core/matrix/matrix.hpp"
#include "py/bind/kit.hpp"
#include "py/expr.hpp"
#include "py/matrix.hpp"
#include "py/pool.hpp"

namespace vortanix::py {
namespace {

constexpr std::string_view C = "Matrix";

const ExprPool& pool_of_self(PyObject* self) { return pool_of(matrix_pool_object(self)); }

// The engine runs without the interpreter lock (a Matrix never changes).
template <class F>
auto eigen_call(PyObject* self, F&& f) {
  const Matrix& m = matrix_of(self);
  const ExprPool& pool = pool_of_self(self);
  return run_without_gil([&] { return std::forward<F>(f)(m, pool); });
}

Ref wrap(PyObject* self, Matrix m) { return new_matrix(matrix_pool_object(self), std::move(m)); }
Ref expr(PyObject* self, ExprId id) { return Ref(wrap_expr(matrix_pool_object(self), id)); }
Ref pair(Ref a, Ref b) { return check(PyTuple_Pack(2, a.get(), b.get())); }

std::expected<Ref, EigenOpError> charpoly(PyObject* self) {
  auto r = eigen_call(self, eigen::charpoly);
  if (!r) return std::unexpected(r.error());
  return pair(expr(self, r->polynomial), expr(self, r->lambda));
}

std::expected<Ref, EigenOpError> eigenvals(PyObject* self) {
  auto r = eigen_call(self, eigen::eigenvals);
  if (!r) return std::unexpected(r.error());
  Ref out = check(PyDict_New());
  for (const auto& [value, mult] : *r) {
    Ref key = expr(self, value);
    Ref m = check(PyLong_FromUnsignedLongLong(mult));
    if (PyDict_SetItem(out.get(), key.get(), m.get()) != 0) throw ErrorSet{};
  }
  return out;
}

std::expected<Ref, EigenOpError> eigenvects(PyObject* self) {
  auto r = eigen_call(self, eigen::eigenvects);
  if (!r) return std::unexpected(r.error());
  Ref out = check(PyList_New(static_cast<Py_ssize_t>(r->size())));
  for (std::size_t k = 0; k < r->size(); ++k) {
    EigenTriple& t = (*r)[k];
    Ref basis = check(PyList_New(static_cast<Py_ssize_t>(t.basis.size())));
    for (std::size_t j = 0; j < t.basis.size(); ++j)
      PyList_SetItem(basis.get(), static_cast<Py_ssize_t>(j),
                     wrap(self, std::move(t.basis[j])).release());
    Ref value = expr(self, t.eigenvalue);
    Ref mult = check(PyLong_FromUnsignedLongLong(t.multiplicity));
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(k),
                   check(PyTuple_Pack(3, value.get(), mult.get(), basis.get())).release());
  }
  return out;
}

template <auto Op, class E>
std::expected<Ref, E> similarity(PyObject* self) {
  auto r = eigen_call(self, Op);
  if (!r) return std::unexpected(r.error());
  return pair(wrap(self, std::move(r->p)), wrap(self, std::move(r->d)));
}

std::expected<Ref, LinAlgError> qr(PyObject* self) {
  auto r = eigen_call(self, eigen::qr);
  if (!r) return std::unexpected(r.error());
  return pair(wrap(self, std::move(r->q)), wrap(self, std::move(r->r)));
}

std::expected<Ref, LinAlgError> matrix_exp(PyObject* self) {
  auto r = eigen_call(self, eigen::matrix_exp);
  if (!r) return std::unexpected(r.error());
  return wrap(self, std::move(*r));
}

std::expected<Ref, LinAlgError> minimal_polynomial(PyObject* self) {
  auto r = eigen_call(self, eigen::minimal_polynomial);
  if (!r) return std::unexpected(r.error());
  return expr(self, *r);
}

const MatrixMethods kEigenMethods{{
    method<charpoly>(C, "characteristic_polynomial_lambda_minus_m($self)",
                     "`det(λI − M)` and the fresh λ symbol (`Expr`) used in that polynomial."),
    method<eigenvals>(C, "eigenvals($self)",
                      "Dictionary mapping each eigenvalue expression to its algebraic "
                      "multiplicity."),
    method<eigenvects>(C, "eigenvects($self)",
                       "A list of (eigenvalue, multiplicity, basis) with the basis as column "
                       "vectors."),
    method<similarity<eigen::diagonalize, EigenOpError>>(C, "diagonalize($self)",
                                                         "(P, D) with D diagonal and M·P = P·D."),
    method<similarity<eigen::jordan_form, LinAlgError>>(
        C, "jordan_form($self)", "(P, J) with J in Jordan form and M·P = P·J."),
    method<minimal_polynomial>(C, "minimal_polynomial($self)",
                               "The least-degree annihilating divisor of the characteristic "
                               "polynomial."),
    method<qr>(C, "qr($self)",
               "(Q, R) with Q·R = M, Q's columns orthonormal or zero, R upper "
               "triangular."),
    method<matrix_exp>(C, "matrix_exp($self)", "exp(M) in closed form."),
}};

}  // namespace
}  // namespace vortanix::py
