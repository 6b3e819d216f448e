#pragma once
// Taylor-model rules of the circular and hyperbolic functions and their
// inverses. tan and tanh are quotients of the base models; tan refuses a cos
// model reaching zero.
#include <expected>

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

// sqrt, atan and erf by the common shape; asin through atan(x/sqrt(1-x²)),
// acos as pi/2 - asin, erfc as 1 - erf.
std::expected<TaylorModel, EnclosureError> sqrt_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> atan_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> asin_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> acos_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> erf_rule(const TaylorModel& a);
std::expected<TaylorModel, EnclosureError> erfc_rule(const TaylorModel& a);

}  // namespace vortanix::taylor
