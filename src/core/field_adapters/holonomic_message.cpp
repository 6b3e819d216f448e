/*
 * Converts each holonomic error type to a MessageError through one overloaded name, so callers
 * write the same call whichever of these errors they hold.
 */
#include "core/field_adapters/holonomic_message.hpp"

#include <utility>

namespace vortanix::field_adapters {

MessageError holonomic_message(MessageError e) { return e; }
MessageError holonomic_message(const HolonomicOpError& e) { return {e.message()}; }
MessageError holonomic_message(const Telescoping2dError& e) { return {e.message()}; }
MessageError holonomic_message(const ModRecurrenceError& e) { return {e.message()}; }
MessageError holonomic_message(const QHolonomicError& e) { return {e.message()}; }

}  // namespace vortanix::field_adapters
