#pragma once
// Q(x): rational functions in one unnamed variable over the rationals, kept
// in lowest terms with a monic denominator (the dense layer's QxFrac), and
// the list helpers Gosper's algorithm and the ansatz searches need.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/holonomic/int_poly.hpp"
#include "core/poly/dense/qx.hpp"
#include "core/poly/dense/dense_q.hpp"

namespace vortanix {

namespace qfield {
// The Q[x] helpers of the dense layer, under the names this area uses.
using dense::qx::cancel_common;
using dense::qx::coeff;
using dense::qx::compose_affine;
using dense::qx::eval;
using dense::qx::from_int_poly;
using dense::qx::gcd_shifted;
using dense::qx::monic;
using dense::qx::poly_gcd;
using dense::qx::to_int_poly;
using dense::qx::try_exquo;
}  // namespace qfield

// Q(x) in lowest terms, denominator monic: the dense layer's fraction field
// of Q[x].
using QFrac = dense::QxFrac;

namespace qfield {
QFrac neg(QFrac a);
// Integer polynomials over a common denominator, one per element, scaled
// together to content 1 with the last nonzero one's leading coefficient
// positive.
std::vector<RatUniPoly> clear_common_denominator(const std::vector<QFrac>& items);
void integer_primitive_list(std::vector<RatUniPoly>& items);
}  // namespace qfield

}  // namespace vortanix
