/*
 * Converts one Python argument to an exact rational. Index-capable objects convert directly;
 * otherwise the numerator and denominator attributes are read, as integers when both are Python
 * ints and through their text when not. Refused input comes back as a PendingError in the result,
 * so raising it is left to the caller.
 */
#include "py/exact_binding.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

namespace vortanix::py {
namespace {

// Both empty returns leave the Python exception set, so the caller has to clear or replace it.
// Taking the length along keeps text with an embedded NUL whole.
std::optional<std::string> str_text(PyObject* o) {
  Ref s(PyObject_Str(o));
  if (!s) return std::nullopt;
  Py_ssize_t n = 0;
  const char* data = PyUnicode_AsUTF8AndSize(s.get(), &n);
  if (data == nullptr) return std::nullopt;
  return std::string(data, static_cast<std::size_t>(n));
}

}  // namespace

Converted<BigRat> exact_binding_to_rational(PyObject* obj) {
  if (PyIndex_Check(obj)) {
    Ref n(PyNumber_Index(obj));
    if (!n) return std::unexpected(PendingError::fetch());
    auto v = py_to_integer(n.get());
    if (!v) return std::unexpected(std::move(v.error()));
    return BigRat(*v);
  }
  const std::string with_type =
      fmt::format("exact bindings must be int or fractions.Fraction, got {}", py_type_name(obj));
  Ref num(PyObject_GetAttrString(obj, "numerator"));
  // Skipped when the first lookup failed, so no second lookup runs with an exception pending.
  Ref den(num ? PyObject_GetAttrString(obj, "denominator") : nullptr);
  if (num && den && PyLong_Check(num.get()) && PyLong_Check(den.get())) {
    // A Fraction's parts cross as hexadecimal, whatever their size.
    auto n = py_to_integer(num.get());
    if (!n) return std::unexpected(std::move(n.error()));
    auto d = py_to_integer(den.get());
    if (!d) return std::unexpected(std::move(d.error()));
    if (d->is_zero())
      return std::unexpected(
          PendingError::make(PyExc_ValueError, "exact binding denominator must be non-zero"));
    return BigRat(*n, *d);
  }
  auto nt = num ? str_text(num.get()) : std::nullopt;
  auto dt = den && nt ? str_text(den.get()) : std::nullopt;
  if (!nt || !dt) {
    // A failed lookup or str() left its own error behind; it is dropped in favour of the
    // TypeError.
    PyErr_Clear();
    return std::unexpected(PendingError::make(PyExc_TypeError, with_type));
  }
  auto n = BigInt::parse(*nt), d = BigInt::parse(*dt);
  if (!n || !d)
    return std::unexpected(
        PendingError::make(PyExc_TypeError, "exact bindings must be int or fractions.Fraction"));
  if (d->is_zero())
    return std::unexpected(
        PendingError::make(PyExc_ValueError, "exact binding denominator must be non-zero"));
  return BigRat(*n, *d);
}

}  // namespace vortanix::py
