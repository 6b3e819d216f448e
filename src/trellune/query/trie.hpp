#pragma once
// Lazy row tries of one evaluation stage. A level stays a list of row
// offsets (or a view on the table's own column index) until the join first
// iterates it or looks a key up; it is then grouped by the access's column
// once, and the grouped form serves the rest of the stage. Nodes live in
// arenas owned by the stage and are named by index.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "trellune/db/table.hpp"
#include "trellune/query/plan.hpp"
#include "trellune/util/fault.hpp"

namespace trellune {

using TrieId = std::uint32_t;

class TrieArena {
 public:
  enum class Kind : std::uint8_t { Delayed, Sparse, Borrowed };

  // The trie an atom starts with: the table's index for the first column
  // when it is offered for the window, else all rows of the window.
  TrieId initial(const Function& f, std::optional<std::size_t> first_column, Window w);
  // Delayed, Sparse: offsets held / keys; Borrowed: keys of the index.
  std::size_t size(TrieId t) const {
    if (is_row(t)) return 1;
    const Node& n = nodes_[t];
    return n.kind == Kind::Borrowed ? borrowed_size(n) : n.len;
  }
  // A one-row trie is Delayed; grouping it would give itself back.
  Kind kind(TrieId t) const { return is_row(t) ? Kind::Delayed : nodes_[t].kind; }
  // Groups the trie by the access's column, in place.
  void force(TrieId t, const AtomAccess& access);
  // Forces the trie; the number of its entries.
  std::size_t open(TrieId t, const AtomAccess& access) {
    if (is_row(t)) return 1;
    force(t, access);
    return nodes_[t].len;
  }
  // The child for `key`, or nothing.
  std::optional<TrieId> get(TrieId t, const AtomAccess& access, Value key) {
    if (is_row(t)) {
      if (access.function->nodes().column(row_of(t), access.column) == key) return t;
      return std::nullopt;
    }
    const Node& n = nodes_[t];
    if (n.kind == Kind::Sparse) return sparse_get(n, key);
    return get_slow(t, access, key);
  }
  // Starts loading what a lookup in the trie reads first.
  void prefetch(TrieId t, const AtomAccess& access) const {
    if (is_row(t)) {
      __builtin_prefetch(access.function->nodes().row_data(row_of(t)));
    } else {
      __builtin_prefetch(&nodes_[t]);
    }
  }
  // Entries of a forced trie, in key order of first row.
  std::size_t entries(TrieId t) const { return is_row(t) ? 1 : nodes_[t].len; }
  std::pair<Value, TrieId> entry(TrieId t, std::size_t i) const {
    if (is_row(t)) engine_fault("join: entry of a one-row trie without its access");
    const std::size_t e = nodes_[t].begin + i;
    return {keys_[e], children_[e]};
  }
  // Of an opened trie.
  std::pair<Value, TrieId> entry(TrieId t, std::size_t i, const AtomAccess& access) const {
    if (is_row(t)) return {access.function->nodes().column(row_of(t), access.column), t};
    return entry(t, i);
  }
  // The rows of a Delayed trie (empty for the all-rows form).
  std::vector<RowOffset> rows(TrieId t) const;
  // Calls f(row) for the rows of a Delayed trie that pass the access, in
  // order, while f answers true. The arena may grow meanwhile.
  template <class F>
  void scan(TrieId t, const AtomAccess& access, F&& f) {
    if (is_row(t)) {
      f(std::size_t{row_of(t)});
      return;
    }
    const Node n = nodes_[t];
    if (n.all_rows) {
      const auto [start, end] = access.function->nodes().window(access.window);
      for (std::size_t r = start; r < end; ++r)
        if (access.passes(r) && !f(r)) return;
      return;
    }
    // Rows of a grouped-out child passed the atom's access when grouped.
    for (std::uint32_t i = 0; i < n.len; ++i)
      if (!f(std::size_t{rows_of(n)[i]})) return;
  }

