#pragma once
// Deep integrands on a large stack. The integrators recurse once per nesting
// level in places (differentiation, the rule families, the evaluators); the
// caller's thread may have a small stack, so an input nested deeper than a
// few dozen levels is handled on a 16 MiB segment while the caller waits.
// The segment sees the caller's budget frames; the integration under way is
// the Integrator the work was handed, whose state the segment then works on,
// so a deep integrand runs as a shallow one would.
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

// Set on a segment's thread: work there stays there. A fact of the thread,
// not of the call: the evaluators hop here too, outside any integration.
inline bool& on_segment() {
  thread_local bool flag = false;
  return flag;
}

template <class F>
std::invoke_result_t<F> on_deep_stack(const ExprPool& pool, ExprId e, F&& f) {
  using R = std::invoke_result_t<F>;
  if (on_segment() || pool.depth(e) <= kInPlaceDepth) return f();
  struct Call {
    F& f;
    budget::Handoff budget;  // taken here, on the caller's thread
    std::optional<R> out;
    static void run(void* raw) {
      auto* c = static_cast<Call*>(raw);
      const budget::Handoff::Enter caller(c->budget);
      on_segment() = true;
      c->out.emplace(c->f());
    }
  } call{f, {}, std::nullopt};
  kernel::run_on_big_stack(&Call::run, &call);
  return std::move(*call.out);
}

}  // namespace vortanix::engine
