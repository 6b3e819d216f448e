#pragma once
// Engine errors to Python exceptions. raise_error(e) builds an instance of the
// class the error type's trait names, with the message "[CODE] message" (plus a
// line "Remediation: ..." when the variant has one), sets `code`, `remediation`
// and `span` on it, makes it the current exception and returns nullptr, so a
// binding ends with `return raise_error(e);` (or raises, then throws ErrorSet
// from bind.hpp). It takes the interpreter lock when the calling thread does
// not hold it.
#include <Python.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/kernel/errors.hpp"

namespace vortanix::py {

// "[code] message", then "\nRemediation: remediation" when there is one.
std::string compose_error_message(std::string_view code, std::string_view message,
                                  std::optional<std::string_view> remediation);

// The common step: calls `cls` with the composed text, sets code, remediation
// (None when absent) and span (None), raises it; returns nullptr. Caller holds
// the lock.
PyObject* raise_coded(PyObject* cls, std::string_view code, std::string_view message,
                      std::optional<std::string_view> remediation);

// raise_coded with the class of `kind`, taking the lock when needed.
PyObject* raise_report(ExceptionKind kind, const ErrorReport& report);

// Any engine error with a trait: its class and its report come from the trait
// (and the trait's hooks, which may take a per-thread record).
template <TraitedError E>
PyObject* raise_error(const E& e) {
  return raise_report(exception_kind(e), error_report(e));
}

// PoolError "expressions belong to different ExprPool instances; ..." with no
// code, remediation or span attribute.
PyObject* raise_pool_mismatch();

}  // namespace vortanix::py
