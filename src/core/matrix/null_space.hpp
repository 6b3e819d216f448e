#pragma once
// Kernel bases of matrices of expressions, shared by Matrix::nullspace and
// the eigenvector and Jordan-form code: a 2 x 2 closed form, elimination over
// Q, over the Gaussian rationals Q(i), and over expressions with zero-tested
// pivots.
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/matrix/matrix.hpp"
#include "support/bignum.hpp"

namespace vortanix::eigen {

// The basis (column vectors, cols x 1), or the entry the zero test left
// undecided (the caller records it). `test_determinant` is false for callers
// whose matrix is singular by construction (M - λI).
using NullSpaceResult = std::variant<std::vector<Matrix>, ExprId>;
NullSpaceResult null_space(const ExprPool& pool, const Matrix& m, bool test_determinant);

// M - λI, nothing simplified.
Matrix shift_diagonal(const Matrix& m, ExprId lambda, const ExprPool& pool);

// Numbers, sums, products and non-negative integer powers of them; nothing
// for anything else (floats included) or for a power too large to build.
std::optional<support::BigRat> exact_rational(const ExprPool& pool, ExprId expr);

using GaussianRational = std::pair<support::BigRat, support::BigRat>;  // re + im·i
GaussianRational gaussian_mul(const GaussianRational& a, const GaussianRational& b);
// sqrt(-1).
ExprId imaginary_unit(const ExprPool& pool);

Matrix column_from_exprs(std::vector<ExprId> values);
Matrix column_from_rationals(const std::vector<support::BigRat>& values, const ExprPool& pool);
Matrix column_from_gaussian(const std::vector<GaussianRational>& values, const ExprPool& pool);

}  // namespace vortanix::eigen
