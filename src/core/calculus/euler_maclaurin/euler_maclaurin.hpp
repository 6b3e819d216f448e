#pragma once
// Σ_{k=a}^{n} f(k) as n → ∞ by the Euler–Maclaurin formula: F(n), f(n)/2 and
// Bernoulli corrections derived symbolically, the additive constant fitted
// from direct sums, every term kept only if the numeric o()-gate agrees.
#include <cstdint>
#include <expected>

#include "core/calculus/asymptotic.hpp"
#include "core/calculus/asymptotic_common.hpp"

namespace vortanix::euler_maclaurin {

inline constexpr std::uint64_t kMaxCorrections = 8;
// The direct sums run from a to 1024: a lower bound further below bounds
// their work.
inline constexpr std::int64_t kMinLowerBound = -(std::int64_t{1} << 20);

std::expected<AsymptoticReport, asymptotic::AsymptoticError> euler_maclaurin(
    const ExprPool& pool, ExprId f, ExprId k, std::int64_t a, ExprId n, std::uint64_t corrections);

}  // namespace vortanix::euler_maclaurin
