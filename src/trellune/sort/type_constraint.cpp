/*
 * Expands a primitive's typing rule into elementary constraints over the term positions of one
 * call, the result being the last position. One rule lists a sort for each position; the other
 * puts its terms in one group, optionally with a fixed sort or a separate sort for the result. A
 * wrong number of terms yields a lone arity mismatch in place of the position constraints.
 */
#include "trellune/sort/type_constraint.hpp"

#include "trellune/util/fault.hpp"

namespace trellune {

FixedSortsConstraint::FixedSortsConstraint(EngineSymbol name, std::vector<SortHandle> sorts,
                                           Span span)
    : name_(name), sorts_(std::move(sorts)), span_(std::move(span)) {}

std::vector<ElementaryConstraint> FixedSortsConstraint::constraints_for(
    std::size_t n_terms, const TypeInfo& info) const {
  std::vector<ElementaryConstraint> out;
  if (n_terms != sorts_.size()) {
    // Returned alone, because positions and sorts can only be paired when there are equally many.
    out.emplace_back(CallArityMismatch{sorts_.size()});
    return out;
  }
  out.reserve(n_terms);
  for (std::size_t i = 0; i < n_terms; ++i) out.emplace_back(TermSortIs{i, sorts_[i]});
  return out;
}

TypeConstraintBox FixedSortsConstraint::into_box() && {
  return std::make_unique<FixedSortsConstraint>(std::move(*this));
}

SameSortConstraint::SameSortConstraint(EngineSymbol name, std::optional<std::size_t> arity,
                                       Span span)
    : name_(name), arity_(arity), span_(std::move(span)) {}

SameSortConstraint SameSortConstraint::with_all_sort(SortHandle sort) && {
  all_sort_ = std::move(sort);
  return std::move(*this);
}

SameSortConstraint SameSortConstraint::with_output_sort(SortHandle sort) && {
  output_sort_ = std::move(sort);
  return std::move(*this);
}

std::vector<ElementaryConstraint> SameSortConstraint::constraints_for(std::size_t n_terms,
                                                                      const TypeInfo& info) const {
  // Tested before anything else, since n_terms - 1 below would wrap around for 0.
  if (n_terms == 0) engine_fault("all arguments should have length > 0");
  std::vector<ElementaryConstraint> out;
  if (arity_ && *arity_ != n_terms) {
    out.emplace_back(CallArityMismatch{*arity_});
    return out;
  }
  // With three terms, an output sort and no all_sort_, position 2 gets the output sort, rest
  // becomes 2, and the loop from 1 ties position 1 to position 0.
  std::size_t rest = n_terms;
  if (output_sort_) {
    out.emplace_back(TermSortIs{n_terms - 1, output_sort_});
    rest = n_terms - 1;
  }
  if (all_sort_) {
    for (std::size_t i = 0; i < rest; ++i) out.emplace_back(TermSortIs{i, all_sort_});
  } else {
    for (std::size_t i = 1; i < rest; ++i) out.emplace_back(TermSortsEqual{i, 0});
  }
  return out;
}

TypeConstraintBox SameSortConstraint::into_box() && {
  return std::make_unique<SameSortConstraint>(std::move(*this));
}

}  // namespace trellune
