// The normal-form methods of the Python Matrix.
#include <utility>

#include "core/kernel/pool.hpp"
#include "core/matrix/forms/rational_canonical.hpp"
#include "core/matrix/matrix.hpp"
#include "py/bind/kit.hpp"
#include "py/matrix.hpp"
#include "py/matrix_self.hpp"
#include "py/pool.hpp"

namespace vortanix::py {

namespace {

// Runs with the interpreter lock held again, as it creates Python objects. Both factors get the
// pool of self, in which the engine built their entries.
Ref form_pair(PyObject* self, RationalCanonicalForm r) {
  PyObject* pool_obj = matrix_pool_object(self);
  Ref p = new_matrix(pool_obj, std::move(r.p));
  Ref c = new_matrix(pool_obj, std::move(r.c));
  return check(PyTuple_Pack(2, p.get(), c.get()));
}

// The entry reaches the class through the shared method table, so matrix.cpp needs no knowledge of
// this form.
const MatrixMethods kFormMethods{{
    method<matrix_op<&rational_canonical_form, &form_pair>, Gil::release>(
        "Matrix", "rational_canonical_form($self)",
        "(P, C): C the rational canonical form, the companion blocks of the invariant "
        "factors along the diagonal, and P invertible with P⁻¹·M·P = C. Rational entries only."),
}};

}  // namespace

}  // namespace vortanix::py
