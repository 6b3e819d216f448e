/*
 * Maps values to the rows that hold them. A ColumnIndex keeps values and their row lists in two
 * parallel vectors, in insertion order, with a hash table of positions into them; add appends a
 * row and get only looks up. The composite form routes each value to the ColumnIndex of its sort
 * and makes one on first use. Row lists keep the order of the add calls, so callers must add rows
 * in ascending order.
 */
#include "trellune/db/column_index.hpp"

#include <fmt/format.h>

#include <bit>

namespace trellune {

namespace {
constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

std::string offsets_text(const Offsets& offs) {
  std::string out = "[";
  for (std::size_t i = 0; i < offs.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(offs[i]);
  }
  return out + "]";
}
}  // namespace

std::size_t ColumnIndex::find_slot(Value v) const {
  if (slots_.empty()) return kNoSlot;
  const std::size_t mask = slots_.size() - 1;
  // The product's high bits are the best mixed, so the slot comes from the top: 16 slots give a
  // shift of 60 and keep four bits. The probe ends because add keeps at least half the slots
  // empty.
  const unsigned shift = 64 - std::countr_zero(slots_.size());
  for (std::size_t s = static_cast<std::size_t>(hash_value(v) >> shift);; s = (s + 1) & mask) {
    const std::uint32_t e = slots_[s];
    if (e == 0 || keys_[e - 1] == v) return s;
  }
}

void ColumnIndex::grow() {
  const std::size_t cap = slots_.empty() ? 16 : slots_.size() * 2;
  slots_.assign(cap, 0);
  const std::size_t mask = cap - 1;
  const unsigned shift = 64 - std::countr_zero(cap);
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    std::size_t s = static_cast<std::size_t>(hash_value(keys_[i]) >> shift);
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<std::uint32_t>(i + 1);
  }
}

void ColumnIndex::add(Value v, RowOffset row) {
  // Done before the lookup, so find_slot meets a table that has slots. With 8 values in 16 slots
  // the next call doubles to 32, even when its value is already present.
  if ((keys_.size() + 1) * 2 > slots_.size()) grow();
  const std::size_t s = find_slot(v);
  if (slots_[s] != 0) {
    lists_[slots_[s] - 1].push_back(row);
    return;
  }
  keys_.push_back(v);
  lists_.emplace_back();
  lists_.back().push_back(row);
  slots_[s] = static_cast<std::uint32_t>(keys_.size());
}

const Offsets* ColumnIndex::get(Value v) const {
  const std::size_t s = find_slot(v);
  if (s == kNoSlot || slots_[s] == 0) return nullptr;
  return &lists_[slots_[s] - 1];
}

void ColumnIndex::clear() {
  keys_.clear();
  lists_.clear();
  slots_.clear();
}

std::string ColumnIndex::to_debug_string() const {
  std::string out = fmt::format("ColumnIndex {{ sort: {}, ids: {{", sort_);
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    out += i ? ", " : "";
    out += fmt::format("{}: {}", keys_[i], offsets_text(lists_[i]));
  }
  return out + "} }";
}

void CompositeColumnIndex::add(EngineSymbol sort, Value v, RowOffset row) {
  for (auto& m : members_) {
    if (m.sort() == sort) {
      m.add(v, row);
      return;
    }
  }
  members_.emplace_back(sort);
  members_.back().add(v, row);
}

void CompositeColumnIndex::clear() {
  for (auto& m : members_) m.clear();
}

std::string CompositeColumnIndex::to_debug_string() const {
  std::string out = "CompositeColumnIndex([";
  for (std::size_t i = 0; i < members_.size(); ++i) {
    out += i ? ", " : "";
    out += members_[i].to_debug_string();
  }
  return out + "])";
}

void file_inner_value(CompositeColumnIndex& index, const SortHandle& sort, Value v, RowOffset row) {
  index.add(sort->name(), v, row);
}

}  // namespace trellune
