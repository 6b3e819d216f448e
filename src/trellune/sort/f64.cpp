/*
 * Implements arithmetic, comparison, conversion and text output for double values, and files these
 * operations with the type registry. The operations are plain functions over argument words,
 * listed in one table with a compact signature string. Registration walks that table, expands the
 * string into sort handles and wraps the function in a FixedPrimitive. That wrapper checks the
 * argument count before it calls the function, so the functions index their arguments without a
 * check of their own. An empty optional means that the primitive does not hold for its arguments.
 */
#include "trellune/sort/f64.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "trellune/registry/type_info.hpp"
#include "trellune/sort/i64.hpp"
#include "trellune/sort/prim_helpers.hpp"
#include "trellune/sort/string.hpp"
#include "trellune/sort/term_builder.hpp"
#include "trellune/sort/unit.hpp"

namespace trellune {

std::string f64_to_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  // signbit is used because -0.0 < 0 is false; negative zero keeps its sign and prints as -0.0.
  std::string out = std::signbit(d) ? "-" : "";
  const double m = std::fabs(d);
  // Shortest round-trip digits and exponent, from the scientific form.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, m, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  // With the point dropped, 1234.5, written as 1.2345e+03, leaves the digits 12345 and the
  // exponent 3.
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits += c;
  int exp = 0;
  // from_chars does not accept a leading plus sign, so it is stepped over; a minus sign is read as
  // part of the number.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+'), sci.data() + sci.size(), exp);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  if (m == 0.0 || (m >= 1e-4 && m < 1e16)) {
    // Positional, at least one digit after the point.
    const int n = static_cast<int>(digits.size());
    if (m == 0.0) {
      out += "0.0";
    } else if (exp >= 0) {
      // The point falls after exp + 1 digits, so 12345 with exp 3 splits into 1234 and 5. For 1500
      // the digits are only 15, so two zeros are appended and the fraction becomes 0, giving
      // 1500.0.
      std::string int_part = digits.substr(0, std::min<std::size_t>(digits.size(), exp + 1));
      int_part.append(static_cast<std::size_t>(std::max(0, exp + 1 - n)), '0');
      std::string frac = n > exp + 1 ? digits.substr(static_cast<std::size_t>(exp + 1)) : "0";
      out += int_part + "." + frac;
    } else {
      // 0.00123 has digits 123 and exp -3, so two zeros go between the point and the digits.
      out += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    }
    return out;
  }
  // A single digit gets no point, as in 1e16, while 1.5e-7 keeps one. The exponent is written
  // without a plus sign or padding zeros.
  out += digits.substr(0, 1);
  if (digits.size() > 1) {
    out += '.';
    out += std::string_view(digits).substr(1);
  }
  out += 'e';
  out += std::to_string(exp);
  return out;
}

