#pragma once
// Owning wrapper of one FLINT matrix of integer polynomials (fmpz_poly_mat),
// opaque like FlintPoly; built entry by entry, then reduced to its
// determinant.
#include <cstddef>
#include <cstdint>

#include "core/flint/integer.hpp"
#include "core/flint/poly.hpp"

namespace vortanix {

class FlintQPoly;

class FlintPolyMat {
 public:
  static constexpr std::size_t kStorage = 32;

  // All zeros; more entries than the size cap allows is an internal fault.
  FlintPolyMat(std::uint64_t rows, std::uint64_t cols);
  FlintPolyMat(const FlintPolyMat&) = delete;
  FlintPolyMat& operator=(const FlintPolyMat&) = delete;
  ~FlintPolyMat();

  std::uint64_t rows() const;
  std::uint64_t cols() const;
  // Entry (r, col) gets `scale` times the numerator coefficient r of c as
  // its coefficient of x^power, for every r < length(c) (at most rows, else
  // an internal fault). A power beyond the size cap is an internal fault.
  void set_scaled_numerator_column(std::uint64_t col, std::int64_t power, const FlintQPoly& c,
                                   const FlintInteger& scale);
  // Square matrices only (else an internal fault).
  FlintPoly det() const;

  void* storage() { return storage_; }
  const void* storage() const { return storage_; }

 private:
  alignas(8) unsigned char storage_[kStorage];
};

}  // namespace vortanix
