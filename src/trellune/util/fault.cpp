/*
 * Throws an EngineFault that carries the message of a broken invariant.
 */
#include "trellune/util/fault.hpp"

namespace trellune {

void engine_fault(const std::string& what) { throw EngineFault(what); }

}  // namespace trellune
