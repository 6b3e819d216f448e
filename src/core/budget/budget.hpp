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
#include <type_traits>
#include <utility>
#include <variant>

#include "core/budget/budget_error.hpp"

namespace vortanix {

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

// checkpoint(), then a refusal of one step that nothing interrupts once it
// has started and that is predicted to take `need`: the wall-clock error,
// with the predicted elapsed time, when the top frame's limit would pass
// before the step ends.
std::expected<void, BudgetError> check_time(BudgetDuration need);

void request_cancel();
void clear_cancel();
bool is_cancelled();

// "[[budget]][E-BUDGET-00N] <message>"
std::string error_message(const BudgetError& e);
// True when `msg` starts with the marker.
bool has_marker(std::string_view msg);
// The budget code a marked message carries ("E-BUDGET-001".."003"), if any.
std::optional<std::string_view> marker_code(std::string_view msg);

// A budget or cancellation stop raised from a kernel whose result type has no
// error channel of its own. It is not a fault and deliberately not a
// std::exception, so no handler of engine failures mistakes it for one: the
// binding's exception translation raises it as BudgetExceededError, and a
// driver that reports stops inside its own error catches it with
// catch_stop().
class Stop {
 public:
  explicit Stop(BudgetError e) : error_(std::move(e)) {}
  const BudgetError& error() const { return error_; }

 private:
  BudgetError error_;
};

// Throws Stop with `e`.
[[noreturn]] void stop(const BudgetError& e);
// checkpoint(), throwing Stop when the budget has run out or cancellation
// was requested: the one poll of kernels that return plain values.
void poll();
// Cancellation and the wall clock only, counting no step: for a check whose
// work is bounded by constants and must not change where a step limit falls.
void poll_clock();
// check_size(size), throwing Stop on refusal.
void poll_size(std::uint64_t size);
// check_time(need), throwing Stop on refusal.
void poll_time(BudgetDuration need);

// Runs `f` and returns its value, or the BudgetError of a Stop thrown inside
// it. For drivers that must report a stop as a value.
template <class F>
auto catch_stop(F&& f) -> std::expected<std::invoke_result_t<F>, BudgetError> {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
      std::forward<F>(f)();
      return {};
    } else {
      return std::forward<F>(f)();
    }
  } catch (const Stop& s) {
    return std::unexpected(s.error());
  }
}

// The stop every later poll of this thread reports, when the budget has run
// out: cancellation requested, or the top frame's step cap or wall clock
// passed. A Stop caught while there is none was a refusal (a size over the
// cap, one step predicted to outlast the clock) that leaves the budget to
// other work. Takes no step.
std::optional<BudgetError> spent();

// As catch_stop, but only a refusal becomes the value: a Stop caught with
// the budget spent goes on, so a caller that declines on a refusal does not
// run on past the budget. When the caught stop is of another kind than the
// spent budget's (a size refusal as the clock runs out), the spent one goes.
template <class F>
auto catch_refusal(F&& f) -> std::expected<std::invoke_result_t<F>, BudgetError> {
  auto r = catch_stop(std::forward<F>(f));
  if (!r) {
    if (auto e = spent()) stop(e->index() == r.error().index() ? r.error() : *e);
  }
  return r;
}

// A thread that runs work for another while that one waits (a large-stack
// segment of a deep walk) checks the waiting thread's budget: a Handoff
// taken on the waiting thread and entered on the worker points the worker's
// budget calls at the waiting thread's frames until the Enter ends.
class Handoff {
 public:
  Handoff();
  class Enter {
   public:
    explicit Enter(const Handoff& h);
    ~Enter();
    Enter(const Enter&) = delete;
    Enter& operator=(const Enter&) = delete;

   private:
    void* saved_;
  };

 private:
  void* frames_;
};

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
