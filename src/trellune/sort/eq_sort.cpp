/*
 * Reduces e-class ids to their roots and tests two values for equality by word. The test does no
 * union-find lookup, so two ids of one class compare equal only once both have been canonicalized.
 * A mismatch gives no value, while a wrong argument count is an engine fault.
 */
#include "trellune/sort/eq_sort.hpp"

#include <fmt/format.h>

#include "trellune/util/fault.hpp"

namespace trellune {

std::string EqSort::fmt() const { return fmt::format("EqSort {{ name: {} }}", name_); }

bool EqSort::canonicalize(Value& v, ClassFinder& uf) const {
  const std::uint64_t root = uf.find(v.bits);
  // An id that is already its own root reports no change, which lets containers tell whether their
  // contents moved.
  if (root == v.bits) return false;
  v.bits = root;
  return true;
}

std::optional<ExtractedTerm> EqSort::extract_term(const EngineContext& ctx, Value v,
                                                  Extractor* extractor,
                                                  TermBuilder& terms) const {
  engine_fault(fmt::format("No extract_term for EqSort {}", name_));
}

EngineSymbol ValueEqPrimitive::name() const { return EngineSymbol::intern("value-eq"); }

TypeConstraintBox ValueEqPrimitive::get_type_constraints(const Span& span) const {
  return SameSortConstraint(name(), 3, span).with_output_sort(unit_).into_box();
}

std::optional<Value> ValueEqPrimitive::apply(std::span<const Value> args,
                                             std::span<const SortHandle> input,
                                             const SortHandle& output,
                                             const EngineContext& ctx) const {
  if (args.size() != 2) engine_fault("value-eq takes exactly 2 arguments");
  if (args[0] == args[1]) return Value::unit();
  return std::nullopt;
}

}  // namespace trellune
