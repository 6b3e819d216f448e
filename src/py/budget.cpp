// Budget, cancellation and note-context functions of the module.
#include "core/budget/budget.hpp"

#include <Python.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>

#include "py/bind/kit.hpp"
#include "py/call_state.hpp"
#include "py/registry.hpp"

namespace vortanix::py {

namespace {

// Atomic because all threads share this one count, unlike the budget depth, which is kept per
// thread.
std::atomic<std::uint64_t> g_active_context_frames{0};

// A non-negative number of seconds as a duration rounded to the nearest
// nanosecond, ties to even; exact for every double (no product rounding).
BudgetDuration seconds_to_duration(double seconds) {
  int exp = 0;
  double frac = std::frexp(seconds, &exp);  // seconds = frac * 2^exp, frac in [0.5, 1)
  // A double has 53 significant bits, so this product is a whole number below 2^53 and the cast
  // loses nothing. After the exponent is adjusted, seconds = mant * 2^exp. Multiplying by 10^9,
  // which is below 2^30, stays below 2^83 and fits in 128 bits.
  auto mant = static_cast<unsigned __int128>(std::ldexp(frac, 53));
  exp -= 53;
  unsigned __int128 scaled = mant * 1'000'000'000u;
  std::uint64_t ns = 0;
  if (seconds == 0.0) {
    ns = 0;
  } else if (exp >= 0) {
    ns = static_cast<std::uint64_t>(scaled << exp);  // bounded: seconds <= 100 years
  } else if (exp <= -120) {
    // Here the value is below 2^83 / 2^120 = 2^-37 nanoseconds and rounds to zero. The branch also
    // keeps the shift below under 128, beyond which it would be undefined.
    ns = 0;
  } else {
    unsigned shift = static_cast<unsigned>(-exp);
    unsigned __int128 q = scaled >> shift;
    unsigned __int128 rem = scaled - (q << shift);
    unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    // For 2^-10 s the exact value is 976562.5 ns: the remainder equals `half` and q = 976562 is
    // even, so it stays. For 3 * 2^-10 s it is 2929687.5 ns, and the odd quotient goes up to
    // 2929688.
    if (rem > half || (rem == half && (q & 1) != 0)) ++q;
    ns = static_cast<std::uint64_t>(q);
  }
  return BudgetDuration::from_nanos(ns);
}

// In nanoseconds this is about 3.15e18, below the 1.8e19 that 64 bits can hold, so a capped
// duration always fits.
constexpr double kMaxWallSeconds = 3'153'600'000.0;  // 100 years of 365 days

void py_push_budget(std::optional<double> wall_ms, std::optional<std::uint64_t> max_steps,
                    std::optional<std::uint64_t> seed) {
  Budget budget;
  budget.max_steps = max_steps;
  budget.seed = seed;
  if (wall_ms) {
    // Checked before anything is pushed, so a refused call leaves the stack as it was. The
    // finiteness test is needed for NaN, which would pass the comparison with zero.
    if (!std::isfinite(*wall_ms) || *wall_ms < 0.0)
      throw_error(PyExc_ValueError, "wall_ms must be a finite, non-negative number of milliseconds");
    budget.wall_clock = seconds_to_duration(std::min(*wall_ms / 1000.0, kMaxWallSeconds));
  }
  // The engine's frame goes first, because BudgetDepth::push undoes exactly that frame when it
  // fails.
  budget::push(budget);
  BudgetDepth::push();  // pops the frame again itself if it cannot count it
}

void py_note_context_push() { g_active_context_frames.fetch_add(1); }

void py_note_context_pop() {
  std::uint64_t cur = g_active_context_frames.load();
  // A plain subtraction at zero would wrap to 2^64 - 1. A failed exchange reloads `cur`, so the
  // test for zero is repeated: when two pops race for a count of 1, one takes it and the other
  // stops at 0.
  while (cur > 0 && !g_active_context_frames.compare_exchange_weak(cur, cur - 1)) {
  }
}

void py_pop_budget() {
  // The count is consulted first because it covers only frames pushed from Python. An unbalanced
  // call thus raises an error before it can remove a frame that engine code pushed for itself.
  if (!BudgetDepth::pop())
    throw_error(PyExc_RuntimeError, "pop_budget() called with no active budget on this thread");
  budget::pop();
}

// Asks the engine's stack, not the Python-side count, so a frame pushed by engine code counts as
// well.
bool py_is_budget_active() { return budget::is_active(); }
std::optional<std::uint64_t> py_budget_seed() { return budget::seed(); }
void py_request_cancel() { budget::request_cancel(); }
void py_clear_cancel() { budget::clear_cancel(); }
bool py_is_cancelled() { return budget::is_cancelled(); }

const Registrar kRegistrations[] = {
    Registrar{function<py_push_budget>(
        "push_budget(wall_ms=None, max_steps=None, seed=None)",
        "Push a [`vortanix_core::budget::Budget`] onto this thread's active-budget\n"
        "stack. Pair with [`py_pop_budget`]; `vortanix.context(budget=...)` calls\n"
        "both around its `with` block.")},
    Registrar{function<py_note_context_push>(
        "_note_context_push()",
        "Record that `vortanix._context` pushed a frame. See [`ACTIVE_CONTEXT_FRAMES`].")},
    Registrar{function<py_note_context_pop>(
        "_note_context_pop()",
        "Record that `vortanix._context` popped a frame. Saturates at zero so an\n"
        "unbalanced pop cannot wrap the counter into a permanently non-zero state.")},
    Registrar{function<py_pop_budget>(
        "pop_budget()",
        "Pop the most recently pushed [`vortanix_core::budget::Budget`] from this\n"
        "thread's active-budget stack, dropping its guard.")},
    Registrar{function<py_is_budget_active>(
        "is_budget_active()",
        "`True` if a [`vortanix_core::budget::Budget`] is active on this thread.")},
    Registrar{function<py_budget_seed>(
        "budget_seed()", "The seed of the innermost active budget on this thread, or `None`.")},
    Registrar{function<py_request_cancel>(
        "request_cancel()",
        "Request cancellation of the current cooperative operation(s), process-wide.")},
    Registrar{function<py_clear_cancel>("clear_cancel()",
                                               "Clear a previously requested cancellation.")},
    Registrar{function<py_is_cancelled>(
        "is_cancelled()", "`True` if [`py_request_cancel`] was called and not yet cleared.")},
};

}  // namespace

std::uint64_t active_context_frames() { return g_active_context_frames.load(); }

}  // namespace vortanix::py
