#pragma once
// A pool with the variable x, a reader that folds numeric subterms, and the
// exact derivative of an expression on y² = P taken in the function field,
// the oracle for antiderivatives built on curves.
#include <gtest/gtest.h>

#include "core/diff/diff.hpp"
#include "core/integrate/algebraic/radicals/radical_field.hpp"
#include "folding_parser.hpp"

namespace vortanix::test {

struct CurveFx : FoldingParser {
  CurveFx() : FoldingParser(Domain::Complex) {}
  // e on y² = P as Σ cᵢ·yⁱ, or nothing when it is not an element of it.
  std::optional<AlgElem> on_curve(ExprId e, const QList& P) {
    auto k = AlgField::radical(2, P);
    if (!k) return std::nullopt;
    const exp_case::RadicalContext ctx{2, P, *k, x, pool};
    return exp_case::expr_to_algfield(e, ctx);
  }
  // d/dx of e, as an element of y² = P.
  std::optional<AlgElem> derivative_on_curve(ExprId e, const QList& P) {
    auto d = diff::diff(e, x, pool);
    if (!d) return std::nullopt;
    return on_curve(d->value, P);
  }
};

}  // namespace vortanix::test
