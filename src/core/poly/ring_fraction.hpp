#pragma once
// RingFraction<Ring>: num/den over a gcd domain given by a ring object, for
// rings whose context is known only at run time (a variable list, a number
// of parameters) and whose products can fail. The normal form is the ring's
// (over Z[vars]: primitive with the denominator's leading term positive, not
// monic as over a field). Two strategies, chosen by Ring::kGcdSum: sums
// through the gcd of the denominators and products with crosswise
// cancellation (operands taken by const reference); otherwise cross products
// reduced once (operands taken by value and moved into the products).
//
// The ring object provides: Poly, Error, kGcdSum; is_zero, is_one (the
// denominator 1), add, neg, mul (std::expected<Poly, Error>), leading_negative;
// for the normal form divide_content, coprime_by_shape, gcd (optional),
// trivial (a gcd with nothing to divide out), exact_div (optional),
// cancel_fallback; with kGcdSum also zero, over_one and cancel_pair; without
// it skip_ok (a product with the polynomial 1 is a copy) and skipped_product
// (the checks such a product makes, where it is skipped).
// Bodies in ring_fraction_impl.hpp, included only where a ring instantiates them.
#include <expected>
#include <type_traits>

namespace vortanix {

template <class Ring>
struct RingFraction {
  using Poly = typename Ring::Poly;
  using Error = typename Ring::Error;
  using Result = std::expected<RingFraction, Error>;
  using Arg = std::conditional_t<Ring::kGcdSum, const RingFraction&, RingFraction>;

  Poly num;
  Poly den;

  // The normal form of num/den; den non-zero.
  static RingFraction make(const Ring& r, Poly num, Poly den);
  // Coprime parts: only the sign rule.
  static RingFraction from_parts(const Ring& r, Poly num, Poly den);
  static Result add(const Ring& r, Arg a, Arg b);
  static Result sub(const Ring& r, Arg a, Arg b);
  static RingFraction neg(const Ring& r, Arg a);
  static Result mul(const Ring& r, Arg a, Arg b);
  // b non-zero.
  static Result div(const Ring& r, Arg a, Arg b);

  friend bool operator==(const RingFraction&, const RingFraction&) = default;
};

}  // namespace vortanix
