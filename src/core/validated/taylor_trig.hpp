#pragma once
// Taylor-model rules of the circular and hyperbolic functions and their
// inverses. tan and tanh are quotients of the base models; tan refuses a cos
// model reaching zero.
#include <expected>
#include <optional>
#include <vector>

#include "core/validated/taylor_model.hpp"

namespace vortanix::taylor {

// sin when `sin` is set, else cos.
std::expected<TaylorModel, EnclosureError> trig_rule(const TaylorModel& a, bool sin);
// sinh when `sinh` is set, else cosh.
std::expected<TaylorModel, EnclosureError> hyperbolic_rule(const TaylorModel& a, bool sinh);
std::expected<TaylorModel, EnclosureError> sin_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> cos_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> sinh_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> cosh_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> tan_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> tanh_rule(const TaylorModel& a);
// sin(u)/u continued by 1 at 0, from its power series about 0; nothing when
// |u| may pass `kSincReach`, where other routes serve better.
inline constexpr double kSincReach = 8.0;
std::optional<TaylorModel> sinc_rule(const TaylorModel& u);

// sqrt, atan and erf by the common shape; asin through atan(x/sqrt(1-x²)),
// acos as pi/2 - asin, erfc as 1 - erf.
std::expected<TaylorModel, EnclosureError> sqrt_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> atan_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> asin_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> acos_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> erf_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> erfc_rule(const TaylorModel& a);

// The Taylor coefficients at x0 of (x² + s)^(-1/2), s = ±1: the derivatives
// of acosh (s = -1) and asinh (s = +1).
std::expected<std::vector<ArbBall>, EnclosureError> inverse_hyperbolic_expansion(const ArbBall& x0,
                                                                                 int s,
                                                                                 std::size_t count,
                                                                                 std::uint32_t p);
std::expected<TaylorModel, EnclosureError> acosh_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> asinh_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> atanh_rule(const TaylorModel& a);
// J0 (first_order clear) and J1 (set), with no domain restriction.
std::expected<TaylorModel, EnclosureError> bessel_rule(const TaylorModel& a, bool first_order);
std::expected<TaylorModel, EnclosureError> bessel_j0_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> bessel_j1_rule(const TaylorModel& a);
// S (sine set) and C of the normalised Fresnel integrals.
std::expected<TaylorModel, EnclosureError> fresnel_rule(const TaylorModel& a, bool sine);
std::expected<TaylorModel, EnclosureError> fresnels_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> fresnelc_rule(const TaylorModel& a);
// zeta(s, a) for s = 2 .. b by Euler–Maclaurin (empty when b < 2).
std::expected<std::vector<ArbBall>, EnclosureError> hurwitz_zeta_values(const ArbBall& a,
                                                                        std::uint64_t b,
                                                                        std::uint32_t p);
// gamma, digamma and trigamma on strictly positive arguments.
std::expected<TaylorModel, EnclosureError> gamma_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> digamma_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> trigamma_rule(const TaylorModel& a);
// Li2, real on (-inf, 1]; b_j are the Taylor coefficients of -log(1-z)/z at c.
std::expected<std::vector<ArbBall>, EnclosureError> dilog_derivative_coefficients(const ArbBall& c,
                                                                                  std::uint64_t n,
                                                                                  std::uint32_t p);
std::expected<TaylorModel, EnclosureError> dilog_rule(const TaylorModel& a);
// The principal branch W0; refuses an enclosure reaching -1/e.
std::expected<TaylorModel, EnclosureError> lambert_w_rule(const TaylorModel& a);

}  // namespace vortanix::taylor
