#pragma once
// A broken internal invariant of the engine (never a fault of the program
// text: those are EngineError values).
#include <stdexcept>
#include <string>

namespace trellune {

class EngineFault : public std::logic_error {
 public:
  explicit EngineFault(const std::string& what) : std::logic_error(what) {}
};

[[noreturn]] void engine_fault(const std::string& what);

}  // namespace trellune
