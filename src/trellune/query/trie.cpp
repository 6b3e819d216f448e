/*
 * Groups a function table's rows into tries by column value, one level at a time and only when a
 * level is read. A root comes from initial, as a view on a column index or as all rows of a
 * window. The first force or lookup collects rows and keys in the g_ scratch vectors, which
 * finish_sparse turns into entries; a lookup in a borrowed root instead filters one key's rows and
 * remembers the child. Nodes, rows, keys and lookup tables share growing vectors, so ids survive
 * growth but references do not, and clear voids every id.
 */
#include "trellune/query/trie.hpp"

#include <bit>

#include "trellune/util/fault.hpp"

namespace trellune {

namespace {
// Small maps are scanned: their entries share a few cache lines.
constexpr std::size_t kScanLimit = 16;

// Needs a power of two: 16 slots give 64 - 4 = 60, so the top four hash bits pick a slot from 0 to
// 15.
unsigned shift_for(std::size_t cap) { return 64 - static_cast<unsigned>(std::countr_zero(cap)); }
std::size_t home(Value v, unsigned shift) { return static_cast<std::size_t>(hash_value(v) >> shift); }
// Keeps a table at most half full, so a probe always meets a zero slot and ends: 17 keys give 34,
// rounded up to 64.
std::size_t table_cap(std::size_t keys) { return std::bit_ceil(std::max<std::size_t>(16, keys * 2)); }
}  // namespace

TrieId TrieArena::push(Node n) {
  // Ids must keep the kRowTag bit clear, or a node would be read as a one-row trie.
  if (nodes_.size() >= kRowTag) engine_fault("join: too many trie nodes");
  nodes_.push_back(n);
  return static_cast<TrieId>(nodes_.size() - 1);
}

void TrieArena::clear() {
  nodes_.clear();
  rows_.clear();
  keys_.clear();
  children_.clear();
  tables_.clear();
  borrows_.clear();
}

TrieId TrieArena::initial(const Function& f, std::optional<std::size_t> first_column, Window w) {
  if (first_column) {
    if (auto index = f.column_index(*first_column, w)) {
      borrows_.push_back(Borrow{std::move(*index), {}, {}, {}});
      Node n;
      n.kind = Kind::Borrowed;
      n.aux = static_cast<std::uint32_t>(borrows_.size() - 1);
      return push(n);
    }
  }
  Node n;
  // The window is not stored here: group_rows and scan take it from the access they are given.
  n.all_rows = true;
  return push(n);
}

// Counts keys whose rows may all fail the access, so it can exceed the number of entries after
// force.
std::size_t TrieArena::borrowed_size(const Node& n) const { return borrows_[n.aux].index->size(); }

std::vector<RowOffset> TrieArena::rows(TrieId t) const {
  if (is_row(t)) return {row_of(t)};
  const Node& n = nodes_[t];
  if (n.kind != Kind::Delayed) engine_fault("internal error: entered unreachable code");
  return {rows_of(n), rows_of(n) + n.len};
}

std::optional<TrieId> TrieArena::filter_rows(const Offsets& offsets, const AtomAccess& access) {
  // The index lists rows in order: without checks, when both ends pass by
  // position all do, and the child shares the list.
  if (access.by_position && access.checks.empty() && !offsets.empty() && access.lo <= offsets[0] &&
      offsets.back() < access.hi) {
    if (offsets.size() == 1) {
      if (auto one = row_trie(offsets[0])) return one;
    }
    Node n;
    n.len = static_cast<std::uint32_t>(offsets.size());
    n.shared_rows = offsets.data();
    return push(n);
  }
  const std::size_t begin = rows_.size();
  for (RowOffset r : offsets) {
    if (access.passes(r)) rows_.push_back(r);
  }
  if (rows_.size() == begin) return std::nullopt;
  if (rows_.size() == begin + 1) {
    if (auto one = row_trie(rows_.back())) {
      // The id itself names the row, so its place in rows_ is given back.
      rows_.pop_back();
      return one;
    }
  }
  Node n;
  n.begin = static_cast<std::uint32_t>(begin);
  n.len = static_cast<std::uint32_t>(rows_.size() - begin);
  return push(n);
}

void TrieArena::group_rows(TrieId t, const AtomAccess& access) {
  const Table& table = access.function->nodes();
  if (access.column > access.function->arity()) {
    engine_fault("join: grouping column beyond the function's arity");
  }
  g_keys_.clear();
  g_counts_.clear();
  g_row_key_.clear();
  g_rows_.clear();
  const Node n = nodes_[t];
  // Keeps g_row_key_ and g_rows_ parallel, one item per row, while g_counts_ has one per key.
  auto add = [&](std::size_t r, std::uint32_t k) {
    ++g_counts_[k];
    g_row_key_.push_back(k);
    g_rows_.push_back(static_cast<RowOffset>(r));
  };
  auto new_key = [&](Value key) {
    g_keys_.push_back(key);
    g_counts_.push_back(0);
    return static_cast<std::uint32_t>(g_keys_.size() - 1);
  };

  if (!n.all_rows && n.len <= kScanLimit) {
    // A few rows, which passed the access when they were gathered: their
    // keys are found by a scan, as the entries will be.
    for (std::uint32_t i = 0; i < n.len; ++i) {
      const RowOffset r = rows_of(n)[i];
      const Value key = table.column(r, access.column);
      std::uint32_t k = 0;
      while (k < g_keys_.size() && g_keys_[k] != key) ++k;
      if (k == g_keys_.size()) new_key(key);
      add(r, k);
    }
    finish_sparse(t);
    return;
  }

  // A slot holds the key's index plus one, so that 0 can mean free.
  g_slots_.assign(16, 0);
  unsigned shift = shift_for(g_slots_.size());
  auto visit = [&](std::size_t r) {
    const Value key = table.column(r, access.column);
    std::size_t mask = g_slots_.size() - 1;
    std::size_t s = home(key, shift);
    while (g_slots_[s] != 0 && g_keys_[g_slots_[s] - 1] != key) s = (s + 1) & mask;
    if (g_slots_[s] != 0) {
      add(r, g_slots_[s] - 1);
      return;
    }
    const std::uint32_t k = new_key(key);
    g_slots_[s] = k + 1;
    // Grows once over half full: the ninth key makes 18 > 16, and the table doubles to 32 slots.
    // Only slots move; key indices already given to rows stay valid.
    if (g_keys_.size() * 2 > g_slots_.size()) {
      g_slots_.assign(g_slots_.size() * 2, 0);
      shift = shift_for(g_slots_.size());
      mask = g_slots_.size() - 1;
      for (std::uint32_t i = 0; i < g_keys_.size(); ++i) {
        std::size_t h = home(g_keys_[i], shift);
        while (g_slots_[h] != 0) h = (h + 1) & mask;
        g_slots_[h] = i + 1;
      }
    }
    add(r, k);
  };

  // Only this form still has to test rows against the access; listed rows passed it when they were
  // gathered.
  if (n.all_rows) {
    auto [start, end] = table.window(access.window);
    for (std::size_t r = start; r < end; ++r)
      if (access.passes(r)) visit(r);
  } else {
    const RowOffset* rows = rows_of(n);
    for (std::uint32_t i = 0; i < n.len; ++i) visit(rows[i]);
  }
  finish_sparse(t);
}

// Works in two passes over the scratch. For rows 3, 5, 7 with keys a, b, a the counts are 2 and 1:
// a gets a node holding 3 and 7, and b's child is row 5 itself.
void TrieArena::finish_sparse(TrieId t) {
  const std::size_t nkeys = g_keys_.size();
  const std::size_t first_entry = keys_.size();
  if (first_entry + nkeys >= 0xFFFFFFFFu) engine_fault("join: too many trie entries");
  keys_.insert(keys_.end(), g_keys_.begin(), g_keys_.end());
  children_.resize(first_entry + nkeys, 0);
  // Children of several rows get a node, their rows side by side in
  // visiting order within each key; a child of one row is the row.
  std::size_t next = rows_.size();
  for (std::size_t k = 0; k < nkeys; ++k) {
    if (g_counts_[k] == 1) continue;
    // len stays 0 for now and serves as the write position when the second pass fills the range.
    Node child;
    child.begin = static_cast<std::uint32_t>(next);
    next += g_counts_[k];
    children_[first_entry + k] = push(child);
  }
  // Reserves the ranges of all several-row children first, so a row appended below lands behind
  // them.
  rows_.resize(next);
  for (std::size_t i = 0; i < g_rows_.size(); ++i) {
    const std::uint32_t k = g_row_key_[i];
    const RowOffset r = g_rows_[i];
    if (g_counts_[k] == 1) {
      if (auto one = row_trie(r)) {
        children_[first_entry + k] = *one;
      } else {
        Node child;
        child.begin = static_cast<std::uint32_t>(rows_.size());
        child.len = 1;
        rows_.push_back(r);
        children_[first_entry + k] = push(child);
      }
      continue;
    }
    Node& child = nodes_[children_[first_entry + k]];
    rows_[child.begin + child.len++] = r;
  }
  // Taken only after the last push, which may move nodes_.
  Node& n = nodes_[t];
  n.kind = Kind::Sparse;
  n.all_rows = false;
  n.shared_rows = nullptr;
  n.begin = static_cast<std::uint32_t>(first_entry);
  n.len = static_cast<std::uint32_t>(nkeys);
  n.shift = 0;
  if (nkeys <= kScanLimit) {
    // A clear bit proves a key absent, a set bit only that it may be there. Without keys the
    // signature is 0 and every lookup is turned away.
    std::uint64_t sig = 0;
    for (std::size_t k = 0; k < nkeys; ++k) sig |= signature_bit(g_keys_[k]);
    n.signature = sig;
    return;
  }
  const std::size_t cap = table_cap(nkeys);
  const std::size_t tb = tables_.size();
  tables_.resize(tb + cap, 0);
  const unsigned shift = shift_for(cap);
  // The keys are distinct, so finding a free slot is enough and no key is compared.
  for (std::size_t k = 0; k < nkeys; ++k) {
    std::size_t s = home(g_keys_[k], shift);
    while (tables_[tb + s] != 0) s = (s + 1) & (cap - 1);
    tables_[tb + s] = static_cast<std::uint32_t>(k + 1);
  }
  n.aux = static_cast<std::uint32_t>(tb);
  n.shift = static_cast<std::uint8_t>(shift);
}

void TrieArena::borrow_force(TrieId t, const AtomAccess& access) {
  const std::uint32_t b = nodes_[t].aux;              // finish_sparse reuses the field
  const ColumnIndexHandle index = borrows_[b].index;  // kept alive here
  g_keys_.clear();
  g_counts_.clear();
  g_row_key_.clear();
  g_rows_.clear();
  for (std::size_t i = 0; i < index->size(); ++i) {
    std::uint32_t count = 0;
    for (RowOffset r : index->offsets(i)) {
      if (!access.passes(r)) continue;
      g_rows_.push_back(r);
      // The index this key will get if it is kept. It is pushed below only when some row passed,
      // so a key without passing rows leaves no trace.
      g_row_key_.push_back(static_cast<std::uint32_t>(g_keys_.size()));
      ++count;
    }
    if (count) {
      g_keys_.push_back(index->key(i));
      g_counts_.push_back(count);
    }
  }
  finish_sparse(t);
  // Drops the memo; the index stays, for the children that share its rows.
  borrows_[b] = Borrow{index, {}, {}, {}};
}

// Must not be given a one-row id, which has no node; open checks for that first. Calling it again
// on a Sparse trie does nothing.
void TrieArena::force(TrieId t, const AtomAccess& access) {
  switch (nodes_[t].kind) {
    case Kind::Delayed:
      group_rows(t, access);
      return;
    case Kind::Borrowed:
      borrow_force(t, access);
      return;
    case Kind::Sparse:
      return;
  }
}

// A Delayed trie is grouped whole at its first lookup. A Borrowed one stays borrowed, and only the
// rows of the requested key are filtered, so a join that asks for few keys does not pay for the
// rest.
std::optional<TrieId> TrieArena::get_slow(TrieId t, const AtomAccess& access, Value key) {
  switch (nodes_[t].kind) {
    case Kind::Delayed:
      group_rows(t, access);
      return sparse_get(nodes_[t], key);
    case Kind::Sparse:
      return sparse_get(nodes_[t], key);
    case Kind::Borrowed:
      break;
  }
  const std::uint32_t b = nodes_[t].aux;
  {
    // The memo holds only keys of the index, so it can answer first.
    Borrow& br = borrows_[b];
    if (!br.memo_slots.empty()) {
      const unsigned shift = shift_for(br.memo_slots.size());
      const std::size_t mask = br.memo_slots.size() - 1;
      for (std::size_t s = home(key, shift); br.memo_slots[s] != 0; s = (s + 1) & mask) {
        const std::uint32_t k = br.memo_slots[s] - 1;
        if (br.memo_keys[k] == key) return br.memo_children[k];
      }
    }
  }
  const Offsets* offs = borrows_[b].index->get(key);
  if (!offs) return std::nullopt;
  auto child = filter_rows(*offs, access);  // may move the arenas, not the index
  // Misses are not remembered: asking again for this key filters its rows again.
  if (!child) return std::nullopt;
  Borrow& br = borrows_[b];
  br.memo_keys.push_back(key);
  br.memo_children.push_back(*child);
  // The memo starts without slots, so the first key already regrows it, to 16; the ninth makes 18
  // > 16 and takes it to 32. A regrow clears the slots, so every key must then be placed again.
  const bool regrow = br.memo_keys.size() * 2 > br.memo_slots.size();
  if (regrow) br.memo_slots.assign(table_cap(br.memo_keys.size()), 0);
  const unsigned shift = shift_for(br.memo_slots.size());
  const std::size_t mask = br.memo_slots.size() - 1;
  auto place = [&](std::uint32_t k) {
    std::size_t s = home(br.memo_keys[k], shift);
    while (br.memo_slots[s] != 0) s = (s + 1) & mask;
    br.memo_slots[s] = k + 1;
  };
  if (regrow) {
    for (std::uint32_t k = 0; k < br.memo_keys.size(); ++k) place(k);
  } else {
    place(static_cast<std::uint32_t>(br.memo_keys.size() - 1));
  }
  return child;
}

}  // namespace trellune
