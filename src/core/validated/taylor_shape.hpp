#pragma once
// The common shape of the function rules: expand about the midpoint x0 of the
// argument's constant term, compose the coefficients with the centred model,
// add the Lagrange bound. For the rule files of this folder only.
#include <cstdint>
#include <expected>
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
ArbBall factorial_ball(std::uint64_t k, std::uint32_t p);

}  // namespace vortanix::taylor
