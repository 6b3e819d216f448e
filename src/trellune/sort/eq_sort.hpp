#pragma once
// The sort of the e-classes of a user datatype, and the engine-wide
// primitive "value-eq" that equalities in queries lower to.

#include <optional>
#include <span>
#include <string>

#include "trellune/sort/primitive.hpp"
#include "trellune/sort/sort.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

// Values are e-class ids, indexes into the union-find.
class EqSort final : public Sort {
 public:
  explicit EqSort(EngineSymbol name) : name_(name) {}

  std::string fmt() const override;  // EqSort { name: <name> }
  EngineSymbol name() const override { return name_; }
  bool is_eq_sort() const override { return true; }
  // Replaces the id by its class's root.
  bool canonicalize(Value& v, ClassFinder& uf) const override;
  void register_primitives(SortHandle self, TypeInfo& info) const override {}
  // E-class terms come from the extractor's own cost table; asking the sort
  // is an internal fault.
  std::optional<ExtractedTerm> extract_term(const EngineContext& ctx, Value v, Extractor* extractor,
                                            TermBuilder& terms) const override;

 private:
  EngineSymbol name_;
};

// (value-eq a b): the Unit value when the two words are identical. Its two
// arguments share one sort, any sort.
class ValueEqPrimitive final : public PrimitiveOp {
 public:
  explicit ValueEqPrimitive(SortHandle unit) : unit_(std::move(unit)) {}
  EngineSymbol name() const override;
  TypeConstraintBox get_type_constraints(const Span& span) const override;
  std::optional<Value> apply(std::span<const Value> args, std::span<const SortHandle> input,
                             const SortHandle& output, const EngineContext& ctx) const override;

 private:
  SortHandle unit_;
};

}  // namespace trellune
