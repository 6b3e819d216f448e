#pragma once
// Products of rational functions of k in gamma form.
#include <expected>

#include "core/holonomic/qfield.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"
#include "core/sum/sum_error.hpp"

namespace vortanix::product {

// ∏_{k=lo}^{hi} term. Tags: "product_definite_empty" for integer hi < lo,
// "product_definite_zero" for a zero term or, with integer bounds, a
// numerator root in the range; a denominator root there is BoundSubstitution.
// With hi = ∞ the value is the limit of the partial products (refused when
// they diverge or oscillate), checked against partial products computed
// numerically: a disagreement is refused, and *numerically_checked (when
// given) says whether the check confirmed the value.
std::expected<Derivation, ProductOpError> product_definite(const ExprPool& pool, ExprId term,
                                                           ExprId k, ExprId lo, ExprId hi,
                                                           bool* numerically_checked = nullptr);

// The term as an element of Q(k), as both products read it.
std::expected<QFrac, ProductOpError> read_rational(const ExprPool& pool, ExprId term, ExprId k);

// P with P(k+1) = term·P(k), tag "product_indefinite".
std::expected<Derivation, ProductOpError> product_indefinite(const ExprPool& pool, ExprId term,
                                                             ExprId k);

}  // namespace vortanix::product
