#pragma once
// The Fresnel integrals S(x) = ∫₀ˣ sin(πt²/2) dt and C(x) = ∫₀ˣ cos(πt²/2) dt
// in arbitrary precision, shared by their double evaluation and their balls.
#include <mpfr.h>

#include <cstdint>
#include <optional>

#include "core/kernel/number.hpp"

namespace vortanix::fresnel {

// S(x) and C(x) at a working precision above `prec`, with one bound on the
// error of both; nothing for a non-finite x or a series that did not settle.
// `accurate` takes the power series past 6 too while the asymptotic sums
// could not reach `prec` bits.
struct Values {
  BigFloat s;
  BigFloat c;
  BigFloat error;
};
std::optional<Values> fresnel_mpfr(mpfr_srcptr x, std::uint32_t prec, bool accurate = false);

}  // namespace vortanix::fresnel
