#pragma once
// Building blocks the sorts share for their primitive objects: a primitive
// with a fixed signature computed by a plain function, and one checked by an
// all-equal constraint.

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "trellune/sort/primitive.hpp"
#include "trellune/sort/type_constraint.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

class ValueTables;

// Computes a result from argument words alone.
using PrimFn = std::optional<Value> (*)(std::span<const Value> args);
// Computes a result from words that stand for entries of the engine's value
// tables.
using TablePrimFn = std::optional<Value> (*)(std::span<const Value> args, ValueTables& values);

// Exactly the signature `sorts` (argument sorts, then result sort).
class FixedPrimitive final : public PrimitiveOp {
 public:
  FixedPrimitive(std::string_view name, std::vector<SortHandle> sorts, PrimFn fn)
      : name_(EngineSymbol::intern(name)), sorts_(std::move(sorts)), fn_(fn) {}
  FixedPrimitive(std::string_view name, std::vector<SortHandle> sorts, TablePrimFn fn)
      : name_(EngineSymbol::intern(name)), sorts_(std::move(sorts)), table_fn_(fn) {}

  EngineSymbol name() const override { return name_; }
  TypeConstraintBox get_type_constraints(const Span& span) const override {
    return FixedSortsConstraint(name_, sorts_, span).into_box();
  }
  std::optional<Value> apply(std::span<const Value> args, std::span<const SortHandle> input,
                             const SortHandle& output, const EngineContext& ctx) const override {
    check_arity(args, sorts_.size() - 1);
    return fn_ ? fn_(args) : table_fn_(args, ctx.values);
  }
  const std::vector<SortHandle>& sorts() const { return sorts_; }

 private:
  EngineSymbol name_;
  std::vector<SortHandle> sorts_;
  PrimFn fn_ = nullptr;  // exactly one of the two is set
  TablePrimFn table_fn_ = nullptr;
};

// Checked by an all-equal constraint; `fn` receives the arguments as given
// and does its own count handling.
class SameSortPrimitive final : public PrimitiveOp {
 public:
  SameSortPrimitive(std::string_view name, std::optional<std::size_t> arity, SortHandle all_sort,
                    SortHandle output_sort, PrimFn fn)
      : name_(EngineSymbol::intern(name)),
        arity_(arity),
        all_sort_(std::move(all_sort)),
        output_sort_(std::move(output_sort)),
        fn_(fn) {}

  EngineSymbol name() const override { return name_; }
  TypeConstraintBox get_type_constraints(const Span& span) const override;
  std::optional<Value> apply(std::span<const Value> args, std::span<const SortHandle> input,
                             const SortHandle& output, const EngineContext& ctx) const override {
    return fn_(args);
  }

 private:
  EngineSymbol name_;
  std::optional<std::size_t> arity_;
  SortHandle all_sort_;
  SortHandle output_sort_;
  PrimFn fn_;
};

// Symbol id of a String value; a word that no String could be is a fault.
EngineSymbol string_of(Value v);
Value string_value(std::string_view text);

}  // namespace trellune
