/*
 * Carries values between Python objects and the engine's integers, rationals, domains and pool
 * expressions. A helper that fails packs the exception into a PendingError inside the
 * std::expected it returns, and the interpreter's own error indicator is left clear until the
 * caller raises it. Integers try a 64-bit path first and cross as hexadecimal text when they are
 * larger; rationals and operands build on those integer steps. Nearly all of it calls the Python C
 * API and so needs the interpreter lock, but precision_refusal and domain_from_text touch no
 * Python object.
 */
#include "py/convert.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/kernel/fault.hpp"
#include "py/errors.hpp"
#include "py/expr.hpp"
#include "py/pool.hpp"

namespace vortanix::py {

// ------------------------------------------------------------ PendingError

PendingError PendingError::make(PyObject* type, std::string_view message) {
  Ref text(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
  // Calls type(message) as Python code would. If the text could not be made the call is skipped,
  // so the error already set is the one that fetch() takes.
  Ref value(text ? PyObject_CallFunctionObjArgs(type, text.get(), nullptr) : nullptr);
  if (!value) return fetch();  // the failure to build it is what the caller gets
  PendingError e;
  // The caller keeps its reference to type, so this object takes one of its own. The traceback
  // stays empty, which raise() passes on as null.
  e.type_ = Ref::borrow(type);
  e.value_ = std::move(value);
  return e;
}

PendingError PendingError::fetch() {
  PyObject *type, *value, *tb;
  // Fetching clears the indicator and hands over owned references, so the Refs below adopt them
  // without another increment.
  PyErr_Fetch(&type, &value, &tb);
  if (type == nullptr) internal_fault("no Python exception to take");
  // CPython may hold the value as a bare argument rather than an instance. Normalizing can replace
  // all three pointers, so it has to run before the Refs adopt them.
  PyErr_NormalizeException(&type, &value, &tb);
  PendingError e;
  e.type_ = Ref(type);
  e.value_ = Ref(value);
  e.traceback_ = Ref(tb);
  return e;
}

void PendingError::raise() const {
  PyObject* t = type_.get();
  PyObject* v = value_.get();
  PyObject* tb = traceback_.get();
  // PyErr_Restore steals one reference to each pointer. The increments pay for that, so this
  // object keeps its own references and can be raised again; the X forms accept a null traceback.
  Py_XINCREF(t);
  Py_XINCREF(v);
  Py_XINCREF(tb);
  PyErr_Restore(t, v, tb);
}

void PendingError::throw_it() const {
  // ErrorSet carries no details, so the Python exception must be in place before the throw.
  raise();
  throw ErrorSet{};
}

namespace {

PendingError error(PyObject* type, std::string_view message) {
  return PendingError::make(type, message);
}

std::unexpected<PendingError> fail(PyObject* type, std::string_view message) {
  return std::unexpected(error(type, message));
}

// Call it only right after a Python call has failed; with no exception set, fetch() ends in an
// internal fault.
std::unexpected<PendingError> fail_pending() { return std::unexpected(PendingError::fetch()); }

// UTF-8 text of a str object; nullopt with the error set when it has none.
std::optional<std::string> utf8(PyObject* s) {
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s, &n);
  if (p == nullptr) return std::nullopt;
  return std::string(p, static_cast<std::size_t>(n));
}

// str(obj) as text; nullopt with the error set when str() fails.
std::optional<std::string> str_of(PyObject* obj) {
  Ref s(PyObject_Str(obj));
  if (!s) return std::nullopt;
  return utf8(s.get());
}

// The signed 64-bit value of an int (or an object with an integer index);
// nullopt with no error set when there is none.
std::optional<std::int64_t> as_i64(PyObject* obj) {
  long long v = PyLong_AsLongLong(obj);
  // -1 is both a valid result and the error mark, so the indicator decides. The clear also drops
  // an error from the object's own __index__, which is why py_to_integer calls PyNumber_Index
  // again.
  if (v == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return v;
}

// An exact int of any size, crossing as hexadecimal text.
Converted<BigInt> big_from_pylong(PyObject* obj) {
  Ref hex(PyNumber_ToBase(obj, 16));
  if (!hex) return fail_pending();
  auto text = utf8(hex.get());
  if (!text) return fail_pending();
  std::string_view t = *text;
  // The sign comes before the prefix, so it is removed first: -255 arrives as "-0xff", becomes
  // "0xff", then "ff", parses to 255 and is negated at the end.
  bool negative = t.starts_with('-');
  if (negative) t.remove_prefix(1);
  if (t.starts_with("0x")) t.remove_prefix(2);
  auto v = BigInt::parse(t, 16);
  // Python itself wrote this text, so a parse failure is an engine fault and not a bad argument.
  if (!v) internal_fault(fmt::format("unexpected hexadecimal text of an int: {}", *text));
  return negative ? -*v : std::move(*v);
}

std::optional<BigInt> parse_decimal(std::string_view text) { return BigInt::parse(text, 10); }

}  // namespace

// ------------------------------------------------------------ numbers

std::optional<std::string> precision_refusal(std::uint32_t bits) {
  // bits is unsigned, so 0 is the one value refused at the low end; 16777216 is still accepted and
  // 16777217 is not.
  if (bits >= 1 && bits <= kMaxPrecisionBits) return std::nullopt;
  return fmt::format("precision must be between 1 and {} bits (got {})", kMaxPrecisionBits, bits);
}

Converted<std::uint32_t> check_precision_bits(std::uint32_t bits) {
  if (auto refused = precision_refusal(bits)) return fail(PyExc_ValueError, *refused);
  return bits;
}

Converted<BigInt> py_to_integer(PyObject* obj) {
  if (auto v = as_i64(obj)) return BigInt(static_cast<long long>(*v));
  // Reached when the value is outside 64 bits: 2**63 fails as_i64 by one and goes through
  // hexadecimal.
  if (PyLong_Check(obj)) return big_from_pylong(obj);
  if (PyIndex_Check(obj)) {
    // An integer index of any size converts exactly; an index that raises is
    // the object's own error.
    Ref index(PyNumber_Index(obj));
    if (!index) return fail_pending();
    return big_from_pylong(index.get());
  }
  // What is left has no integer index. A str such as "12" fails as_i64 with a TypeError, which is
  // cleared, and is then read as text.
  auto text = str_of(obj);
  if (!text) return fail_pending();
  if (auto v = parse_decimal(*text)) return std::move(*v);
  return fail(PyExc_OverflowError,
              fmt::format("integer literal out of range or invalid: {}", *text));
}

namespace {

// num/den of two Python ints, which cross as hexadecimal: the interpreter's
// str() of an int refuses more than a few thousand digits.
Converted<BigRat> ratio_of_ints(PyObject* num, PyObject* den, std::string_view zero_den) {
  auto n = py_to_integer(num);
  if (!n) return std::unexpected(std::move(n.error()));
  auto d = py_to_integer(den);
  if (!d) return std::unexpected(std::move(d.error()));
  // Zero is refused here, before BigRat has to reduce the pair. The caller supplies the message,
  // since operands and coefficients word it differently.
  if (d->is_zero()) return fail(PyExc_ZeroDivisionError, zero_den);
  return BigRat(*n, *d);
}

}  // namespace

Converted<BigRat> py_to_rational(PyObject* obj) {
  static constexpr std::string_view kZeroDen = "Fps coefficient denominator is zero";
  if (auto v = as_i64(obj)) return BigRat(BigInt(static_cast<long long>(*v)));

  if (PyTuple_Check(obj) && PyTuple_Size(obj) == 2) {
    // PyTuple_GetItem returns borrowed references, so no Ref holds them. If either part does not
    // fit 64 bits, the object goes on to the attribute lookup below.
    auto p = as_i64(PyTuple_GetItem(obj, 0));
    auto q = p ? as_i64(PyTuple_GetItem(obj, 1)) : std::nullopt;
    if (p && q) {
      if (*q == 0) return fail(PyExc_ZeroDivisionError, kZeroDen);
      return BigRat::from_i64_pair(*p, *q);
    }
  }

  Ref num(PyObject_GetAttrString(obj, "numerator"));
  // The denominator is looked up only after the numerator was found, so no C API call is made with
  // an exception already pending.
  Ref den(num ? PyObject_GetAttrString(obj, "denominator") : nullptr);
  if (num && den && PyLong_Check(num.get()) && PyLong_Check(den.get()))
    return ratio_of_ints(num.get(), den.get(), kZeroDen);
  // Both attributes exist but at least one is not a Python int, as with another library's integer
  // type, so each is read through its decimal text.
  if (num && den) {
    auto nt = str_of(num.get());
    if (!nt) return fail_pending();
    auto n = parse_decimal(*nt);
    if (!n) return fail(PyExc_TypeError, fmt::format("invalid numerator: {}", *nt));
    auto dt = str_of(den.get());
    if (!dt) return fail_pending();
    auto d = parse_decimal(*dt);
    if (!d) return fail(PyExc_TypeError, fmt::format("invalid denominator: {}", *dt));
    if (d->is_zero()) return fail(PyExc_ZeroDivisionError, kZeroDen);
    return BigRat(*n, *d);
  }
  PyErr_Clear();  // a missing attribute sends the object on to its text

  auto text = str_of(obj);
  if (!text) return fail_pending();
  if (auto n = parse_decimal(*text)) return BigRat(*n);
  return fail(PyExc_TypeError, fmt::format("cannot coerce {} to a rational", *text));
}

Converted<Ref> integer_to_py(const BigInt& n) {
  if (n.fits_i64()) {
    Ref v(PyLong_FromLongLong(n.to_i64()));
    if (!v) return fail_pending();
    return v;
  }
  std::string hex = n.to_string(16);
  // Hexadecimal is exempt from the interpreter's limit on decimal digits, and a leading minus sign
  // is accepted, so negative values need no extra step.
  Ref v(PyLong_FromString(hex.c_str(), nullptr, 16));
  if (!v) return fail_pending();
  return v;
}

Converted<Ref> fraction_to_py(const BigRat& q) {
  Ref fractions(PyImport_ImportModule("fractions"));
  if (!fractions) return fail_pending();
  Ref fraction(PyObject_GetAttrString(fractions.get(), "Fraction"));
  if (!fraction) return fail_pending();
  // Numerator and denominator as ints (hexadecimal inside), never as one
  // decimal text, which the interpreter refuses past a few thousand digits.
  auto num = integer_to_py(q.num());
  if (!num) return num;
  auto den = integer_to_py(q.den());
  if (!den) return den;
  // The closing nullptr ends the argument list; without it the call would read past its arguments.
  Ref v(PyObject_CallFunctionObjArgs(fraction.get(), num->get(), den->get(), nullptr));
  if (!v) return fail_pending();
  return v;
}

Converted<Ref> rational_to_py(const BigRat& q) {
  // 4/2 is held as 2/1 and comes out as the int 2, while 1/2 comes out as Fraction(1, 2).
  if (q.is_integer()) return integer_to_py(q.num());
  return fraction_to_py(q);
}

// ------------------------------------------------------------ domains

std::optional<Domain> domain_from_text(std::string_view text) {
  static constexpr std::pair<std::string_view, Domain> kNames[] = {
      {"real", Domain::Real},         {"complex", Domain::Complex},
      {"integer", Domain::Integer},   {"positive", Domain::Positive},
      {"nonneg", Domain::NonNegative}, {"nonnegative", Domain::NonNegative},
      {"nonzero", Domain::NonZero},
  };
  // Matching is exact and depends on case: "nonneg" and "nonnegative" both give NonNegative, but
  // "Real" matches nothing.
  for (const auto& [name, domain] : kNames) {
    if (text == name) return domain;
  }
  return std::nullopt;
}

Converted<Domain> parse_domain_arg(PyObject* obj) {
  if (obj == nullptr || obj == Py_None) return Domain::Real;
  // The cast checks no range, so domain_code must number its values as the Domain enum does.
  if (is_domain(obj)) return static_cast<Domain>(domain_code(obj));
  if (PyUnicode_Check(obj)) {
    auto text = utf8(obj);
    if (!text) return fail_pending();
    // An unknown name is not an error: "Integer" with a capital letter gives Real.
    return domain_from_text(*text).value_or(Domain::Real);
  }
  return fail(PyExc_TypeError, "domain must be a str (e.g. 'real') or vortanix.Domain");
}

// ------------------------------------------------------------ operands

namespace {

std::unexpected<PendingError> pool_mismatch() {
  // Sets the exception and takes it straight back, so this path shares the error that other code
  // raises for mixed pools.
  raise_pool_mismatch();
  return fail_pending();
}

}  // namespace

Converted<ExprId> expr_or_int_to_id(PyObject* pool_obj, PyObject* obj, std::string_view label) {
  if (is_expr(obj)) {
    // Identity of the pool object is the test, because an id has meaning only within the pool that
    // made it.
    if (expr_pool_object(obj) != pool_obj) return pool_mismatch();
    return expr_id(obj);
  }
  if (auto v = as_i64(obj)) return pool_of(pool_obj).integer_i64(*v);
  Ref type_text(PyObject_Str(reinterpret_cast<PyObject*>(Py_TYPE(obj))));
  auto type = type_text ? utf8(type_text.get()) : std::nullopt;
  if (!type) return fail_pending();
  return fail(PyExc_TypeError,
              fmt::format("{} must be an vortanix Expr or an int, got {}", label, *type));
}

// There are three outcomes: an error to raise, an id, or a success holding an empty optional,
// which tells the operator to answer NotImplemented. The tests run from exact to inexact, so 2**70
// stays an integer and Fraction(1, 3) is not rounded to a double.
Converted<std::optional<ExprId>> operand_to_id(PyObject* pool_obj, PyObject* operand) {
  if (is_expr(operand)) {
    if (expr_pool_object(operand) != pool_obj) return pool_mismatch();
    return std::optional<ExprId>(expr_id(operand));
  }
  const ExprPool& pool = pool_of(pool_obj);
  if (auto v = as_i64(operand)) return std::optional<ExprId>(pool.integer_i64(*v));
  if (PyLong_Check(operand)) {
    auto big = py_to_integer(operand);
    if (!big) return std::unexpected(std::move(big.error()));
    return std::optional<ExprId>(pool.integer_big(std::move(*big)));
  }
  // An exact rational (a fractions.Fraction, or anything else with int
  // numerator and denominator) stays exact; a float has neither.
  if (!PyFloat_Check(operand)) {
    Ref num(PyObject_GetAttrString(operand, "numerator"));
    Ref den(num ? PyObject_GetAttrString(operand, "denominator") : nullptr);
    if (num && den && PyLong_Check(num.get()) && PyLong_Check(den.get())) {
      auto q = ratio_of_ints(num.get(), den.get(), "a rational with denominator zero");
      if (!q) return std::unexpected(std::move(q.error()));
      return std::optional<ExprId>(pool.number(*q));
    }
    PyErr_Clear();  // no such attributes: the float conversion decides
  }
  double d = PyFloat_AsDouble(operand);
  // As in as_i64, -1.0 may be a real value, so the indicator is checked too.
  if (d == -1.0 && PyErr_Occurred()) {
    // Only "no float conversion" makes the operator answer NotImplemented; an
    // error raised by the operand's own conversion (or an interrupt) goes on.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return fail_pending();
    PyErr_Clear();
    return std::optional<ExprId>();
  }
  // 53 bits is the full significand of a double, so the conversion loses nothing.
  return std::optional<ExprId>(pool.float_(d, 53));
}

std::string py_type_name(PyObject* obj) {
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(obj));
  Ref module(PyObject_GetAttrString(type, "__module__"));
  Ref name(module ? PyObject_GetAttrString(type, "__name__") : nullptr);
  std::optional<std::string> m =
      module && PyUnicode_Check(module.get()) ? utf8(module.get()) : std::nullopt;
  std::optional<std::string> n =
      name && PyUnicode_Check(name.get()) ? utf8(name.get()) : std::nullopt;
  if (!m || !n) {
    // The result is a plain string with no place for an error, so a failed lookup must not leave
    // one set for the next Python call to trip over.
    PyErr_Clear();
    return "<unknown>";
  }
  return fmt::format("{}.{}", *m, *n);
}

}  // namespace vortanix::py
