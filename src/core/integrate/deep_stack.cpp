#include "core/integrate/deep_stack.hpp"

#include "core/integrate/algebraic/elliptic/recognize.hpp"

namespace vortanix::engine {

SegmentCarry take_along() {
  SegmentCarry s;
  s.call = active_call();
  s.inexact_constants = elliptic_output::inexact_constants();
  return s;
}

void arrive(const SegmentCarry& s) {
  set_active_call(s.call);
  elliptic_output::set_inexact_constants(s.inexact_constants);
}

}  // namespace vortanix::engine
