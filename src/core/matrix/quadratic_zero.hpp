#pragma once
// An exact zero test for constants built from rationals, the imaginary unit
// and square roots of rationals with sums, products and integer powers: they
// are computed in the field K = Q(i, √p₁, …, √pₖ) over its basis of products
// of distinct generators (p prime), where a value is 0 exactly when every
// coefficient is. One cube root u of a value A of K (the closed form of a
// cubic's roots) is admitted as well, in the ring K[u]/(u³ − A); as u³ − A
// may factor over K, only a zero found there is a proof.
#include <optional>

#include "core/matrix/zero_test.hpp"

namespace vortanix::zero_test {

// Zero or NonZero, proven; nothing for an expression outside that shape, one
// past the size caps, or one that divides by 0.
std::optional<ZeroVerdict> quadratic_verdict(const ExprPool& pool, ExprId expr);

}  // namespace vortanix::zero_test
