#pragma once
// Limits of expressions of one variable: at a finite point from either side
// or both, and at ±∞. Analytic cases are read off a truncated series; the
// rest goes to +∞ and through the most-rapidly-varying comparison of
// exponentials (Gruntz's algorithm). Every value is checked against samples
// near a finite point; an answer is right or a LimitError.
#include <cstdint>
#include <expected>
#include <optional>

#include "core/calculus/calculus_error.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::gruntz {

std::expected<ExprId, LimitError> limit(const ExprPool& pool, ExprId expr, ExprId var, ExprId point,
                                        LimitDirection dir);

// For tests of the exit checks: a function that replaces the rules'
// candidate value before the checks run. Null (the default) leaves the
// candidate alone.
using CandidateHook = ExprId (*)(const ExprPool& pool, ExprId candidate);

// The value with the outcome of its exit check against samples of the
// expression approaching the point (a value they contradict is refused):
// `numerically_checked` when the samples confirmed it.
struct CheckedLimit {
  ExprId value = 0;
  bool numerically_checked = false;
};
std::expected<CheckedLimit, LimitError> limit_checked(const ExprPool& pool, ExprId expr,
                                                      ExprId var, ExprId point, LimitDirection dir,
                                                      CandidateHook replace_candidate = nullptr);

}  // namespace vortanix::gruntz
