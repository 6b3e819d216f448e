#pragma once
// Dense matrices over Q[x], row-major, every entry trimmed, with the Smith
// and Hermite normal forms and their unimodular transforms.
#include <cstddef>
#include <expected>
#include <vector>

#include "core/matrix/forms/shape_error.hpp"
#include "core/poly/dense/dense_q.hpp"

namespace vortanix {

struct PolyMatrix {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<RatUniPoly> entries;  // (i, j) at i·cols + j

  const RatUniPoly& at(std::size_t i, std::size_t j) const { return entries[i * cols + j]; }

  static PolyMatrix identity(std::size_t n);
  // Shape rules of IntMatrix::from_rows; each entry is trimmed.
  static std::expected<PolyMatrix, MatrixShapeError> from_rows(
      std::vector<std::vector<RatUniPoly>> rows);
  static PolyMatrix transpose(const PolyMatrix& m);
  static std::expected<PolyMatrix, MatrixShapeError> mul(const PolyMatrix& a, const PolyMatrix& b);

  struct Smith;
  struct Hermite;
  // U·M·V = S, S diagonal, its non-zero entries monic, each dividing the
  // next, the zeros last; det U, det V non-zero constants.
  static Smith smith_normal_form(const PolyMatrix& m);
  // U·M = H in row Hermite form: the transpose of the column form of Mᵀ.
  static Hermite hermite_normal_form(const PolyMatrix& m);

  friend bool operator==(const PolyMatrix&, const PolyMatrix&) = default;
};

struct PolyMatrix::Smith {
  PolyMatrix s;
  PolyMatrix u;
  PolyMatrix v;
};

struct PolyMatrix::Hermite {
  PolyMatrix h;
  PolyMatrix u;
};

}  // namespace vortanix
