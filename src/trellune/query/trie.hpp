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
    const Node& n = nodes_[t];
    return n.kind == Kind::Borrowed ? borrowed_size(n) : n.len;
  }
  Kind kind(TrieId t) const { return nodes_[t].kind; }
  // Groups the trie by the access's column, in place.
  void force(TrieId t, const AtomAccess& access);
  // The child for `key`, or nothing.
  std::optional<TrieId> get(TrieId t, const AtomAccess& access, Value key) {
    const Node& n = nodes_[t];
    if (n.kind == Kind::Sparse) return sparse_get(n, key);
    return get_slow(t, access, key);
  }
  // Starts loading the node, which the join is about to read.
  void prefetch(TrieId t) const { __builtin_prefetch(&nodes_[t]); }
  // Entries of a forced trie, in key order of first row.
  std::size_t entries(TrieId t) const { return nodes_[t].len; }
  std::pair<Value, TrieId> entry(TrieId t, std::size_t i) const {
    const Entry& e = entries_[nodes_[t].begin + i];
    return {e.key, e.child};
  }
  // The rows of a Delayed trie (empty for the all-rows form).
  std::vector<RowOffset> rows(TrieId t) const;
  // Calls f(row) for the rows of a Delayed trie that pass the access, in
  // order, while f answers true. The arena may grow meanwhile.
  template <class F>
  void scan(TrieId t, const AtomAccess& access, F&& f) {
    const Node n = nodes_[t];
    if (n.all_rows) {
      const auto [start, end] = access.function->nodes().window(access.window);
      for (std::size_t r = start; r < end; ++r)
        if (access.passes(r) && !f(r)) return;
      return;
    }
    // Rows of a grouped-out child passed the atom's access when grouped.
    for (std::uint32_t i = 0; i < n.len; ++i)
      if (!f(std::size_t{rows_[n.begin + i]})) return;
  }

  void clear();

 private:
  // Sixteen bytes: the join reads nodes in random order, four to a line.
  struct Node {
    Kind kind = Kind::Delayed;
    bool all_rows = false;
    // Of a Sparse node's lookup table, whose size is 2^(64 - shift); 0: no
    // table, the entries are scanned.
    std::uint8_t shift = 0;
    std::uint32_t begin = 0;  // rows (Delayed) or entries (Sparse)
    std::uint32_t len = 0;
    std::uint32_t aux = 0;  // Sparse: start of the lookup table; Borrowed: the borrow
  };
  static_assert(sizeof(Node) == 16);
  struct Entry {
    Value key;
    TrieId child;
  };
  struct Borrow {
    ColumnIndexHandle index;
    std::vector<Value> memo_keys;
    std::vector<TrieId> memo_children;
    std::vector<std::uint32_t> memo_slots;
  };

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
      for (std::uint32_t i = 0; i < n.len; ++i) {
        const Entry& e = entries_[n.begin + i];
        if (e.key == key) return e.child;
      }
      return std::nullopt;
    }
    const std::size_t mask = (std::size_t{1} << (64 - n.shift)) - 1;
    for (std::size_t s = static_cast<std::size_t>(hash_value(key) >> n.shift);; s = (s + 1) & mask) {
      const std::uint32_t k = tables_[n.aux + s];
      if (k == 0) return std::nullopt;
      const Entry& e = entries_[n.begin + k - 1];
      if (e.key == key) return e.child;
    }
  }

  std::vector<Node> nodes_;
  std::vector<RowOffset> rows_;
  std::vector<Entry> entries_;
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
