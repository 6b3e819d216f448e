#pragma once
// Enclosure of the principal branch W0 of the Lambert function at a point.
#include <cstdint>
#include <optional>
#include <utility>

#include "core/kernel/number.hpp"

namespace vortanix::lambert_w {

// (L, U) at `prec` bits with L <= W0(x) <= U, certified by evaluating w·e^w
// at both ends with directed rounding (w·e^w increases on [-1, inf)).
// Nothing for a NaN or infinite x, an x below -1/e, or a failed certification.
std::optional<std::pair<BigFloat, BigFloat>> point_enclosure(mpfr_srcptr x, std::uint32_t prec);

}  // namespace vortanix::lambert_w
