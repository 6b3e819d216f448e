/*
 * Does arithmetic on fractions num/den, with products, gcds and exact divisions supplied by the
 * ring object r. Ring::kGcdSum picks one of two strategies at compile time. With it, add and mul
 * cancel early through gcds of the parts and rely on operands that are already reduced. Without
 * it, the operands are multiplied out and make reduces the result afterwards. make ends in
 * from_parts, which only settles the sign. A failed product ends the operation and its error is
 * returned.
 */
#pragma once
// The bodies of RingFraction<Ring>: include only in the .cpp that
// instantiates a ring.
#include <optional>
#include <utility>

#include "core/poly/ring_fraction.hpp"

namespace vortanix {

// Moves a negative sign from den to num by negating both, so the value stays the same: 3/(-2)
// becomes -3/2. Nothing is cancelled here, so a reduced result needs coprime parts from the
// caller.
template <class Ring>
RingFraction<Ring> RingFraction<Ring>::from_parts(const Ring& r, Poly num, Poly den) {
  if (!r.is_zero(den) && r.leading_negative(den)) return {r.neg(std::move(num)), r.neg(std::move(den))};
  return {std::move(num), std::move(den)};
}

template <class Ring>
RingFraction<Ring> RingFraction<Ring>::make(const Ring& r, Poly num, Poly den) {
  if constexpr (Ring::kGcdSum)
    if (r.is_zero(num)) return r.zero();
  r.divide_content(num, den);
  if (r.coprime_by_shape(num, den)) return from_parts(r, std::move(num), std::move(den));
  // An empty g means that no gcd was obtained, which differs from a trivial one: a trivial g shows
  // that nothing is left to cancel, while an empty g still leads to cancel_fallback.
  const std::optional<Poly> g = r.gcd(num, den);
  const bool trivial = g && r.trivial(*g);
  bool reduced = false;
  if (g && !trivial) {
    auto q1 = r.exact_div(num, *g);
    auto q2 = r.exact_div(den, *g);
    // Both quotients must exist before either part is replaced, since dividing only one would
    // change the value.
    if (q1 && q2) {
      num = std::move(*q1);
      den = std::move(*q2);
      reduced = true;
    }
  }
  if (!reduced && !trivial) r.cancel_fallback(num, den);
  return from_parts(r, std::move(num), std::move(den));
}

template <class Ring>
auto RingFraction<Ring>::add(const Ring& r, Arg a, Arg b) -> Result {
  if constexpr (Ring::kGcdSum) {
    if (r.is_zero(a.num)) return b;
    if (r.is_zero(b.num)) return a;
    if (r.is_one(a.den) && r.is_one(b.den)) return r.over_one(r.add(a.num, b.num));
    if (a.den == b.den) return make(r, r.add(a.num, b.num), a.den);
    // The cross sum a.num·b.den + b.num·a.den over a.den·b.den.
    const auto cross = [&]() -> std::expected<std::pair<Poly, Poly>, Error> {
      auto left = r.mul(a.num, b.den);
      if (!left) return std::unexpected(left.error());
      auto right = r.mul(b.num, a.den);
      if (!right) return std::unexpected(right.error());
      auto d = r.mul(a.den, b.den);
      if (!d) return std::unexpected(d.error());
      return std::pair{r.add(std::move(*left), std::move(*right)), std::move(*d)};
    };
    const std::optional<Poly> g = r.gcd(a.den, b.den);
    // With coprime denominators and reduced operands, the cross sum shares no factor with
    // a.den·b.den, as in 1/2 + 1/3 = 5/6, so from_parts is enough.
    if (g && r.trivial(*g)) {
      auto left = r.mul(a.num, b.den);
      if (!left) return std::unexpected(left.error());
      auto right = r.mul(b.num, a.den);
      if (!right) return std::unexpected(right.error());
      Poly n = r.add(std::move(*left), std::move(*right));
      if (r.is_zero(n)) return r.zero();
      auto d = r.mul(a.den, b.den);
      if (!d) return std::unexpected(d.error());
      return from_parts(r, std::move(n), std::move(*d));
    }
    auto ap = g ? r.exact_div(a.den, *g) : std::nullopt;
    auto bp = g ? r.exact_div(b.den, *g) : std::nullopt;
    if (!ap || !bp) {
      auto s = cross();
      if (!s) return std::unexpected(s.error());
      return make(r, std::move(s->first), std::move(s->second));
    }
    // With ap = a.den/g and bp = b.den/g, the sum is (a.num·bp + b.num·ap) / (a.den·bp). In
    // integers, 1/6 + 1/10 has g = 2, ap = 3 and bp = 5, so n = 8 and l = 30; then h = gcd(8, 2) =
    // 2 leaves 4/15.
    auto left = r.mul(a.num, *bp);
    if (!left) return std::unexpected(left.error());
    auto right = r.mul(b.num, *ap);
    if (!right) return std::unexpected(right.error());
    Poly n = r.add(std::move(*left), std::move(*right));
    if (r.is_zero(n)) return r.zero();
    auto l = r.mul(a.den, *bp);
    if (!l) return std::unexpected(l.error());
    // Only the factors of g can be shared by n and the new denominator.
    const std::optional<Poly> h = r.gcd(n, *g);
    if (h && r.trivial(*h)) return from_parts(r, std::move(n), std::move(*l));
    auto n2 = h ? r.exact_div(n, *h) : std::nullopt;
    auto l2 = h ? r.exact_div(*l, *h) : std::nullopt;
    if (n2 && l2) return make(r, std::move(*n2), std::move(*l2));
    return from_parts(r, std::move(n), std::move(*l));
  } else {
    // Both denominators 1: the products with them would only copy, so they
    // are skipped where the ring allows, with the checks they would make.
    if (r.is_one(a.den) && r.is_one(b.den) && r.skip_ok(a.num, b.den) && r.skip_ok(b.num, a.den)) {
      r.skipped_product(a.num);
      r.skipped_product(b.num);
      r.skipped_product(a.den);
      return make(r, r.add(std::move(a.num), std::move(b.num)), std::move(a.den));
    }
    // b.den and a.den are each needed twice, so the first two products only borrow them and the
    // third moves them.
    auto left = r.mul(std::move(a.num), b.den);
    if (!left) return std::unexpected(left.error());
    auto right = r.mul(std::move(b.num), a.den);
    if (!right) return std::unexpected(right.error());
    auto d = r.mul(std::move(a.den), std::move(b.den));
    if (!d) return std::unexpected(d.error());
    return make(r, r.add(std::move(*left), std::move(*right)), std::move(*d));
  }
}

template <class Ring>
RingFraction<Ring> RingFraction<Ring>::neg(const Ring& r, Arg a) {
  if constexpr (Ring::kGcdSum) {
    return {r.neg(a.num), a.den};
  } else {
    a.num = r.neg(std::move(a.num));
    return a;
  }
}

template <class Ring>
auto RingFraction<Ring>::sub(const Ring& r, Arg a, Arg b) -> Result {
  if constexpr (Ring::kGcdSum)
    return add(r, a, neg(r, b));
  else
    return add(r, std::move(a), neg(r, std::move(b)));
}

template <class Ring>
auto RingFraction<Ring>::mul(const Ring& r, Arg a, Arg b) -> Result {
  if constexpr (Ring::kGcdSum) {
    if (r.is_zero(a.num) || r.is_zero(b.num)) return r.zero();
    if (r.is_one(a.den) && r.is_one(b.den)) {
      auto p = r.mul(a.num, b.num);
      if (!p) return std::unexpected(p.error());
      return r.over_one(std::move(*p));
    }
    // Cross cancellation: each numerator against the other's denominator.
    auto [x1, y1] = r.cancel_pair(a.num, b.den);
    auto [x2, y2] = r.cancel_pair(b.num, a.den);
    // For 4/9 · 3/8, cancelling 4 with 8 leaves x1 = 1, y1 = 2, and cancelling 3 with 9 leaves x2
    // = 1, y2 = 3, which gives 1/6. Reduced operands leave no common factor here, so make is not
    // needed.
    auto n = r.mul(x1, x2);
    if (!n) return std::unexpected(n.error());
    auto d = r.mul(y2, y1);
    if (!d) return std::unexpected(d.error());
    return from_parts(r, std::move(*n), std::move(*d));
  } else {
    auto n = r.mul(std::move(a.num), std::move(b.num));
    if (!n) return std::unexpected(n.error());
    if (r.is_one(a.den) && r.is_one(b.den) && r.skip_ok(a.den, b.den)) {
      r.skipped_product(a.den);
      return make(r, std::move(*n), std::move(a.den));
    }
    auto d = r.mul(std::move(a.den), std::move(b.den));
    if (!d) return std::unexpected(d.error());
    return make(r, std::move(*n), std::move(*d));
  }
}

template <class Ring>
auto RingFraction<Ring>::div(const Ring& r, Arg a, Arg b) -> Result {
  if constexpr (Ring::kGcdSum) {
    // Multiplies by the reciprocal. Swapping can put a negative numerator underneath, and
    // from_parts moves that sign up first: dividing by -2/3 multiplies by -3/2.
    return mul(r, a, from_parts(r, b.den, b.num));
  } else {
    auto n = r.mul(std::move(a.num), std::move(b.den));
    if (!n) return std::unexpected(n.error());
    auto d = r.mul(std::move(a.den), std::move(b.num));
    if (!d) return std::unexpected(d.error());
    return make(r, std::move(*n), std::move(*d));
  }
}

}  // namespace vortanix
