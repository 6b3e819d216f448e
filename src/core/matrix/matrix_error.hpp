#pragma once
// Errors of exact matrices, eigen decompositions and linear algebra; the
// variants that may mean an undecided zero test carry it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/budget/budget_error.hpp"
#include "core/flint/flint_error.hpp"
#include "core/kernel/errors.hpp"
#include "core/poly/poly_error.hpp"

namespace vortanix {

// An undecided zero test of the exact-matrix code ("E-MAT-004" for a
// determinant, "E-LINALG-010" for an entry).
class ZeroTestError {
 public:
  ZeroTestError(std::string text, bool is_determinant)
      : text(std::move(text)), is_determinant(is_determinant) {}
  std::string text;  // the rendered expression
  bool is_determinant;
  std::size_t index() const { return is_determinant ? 0 : 1; }
  friend bool operator==(const ZeroTestError&, const ZeroTestError&) = default;
  VX_ERROR_TABLE_ACCESS;
};

// The alternatives the three families below hold alike; each family names
// them in its own namespace and gives them its own codes and texts.
namespace matrix_family_error {
struct NotSquare {
  friend bool operator==(const NotSquare&, const NotSquare&) = default;
};
// The characteristic polynomial could not be formed.
struct CharPoly {
  PolyExprError error;
  friend bool operator==(const CharPoly&, const CharPoly&) = default;
};
struct Factorization {
  FlintFactorError error;
  friend bool operator==(const Factorization&, const Factorization&) = default;
};
// Work cut short by the budget, the cancellation or a size cap; reported as
// the budget error it carries.
struct Budget {
  BudgetError error;
  friend bool operator==(const Budget&, const Budget&) = default;
};
}  // namespace matrix_family_error

namespace matrix_op_error {
using matrix_family_error::Budget;
using matrix_family_error::NotSquare;
struct DimensionMismatch {
  std::string msg;
  friend bool operator==(const DimensionMismatch&, const DimensionMismatch&) = default;
};
// Singular, or (with `undecided`) not proven regular.
struct SingularMatrix {
  std::optional<ZeroTestError> undecided;
  friend bool operator==(const SingularMatrix&, const SingularMatrix&) = default;
};
}  // namespace matrix_op_error

// Matrix construction, products, determinants, inverses ("E-MAT-001".."003").
class MatrixOpError
    : public VariantError<matrix_op_error::DimensionMismatch, matrix_op_error::NotSquare,
                          matrix_op_error::SingularMatrix, matrix_op_error::Budget> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
  // Structural form for diagnostics: `NotSquare`, `DimensionMismatch { msg: "..." }`.
  std::string debug() const;
};

namespace eigen_op_error {
using matrix_family_error::Budget;
using matrix_family_error::CharPoly;
using matrix_family_error::Factorization;
using matrix_family_error::NotSquare;
struct IrreducibleDegree {
  std::uint64_t degree;
  friend bool operator==(const IrreducibleDegree&, const IrreducibleDegree&) = default;
};
struct NotDiagonalizable {
  friend bool operator==(const NotDiagonalizable&, const NotDiagonalizable&) = default;
};
// No eigenvectors; with `undecided`, for want of a zero test's verdict.
struct Eigenvectors {
  std::optional<ZeroTestError> undecided;
  friend bool operator==(const Eigenvectors&, const Eigenvectors&) = default;
};
struct SingularEigenbasis {
  friend bool operator==(const SingularEigenbasis&, const SingularEigenbasis&) = default;
};
// Symbolic entries with no closed formula at this size ("E-EIGEN-008").
struct SymbolicSize {
  std::uint64_t rows;
  friend bool operator==(const SymbolicSize&, const SymbolicSize&) = default;
};
}  // namespace eigen_op_error

// Eigenvalues, eigenvectors, diagonalisation ("E-EIGEN-001".."007").
class EigenOpError
    : public VariantError<eigen_op_error::NotSquare, eigen_op_error::CharPoly,
                          eigen_op_error::Factorization, eigen_op_error::IrreducibleDegree,
                          eigen_op_error::NotDiagonalizable, eigen_op_error::Eigenvectors,
                          eigen_op_error::SingularEigenbasis, eigen_op_error::SymbolicSize,
                          eigen_op_error::Budget> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

namespace lin_alg_error {
using matrix_family_error::Budget;
using matrix_family_error::CharPoly;
using matrix_family_error::Factorization;
using matrix_family_error::NotSquare;
struct Nullspace {
  friend bool operator==(const Nullspace&, const Nullspace&) = default;
};
struct NotPositiveDefinite {
  friend bool operator==(const NotPositiveDefinite&, const NotPositiveDefinite&) = default;
};
struct MinpolyDegree {
  std::uint64_t degree;
  friend bool operator==(const MinpolyDegree&, const MinpolyDegree&) = default;
};
// Entries outside the routine's field; with `undecided`, an entry whose
// vanishing the zero test could not decide.
struct OutsideField {
  std::optional<ZeroTestError> undecided;
  friend bool operator==(const OutsideField&, const OutsideField&) = default;
};
struct SingularSimilarity {
  friend bool operator==(const SingularSimilarity&, const SingularSimilarity&) = default;
};
struct NotRationalEntry {
  friend bool operator==(const NotRationalEntry&, const NotRationalEntry&) = default;
};
}  // namespace lin_alg_error

// Exact linear algebra ("E-LINALG-001".."009").
class LinAlgError
    : public VariantError<lin_alg_error::NotSquare, lin_alg_error::Nullspace,
                          lin_alg_error::NotPositiveDefinite, lin_alg_error::CharPoly,
                          lin_alg_error::Factorization, lin_alg_error::MinpolyDegree,
                          lin_alg_error::OutsideField, lin_alg_error::SingularSimilarity,
                          lin_alg_error::NotRationalEntry, lin_alg_error::Budget> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

// The variants that may mean "gave up on an undecided zero test"
// (SingularMatrix, Eigenvectors, the E-LINALG-007 variant) are reported as
// the ZeroTestError they carry, when they carry one.
ErrorReport report_with_zero_test(const MatrixOpError& e);
ErrorReport report_with_zero_test(const EigenOpError& e);
ErrorReport report_with_zero_test(const LinAlgError& e);

// Two alternatives: a determinant, an entry.
VX_ERROR_TRAITS(ZeroTestError, "zero test", MatrixError,
                static constexpr std::size_t alternatives = 2;);

VX_ERROR_TRAITS(MatrixOpError, "matrix", MatrixError,
                VX_REPORTS_THROUGH(MatrixOpError, report_with_zero_test);
                VX_STOP_RAISES_AS_BUDGET(MatrixOpError, matrix_op_error::Budget));

VX_ERROR_TRAITS(EigenOpError, "eigen", EigenError,
                VX_REPORTS_THROUGH(EigenOpError, report_with_zero_test);
                VX_STOP_RAISES_AS_BUDGET(EigenOpError, eigen_op_error::Budget));

VX_ERROR_TRAITS(LinAlgError, "linear algebra", LinearAlgebraError,
                VX_REPORTS_THROUGH(LinAlgError, report_with_zero_test);
                VX_STOP_RAISES_AS_BUDGET(LinAlgError, lin_alg_error::Budget));

}  // namespace vortanix
