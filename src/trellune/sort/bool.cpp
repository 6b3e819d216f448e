// The bool sort and its connectives.
#include "trellune/sort/bool.hpp"

#include "trellune/registry/type_info.hpp"
#include "trellune/sort/prim_helpers.hpp"
#include "trellune/sort/term_builder.hpp"

namespace trellune {
namespace {

// Operands go through as_bool, so a true word other than 1 is accepted, and from_bool gives the
// result its standard form.
std::optional<Value> bool_not(std::span<const Value> a) {
  return Value::from_bool(!a[0].as_bool());
}
std::optional<Value> bool_and(std::span<const Value> a) {
  return Value::from_bool(a[0].as_bool() && a[1].as_bool());
}
std::optional<Value> bool_or(std::span<const Value> a) {
  return Value::from_bool(a[0].as_bool() || a[1].as_bool());
}
// Compares truth values and not raw words; two different non-zero words both count as true, so
// their xor is false.
std::optional<Value> bool_xor(std::span<const Value> a) {
  return Value::from_bool(a[0].as_bool() != a[1].as_bool());
}
// False only for a true left side and a false right side; a false left side gives true whatever
// follows.
std::optional<Value> bool_implies(std::span<const Value> a) {
  return Value::from_bool(!a[0].as_bool() || a[1].as_bool());
}

}  // namespace

EngineSymbol BoolSort::sort_name() {
  static const EngineSymbol s = EngineSymbol::intern("bool");
  return s;
}

void BoolSort::register_primitives(SortHandle self, TypeInfo& info) const {
  auto b = info.get_sort<BoolSort>();
  info.add_primitive(
      std::make_shared<FixedPrimitive>("not", std::vector<SortHandle>{b, b}, &bool_not));
  // Two operands and then the result, the order FixedPrimitive signatures have here.
  const std::vector<SortHandle> two{b, b, b};
  info.add_primitive(std::make_shared<FixedPrimitive>("and", two, &bool_and));
  info.add_primitive(std::make_shared<FixedPrimitive>("or", two, &bool_or));
  info.add_primitive(std::make_shared<FixedPrimitive>("xor", two, &bool_xor));
  info.add_primitive(std::make_shared<FixedPrimitive>("=>", two, &bool_implies));
}

// A truth value becomes a plain literal, so neither the engine context nor the extractor is
// needed.
std::optional<ExtractedTerm> BoolSort::extract_term(const EngineContext&, Value v, Extractor*,
                                                    TermBuilder& terms) const {
  return ExtractedTerm{1, terms.add_bool(v.as_bool())};
}

}  // namespace trellune
