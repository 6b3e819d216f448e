/*
 * Filters a list of row offsets lazily: each call to next resumes after the last offset it took
 * and tests one at a time through passes.
 */
#include "trellune/db/index_helpers.hpp"

#include <algorithm>

namespace trellune {

bool RowFilter::passes(std::size_t r) const {
  const Table& t = *table_;
  if (!t.live(r) || (t.subsumed(r) && !include_subsumed_)) return false;
  if (!window_.contains(t.timestamp(r))) return false;
  // Clamping sends a column past the arity to the output: with arity 2, column 7 reads column 2.
  auto col = [&](std::size_t c) { return t.column(r, std::min(c, t.arity())); };
  for (const ColumnCondition& cond : conditions_) {
    const Value lhs = col(cond.column);
    const Value rhs = std::holds_alternative<Value>(cond.other)
                          ? std::get<Value>(cond.other)
                          : col(std::get<std::size_t>(cond.other));
    if (lhs != rhs) return false;
  }
  return true;
}

std::optional<RowOffset> RowFilter::next() {
  while (pos_ < offsets_.size()) {
    const RowOffset r = offsets_[pos_++];
    // The table's row reads are unchecked, so the bound has to be tested before passes runs.
    if (r < table_->num_rows() && passes(r)) return r;
  }
  return std::nullopt;
}

}  // namespace trellune
