#pragma once
// A broken internal invariant. Engine code throws it; only the Python entry
// catches it, so it never crosses into the interpreter.
#include <stdexcept>
#include <string>

namespace vortanix {

class InternalFault : public std::runtime_error {
 public:
  explicit InternalFault(std::string what) : std::runtime_error(std::move(what)) {}
};

[[noreturn]] void internal_fault(std::string what);

}  // namespace vortanix
