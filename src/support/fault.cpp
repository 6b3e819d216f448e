/*
 * Throws Fault out of line, so callers need no throw expression themselves.
 */
#include "support/fault.hpp"

namespace support {

void fault(const std::string& what) { throw Fault(what); }

}  // namespace support
