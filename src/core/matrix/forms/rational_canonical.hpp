#pragma once
// The rational canonical (Frobenius) form of a square matrix of rational
// constants: C = P⁻¹·M·P, the companion blocks of the invariant factors of
// x·I − M along the diagonal, P invertible.
#include <expected>

#include "core/matrix/matrix.hpp"
#include "core/poly/dense/dense_q.hpp"

namespace vortanix {

struct RationalCanonicalForm {
  Matrix p;
  Matrix c;
};

// NotSquare; NotRationalEntry for an entry not built from Integer and
// Rational leaves by Add and Mul; OutsideField for the 0 × 0 matrix;
// SingularSimilarity when no invertible transform is found (a broken
// invariant: one always exists).
std::expected<RationalCanonicalForm, LinAlgError> rational_canonical_form(const Matrix& m,
                                                                          const ExprPool& pool);

namespace linear_algebra {
// The constant polynomial of an entry made of Integer and Rational leaves by
// Add and Mul; NotRationalEntry otherwise.
std::expected<RatUniPoly, LinAlgError> constant_to_rat_poly(ExprId e, const ExprPool& pool);
}  // namespace linear_algebra

}  // namespace vortanix
