#include "core/integrate/deep_stack.hpp"

#include "core/integrate/algfn/elliptic/recognize.hpp"
#include "core/integrate/by_parts/by_parts.hpp"
#include "core/integrate/rewrite_stage.hpp"
#include "core/integrate/transcendental/risch.hpp"
#include "core/integrate/transcendental/tower.hpp"

namespace vortanix::engine {

CallState save_call_state() {
  CallState s;
  s.policy = rational_integrate::rootsum_policy();
  s.trig_guard = inverse_trig_guard();
  s.rewrite_depth = rewrite_depth();
  s.rewrite_late_depth = rewrite_late_depth();
  s.by_parts_active = by_parts::active_count();
  s.late_route_depth = risch::late_route_depth();
  s.driver_depth = risch::driver_call_depth();
  s.log_bases = log_case::active_bases();
  s.tower_slot = tower::budget_slot();
  s.inexact_constants = elliptic_output::inexact_constants();
  return s;
}

// The root-sum policy is set by its scope around the call, not here.
void restore_call_state(const CallState& s) {
  inverse_trig_guard() = s.trig_guard;
  rewrite_depth() = s.rewrite_depth;
  rewrite_late_depth() = s.rewrite_late_depth;
  by_parts::active_count() = s.by_parts_active;
  risch::late_route_depth() = s.late_route_depth;
  risch::driver_call_depth() = s.driver_depth;
  log_case::set_active_bases(s.log_bases);
  tower::budget_slot() = s.tower_slot;
  elliptic_output::set_inexact_constants(s.inexact_constants);
}

}  // namespace vortanix::engine
