/*
 * Keeps a FLINT matrix of integer polynomials inside the wrapper's own byte buffer, from
 * construction to the clear in the destructor. A caller fills it column by column from the
 * numerators of rational polynomials, then takes the determinant. Sizes and indices are checked
 * before they reach FLINT.
 */
#include "core/flint/poly_mat.hpp"

#include <memory>

#include "core/flint/qpoly.hpp"
#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"

namespace vortanix {

using flint::raw;

FlintPolyMat::FlintPolyMat(std::uint64_t rows, std::uint64_t cols) {
  flint::install_abort_handler();
  // Dividing the cap by rows avoids the overflow that rows * cols could hit, and rows != 0 guards
  // that division.
  if (rows > support::kMaxBits || cols > support::kMaxBits ||
      (rows != 0 && cols > support::kMaxBits / rows))
    internal_fault("FlintPolyMat: entry count exceeds the size cap");
  std::construct_at(reinterpret_cast<fmpz_poly_mat_struct*>(storage_));
  fmpz_poly_mat_init(raw(*this), static_cast<slong>(rows), static_cast<slong>(cols));
}

FlintPolyMat::~FlintPolyMat() { fmpz_poly_mat_clear(raw(*this)); }

std::uint64_t FlintPolyMat::rows() const {
  return static_cast<std::uint64_t>(fmpz_poly_mat_nrows(raw(*this)));
}
std::uint64_t FlintPolyMat::cols() const {
  return static_cast<std::uint64_t>(fmpz_poly_mat_ncols(raw(*this)));
}

// Only numerators are read, so scale has to account for c's denominator. For c = (3 + 2x)/4, scale
// 5 and power 1, rows 0 and 1 receive 15x and 10x.
void FlintPolyMat::set_scaled_numerator_column(std::uint64_t col, std::int64_t power,
                                               const FlintQPoly& c, const FlintInteger& scale) {
  const fmpq_poly_struct* q = raw(c);
  const slong len = fmpq_poly_length(q);
  if (col >= cols() || static_cast<std::uint64_t>(len) > rows() || power < 0 ||
      static_cast<std::uint64_t>(power) >= support::kMaxBits)
    internal_fault("FlintPolyMat::set_scaled_numerator_column: index out of range");
  fmpz_t z;
  fmpz_init(z);
  for (slong r = 0; r < len; ++r) {
    const fmpz* v = fmpq_poly_numref(q) + r;
    // Skipping leaves the entry's existing x^power coefficient in place.
    if (fmpz_is_zero(v)) continue;
    fmpz_mul(z, v, raw(scale));
    fmpz_poly_set_coeff_fmpz(fmpz_poly_mat_entry(raw(*this), r, static_cast<slong>(col)),
                             static_cast<slong>(power), z);
  }
  fmpz_clear(z);
}

FlintPoly FlintPolyMat::det() const {
  if (rows() != cols()) internal_fault("FlintPolyMat::det: matrix not square");
  FlintPoly out;
  fmpz_poly_mat_det(raw(out), raw(*this));
  return out;
}

}  // namespace vortanix
