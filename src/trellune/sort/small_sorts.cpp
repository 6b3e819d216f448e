// The Unit, String and bool sorts.
#include <string>
#include <string_view>

#include "trellune/registry/type_info.hpp"
#include "trellune/sort/bool.hpp"
#include "trellune/sort/prim_helpers.hpp"
#include "trellune/sort/string.hpp"
#include "trellune/sort/term_builder.hpp"
#include "trellune/sort/unit.hpp"

namespace trellune {
namespace {

// Gives Unit when the words differ and nothing when they match. For f64 this departs from numeric
// comparison: 0.0 and -0.0 differ in the sign bit and so count as unequal, while a NaN is not
// unequal to an identical NaN word.
std::optional<Value> not_equal(std::span<const Value> a) {
  // Words only: e-class ids, float bit patterns, interned positions.
  if (a[0] != a[1]) return Value::unit();
  return std::nullopt;
}

// Joins however many arguments it gets, in order, since "+" is registered without a fixed count;
// no arguments give the empty text.
std::optional<Value> string_concat(std::span<const Value> a) {
  std::string out;
  for (Value v : a) out += string_of(v).str();
  return string_value(out);
}

std::optional<Value> string_replace(std::span<const Value> a) {
  const std::string_view s = string_of(a[0]).str();
  const std::string_view from = string_of(a[1]).str();
  const std::string_view to = string_of(a[2]).str();
  std::string out;
  // Replacing the empty text in "ab" with "-" gives "-a-b-". The search loop below cannot handle
  // this case: an empty pattern is found at pos itself, so pos would never move.
  if (from.empty()) {
    // Before every character and once at the end.
    out.reserve(s.size() + to.size() * (s.size() + 1));
    std::size_t i = 0;
    while (i < s.size()) {
      out += to;
      // Step over one whole UTF-8 character.
      std::size_t len = 1;
      // The first byte tells the length: 0xC0 and up starts two bytes, 0xE0 three, 0xF0 four.
      // Testing from the highest bound down matters, since each lower bound also admits the higher
      // ones. Other bytes are stepped over singly.
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0xF0) len = 4;
      else if (c >= 0xE0) len = 3;
      else if (c >= 0xC0) len = 2;
      // If the text ends inside a character, only the bytes left are taken, so i stops exactly at
      // the end.
      len = std::min(len, s.size() - i);
      out += s.substr(i, len);
      i += len;
    }
    out += to;
    return string_value(out);
  }
  // Scans left to right and continues after each match in the source, never in the output.
  // Inserted text is therefore not searched again: replacing "aa" with "a" in "aaaa" gives "aa".
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out += s.substr(pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  // Copies what follows the last match, or the whole text when there was none.
  out += s.substr(pos);
  return string_value(out);
}

// The bool operations return a value for false as well, so a false result does not mean that the
// primitive fails to hold, as it does for not_equal above.
std::optional<Value> bool_not(std::span<const Value> a) { return Value::from_bool(!a[0].as_bool()); }
std::optional<Value> bool_and(std::span<const Value> a) {
  return Value::from_bool(a[0].as_bool() && a[1].as_bool());
}
std::optional<Value> bool_or(std::span<const Value> a) {
  return Value::from_bool(a[0].as_bool() || a[1].as_bool());
}
std::optional<Value> bool_xor(std::span<const Value> a) {
  return Value::from_bool(a[0].as_bool() != a[1].as_bool());
}
// False only when the first argument is true and the second false.
std::optional<Value> bool_implies(std::span<const Value> a) {
  return Value::from_bool(!a[0].as_bool() || a[1].as_bool());
}

}  // namespace

// ------------------------------------------------------------------ Unit

EngineSymbol UnitSort::sort_name() {
  static const EngineSymbol s = EngineSymbol::intern("Unit");
  return s;
}

// Here self is the result sort, while the argument sort stays open, so one "!=" serves arguments
// of different sorts as long as both sides of a call agree.
void UnitSort::register_primitives(SortHandle self, TypeInfo& info) const {
  // "!=" reads its two arguments by position; type checking fixes the count.
  info.add_primitive(std::make_shared<SameSortPrimitive>("!=", 3, nullptr, self, &not_equal));
}

std::optional<ExtractedTerm> UnitSort::extract_term(EGraph*, Value, Extractor*,
                                                    TermBuilder& terms) const {
  return ExtractedTerm{1, terms.add_unit()};
}

// ---------------------------------------------------------------- String

EngineSymbol StringSort::sort_name() {
  static const EngineSymbol s = EngineSymbol::intern("String");
  return s;
}

void StringSort::register_primitives(SortHandle self, TypeInfo& info) const {
  info.add_primitive(
      std::make_shared<SameSortPrimitive>("+", std::nullopt, self, nullptr, &string_concat));
  // The count 4 covers three arguments and the result, whereas the function sees only the
  // arguments and so checks for 3. The check belongs in the lambda because SameSortPrimitive
  // passes arguments on as given, and string_replace indexes up to a[2].
  info.add_primitive(std::make_shared<SameSortPrimitive>("replace", 4, self, nullptr,
                                                         [](std::span<const Value> a) {
                                                           check_arity(a, 3);
                                                           return string_replace(a);
                                                         }));
}

std::optional<ExtractedTerm> StringSort::extract_term(EGraph*, Value v, Extractor*,
                                                      TermBuilder& terms) const {
  return ExtractedTerm{1, terms.add_string(string_of(v))};
}

// ------------------------------------------------------------------ bool

EngineSymbol BoolSort::sort_name() {
  static const EngineSymbol s = EngineSymbol::intern("bool");
  return s;
}

void BoolSort::register_primitives(SortHandle self, TypeInfo& info) const {
  auto b = info.get_sort<BoolSort>();
  info.add_primitive(std::make_shared<FixedPrimitive>("not", std::vector<SortHandle>{b, b}, &bool_not));
  // Two arguments, then the result; the vector is copied into each of the four primitives below,
  // so it stays intact between them.
  const std::vector<SortHandle> two{b, b, b};
  info.add_primitive(std::make_shared<FixedPrimitive>("and", two, &bool_and));
  info.add_primitive(std::make_shared<FixedPrimitive>("or", two, &bool_or));
  info.add_primitive(std::make_shared<FixedPrimitive>("xor", two, &bool_xor));
  info.add_primitive(std::make_shared<FixedPrimitive>("=>", two, &bool_implies));
}

std::optional<ExtractedTerm> BoolSort::extract_term(EGraph*, Value v, Extractor*,
                                                    TermBuilder& terms) const {
  return ExtractedTerm{1, terms.add_bool(v.as_bool())};
}

}  // namespace trellune
