#pragma once
// Cooperative budgets: a per-thread stack of frames (wall clock, step cap,
// seed) and one process-wide cancellation flag. Long-running loops call
// budget::checkpoint() and stop with the BudgetError it returns.
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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

// Compact form: "1.5s", "250ms", "12.004µs", "7ns", "0ns".
std::string format_duration(BudgetDuration d);

struct Budget {
  std::optional<BudgetDuration> wall_clock = std::nullopt;
  std::optional<std::uint64_t> max_steps = std::nullopt;
  std::optional<std::uint64_t> seed = std::nullopt;
};

struct BudgetFrame {
  std::optional<std::uint64_t> max_steps;
  std::optional<std::uint64_t> seed;
  std::chrono::steady_clock::time_point start;
  std::optional<BudgetDuration> wall_clock;
  std::uint64_t steps = 0;
};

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

namespace budget {

// Size cap of check_size when no frame, or a frame without max_steps, is on top.
inline constexpr std::uint64_t kDefaultSizeCap = std::uint64_t{1} << 26;

// Prefix under which text-only error types carry a budget failure.
inline constexpr std::string_view kMarker = "[[budget]]";

void push(const Budget& b);
void pop();
bool is_active();
std::optional<std::uint64_t> seed();
// Number of frames on this thread's stack.
std::size_t depth();

std::expected<void, BudgetError> tick();
std::expected<void, BudgetError> checkpoint();
std::expected<void, BudgetError> check_size(std::uint64_t size);

void request_cancel();
void clear_cancel();
bool is_cancelled();

// "[[budget]][E-BUDGET-00N] <message>"
std::string error_message(const BudgetError& e);
// True when `msg` starts with the marker.
bool has_marker(std::string_view msg);
// The budget code a marked message carries ("E-BUDGET-001".."003"), if any.
std::optional<std::string_view> marker_code(std::string_view msg);

// Pushes on construction and pops on destruction, on the same thread.
class Guard {
 public:
  explicit Guard(const Budget& b) { push(b); }
  ~Guard() { pop(); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

}  // namespace budget
}  // namespace vortanix
