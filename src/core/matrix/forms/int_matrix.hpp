#pragma once
// Dense matrices of big integers, row-major, with the Smith and Hermite
// normal forms and their unimodular transforms.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "core/kernel/number.hpp"
#include "core/matrix/forms/shape_error.hpp"

namespace vortanix {

class FlintMat;

struct IntMatrix {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<BigInt> entries;  // (i, j) at i·cols + j

  const BigInt& at(std::size_t i, std::size_t j) const { return entries[i * cols + j]; }

  static IntMatrix identity(std::size_t n);
  // No rows: 0 × 0; rows of unequal length: the first bad row's DimensionMismatch.
  static std::expected<IntMatrix, MatrixShapeError> from_rows(
      std::vector<std::vector<BigInt>> rows);
  static std::expected<IntMatrix, MatrixShapeError> from_i64_rows(
      const std::vector<std::vector<std::int64_t>>& rows);
  static std::expected<IntMatrix, MatrixShapeError> mul(const IntMatrix& a, const IntMatrix& b);
  static IntMatrix from_flint(const FlintMat& m);

  struct Smith;
  struct Hermite;
  // U·A·V = S, S diagonal with non-negative entries, each non-zero one
  // dividing the next and the zeros last; det U, det V = ±1.
  static std::expected<Smith, MatrixShapeError> smith_normal_form(const IntMatrix& a);
  // U·A = H in row Hermite form (positive pivots, entries above a pivot
  // reduced into [0, pivot), zero rows last); det U = ±1.
  static Hermite hermite_normal_form(const IntMatrix& a);

  friend bool operator==(const IntMatrix&, const IntMatrix&) = default;
};

struct IntMatrix::Smith {
  IntMatrix s;
  IntMatrix u;
  IntMatrix v;
};

struct IntMatrix::Hermite {
  IntMatrix h;
  IntMatrix u;
};

}  // namespace vortanix
