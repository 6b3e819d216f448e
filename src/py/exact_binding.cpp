#include "py/exact_binding.hpp"

#include <fmt/format.h>

#include <optional>

namespace vortanix::py {
namespace {

Converted<BigRat> refuse(PyObject* obj) {
  return std::unexpected(PendingError::make(
      PyExc_TypeError, fmt::format("cannot convert {} to an exact rational", py_type_name(obj))));
}

// An int object exactly; nothing (no exception left set) for anything else.
std::optional<BigInt> exact_int(PyObject* o) {
  if (!PyLong_Check(o)) return std::nullopt;
  auto v = py_to_integer(o);
  if (!v) return std::nullopt;
  return std::move(*v);
}

}  // namespace

Converted<BigRat> exact_binding_to_rational(PyObject* obj) {
  if (PyFloat_Check(obj) || PyComplex_Check(obj)) return refuse(obj);
  if (auto n = exact_int(obj)) return BigRat(*n);
  Ref num(PyObject_GetAttrString(obj, "numerator"));
  Ref den(num ? PyObject_GetAttrString(obj, "denominator") : nullptr);
  if (!num || !den) {
    PyErr_Clear();
    return refuse(obj);
  }
  auto n = exact_int(num.get());
  auto d = n ? exact_int(den.get()) : std::nullopt;
  if (!n || !d) return refuse(obj);
  if (d->is_zero())
    return std::unexpected(PendingError::make(PyExc_ZeroDivisionError, "zero denominator"));
  return BigRat(*n, *d);
}

}  // namespace vortanix::py
