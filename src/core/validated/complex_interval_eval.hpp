#pragma once
// Interval evaluation over the complex numbers: a rectangle (one real ball per
// part) enclosing an expression's principal value while each bound symbol
// ranges over its real ball. It reaches what the real evaluation cannot: the
// square root of a negative number, the imaginary unit, fractional powers of
// negative or complex bases.
#include <optional>

#include "core/validated/interval_eval.hpp"

namespace vortanix::interval_eval {

struct ComplexBall {
  ArbBall re;
  ArbBall im;

  bool is_finite() const { return re.is_finite() && im.is_finite(); }
  // Whether 0 may be the value: only then do both parts reach it.
  bool contains_zero() const { return re.contains_zero() && im.contains_zero(); }
};

// Knows numbers, sums, products, powers (integer, 1/2, and any other exponent
// through the principal logarithm), the symbol I of domain Complex when
// unbound, sqrt, exp, log, sin, cos, re, im, conjugate, abs and arg, and any
// function with a real ball kernel at real arguments. Nothing when some part
// cannot be enclosed: an unbound symbol, a divisor or logarithm argument
// reaching 0, a branch cut crossing the ball, an expression too deep.
std::optional<ComplexBall> eval_complex(const Context& ctx, ExprId expr, const ExprPool& pool);

}  // namespace vortanix::interval_eval
