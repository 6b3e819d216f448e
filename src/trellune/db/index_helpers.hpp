#pragma once
// Walks a list of row offsets of one table and yields the rows that are live,
// inside a timestamp window and pass column conditions.
#include <cstddef>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "trellune/db/table.hpp"

namespace trellune {

// Column `column` equals a constant word, or the value of another column. A
// column at or beyond the table's arity designates the output.
struct ColumnCondition {
  std::size_t column = 0;
  std::variant<Value, std::size_t> other;
};

class RowFilter {
 public:
  RowFilter(std::span<const RowOffset> offsets, const Table& table, bool include_subsumed,
            Window window, std::vector<ColumnCondition> conditions)
      : offsets_(offsets),
        table_(&table),
        include_subsumed_(include_subsumed),
        window_(window),
        conditions_(std::move(conditions)) {}

  // The next passing offset after the last one returned; none at the end,
  // and on every later call.
  std::optional<RowOffset> next();

 private:
  bool passes(std::size_t row) const;

  std::span<const RowOffset> offsets_;
  std::size_t pos_ = 0;
  const Table* table_;
  bool include_subsumed_;
  Window window_;
  std::vector<ColumnCondition> conditions_;
};

}  // namespace trellune
