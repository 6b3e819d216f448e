#pragma once
// Deep integrands on a large stack. The integrators recurse once per nesting
// level in places (differentiation, the rule families, the evaluators); the
// caller's thread may have a small stack, so an input nested deeper than a
// few dozen levels is handled on a 16 MiB segment while the caller waits.
// The segment sees the caller's budget frames and the per-thread settings
// the integrators read.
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

// The per-thread state of the inverse-trigonometric by-parts family.
std::uint32_t& inverse_trig_guard();

// Everything the integrators keep per thread for the call under way: the
// budget frames aside, the nesting counters, the re-entry guards and the
// policies. A hop onto a segment takes it along and brings it back, so a
// deep integrand runs as a shallow one would.
struct CallState {
  RootSumPolicy policy = RootSumPolicy::Allow;
  std::uint32_t trig_guard = 0;
  std::uint32_t rewrite_depth = 0;
  std::uint32_t rewrite_late_depth = 0;
  std::uint32_t by_parts_active = 0;
  int late_route_depth = 0;
  int driver_depth = 0;
  std::vector<std::tuple<ExprId, ExprId, ExprId>> log_bases;
  std::optional<BudgetError> tower_slot;
  std::uint64_t inexact_constants = 0;
};
CallState save_call_state();
void restore_call_state(const CallState& s);

template <class F>
std::invoke_result_t<F> on_deep_stack(const ExprPool& pool, ExprId e, F&& f) {
  using R = std::invoke_result_t<F>;
  if (on_segment() || pool.depth(e) <= kInPlaceDepth) return f();
  struct Call {
    F& f;
    budget::Handoff budget;  // taken here, on the caller's thread
    CallState state;
    std::optional<R> out;
    static void run(void* raw) {
      auto* c = static_cast<Call*>(raw);
      const budget::Handoff::Enter caller(c->budget);
      const rational_integrate::RootSumPolicyScope policy(c->state.policy);
      restore_call_state(c->state);
      on_segment() = true;
      c->out.emplace(c->f());
      c->state = save_call_state();
    }
  } call{f, {}, save_call_state(), std::nullopt};
  kernel::run_on_big_stack(&Call::run, &call);
  restore_call_state(call.state);
  return std::move(*call.out);
}

}  // namespace vortanix::engine