  void clear();

 private:
  // A child of one row that passed its access is named by the row itself,
  // with this bit set: most leaves of a join are such, and need no node.
  static constexpr TrieId kRowTag = 0x80000000u;
  static bool is_row(TrieId t) { return (t & kRowTag) != 0; }
  static RowOffset row_of(TrieId t) { return t & ~kRowTag; }
  // The one-row child of `row`, or nothing when the row has no such name.
  static std::optional<TrieId> row_trie(RowOffset row) {
    if (row & kRowTag) return std::nullopt;
    return row | kRowTag;
  }

  // Thirty-two bytes: the join reads nodes in random order, two to a line.
  struct alignas(32) Node {
    Kind kind = Kind::Delayed;
    bool all_rows = false;
    // Of a Sparse node's lookup table, whose size is 2^(64 - shift); 0: no
    // table, the entries are scanned.
    std::uint8_t shift = 0;
    std::uint32_t begin = 0;  // rows (Delayed) or entries (Sparse)
    std::uint32_t len = 0;
    // Sparse with a table: its start; Borrowed: the borrow.
    std::uint32_t aux = 0;
    // Sparse without a table: one bit per key's hash, so that most absent
    // keys are turned away before the keys are read.
    std::uint64_t signature = 0;
    // Delayed: rows held by a borrowed index (which the arena keeps) in
    // place of rows_[begin, begin + len).
    const RowOffset* shared_rows = nullptr;
  };
  static_assert(sizeof(Node) == 32);
  struct Borrow {
    ColumnIndexHandle index;
    std::vector<Value> memo_keys;
    std::vector<TrieId> memo_children;
    std::vector<std::uint32_t> memo_slots;
  };
  static std::uint64_t signature_bit(Value key) {
    return std::uint64_t{1} << (hash_value(key) >> 58);
  }

  const RowOffset* rows_of(const Node& n) const {
    return n.shared_rows ? n.shared_rows : rows_.data() + n.begin;
  }
  TrieId push(Node n);
  std::optional<TrieId> filter_rows(const Offsets& offsets, const AtomAccess& access);
  void group_rows(TrieId t, const AtomAccess& access);
  void borrow_force(TrieId t, const AtomAccess& access);
  // Turns the collected groups into the entries of node t.
  void finish_sparse(TrieId t);
  std::optional<TrieId> get_slow(TrieId t, const AtomAccess& access, Value key);
  std::size_t borrowed_size(const Node& n) const;
  std::optional<TrieId> sparse_get(const Node& n, Value key) const {
    if (n.shift == 0) {
      if ((n.signature & signature_bit(key)) == 0) return std::nullopt;
      const Value* keys = keys_.data() + n.begin;
      for (std::uint32_t i = 0; i < n.len; ++i) {
        if (keys[i] == key) return children_[n.begin + i];
      }
      return std::nullopt;
    }
    const std::size_t mask = (std::size_t{1} << (64 - n.shift)) - 1;
    for (std::size_t s = static_cast<std::size_t>(hash_value(key) >> n.shift);; s = (s + 1) & mask) {
      const std::uint32_t k = tables_[n.aux + s];
      if (k == 0) return std::nullopt;
      if (keys_[n.begin + k - 1] == key) return children_[n.begin + k - 1];
    }
  }

  std::vector<Node> nodes_;
  std::vector<RowOffset> rows_;
  // Entries of the Sparse nodes: keys apart, so a scan reads only keys.
  std::vector<Value> keys_;
  std::vector<TrieId> children_;
  std::vector<std::uint32_t> tables_;
  std::vector<Borrow> borrows_;
  // Grouping scratch: keys in order of first row, rows and their key index.
  std::vector<Value> g_keys_;
  std::vector<std::uint32_t> g_counts_;
  std::vector<std::uint32_t> g_slots_;
  std::vector<std::uint32_t> g_row_key_;
  std::vector<RowOffset> g_rows_;
};

}  // namespace trellune
