/*
 * Implements the integer primitives and files them with the type registry. Most are rows of one
 * table whose arguments are all i64, wrapped in a FixedPrimitive that checks the argument count
 * before the function runs. Three others, the two word orderings and the substring count, go
 * through SameSortPrimitive, which passes arguments on unchecked, so those functions test the
 * count themselves. Arithmetic that would overflow, a bad divisor or a shift out of range gives an
 * empty optional, meaning that the primitive does not hold.
 */
#include "trellune/sort/i64.hpp"

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include "trellune/registry/type_info.hpp"
#include "trellune/sort/bool.hpp"
#include "trellune/sort/prim_helpers.hpp"
#include "trellune/sort/string.hpp"
#include "trellune/sort/term_builder.hpp"
#include "trellune/sort/unit.hpp"
#include "trellune/util/fault.hpp"

namespace trellune {
namespace {

using Args = std::span<const Value>;
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::optional<Value> i64(std::int64_t v) { return Value::from_i64(v); }
// Used by the plain comparisons, which give nothing when false. The bool- variants below give a
// value either way, so a caller can go on computing with a false result.
std::optional<Value> unit_if(bool holds) {
  if (holds) return Value::unit();
  return std::nullopt;
}

// The builtin reports whether the exact sum fits in 64 bits, so the largest int64 plus 1 gives no
// value instead of wrapping.
std::optional<Value> add(Args a) {
  std::int64_t r;
  if (__builtin_add_overflow(a[0].as_i64(), a[1].as_i64(), &r)) return std::nullopt;
  return i64(r);
}
std::optional<Value> sub(Args a) {
  std::int64_t r;
  if (__builtin_sub_overflow(a[0].as_i64(), a[1].as_i64(), &r)) return std::nullopt;
  return i64(r);
}
std::optional<Value> mul(Args a) {
  std::int64_t r;
  if (__builtin_mul_overflow(a[0].as_i64(), a[1].as_i64(), &r)) return std::nullopt;
  return i64(r);
}
// Besides zero, this rules out the smallest int64 divided by -1: the quotient 2^63 does not fit,
// and C++ leaves both / and % undefined for that pair.
bool bad_division(std::int64_t x, std::int64_t y) { return y == 0 || (x == kMin && y == -1); }
std::optional<Value> div(Args a) {
  const auto x = a[0].as_i64(), y = a[1].as_i64();
  if (bad_division(x, y)) return std::nullopt;
  return i64(x / y);
}
// Division truncates, so the remainder follows the dividend: -7 and 2 give -3 from div and -1
// here.
std::optional<Value> rem(Args a) {
  const auto x = a[0].as_i64(), y = a[1].as_i64();
  if (bad_division(x, y)) return std::nullopt;
  return i64(x % y);
}
std::optional<Value> bit_and(Args a) { return Value(a[0].bits & a[1].bits); }
std::optional<Value> bit_or(Args a) { return Value(a[0].bits | a[1].bits); }
std::optional<Value> bit_xor(Args a) { return Value(a[0].bits ^ a[1].bits); }
// Shifts the unsigned word, so bits pushed past the top are dropped without an overflow test: 1
// shifted by 63 gives the smallest int64. Counts outside 0 to 63 are refused because such a shift
// is undefined.
std::optional<Value> shl(Args a) {
  const auto n = a[1].as_i64();
  if (n < 0 || n > 63) return std::nullopt;
  return Value(a[0].bits << n);
}
std::optional<Value> shr(Args a) {
  const auto n = a[1].as_i64();
  if (n < 0 || n > 63) return std::nullopt;
  return i64(a[0].as_i64() >> n);  // arithmetic in C++20 and later
}
std::optional<Value> bit_not(Args a) { return Value(~a[0].bits); }
// Rounds down: 10 has 60 leading zero bits, so the result is 63 - 60 = 3. Without the guard, zero
// would give -1 and negative numbers 63.
std::optional<Value> log2(Args a) {
  const auto x = a[0].as_i64();
  if (x <= 0) return std::nullopt;
  return i64(63 - std::countl_zero(static_cast<std::uint64_t>(x)));
}
std::optional<Value> lt(Args a) { return unit_if(a[0].as_i64() < a[1].as_i64()); }
std::optional<Value> gt(Args a) { return unit_if(a[0].as_i64() > a[1].as_i64()); }
std::optional<Value> le(Args a) { return unit_if(a[0].as_i64() <= a[1].as_i64()); }
std::optional<Value> ge(Args a) { return unit_if(a[0].as_i64() >= a[1].as_i64()); }
std::optional<Value> b_eq(Args a) { return Value::from_bool(a[0].as_i64() == a[1].as_i64()); }
std::optional<Value> b_lt(Args a) { return Value::from_bool(a[0].as_i64() < a[1].as_i64()); }
std::optional<Value> b_gt(Args a) { return Value::from_bool(a[0].as_i64() > a[1].as_i64()); }
std::optional<Value> b_le(Args a) { return Value::from_bool(a[0].as_i64() <= a[1].as_i64()); }
std::optional<Value> b_ge(Args a) { return Value::from_bool(a[0].as_i64() >= a[1].as_i64()); }
std::optional<Value> min(Args a) { return i64(std::min(a[0].as_i64(), a[1].as_i64())); }
std::optional<Value> max(Args a) { return i64(std::max(a[0].as_i64(), a[1].as_i64())); }
std::optional<Value> to_string(Args a) { return string_value(std::to_string(a[0].as_i64())); }

// Compares raw words as unsigned numbers, whatever sort they belong to. For i64 this differs from
// min: -1 has the largest word of all, so -1 and 1 give 1.
std::optional<Value> ordering_min(Args a) {
  if (a.size() != 2) engine_fault("ordering-min takes exactly 2 arguments");
  return Value(std::min(a[0].bits, a[1].bits));
}
std::optional<Value> ordering_max(Args a) {
  if (a.size() != 2) engine_fault("ordering-max takes exactly 2 arguments");
  return Value(std::max(a[0].bits, a[1].bits));
}

// Counts the bytes that are not UTF-8 continuation bytes (bit pattern 10xxxxxx), so a two-byte
// character adds 1.
std::int64_t count_characters(std::string_view s) {
  std::int64_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::optional<Value> count_matches(Args a) {
  if (a.size() < 2) engine_fault("wrong number of arguments");
  const std::string_view s = string_of(a[0]).str();
  const std::string_view p = string_of(a[1]).str();
  // An empty pattern matches before each character and at the end, so "abc" gives 4. It needs its
  // own branch because the loop below would advance by zero and never finish.
  if (p.empty()) return i64(count_characters(s) + 1);
  std::int64_t n = 0;
  // Resumes after the whole match, so overlapping matches are not counted: "aa" occurs once in
  // "aaa".
  for (std::size_t pos = s.find(p); pos != std::string_view::npos; pos = s.find(p, pos + p.size()))
    ++n;
  return i64(n);
}

struct Row {
  const char* name;
  char result;  // 'i' i64, 'u' Unit, 'b' bool, 's' String
  int arity;
  PrimFn fn;
};

constexpr Row kRows[] = {
    {"+", 'i', 2, &add},
    {"-", 'i', 2, &sub},
    {"*", 'i', 2, &mul},
    {"/", 'i', 2, &div},
    {"%", 'i', 2, &rem},
    {"&", 'i', 2, &bit_and},
    {"|", 'i', 2, &bit_or},
    {"^", 'i', 2, &bit_xor},
    {"<<", 'i', 2, &shl},
    {">>", 'i', 2, &shr},
    {"not-i64", 'i', 1, &bit_not},
    {"log2", 'i', 1, &log2},
    {"<", 'u', 2, &lt},
    {">", 'u', 2, &gt},
    {"<=", 'u', 2, &le},
    {">=", 'u', 2, &ge},
    {"bool-=", 'b', 2, &b_eq},
    {"bool-<", 'b', 2, &b_lt},
    {"bool->", 'b', 2, &b_gt},
    {"bool-<=", 'b', 2, &b_le},
    {"bool->=", 'b', 2, &b_ge},
    {"min", 'i', 2, &min},
    {"max", 'i', 2, &max},
    {"to-string", 's', 1, &to_string},
};

}  // namespace

EngineSymbol I64Sort::sort_name() {
  static const EngineSymbol s = EngineSymbol::intern("i64");
  return s;
}

void I64Sort::register_primitives(SortHandle self, TypeInfo& info) const {
  const SortHandle i = info.get_sort<I64Sort>();
  const SortHandle u = info.get_sort<UnitSort>();
  const SortHandle b = info.get_sort<BoolSort>();
  const SortHandle s = info.get_sort<StringSort>();
  // The count 3 covers two arguments and the result. Null handles name no particular sort, so the
  // constraint only asks that they agree.
  info.add_primitive(
      std::make_shared<SameSortPrimitive>("ordering-min", 3, nullptr, nullptr, &ordering_min));
  info.add_primitive(
      std::make_shared<SameSortPrimitive>("ordering-max", 3, nullptr, nullptr, &ordering_max));
  for (const Row& r : kRows) {
    // Starts with arity copies of i64 and appends the result sort, the order FixedPrimitive
    // expects. A result letter other than i, u or b is taken as String.
    std::vector<SortHandle> sig(static_cast<std::size_t>(r.arity), i);
    sig.push_back(r.result == 'i' ? i : r.result == 'u' ? u : r.result == 'b' ? b : s);
    info.add_primitive(std::make_shared<FixedPrimitive>(r.name, std::move(sig), r.fn));
  }
  // Reads its two arguments by position.
  info.add_primitive(std::make_shared<SameSortPrimitive>("count-matches", 3, s, i, &count_matches));
}

std::optional<ExtractedTerm> I64Sort::extract_term(const EngineContext&, Value v, Extractor*,
                                                   TermBuilder& terms) const {
  return ExtractedTerm{1, terms.add_int(v.as_i64())};
}

}  // namespace trellune
