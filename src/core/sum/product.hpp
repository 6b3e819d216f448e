#pragma once
// Products of rational functions of k in gamma form.
#include <expected>

#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"
#include "core/sum/sum_error.hpp"

namespace vortanix::product {

// ∏_{k=lo}^{hi} term. Tags: "product_definite_empty" for integer hi < lo,
// "product_definite_zero" for a zero term or, with integer bounds, a
// numerator root in the range; a denominator root there is BoundSubstitution.
std::expected<Derivation, ProductOpError> product_definite(const ExprPool& pool, ExprId term,
                                                           ExprId k, ExprId lo, ExprId hi);

// P with P(k+1) = term·P(k), tag "product_indefinite".
std::expected<Derivation, ProductOpError> product_indefinite(const ExprPool& pool, ExprId term,
                                                             ExprId k);

}  // namespace vortanix::product
