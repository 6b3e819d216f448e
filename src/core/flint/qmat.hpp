#pragma once
// Owning wrapper of one FLINT rational matrix (fmpq_mat), opaque like
// FlintPoly, with the steps of a Gauss–Jordan elimination that touches only
// the nonzero entries of each pivot row, for sparse systems; the caller
// drives the loop (and polls its budget between pivots).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/flint/integer.hpp"
#include "core/kernel/number.hpp"

namespace vortanix {

class FlintMat;

class FlintQMat {
 public:
  static constexpr std::size_t kStorage = 32;

  // All zeros; more entries than the size cap allows is an internal fault.
  FlintQMat(std::uint64_t rows, std::uint64_t cols);
  FlintQMat(const FlintQMat&) = delete;
  FlintQMat& operator=(const FlintQMat&) = delete;
  ~FlintQMat();

  std::uint64_t rows() const;
  std::uint64_t cols() const;
  // Indices are the caller's to check: 0 ≤ i < rows, 0 ≤ j < cols.
  bool is_zero_at(std::uint64_t i, std::uint64_t j) const;
  BigRat entry(std::uint64_t i, std::uint64_t j) const;
  void set_entry(std::uint64_t i, std::uint64_t j, const BigRat& v);
  void set_entry(std::uint64_t i, std::uint64_t j, const BigInt& v);
  // Entry (i, j) := num/den, trading values with num and den in constant
  // time (they get the entry's old parts): num/den must be in lowest terms
  // with den > 0, which is the caller's to ensure.
  void swap_entry_parts(std::uint64_t i, std::uint64_t j, FlintInteger& num, FlintInteger& den);
  bool entries_equal(std::uint64_t i, std::uint64_t j, std::uint64_t k, std::uint64_t l) const;
  // Bits of |numerator| and of the denominator of entry (i, j).
  std::uint64_t num_bits(std::uint64_t i, std::uint64_t j) const;
  std::uint64_t den_bits(std::uint64_t i, std::uint64_t j) const;
  // The same for every entry of row i, into num and den (resized to cols).
  void row_bits(std::uint64_t i, std::vector<std::uint64_t>& num,
                std::vector<std::uint64_t>& den) const;
  // The entries in row-major order as runs of equal values: each run's
  // first index (i·cols + j) and value, so that repeats (the zeros and ones
  // of reduced forms) are converted once.
  struct Run {
    std::uint64_t start;
    BigRat value;
  };
  std::vector<Run> runs() const;
  // entry += v, and entry += k·v.
  void add_to_entry(std::uint64_t i, std::uint64_t j, const BigRat& v);
  void add_scaled_to_entry(std::uint64_t i, std::uint64_t j, const BigRat& v, std::int64_t k);

  // x with a·x = b for a square nonsingular a (FLINT's fmpq_mat_solve);
  // false when a is singular. Shapes that do not match are an internal fault.
  static bool solve(FlintQMat& x, const FlintQMat& a, const FlintQMat& b);

  // The determinant of a square matrix (else an internal fault).
  BigRat det() const;
  // The reduced row echelon form of a into out (same shape, else an
  // internal fault); returns the rank.
  static std::int64_t rref(FlintQMat& out, const FlintQMat& a);
  // The inverse of a square a into out (same shape, else an internal
  // fault); false when a is singular.
  static bool inv(FlintQMat& out, const FlintQMat& a);
  // Each row times the least common multiple of its denominators: the
  // integer matrix, and those multiples into `scale`, one per row
  // (fmpq_mat_get_fmpz_mat_rowwise).
  FlintMat integer_rows(std::vector<FlintInteger>& scale) const;

  void swap_rows(std::uint64_t i, std::uint64_t j);
  // Row `row` divided by its entry in column `col` (nonzero, else an internal
  // fault), then column `col` cleared from every other row; only the nonzero
  // entries of row `row` right of `col` are touched.
  void pivot(std::uint64_t row, std::uint64_t col);

  void* storage() { return storage_; }
  const void* storage() const { return storage_; }

 private:
  void* term() { return term_; }
  alignas(8) unsigned char storage_[kStorage];
  alignas(8) unsigned char term_[16];  // an fmpq, scratch of the additions
  std::vector<std::int64_t> nonzero_;  // scratch of pivot()
};

}  // namespace vortanix
