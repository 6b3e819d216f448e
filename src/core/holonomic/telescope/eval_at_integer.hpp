#pragma once
// The value of f at u = v, for the integrator's radical-over-exp substitution.
#include <cstdint>
#include <optional>

#include "core/kernel/pool.hpp"

namespace vortanix::risch {

// The expression f in the symbol u, with the symbol x that must not survive.
struct IntegerPointClosure {
  ExprId u = 0;
  ExprId f = 0;
  ExprId x = 0;
};

// f with u := v, simplified: its value when that is a number free of x.
std::optional<BigRat> eval_at_integer(const IntegerPointClosure& c, std::uint32_t v,
                                      const ExprPool& pool);

}  // namespace vortanix::risch
