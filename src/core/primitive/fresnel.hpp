#pragma once
// The Fresnel integrals S(x) = ∫₀ˣ sin(πt²/2) dt and C(x) = ∫₀ˣ cos(πt²/2) dt,
// and the dilogarithm Li₂ (principal branch, real on (−∞, 1]).
#include <mpfr.h>

#include <optional>
#include <string_view>
#include <utility>

#include "core/kernel/number.hpp"
#include "core/kernel/pool.hpp"
#include "core/validated/fresnel_series.hpp"

namespace vortanix::fresnel {

// (S(x), C(x)) through the 96-bit kernel.
std::optional<std::pair<double, double>> fresnel_f64(double x);
// name(π/2·u²) with π/2 a 53-bit Float: the derivative factor of S ("sin")
// or C ("cos").
ExprId diff(ExprId u, const ExprPool& pool, std::string_view name);

}  // namespace vortanix::fresnel

namespace vortanix::polylog {

std::optional<double> dilog_f64(double x);
// −log(1 − u)/u, the derivative factor of Li₂.
ExprId dilog_diff(ExprId u, const ExprPool& pool);

}  // namespace vortanix::polylog
