/*
 * Throws an InternalFault that takes over the caller's message string.
 */
#include "core/kernel/fault.hpp"

namespace vortanix {

void internal_fault(std::string what) { throw InternalFault(std::move(what)); }

}  // namespace vortanix
