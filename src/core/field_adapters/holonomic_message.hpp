#pragma once
// Holonomic errors as the message-carrying variant of a caller's error type
// (a MessageError): an error that already is a message keeps its text, the
// holonomic families give their display text ("holonomic: search
// exhausted: ...").
#include "core/holonomic/holonomic_error.hpp"
#include "core/holonomic/qzeil/qzeil_error.hpp"
#include "core/kernel/errors.hpp"

namespace vortanix::field_adapters {

MessageError holonomic_message(MessageError e);
MessageError holonomic_message(const HolonomicOpError& e);
MessageError holonomic_message(const Telescoping2dError& e);
MessageError holonomic_message(const ModRecurrenceError& e);
MessageError holonomic_message(const QHolonomicError& e);

}  // namespace vortanix::field_adapters
