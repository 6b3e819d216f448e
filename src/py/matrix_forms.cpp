// The normal-form methods of the Python Matrix.
#include <utility>

#include "core/kernel/pool.hpp"
#include "core/matrix/forms/rational_canonical.hpp"
#include "core/matrix/matrix.hpp"
#include "py/bind/kit.hpp"
#include "py/matrix.hpp"
#include "py/pool.hpp"

namespace vortanix::py {

namespace {

std::expected<Ref, LinAlgError> matrix_rational_canonical_form(PyObject* self) {
  PyObject* pool_obj = matrix_pool_object(self);
  const Matrix& m = matrix_of(self);
  const ExprPool& pool = pool_of(pool_obj);
  auto r = run_without_gil([&] { return rational_canonical_form(m, pool); });
  if (!r) return std::unexpected(r.error());
  Ref p = new_matrix(pool_obj, std::move(r->p));
  Ref c = new_matrix(pool_obj, std::move(r->c));
  return check(PyTuple_Pack(2, p.get(), c.get()));
}

const MatrixMethods kFormMethods{{
    method<matrix_rational_canonical_form>(
        "Matrix", "rational_canonical_form($self)",
        "(P, C): C the rational canonical form, the companion blocks of the invariant "
        "factors along the diagonal, and P invertible with P⁻¹·M·P = C. Rational entries only."),
}};

}  // namespace

}  // namespace vortanix::py
