#pragma once
// Owning wrapper of one FLINT integer matrix (fmpz_mat), opaque like FlintPoly.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/flint/integer.hpp"
#include "core/flint/poly.hpp"
#include "core/kernel/number.hpp"

namespace vortanix {

class NmodMat;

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
  // The same through GMP directly, with no FlintInteger between.
  BigInt entry_big(std::uint64_t i, std::uint64_t j) const;
  void set_entry_big(std::uint64_t i, std::uint64_t j, const BigInt& v);
  // Entry (i, j) and v trade values in constant time: the way to work on
  // an entry in place through the integer operations.
  void swap_entry(std::uint64_t i, std::uint64_t j, FlintInteger& v);
  friend bool operator==(const FlintMat& a, const FlintMat& b);

  // The determinant of a square matrix (else an internal fault).
  FlintInteger det() const;
  // Every column j times scale_j (one scale per column, else an internal
  // fault).
  void scale_columns(std::span<const FlintInteger> scale);

  // The images modulo each matrix's prime (fmpz_mat_multi_mod_ui); each of
  // this shape, else an internal fault.
  void multi_mod(std::span<NmodMat> images) const;
  // Rows r1 … r2 − 1 (r1 ≤ r2 ≤ rows) rebuilt from the same rows of the
  // images modulo distinct primes by Chinese remaindering, as symmetric
  // residues when `symmetric` (fmpz_mat_multi_CRT_ui). Disjoint row ranges
  // may be rebuilt on several threads at once.
  void rows_from_images(std::uint64_t r1, std::uint64_t r2, std::span<const NmodMat> images,
                        bool symmetric);

  // LLL-reduces the rows in place (a Z-basis, approximate Gram matrix):
  // FLINT's fmpz_lll_wrapper, or with `heuristic_only` its floating-point
  // heuristic alone (fmpz_lll_d_heuristic), which is faster but may stop
  // short of a reduced basis.
  void lll(double delta, double eta, bool heuristic_only);

  // det(x·I − a) of a square matrix (else an internal fault): FLINT's
  // division-free Berkowitz method, or its multimodular default.
  FlintPoly charpoly(bool berkowitz) const;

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
