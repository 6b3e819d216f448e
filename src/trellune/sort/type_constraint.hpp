#pragma once
// What a primitive tells the type checker about one call of it.
//
// The terms of a call are its arguments in order followed by its result
// term; a type constraint expands, for a call of n terms, into elementary
// constraints that name the terms by position (0 .. n-1). The type checker
// turns positions into the call's atom terms.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "trellune/ast/literal.hpp"
#include "trellune/ast/span.hpp"
#include "trellune/sort/sort.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

// The term at `term` has sort `sort`.
struct TermSortIs {
  std::size_t term = 0;
  SortHandle sort;
};

// The terms at `first` and `second` have one sort.
struct TermSortsEqual {
  std::size_t first = 0;
  std::size_t second = 0;
};

// Impossible: the callee takes `expected` terms (result included); the
// atom is the call's head with all of its terms.
struct CallArityMismatch {
  std::size_t expected = 0;
};

// Impossible: a function value's signature does not fit the call.
struct CallFunctionMismatch {
  SortHandle expected_output;
  std::vector<SortHandle> expected_input;
  SortHandle actual_output;
  std::vector<SortHandle> actual_input;
};

using ElementaryConstraint =
    std::variant<TermSortIs, TermSortsEqual, CallArityMismatch, CallFunctionMismatch>;

class TypeConstraint {
 public:
  virtual ~TypeConstraint() = default;
  // The primitive's name (the head of the atom of an arity mismatch).
  virtual EngineSymbol name() const = 0;
  virtual const Span& span() const = 0;
  // Expansion for a call of `n_terms` terms (arguments, then the result).
  virtual std::vector<ElementaryConstraint> constraints_for(std::size_t n_terms,
                                                            const TypeInfo& info) const = 0;
  // The same, for constraints that depend on literal arguments (a function
  // value names its function by a String literal): `literals[i]` is the i-th
  // term's literal, or null for a variable or global.
  virtual std::vector<ElementaryConstraint> constraints_for_call(
      std::span<const Literal* const> literals, const TypeInfo& info) const {
    return constraints_for(literals.size(), info);
  }
};

using TypeConstraintBox = std::unique_ptr<TypeConstraint>;

// Exactly `sorts.size()` terms, the i-th of the i-th sort.
class FixedSortsConstraint final : public TypeConstraint {
 public:
  FixedSortsConstraint(EngineSymbol name, std::vector<SortHandle> sorts, Span span);

  EngineSymbol name() const override { return name_; }
  const Span& span() const override { return span_; }
  const std::vector<SortHandle>& sorts() const { return sorts_; }
  std::vector<ElementaryConstraint> constraints_for(std::size_t n_terms,
                                                    const TypeInfo& info) const override;
  TypeConstraintBox into_box() &&;

 private:
  EngineSymbol name_;
  std::vector<SortHandle> sorts_;
  Span span_;
};

// All terms covered share one sort: `all_sort` when set, else the first
// covered term's. With `output_sort` set the result term has that sort and is
// not covered; with `arity` set any other number of terms is a mismatch.
class SameSortConstraint final : public TypeConstraint {
 public:
  SameSortConstraint(EngineSymbol name, std::optional<std::size_t> arity, Span span);

  SameSortConstraint with_all_sort(SortHandle sort) &&;
  SameSortConstraint with_output_sort(SortHandle sort) &&;

  EngineSymbol name() const override { return name_; }
  const Span& span() const override { return span_; }
  const std::optional<std::size_t>& arity() const { return arity_; }
  const SortHandle& all_sort() const { return all_sort_; }
  const SortHandle& output_sort() const { return output_sort_; }
  std::vector<ElementaryConstraint> constraints_for(std::size_t n_terms,
                                                    const TypeInfo& info) const override;
  TypeConstraintBox into_box() &&;

 private:
  EngineSymbol name_;
  std::optional<std::size_t> arity_;
  Span span_;
  SortHandle all_sort_;     // null when not fixed
  SortHandle output_sort_;  // null when the result shares the group
};

}  // namespace trellune
