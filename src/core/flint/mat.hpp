#pragma once
// Owning wrapper of one FLINT integer matrix (fmpz_mat), opaque like FlintPoly.
#include <cstddef>
#include <cstdint>

#include "core/flint/integer.hpp"

namespace vortanix {

class FlintMat {
 public:
  static constexpr std::size_t kStorage = 32;

  // All zeros. More than 2^63 - 1 rows or columns, or more entries than the
  // size cap allows, is an internal fault.
  FlintMat(std::uint64_t rows, std::uint64_t cols);
  FlintMat(FlintMat&& o) noexcept;
  FlintMat& operator=(FlintMat&& o) noexcept;
  FlintMat(const FlintMat&) = delete;
  FlintMat& operator=(const FlintMat&) = delete;
  ~FlintMat();
  FlintMat clone() const;

  std::uint64_t rows() const;
  std::uint64_t cols() const;
  // Indices are the caller's to check: 0 ≤ i < rows, 0 ≤ j < cols.
  FlintInteger entry(std::uint64_t i, std::uint64_t j) const;
  void set_entry(std::uint64_t i, std::uint64_t j, const FlintInteger& v);
  friend bool operator==(const FlintMat& a, const FlintMat& b);

  // The Hermite normal form H of a with the unimodular U, U·a = H.
  struct HnfTransform;
  static HnfTransform hnf_transform(const FlintMat& a);

  void* storage() { return storage_; }
  const void* storage() const { return storage_; }

 private:
  FlintMat();  // unset storage, for moves
  alignas(8) unsigned char storage_[kStorage];
};

struct FlintMat::HnfTransform {
  FlintMat h;
  FlintMat u;
};

}  // namespace vortanix
