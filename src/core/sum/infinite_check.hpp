#pragma once
// The numeric check of a sum or product to infinity: partial sums (of the
// logarithms, for a product) in double precision with an estimate of the
// tail read off the last terms. It decides disagreement only: a value it
// cannot confirm or refute is Unchecked and changes nothing.
#include <cstdint>
#include <string>

#include "core/kernel/pool.hpp"

namespace vortanix::sum {

enum class CheckOutcome : std::uint8_t { Agree, Disagree, Unchecked };

struct InfiniteCheck {
  CheckOutcome outcome = CheckOutcome::Unchecked;
  // For Disagree: what the partial sums showed, for the refusal's text.
  std::string detail;
};

// Σ_{k=lo}^{∞} term against `value` (an expression free of k).
InfiniteCheck check_infinite_sum(const ExprPool& pool, ExprId term, ExprId k, std::int64_t lo,
                                 ExprId value);
// ∏_{k=lo}^{∞} term against `value`.
InfiniteCheck check_infinite_product(const ExprPool& pool, ExprId term, ExprId k, std::int64_t lo,
                                     ExprId value);

}  // namespace vortanix::sum
