#pragma once
// Exact kernels over rational grids and matrices, run by the number-theory
// library (values cross as limb copies). Private to the area.
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/matrix/echelon.hpp"

namespace vortanix::linear_algebra {

// The determinant of a square grid.
support::BigRat grid_det(const RationalGrid& g);

// An upper bound on the bits of any value the kernels above can produce for g.
std::uint64_t grid_result_bits(const RationalGrid& g, std::size_t cols);

// The entries of a matrix read straight from the pool into FLINT form, for
// the kernels below; they intern their results with one node per distinct
// value seen in a row of repeats (zeros and ones of reduced forms).
class ExactMatrix {
 public:
  // Nothing when an entry has no exact rational value.
  static std::optional<ExactMatrix> load(const Matrix& m, const ExprPool& pool);
  ExactMatrix(ExactMatrix&&) noexcept;
  ExactMatrix& operator=(ExactMatrix&&) noexcept;
  ~ExactMatrix();
  std::size_t rows() const;
  std::size_t cols() const;
  // The bound of grid_result_bits, for the same values.
  std::uint64_t result_bits() const;

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  explicit ExactMatrix(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The determinant of a square matrix.
support::BigRat exact_det(const ExactMatrix& a);

struct ExactEchelon {
  Matrix reduced;  // every entry a Rational node
  std::vector<std::size_t> pivots;
};
ExactEchelon exact_rref(const ExactMatrix& a, const ExprPool& pool);

// The inverse of a square matrix, every entry a Rational node; nothing when
// it is singular. Polls the budget between modular images.
std::expected<std::optional<Matrix>, BudgetError> exact_inverse(const ExactMatrix& a,
                                                                const ExprPool& pool);

}  // namespace vortanix::linear_algebra
