/*
 * Decides when long-running work has to stop, from a stack of budget frames per thread and a
 * cancellation flag shared by the process. The checks read the top frame alone, so a nested push
 * sets aside the limits below it until the matching pop, while the lower clocks keep running.
 * tick() counts the steps; checkpoint(), check_size() and check_time() build on it and return a
 * failure as a value, which the poll functions throw as a Stop. A Handoff redirects the stack
 * lookup, so a worker spends the budget of the thread that waits for it.
 */
#include "core/budget/budget.hpp"

#include <fmt/format.h>

#include <atomic>
#include <vector>

#include "core/kernel/fault.hpp"

namespace vortanix {
namespace {

// One stack per thread. No operation on it calls out while it holds a
// reference into it, so it needs no re-entrance guard.
thread_local std::vector<BudgetFrame>* t_lent = nullptr;

std::vector<BudgetFrame>& own_frames() {
  thread_local std::vector<BudgetFrame> s;
  return s;
}

// The frames lent by a waiting thread, else this thread's own.
std::vector<BudgetFrame>& frames() { return t_lent != nullptr ? *t_lent : own_frames(); }

std::atomic<bool> g_cancelled{false};

BudgetDuration elapsed_since(std::chrono::steady_clock::time_point start) {
  auto now = std::chrono::steady_clock::now();
  // Returning zero here keeps a negative difference from turning into a huge unsigned count below.
  if (now <= start) return {};
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
  return BudgetDuration::from_nanos(static_cast<std::uint64_t>(ns));
}

// Whole units, then the remainder as a fraction of `unit` nanoseconds
// without trailing zeros.
std::string with_fraction(std::uint64_t whole, std::uint64_t rest, std::uint64_t unit,
                          std::string_view suffix) {
  if (rest == 0) return fmt::format("{}{}", whole, suffix);
  int digits = 0;
  for (std::uint64_t u = unit; u > 1; u /= 10) ++digits;
  // Padding to the width of the unit keeps the leading zeros: 12,004 ns is 12 whole microseconds
  // and a rest of 4, written as "004", which gives 12.004. Without it the result would read 12.4.
  std::string frac = fmt::format("{:0{}}", rest, digits);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  return fmt::format("{}.{}{}", whole, frac, suffix);
}

}  // namespace

std::string format_duration(BudgetDuration d) {
  if (d.secs != 0) return with_fraction(d.secs, d.nanos, 1'000'000'000, "s");
  if (d.nanos >= 1'000'000)
    return with_fraction(d.nanos / 1'000'000, d.nanos % 1'000'000, 1'000'000, "ms");
  if (d.nanos >= 1'000) return with_fraction(d.nanos / 1'000, d.nanos % 1'000, 1'000, "\u00b5s");
  return fmt::format("{}ns", d.nanos);
}

namespace budget {

void push(const Budget& b) {
  auto start = std::chrono::steady_clock::now();
  frames().push_back(BudgetFrame{b.max_steps, b.seed, start, b.wall_clock, 0});
}

void pop() {
  // Popping an empty stack does nothing.
  if (!frames().empty()) frames().pop_back();
}

bool is_active() { return !frames().empty(); }

std::optional<std::uint64_t> seed() {
  if (frames().empty()) return std::nullopt;
  return frames().back().seed;
}

std::size_t depth() { return frames().size(); }

std::expected<void, BudgetError> tick() {
  auto& stack = frames();
  if (stack.empty()) return {};
  BudgetFrame& top = stack.back();
  // The clock is tested before the step is counted, so a tick refused for time leaves the step
  // count as it was.
  if (top.wall_clock) {
    BudgetDuration elapsed = elapsed_since(top.start);
    if (elapsed >= *top.wall_clock)
      return std::unexpected(BudgetError(BudgetError::WallClock{*top.wall_clock, elapsed}));
  }
  if (top.max_steps) {
    // Counts first and compares afterwards: with max_steps = 3 the first three ticks pass and the
    // fourth fails with 4 taken. The count stays above the cap, so later ticks on this frame fail
    // too, and spent() can see it.
    ++top.steps;
    if (top.steps > *top.max_steps)
      return std::unexpected(BudgetError(BudgetError::StepLimit{*top.max_steps, top.steps}));
  }
  return {};
}

std::expected<void, BudgetError> checkpoint() {
  // Cancellation comes first and applies even when no frame has been pushed.
  if (g_cancelled.load()) return std::unexpected(BudgetError(BudgetError::Cancelled{}));
  return tick();
}

std::expected<void, BudgetError> check_size(std::uint64_t size) {
  if (g_cancelled.load()) return std::unexpected(BudgetError(BudgetError::Cancelled{}));
  if (auto t = tick(); !t) return t;
  std::uint64_t cap = kDefaultSizeCap;
  // The step cap doubles as the size cap. With max_steps = 1000 a size of 1001 is refused and
  // reported as 1001 steps taken; a size of 1000 passes but still costs the one step of the tick
  // above.
  if (!frames().empty() && frames().back().max_steps) cap = *frames().back().max_steps;
  if (size > cap) return std::unexpected(BudgetError(BudgetError::StepLimit{cap, size}));
  return {};
}

std::expected<void, BudgetError> check_time(BudgetDuration need) {
  if (auto t = checkpoint(); !t) return t;
  if (frames().empty() || !frames().back().wall_clock) return {};
  const BudgetFrame& top = frames().back();
  const BudgetDuration elapsed = elapsed_since(top.start);
  // Adds the nanosecond parts and carries into the seconds: 1.7s elapsed plus 0.6s needed gives
  // 1,300,000,000 ns, so one second is carried and the end is 2.3s. Both parts are below a second,
  // so the carry is at most 1.
  const std::uint64_t ns = std::uint64_t{elapsed.nanos} + need.nanos;
  const BudgetDuration end{elapsed.secs + need.secs + ns / 1'000'000'000u,
                           static_cast<std::uint32_t>(ns % 1'000'000'000u)};
  // A step predicted to end exactly at the limit is allowed, whereas tick() already refuses once
  // the elapsed time equals it.
  if (end > *top.wall_clock)
    return std::unexpected(BudgetError(BudgetError::WallClock{*top.wall_clock, end}));
  return {};
}

std::optional<BudgetError> spent() {
  if (g_cancelled.load()) return BudgetError(BudgetError::Cancelled{});
  const auto& stack = frames();
  if (stack.empty()) return std::nullopt;
  const BudgetFrame& top = stack.back();
  if (top.wall_clock) {
    const BudgetDuration elapsed = elapsed_since(top.start);
    if (elapsed >= *top.wall_clock)
      return BudgetError(BudgetError::WallClock{*top.wall_clock, elapsed});
  }
  // Uses the same comparison as tick(): a frame with all 3 of its 3 steps used is not yet spent,
  // and becomes so when a fourth tick is refused.
  if (top.max_steps && top.steps > *top.max_steps)
    return BudgetError(BudgetError::StepLimit{*top.max_steps, top.steps});
  return std::nullopt;
}

// Takes the stack in use at this moment, which may itself be lent, so a worker that hands work on
// still passes the first waiter's frames. The stack has no lock, so the waiting thread must not
// touch its budget while a worker is inside an Enter.
Handoff::Handoff() : frames_(&frames()) {}

Handoff::Enter::Enter(const Handoff& h) : saved_(t_lent) {
  t_lent = static_cast<std::vector<BudgetFrame>*>(h.frames_);
}

// Restores whatever loan was in force before, so nested Enters must end in reverse order on the
// thread that made them.
Handoff::Enter::~Enter() { t_lent = static_cast<std::vector<BudgetFrame>*>(saved_); }

void stop(const BudgetError& e) { throw Stop(e); }

void poll() {
  if (auto ok = checkpoint(); !ok) stop(ok.error());
}

void poll_clock() {
  if (g_cancelled.load()) stop(BudgetError(BudgetError::Cancelled{}));
  const auto& stack = frames();
  if (stack.empty() || !stack.back().wall_clock) return;
  const BudgetFrame& top = stack.back();
  const BudgetDuration elapsed = elapsed_since(top.start);
  if (elapsed >= *top.wall_clock) stop(BudgetError(BudgetError::WallClock{*top.wall_clock, elapsed}));
}

void poll_size(std::uint64_t size) {
  if (auto ok = check_size(size); !ok) stop(ok.error());
}

void poll_time(BudgetDuration need) {
  if (auto ok = check_time(need); !ok) stop(ok.error());
}

void request_cancel() { g_cancelled.exchange(true); }
void clear_cancel() { g_cancelled.exchange(false); }
bool is_cancelled() { return g_cancelled.load(); }

std::string error_message(const BudgetError& e) {
  return fmt::format("{}[{}] {}", kMarker, e.code(), e.message());
}

bool has_marker(std::string_view msg) { return msg.starts_with(kMarker); }

std::optional<std::string_view> marker_code(std::string_view msg) {
  if (!has_marker(msg)) return std::nullopt;
  std::string_view rest = msg.substr(kMarker.size());
  // The 14 characters are the two brackets and a 12-character code such as E-BUDGET-001. Testing
  // the length first keeps both index reads inside the view.
  if (rest.size() < 14 || rest[0] != '[' || rest[13] != ']') return std::nullopt;
  std::string_view code = rest.substr(1, 12);
  // Returns the table's own text and not a slice of msg, so the result stays valid after the
  // message is gone.
  for (const ErrorRow& r : ErrorTraits<BudgetError>::rows())
    if (code == r.code) return r.code;
  return std::nullopt;
}

}  // namespace budget
}  // namespace vortanix
