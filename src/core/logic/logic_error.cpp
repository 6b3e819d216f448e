/*
 * Renders a logic error as its stored text, with nothing added.
 */
#include "core/logic/logic_error.hpp"

namespace vortanix {

std::string LogicError::message() const { return text; }

}  // namespace vortanix
