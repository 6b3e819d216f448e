// The String sort: concatenation and replacement of interned texts.
#include "trellune/sort/string.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "trellune/registry/type_info.hpp"
#include "trellune/sort/prim_helpers.hpp"
#include "trellune/sort/term_builder.hpp"

namespace trellune {
namespace {

// Interns only the finished text, so the partial results of a long concatenation never enter the
// symbol table.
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
  // Handled apart because find would keep matching an empty pattern at the same position. Every
  // character gets the new text in front, and one more copy ends the result: "xy" with "." gives
  // ".x.y.".
  if (from.empty()) {
    // Before every character and once at the end.
    out.reserve(s.size() + to.size() * (s.size() + 1));
    std::size_t i = 0;
    while (i < s.size()) {
      out += to;
      // Step over one whole UTF-8 character.
      std::size_t len = 1;
      // Splitting by lead byte keeps the inserted text from landing inside a multi-byte character;
      // a two-byte character is copied whole.
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0xF0)
        len = 4;
      else if (c >= 0xE0)
        len = 3;
      else if (c >= 0xC0)
        len = 2;
      len = std::min(len, s.size() - i);
      out += s.substr(i, len);
      i += len;
    }
    out += to;
    return string_value(out);
  }
  // pos marks the first source byte not yet copied. In "a,b,c" with "," replaced by "; ", hits at
  // 1 and 3 move it to 2 and 4, and the final append adds "c".
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out += s.substr(pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out += s.substr(pos);
  return string_value(out);
}

}  // namespace

EngineSymbol StringSort::sort_name() {
  static const EngineSymbol s = EngineSymbol::intern("String");
  return s;
}

void StringSort::register_primitives(SortHandle self, TypeInfo& info) const {
  // No argument count is fixed, so one call can join several texts.
  info.add_primitive(
      std::make_shared<SameSortPrimitive>("+", std::nullopt, self, nullptr, &string_concat));
  info.add_primitive(std::make_shared<SameSortPrimitive>("replace", 4, self, nullptr,
                                                         [](std::span<const Value> a) {
                                                           // Must run before string_replace, which reads three
                                                           // arguments by position without testing the span's
                                                           // size.
                                                           check_arity(a, 3);
                                                           return string_replace(a);
                                                         }));
}

std::optional<ExtractedTerm> StringSort::extract_term(const EngineContext&, Value v, Extractor*,
                                                      TermBuilder& terms) const {
  return ExtractedTerm{1, terms.add_string(string_of(v))};
}

}  // namespace trellune
