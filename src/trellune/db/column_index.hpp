#pragma once
// Per-column indexes of a function table: for every value seen in a column,
// the offsets of the live rows holding it, in row order. Brought up to date
// in batches (rebuild, compaction), borrowed by queries through shared
// handles and copied on write.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "trellune/db/rc.hpp"
#include "support/small_vec.hpp"
#include "trellune/sort/sort.hpp"
#include "trellune/sort/value.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

// The engine's hash of one value word.
inline constexpr std::uint64_t kValueHashMul = 0x517cc1b727220a95ull;
inline std::uint64_t hash_value(Value v) { return v.bits * kValueHashMul; }

using RowOffset = std::uint32_t;
using Offsets = support::SmallVec<RowOffset, 8>;

class ColumnIndex {
 public:
  explicit ColumnIndex(EngineSymbol sort) : sort_(sort) {}

  // Appends the offset to the value's list (a new value goes last).
  void add(Value v, RowOffset row);
  // The value's offsets, or null when it does not occur.
  const Offsets* get(Value v) const;
  // Removes every entry, keeps the sort.
  void clear();

  EngineSymbol sort() const { return sort_; }
  // Distinct values, walked in insertion order by position.
  std::size_t size() const { return keys_.size(); }
  Value key(std::size_t i) const { return keys_[i]; }
  const Offsets& offsets(std::size_t i) const { return lists_[i]; }

  // ColumnIndex { sort: S, ids: {Value { bits: 1 }: [0, 3], ...} }
  std::string to_debug_string() const;

 private:
  std::size_t find_slot(Value v) const;
  void grow();

  EngineSymbol sort_;
  std::vector<Value> keys_;
  std::vector<Offsets> lists_;
  // Open addressing: 0 empty, else entry position + 1.
  std::vector<std::uint32_t> slots_;
};

using ColumnIndexHandle = Rc<ColumnIndex>;

// Indexes of the values inside the container values of one column, one
// member per inner sort name, members in order of first use.
class CompositeColumnIndex {
 public:
  // Files (value, row) under the member of `sort`, creating it at the end.
  void add(EngineSymbol sort, Value v, RowOffset row);
  // Empties every member; members stay.
  void clear();
  const std::vector<ColumnIndex>& members() const { return members_; }

  // CompositeColumnIndex([ColumnIndex { ... }, ...])
  std::string to_debug_string() const;

 private:
  std::vector<ColumnIndex> members_;
};

// The filing step of a composite index for one inner value of a row: the
// callback a table hands to its column sort's inner-value walk.
void file_inner_value(CompositeColumnIndex& index, const SortHandle& sort, Value v, RowOffset row);

}  // namespace trellune
