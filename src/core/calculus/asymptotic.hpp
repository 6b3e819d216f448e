#pragma once
// Asymptotic expansion at +∞ in one of three scales: powers of x (a Laurent
// series in 1/x), m·log(x) plus powers for the log of something that grows
// like x^m, and powers times one exp or log factor. Only terms that a
// numeric test at three large points confirms are kept.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vortanix::asymptotic {

enum class AsymptoticError : std::uint8_t {
  NTermsZero,
  NoSeries,
  Diff,
  GateRejected,
  ScaleUnsupported,
  NumericCheck
};
std::string message(AsymptoticError e);

// *numerically_checked (when given) says whether the exit check's samples at
// large x confirmed the terms.
std::expected<std::vector<ExprId>, AsymptoticError> asymptotic_expand(
    const ExprPool& pool, ExprId f, ExprId var, std::uint64_t n_terms,
    bool* numerically_checked = nullptr);

}  // namespace vortanix::asymptotic
