// Runs `f` and returns the message of the InternalFault it throws, so tests
// can assert on which invariant tripped.
#pragma once

#include <string>

#include "core/kernel/fault.hpp"

namespace vortanix {

template <class F>
std::string fault_text(F&& f) {
  try {
    f();
  } catch (const InternalFault& e) {
    return e.what();
  }
  return "<no fault>";
}

}  // namespace vortanix
