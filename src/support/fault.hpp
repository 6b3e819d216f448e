#pragma once
// The one fault type of the whole system: a broken internal invariant. Engine
// code (the CAS kernel and the e-graph engine alike) throws it; only the
// Python entry and the engine's command line catch it.
#include <stdexcept>
#include <string>

namespace support {

class Fault : public std::logic_error {
 public:
  explicit Fault(const std::string& what) : std::logic_error(what) {}
};

[[noreturn]] void fault(const std::string& what);

}  // namespace support
