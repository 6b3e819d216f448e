#include "core/integrate/deep_stack.hpp"

#include "core/integrate/algfn/elliptic/recognize.hpp"
#include "core/integrate/transcendental/tower.hpp"

namespace vortanix::engine {

SegmentCarry take_along() {
  SegmentCarry s;
  s.call = active_call();
  s.tower_slot = tower::budget_slot();
  s.inexact_constants = elliptic_output::inexact_constants();
  return s;
}

void arrive(const SegmentCarry& s) {
  set_active_call(s.call);
  tower::budget_slot() = s.tower_slot;
  elliptic_output::set_inexact_constants(s.inexact_constants);
}

}  // namespace vortanix::engine
