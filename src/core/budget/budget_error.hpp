#pragma once
// The error of a budget check: the wall clock ran out, the step cap was
// reached, or the process-wide cancellation was requested.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/kernel/errors.hpp"

namespace vortanix {

// Whole seconds plus nanoseconds (0..999,999,999).
struct BudgetDuration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;

  static BudgetDuration from_nanos(std::uint64_t ns) {
    return {ns / 1'000'000'000u, static_cast<std::uint32_t>(ns % 1'000'000'000u)};
  }
  friend auto operator<=>(const BudgetDuration&, const BudgetDuration&) = default;
};

// "E-BUDGET-001".."003" in variant order.
class BudgetError {
 public:
  struct WallClock {
    BudgetDuration limit;
    BudgetDuration elapsed;
  };
  struct StepLimit {
    std::uint64_t max_steps = 0;
    std::uint64_t taken = 0;
  };
  struct Cancelled {};
  using Variant = std::variant<WallClock, StepLimit, Cancelled>;

  BudgetError(Variant v) : v_(v) {}  // NOLINT: implicit from a variant struct

  const Variant& variant() const { return v_; }
  std::size_t index() const { return v_.index(); }
  std::string_view code() const;
  std::string message() const;
  std::optional<std::string_view> remediation() const;

  friend bool operator==(const BudgetError&, const BudgetError&) = default;

 private:
  Variant v_;
};

inline bool operator==(const BudgetError::WallClock& a, const BudgetError::WallClock& b) {
  return a.limit == b.limit && a.elapsed == b.elapsed;
}
inline bool operator==(const BudgetError::StepLimit& a, const BudgetError::StepLimit& b) {
  return a.max_steps == b.max_steps && a.taken == b.taken;
}
inline bool operator==(const BudgetError::Cancelled&, const BudgetError::Cancelled&) {
  return true;
}

VX_ERROR_TRAITS(BudgetError, "budget", BudgetExceededError);

}  // namespace vortanix
