#pragma once
// Argument conversions shared by the binding code: precision bounds, Python ints
// and rationals to and from engine numbers, the domain argument, and operands
// in an expression's pool. Each helper returns its value or a ready exception
// (PendingError); none raises by itself and none releases the interpreter lock.
//
//   BigInt v = unwrap(py_to_integer(obj));  // raises and throws ErrorSet on failure
#include <Python.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/kernel/number.hpp"
#include "core/kernel/pool.hpp"
#include "py/bind/bind.hpp"

namespace vortanix::py {

// A Python exception instance ready to be raised.
class PendingError {
 public:
  // An instance of `type` with one message argument.
  static PendingError make(PyObject* type, std::string_view message);
  // Takes the exception currently set in the interpreter (one must be set).
  static PendingError fetch();

  // Sets it as the current exception.
  void raise() const;
  // raise(), then throw ErrorSet.
  [[noreturn]] void throw_it() const;

  PyObject* type() const { return type_.get(); }
  PyObject* value() const { return value_.get(); }

 private:
  Ref type_, value_, traceback_;
};

template <class T>
using Converted = std::expected<T, PendingError>;

// The value, or raise the error and throw ErrorSet.
template <class T>
T unwrap(Converted<T>&& c) {
  if (!c) c.error().throw_it();
  return std::move(*c);
}

inline constexpr std::uint32_t kMaxPrecisionBits = 16'777'216;  // 2^24

// 1 <= bits <= 2^24, else ValueError "precision must be between 1 and 16777216
// bits (got {bits})".
Converted<std::uint32_t> check_precision_bits(std::uint32_t bits);
// Its refusal as plain text, for a body run without the interpreter lock
// (raised by the kit as ValueError once the lock is back).
std::optional<std::string> precision_refusal(std::uint32_t bits);

// An int (or an object with an integer index) of any size, exactly; else the
// str() text parsed as a decimal integer (OverflowError "integer literal out of
// range or invalid: {text}" when it does not parse). An integer index that
// raises passes its error on.
Converted<BigInt> py_to_integer(PyObject* obj);

// An int, a pair (p, q) of 64-bit ints, an object with numerator/denominator
// (fractions.Fraction, big ints), or a decimal text; in lowest terms.
Converted<BigRat> py_to_rational(PyObject* obj);

// A Python int (new reference) of any size.
Converted<Ref> integer_to_py(const BigInt& n);
// A Python int when the denominator is 1, else a fractions.Fraction.
Converted<Ref> rational_to_py(const BigRat& q);
// A fractions.Fraction, also for an integer.
Converted<Ref> fraction_to_py(const BigRat& q);

// None -> Real; a Domain instance -> its value; a str by exact name ("complex",
// "integer", "positive", "nonneg"/"nonnegative", "nonzero"; anything else
// Real); other objects TypeError.
// The domain a text names ("real", "complex", "integer", "positive",
// "nonneg"/"nonnegative", "nonzero"), if any.
std::optional<Domain> domain_from_text(std::string_view text);
Converted<Domain> parse_domain_arg(PyObject* obj);

// An Expr of `pool_obj` (identity), or a 64-bit int interned as an Integer.
// TypeError "{label} must be an vortanix Expr or an int, got {type}" otherwise;
// PoolError (raise_pool_mismatch, py/errors.hpp) for an Expr of another pool.
Converted<ExprId> expr_or_int_to_id(PyObject* pool_obj, PyObject* obj, std::string_view label);

// The other operand of an arithmetic or comparison operator, in `pool_obj`:
// an Expr of that pool, an int (exact Integer of any size), anything with a
// float conversion (53-bit Float). nullopt when not convertible, that is when
// the float conversion raises TypeError (the operator answers NotImplemented);
// any other error of that conversion passes through; PoolError for an Expr of
// another pool.
Converted<std::optional<ExprId>> operand_to_id(PyObject* pool_obj, PyObject* operand);

// "{type.__module__}.{type.__name__}", e.g. "builtins.float"; "<unknown>" when
// either cannot be read.
std::string py_type_name(PyObject* obj);

}  // namespace vortanix::py
