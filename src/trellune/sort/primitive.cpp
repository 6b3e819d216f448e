#include "trellune/sort/primitive.hpp"

#include "trellune/sort/prim_helpers.hpp"
#include "trellune/util/fault.hpp"

namespace trellune {

void check_arity(std::span<const Value> args, std::size_t arity) {
  if (args.size() != arity) engine_fault("wrong number of arguments");
}

TypeConstraintBox SameSortPrimitive::get_type_constraints(const Span& span) const {
  SameSortConstraint c(name_, arity_, span);
  if (all_sort_) c = std::move(c).with_all_sort(all_sort_);
  if (output_sort_) c = std::move(c).with_output_sort(output_sort_);
  return std::move(c).into_box();
}

EngineSymbol string_of(Value v) {
  // The high half of a String word is always clear. The low half may be 0:
  // that is the empty text, which the symbol table keeps at id 0.
  if ((v.bits >> 32) != 0) engine_fault(fmt::format("not a String value: {}", v.bits));
  return EngineSymbol::from_id(static_cast<std::uint32_t>(v.bits));
}

Value string_value(std::string_view text) { return Value(EngineSymbol::intern(text).id()); }

}  // namespace trellune
