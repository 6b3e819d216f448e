// The Unit sort and "!=".
#include "trellune/sort/unit.hpp"

#include "trellune/registry/type_info.hpp"
#include "trellune/sort/prim_helpers.hpp"
#include "trellune/sort/term_builder.hpp"
#include "trellune/util/fault.hpp"

namespace trellune {
namespace {

std::optional<Value> not_equal(std::span<const Value> a) {
  // Type checking fixes two arguments; fewer would read past the list.
  if (a.size() < 2) engine_fault("wrong number of arguments");
  // Words only: e-class ids, float bit patterns, interned positions.
  if (a[0] != a[1]) return Value::unit();
  return std::nullopt;
}

}  // namespace

EngineSymbol UnitSort::sort_name() {
  static const EngineSymbol s = EngineSymbol::intern("Unit");
  return s;
}

void UnitSort::register_primitives(SortHandle self, TypeInfo& info) const {
  // "!=" reads its two arguments by position; type checking fixes the count.
  info.add_primitive(std::make_shared<SameSortPrimitive>("!=", 3, nullptr, self, &not_equal));
}

std::optional<ExtractedTerm> UnitSort::extract_term(const EngineContext&, Value, Extractor*,
                                                    TermBuilder& terms) const {
  return ExtractedTerm{1, terms.add_unit()};
}

}  // namespace trellune
