#pragma once
// The error of logic formulas.
#include <string>

namespace vortanix {

// A logic-formula failure; renders as its text ("E-LOGIC-001").
struct LogicError {
  std::string text;
  friend bool operator==(const LogicError&, const LogicError&) = default;
  std::string message() const;
};

}  // namespace vortanix
