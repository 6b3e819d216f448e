#include "core/flint/nmod_linear.hpp"

#include <string>

#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix::flint {

void nmod_shift(NmodPoly& out, const NmodPoly& a, std::uint64_t c) {
  if (out.modulus() != a.modulus()) internal_fault("nmod_shift: moduli differ");
  if (a.length() > 0 && static_cast<std::uint64_t>(a.length()) > a.modulus())
    internal_fault("nmod_shift: modulus not above the degree");
  nmod_poly_taylor_shift(raw(out), raw(a), c % a.modulus());
}

namespace {
void check_entry_index(const NmodMat& m, std::uint64_t r, std::uint64_t c, const char* what) {
  if (r >= m.rows() || c >= m.cols()) internal_fault(std::string(what) + ": index outside the shape");
}
}  // namespace

void nmod_mat_put(NmodMat& m, std::uint64_t r, std::uint64_t c, std::uint64_t v) {
  check_entry_index(m, r, c, "nmod_mat_put");
  if (v >= m.modulus()) internal_fault("nmod_mat_put: value not reduced");
  nmod_mat_entry(raw(m), static_cast<slong>(r), static_cast<slong>(c)) = v;
}

std::uint64_t nmod_mat_at(const NmodMat& m, std::uint64_t r, std::uint64_t c) {
  check_entry_index(m, r, c, "nmod_mat_at");
  return nmod_mat_entry(raw(m), static_cast<slong>(r), static_cast<slong>(c));
}

bool nmod_augmented_solvable(NmodMat& m) {
  const std::uint64_t cols = m.cols();
  if (cols == 0) internal_fault("nmod_augmented_solvable: no right-hand side");
  const slong rank = nmod_mat_rref(raw(m));
  if (rank == 0) return true;
  // Pivots advance left to right, so only the last pivot row can have its
  // pivot in the right-hand side's column: then 0 = 1 is a row of the system.
  const slong last = rank - 1;
  for (std::uint64_t c = 0; c + 1 < cols; ++c)
    if (nmod_mat_entry(raw(m), last, static_cast<slong>(c)) != 0) return true;
  return false;
}

}  // namespace vortanix::flint
