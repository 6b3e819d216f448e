#pragma once
// A broken internal invariant of the engine (never a fault of the program
// text: those are EngineError values). The system's one fault type.
#include <string>

#include "support/fault.hpp"

namespace trellune {

using EngineFault = support::Fault;

[[noreturn]] inline void engine_fault(const std::string& what) { support::fault(what); }

}  // namespace trellune
