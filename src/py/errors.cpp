/*
 * Turns an engine failure into the current Python exception. raise_report takes the interpreter
 * lock, splits the report into its parts and hands them to raise_coded, which composes the text,
 * builds the instance, attaches the attributes and makes it current. A text or instance that
 * cannot be built ends in an internal fault, while a lost attribute is tolerated. The raising
 * functions return nullptr, so a binding can pass their result straight on.
 */
#include "py/errors.hpp"

#include <fmt/format.h>

#include "core/kernel/fault.hpp"
#include "py/bind/bind.hpp"
#include "py/exceptions.hpp"

namespace vortanix::py {
namespace {

// Holds the interpreter lock for the conversion, taking it if this thread
// does not hold it already.
class HoldLock {
 public:
  // PyGILState_Ensure may nest. The saved state tells the destructor whether to release the lock
  // or leave it with a caller that held it already.
  HoldLock() : state_(PyGILState_Ensure()) {}
  ~HoldLock() { PyGILState_Release(state_); }
  HoldLock(const HoldLock&) = delete;
  HoldLock& operator=(const HoldLock&) = delete;

 private:
  PyGILState_STATE state_;
};

// Engine texts may carry bytes from outside (a pool file's number text); a
// broken sequence must not turn the error report itself into a failure.
Ref utf8(std::string_view s) {
  return Ref(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace"));
}

// A null value means the conversion before it failed and left its own error pending. Clearing
// covers that case and a failed set alike, so the exception goes out without this attribute.
void set_attr_or_drop(PyObject* obj, const char* name, PyObject* value) {
  if (value == nullptr || PyObject_SetAttrString(obj, name, value) != 0) PyErr_Clear();
}

}  // namespace

std::string compose_error_message(std::string_view code, std::string_view message,
                                  std::optional<std::string_view> remediation) {
  if (remediation) return fmt::format("[{}] {}\nRemediation: {}", code, message, *remediation);
  return fmt::format("[{}] {}", code, message);
}

PyObject* raise_coded(PyObject* cls, std::string_view code, std::string_view message,
                      std::optional<std::string_view> remediation) {
  if (cls == nullptr) internal_fault("exception class missing for an engine error");
  Ref text = utf8(compose_error_message(code, message, remediation));
  if (!text) {
    PyErr_Clear();
    internal_fault("engine error text could not be converted");
  }
  Ref inst(PyObject_CallFunctionObjArgs(cls, text.get(), nullptr));
  if (!inst) {
    PyErr_Clear();
    internal_fault("exception instance could not be created");
  }
  // The attributes go on before PyErr_SetObject, because set_attr_or_drop may call PyErr_Clear,
  // which would wipe the exception if it were already current.
  Ref code_obj = utf8(code);
  set_attr_or_drop(inst.get(), "code", code_obj.get());
  if (remediation) {
    Ref rem = utf8(*remediation);
    set_attr_or_drop(inst.get(), "remediation", rem.get());
  } else {
    set_attr_or_drop(inst.get(), "remediation", Py_None);
  }
  set_attr_or_drop(inst.get(), "span", Py_None);
  PyErr_SetObject(cls, inst.get());
  return nullptr;
}

PyObject* raise_report(ExceptionKind kind, const ErrorReport& report) {
  HoldLock lock;
  std::optional<std::string_view> rem;
  if (report.remediation) rem = *report.remediation;
  return raise_coded(exc::class_of(kind), report.code, report.message, rem);
}

PyObject* raise_pool_mismatch() {
  HoldLock lock;
  PyErr_SetString(exc::PoolError(),
                  "expressions belong to different ExprPool instances; combine only symbols and "
                  "values created from the same pool");
  return nullptr;
}

}  // namespace vortanix::py
