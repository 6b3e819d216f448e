#pragma once
// Eigen machinery of the matrices of expressions: characteristic and minimal
// polynomials, closed-form eigenvalues, eigenvectors, diagonalisation, Jordan
// form, QR and the matrix exponential.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "core/kernel/view.hpp"
#include "core/matrix/matrix.hpp"
#include "core/matrix/matrix_error.hpp"
#include "support/bignum.hpp"

namespace vortanix {

class ExprPool;
class UniPoly;

// (eigenvalue, algebraic multiplicity), in display order of the eigenvalues.
using EigenvalueList = std::vector<std::pair<ExprId, std::uint64_t>>;

struct EigenTriple {
  std::uint64_t multiplicity;
  ExprId eigenvalue;
  std::vector<Matrix> basis;  // n x 1 columns of the null space of M - λI
};

struct CharPolyResult {
  ExprId polynomial;  // det(λI - M), simplified
  ExprId lambda;      // the fresh symbol it is written in
};

struct SimilarityPair {
  Matrix p;
  Matrix d;  // diagonal or Jordan matrix, M·P = P·D
};

struct QrFactors {
  Matrix q;  // m x n, orthonormal (or zero) columns
  Matrix r;  // n x n upper triangular
};

namespace eigen {

std::expected<CharPolyResult, EigenOpError> charpoly(const Matrix& m, const ExprPool& pool);
// The coefficients of det(λI - M), constant term first, computed exactly;
// nothing when an entry is not an exact rational.
std::optional<std::vector<support::BigRat>> rational_charpoly(const Matrix& m,
                                                              const ExprPool& pool);

std::expected<EigenvalueList, EigenOpError> eigenvals(const Matrix& m, const ExprPool& pool);
std::expected<std::vector<EigenTriple>, EigenOpError> eigenvects(const Matrix& m,
                                                                 const ExprPool& pool);
std::expected<SimilarityPair, EigenOpError> diagonalize(const Matrix& m, const ExprPool& pool);

std::expected<SimilarityPair, LinAlgError> jordan_form(const Matrix& m, const ExprPool& pool);
std::expected<ExprId, LinAlgError> minimal_polynomial(const Matrix& m, const ExprPool& pool);
std::expected<QrFactors, LinAlgError> qr(const Matrix& a, const ExprPool& pool);
std::expected<Matrix, LinAlgError> matrix_exp(const Matrix& m, const ExprPool& pool);

// --- pieces shared with the tests ---
ExprId linear_root(const UniPoly& f, const ExprPool& pool);
std::array<ExprId, 2> quadratic_roots(const UniPoly& f, const ExprPool& pool);
std::array<ExprId, 3> cubic_roots(const UniPoly& f, const ExprPool& pool);
// (a, b) when a's text does not sort after b's, else (b, a).
std::pair<ExprId, ExprId> order_by_text(ExprId a, ExprId b, const ExprPool& pool);
// Stable sort by display text.
EigenvalueList sort_eigenvalues(EigenvalueList pairs, const ExprPool& pool);
// Integer powers of square roots folded (sqrt(-1)^2 = -1, sqrt(a)^2 = a)
// outside function arguments, alternating with the expanded and default
// simplifiers to a fixed point (at most 12 rounds).
ExprId canonical_form(ExprId e, const ExprPool& pool);
ExprId fold_unit_squares(ExprId e, const ExprPool& pool);
// a polynomial with integer coefficients as an expression in var.
ExprId poly_to_expr(const UniPoly& c, ExprId var, const ExprPool& pool);

}  // namespace eigen
}  // namespace vortanix

namespace vortanix::eigen {
// The linear-algebra error that stands for an eigen failure met by the Jordan
// form and the minimal polynomial.
LinAlgError linalg_from_eigen(const EigenOpError& e);
}  // namespace vortanix::eigen
