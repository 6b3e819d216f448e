#include "core/flint/mat_ops.hpp"

#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix::flint {

FlintMat mat_mul(const FlintMat& a, const FlintMat& b) {
  if (a.cols() != b.rows()) internal_fault("mat_mul: shapes do not fit");
  FlintMat out(a.rows(), b.cols());
  fmpz_mat_mul(raw(out), raw(a), raw(b));
  return out;
}

std::uint64_t mat_rank(const FlintMat& a) {
  return static_cast<std::uint64_t>(fmpz_mat_rank(raw(a)));
}

}  // namespace vortanix::flint
