#pragma once
// Deep integrands on a large stack. The integrators recurse once per nesting
// level in places (differentiation, the rule families, the evaluators); the
// caller's thread may have a small stack, so an input nested deeper than a
// few dozen levels is handled on a 16 MiB segment while the caller waits.
// The segment sees the caller's budget frames and the integration under way.
#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/integrate/engine.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/stack_guard.hpp"

namespace vortanix::engine {

// Depths up to this run where they are called.
inline constexpr std::uint32_t kInPlaceDepth = 48;

// Set on a segment's thread: work there stays there.
inline bool& on_segment() {
  thread_local bool flag = false;
  return flag;
}

// What a hop onto a segment takes along and brings back, the budget frames
// aside: the integration under way (its Integrator, whose state the segment
// then works on). A deep integrand so runs as a shallow one would.
struct SegmentCarry {
  const integrate::Integrator* call = nullptr;
};
SegmentCarry take_along();
void arrive(const SegmentCarry& s);
// The driver's record of the call under way on this thread; a segment's
// thread starts without one.
void set_active_call(const integrate::Integrator* call);

template <class F>
std::invoke_result_t<F> on_deep_stack(const ExprPool& pool, ExprId e, F&& f) {
  using R = std::invoke_result_t<F>;
  if (on_segment() || pool.depth(e) <= kInPlaceDepth) return f();
  struct Call {
    F& f;
    budget::Handoff budget;  // taken here, on the caller's thread
    SegmentCarry carry;
    std::optional<R> out;
    static void run(void* raw) {
      auto* c = static_cast<Call*>(raw);
      const budget::Handoff::Enter caller(c->budget);
      arrive(c->carry);
      on_segment() = true;
      // Brought back also when a budget stop is thrown on from the segment.
      struct Back {
        Call* c;
        ~Back() { c->carry = take_along(); }
      } back{c};
      c->out.emplace(c->f());
    }
  } call{f, {}, take_along(), std::nullopt};
  try {
    kernel::run_on_big_stack(&Call::run, &call);
  } catch (...) {
    arrive(call.carry);
    throw;
  }
  arrive(call.carry);
  return std::move(*call.out);
}

}  // namespace vortanix::engine