namespace {

using Args = std::span<const Value>;

double f(Value v) { return v.as_f64(); }
std::optional<Value> f64(double d) { return Value::from_f64(d); }
// A comparison that is false gives no value at all. Ordered comparisons with NaN are false, so
// none of the four primitives built on this holds when either side is NaN.
std::optional<Value> f64_unit_if(bool holds) {
  if (holds) return Value::unit();
  return std::nullopt;
}

std::optional<Value> add(Args a) { return f64(f(a[0]) + f(a[1])); }
std::optional<Value> sub(Args a) { return f64(f(a[0]) - f(a[1])); }
std::optional<Value> mul(Args a) { return f64(f(a[0]) * f(a[1])); }
// The test also catches -0.0, which compares equal to 0.0. A NaN divisor passes it and gives NaN.
std::optional<Value> div(Args a) {
  if (f(a[1]) == 0.0) return std::nullopt;
  return f64(f(a[0]) / f(a[1]));
}
// The result takes the sign of the dividend: -7.5 and 2 give -1.5.
std::optional<Value> rem(Args a) {
  if (f(a[1]) == 0.0) return std::nullopt;
  return f64(std::fmod(f(a[0]), f(a[1])));
}
std::optional<Value> pow(Args a) { return f64(std::pow(f(a[0]), f(a[1]))); }
// Flipping the sign bit turns 0.0 into -0.0, which the subtraction 0.0 - x would not do.
std::optional<Value> neg(Args a) { return Value(a[0].bits ^ (std::uint64_t{1} << 63)); }
std::optional<Value> lt(Args a) { return f64_unit_if(f(a[0]) < f(a[1])); }
std::optional<Value> gt(Args a) { return f64_unit_if(f(a[0]) > f(a[1])); }
std::optional<Value> le(Args a) { return f64_unit_if(f(a[0]) <= f(a[1])); }
std::optional<Value> ge(Args a) { return f64_unit_if(f(a[0]) >= f(a[1])); }
// One NaN yields the other argument: a NaN x makes the comparison false and picks a[1], and a NaN
// y picks a[0]. Equal values yield a[1], which shows for 0.0 against -0.0.
std::optional<Value> min(Args a) {
  const double x = f(a[0]), y = f(a[1]);
  return (x < y || std::isnan(y)) ? a[0] : a[1];
}
std::optional<Value> max(Args a) {
  const double x = f(a[0]), y = f(a[1]);
  return (x > y || std::isnan(y)) ? a[0] : a[1];
}
std::optional<Value> abs(Args a) { return Value(a[0].bits & ~(std::uint64_t{1} << 63)); }
std::optional<Value> to_f64(Args a) { return f64(static_cast<double>(a[0].as_i64())); }
// Truncates toward zero, so -2.7 gives -2, and clamps what does not fit, because casting an
// out-of-range double is undefined.
std::optional<Value> to_i64(Args a) {
  const double x = f(a[0]);
  if (std::isnan(x)) return Value::from_i64(0);
  // The bound is 2^63, one above the largest int64, which no double can hold exactly; hence >=
  // here. -2^63 itself fits, so the lower test is strict.
  if (x >= 9223372036854775808.0) return Value::from_i64(std::numeric_limits<std::int64_t>::max());
  if (x < -9223372036854775808.0) return Value::from_i64(std::numeric_limits<std::int64_t>::min());
  return Value::from_i64(static_cast<std::int64_t>(x));
}
std::optional<Value> to_string(Args a) { return string_value(f64_to_text(f(a[0]))); }

struct F64Row {
  const char* name;
  const char* sig;  // argument kinds then result kind: f f64, i i64, u Unit, s String
  PrimFn fn;
};

constexpr F64Row kF64Rows[] = {
    {"+", "fff", &add},
    {"-", "fff", &sub},
    {"*", "fff", &mul},
    {"/", "fff", &div},
    {"%", "fff", &rem},
    {"^", "fff", &pow},
    {"neg", "ff", &neg},
    {"<", "ffu", &lt},
    {">", "ffu", &gt},
    {"<=", "ffu", &le},
    {">=", "ffu", &ge},
    {"min", "fff", &min},
    {"max", "fff", &max},
    {"abs", "ff", &abs},
    {"to-f64", "if", &to_f64},
    {"to-i64", "fi", &to_i64},
    {"to-string", "fs", &to_string},
};

}  // namespace

EngineSymbol F64Sort::sort_name() {
  static const EngineSymbol s = EngineSymbol::intern("f64");
  return s;
}

void F64Sort::register_primitives(SortHandle self, TypeInfo& info) const {
  const SortHandle fs = info.get_sort<F64Sort>();
  const SortHandle is = info.get_sort<I64Sort>();
  const SortHandle us = info.get_sort<UnitSort>();
  const SortHandle ss = info.get_sort<StringSort>();
  for (const F64Row& r : kF64Rows) {
    std::vector<SortHandle> sig;
    // "ffu" becomes f64, f64, Unit. A letter other than f, i or u is taken as String, so a new
    // kind needs its own branch here.
    for (const char* k = r.sig; *k; ++k)
      sig.push_back(*k == 'f' ? fs : *k == 'i' ? is : *k == 'u' ? us : ss);
    info.add_primitive(std::make_shared<FixedPrimitive>(r.name, std::move(sig), r.fn));
  }
}

std::optional<ExtractedTerm> F64Sort::extract_term(const EngineContext&, Value v, Extractor*,
                                                   TermBuilder& terms) const {
  return ExtractedTerm{1, terms.add_float(v.as_f64())};
}

}  // namespace trellune
