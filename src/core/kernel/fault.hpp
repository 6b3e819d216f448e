#pragma once
// A broken internal invariant. Engine code throws it; only the Python entry
// catches it, so it never crosses into the interpreter. The system's one
// fault type.
#include <string>

#include "support/fault.hpp"

namespace vortanix {

using InternalFault = support::Fault;

[[noreturn]] inline void internal_fault(const std::string& what) { support::fault(what); }

}  // namespace vortanix
