/*
 * Captures the active call in a value that arrive later makes active.
 */
#include "core/integrate/deep_stack.hpp"

namespace vortanix::engine {

SegmentCarry take_along() { return SegmentCarry{active_call()}; }

void arrive(const SegmentCarry& s) { set_active_call(s.call); }

}  // namespace vortanix::engine
