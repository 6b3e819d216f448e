#pragma once
// The common shape of the function rules: expand about the midpoint x0 of the
// argument's constant term, compose the coefficients with the centred model,
// add the Lagrange bound. For the rule files of this folder only.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "core/validated/taylor_model.hpp"

namespace vortanix::taylor {

using Result = std::expected<TaylorModel, EnclosureError>;

// x0, the centred model g, the enclosure J of g, the ball B0 of x0 and the
// argument's enclosure X = B0 + J.
struct Expansion {
  BigFloat x0;
  TaylorModel g;
  ArbBall j;
  ArbBall b0;
  ArbBall x;
};

// NotFinite(label) for a model with a NaN or infinite part.
std::expected<Expansion, EnclosureError> expand(const TaylorModel& a, std::string_view label);
// compose(g, c) plus d·mag(J)^(n+1); NotFinite(label) for a non-finite result.
Result finish(const Expansion& ex, std::span<const ArbBall> c, const ArbBall& d,
              std::string_view label);
// As finish, with the smaller of the Lagrange bound and `tail` (when given)
// added to the remainder: both are true bounds, so the tighter one wins.
Result finish_with_tail(const Expansion& ex, std::span<const ArbBall> c, const ArbBall& d,
                        const std::optional<BigFloat>& tail, std::string_view label);
// compose(g, c) with `bound` added to the remainder as it is.
Result finish_bound(const Expansion& ex, std::span<const ArbBall> c, const BigFloat& bound,
                    std::string_view label);
// An upper bound of q^k / ((1 - q) k) with q = x/R, which bounds the sum over
// j >= k of q^j / j; nothing when R is not positive, x is not finite or q >= 1.
std::optional<BigFloat> tail_bound_over_k(const BigFloat& x, const BigFloat& r, std::uint64_t k,
                                          std::uint32_t prec);
// An upper bound of |M| q^k / (1 - q) with q = x/R, the tail from index k of a
// series whose j-th term is at most |M| q^j; nothing as for tail_bound_over_k
// or when the bound is not finite.
std::optional<BigFloat> geometric_tail_bound(const ArbBall& m, const BigFloat& x, const BigFloat& r,
                                             std::uint64_t k, std::uint32_t prec);
// b when present and strictly below a (NaN compares false), else a.
BigFloat min_optional(const BigFloat& a, const std::optional<BigFloat>& b);
ArbBall factorial_ball(std::uint64_t k, std::uint32_t p);

}  // namespace vortanix::taylor
