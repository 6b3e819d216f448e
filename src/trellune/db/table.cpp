/*
 * Stores rows in append-only arrays, data_ and meta_, found through an open-addressing hash index,
 * slots_, that points at live rows only. A lookup hashes the inputs, probes for a slot and reads
 * the row it names. A changed output marks the old row stale, appends a successor and repoints the
 * same slot, while a removal erases the slot. Window queries binary-search the row timestamps, so
 * callers must append in nondecreasing timestamp order; only insert checks this here, through
 * advance. Compaction drops stale rows and rebuilds the index.
 */
#include "trellune/db/table.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>

#include "trellune/util/fault.hpp"

namespace trellune {

namespace {
constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
// Row offsets are 32-bit and kEmpty marks a free slot.
constexpr std::size_t kMaxRows = 0xFFFFFFF0u;
}  // namespace

Table::Table(std::size_t arity) : arity_(arity), stride_(arity + 1) {}

RowView Table::row(std::size_t r) const {
  const RowMeta& m = meta_[r];
  return RowView{inputs(r), TupleOutput{output(r), m.timestamp, m.subsumed}, m.stale_at};
}

// The loop ends because hash_insert keeps at least half of the slots free, so each run meets an
// empty one. Comparing frag first avoids reading row data for most mismatches.
std::size_t Table::probe(std::uint64_t h, std::span<const Value> in) const {
  if (slots_.empty()) return kNoSlot;
  const auto frag = static_cast<std::uint32_t>(h >> 32);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = slot_of(frag);; s = (s + 1) & mask) {
    const Slot& slot = slots_[s];
    if (slot.row == kEmpty) return kNoSlot;
    if (slot.frag == frag && std::ranges::equal(inputs(slot.row), in)) return s;
  }
}

// Capacity must be a power of two, for the mask and the shift. With 16 slots shift_ is 28, so the
// top 4 bits of frag choose the home slot. Since frag is stored, entries move without rehashing
// their rows.
void Table::hash_rehash(std::size_t capacity) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(capacity, Slot{0, kEmpty});
  shift_ = 32 - static_cast<unsigned>(std::countr_zero(capacity));
  const std::size_t mask = capacity - 1;
  for (const Slot& o : old) {
    if (o.row == kEmpty) continue;
    std::size_t s = slot_of(o.frag);
    while (slots_[s].row != kEmpty) s = (s + 1) & mask;
    slots_[s] = o;
  }
}

void Table::hash_insert(std::uint64_t h, std::uint32_t row) {
  // Grows before the table would pass half full: with 16 slots, the ninth entry doubles it to 32.
  if ((used_ + 1) * 2 > slots_.size()) hash_rehash(slots_.empty() ? 16 : slots_.size() * 2);
  const auto frag = static_cast<std::uint32_t>(h >> 32);
  const std::size_t mask = slots_.size() - 1;
  std::size_t s = slot_of(frag);
  while (slots_[s].row != kEmpty) s = (s + 1) & mask;
  slots_[s] = Slot{frag, row};
  ++used_;
}

void Table::hash_erase(std::size_t hole) {
  // Backward shift: pull later entries of the run into the hole when their
  // home slot does not lie after the hole (cyclically).
  const std::size_t mask = slots_.size() - 1;
  std::size_t s = hole;
  for (;;) {
    s = (s + 1) & mask;
    if (slots_[s].row == kEmpty) break;
    const std::size_t home = slot_of(slots_[s].frag);
    // Compares cyclic distances back from s to its home and to the hole. With the hole at 3 and an
    // entry at 5, home 2 gives 3 >= 2 and it moves; home 4 gives 1 >= 2 and it stays, since before
    // its home no probe would find it.
    const bool movable = ((s - home) & mask) >= ((s - hole) & mask);
    if (movable) {
      slots_[hole] = slots_[s];
      hole = s;
    }
  }
  slots_[hole] = Slot{0, kEmpty};
  --used_;
}

// Only stores the row and returns its position; the caller must point a slot at it.
std::uint32_t Table::push_row(std::span<const Value> in, Value out, Timestamp ts, bool subsumed) {
  if (in.size() != arity_) {
    engine_fault(fmt::format("table row of {} inputs for arity {}", in.size(), arity_));
  }
  if (meta_.size() >= kMaxRows) engine_fault("function table holds too many rows");
  // `in` may point into our own rows: copy before the storage can move.
  Inputs copy(in);
  data_.insert(data_.end(), copy.begin(), copy.end());
  data_.push_back(out);
  meta_.push_back(RowMeta{ts, kLive, subsumed});
  any_subsumed_ |= subsumed;
  return static_cast<std::uint32_t>(meta_.size() - 1);
}

void Table::advance(Timestamp ts) {
  if (ts < max_ts_) {
    engine_fault(fmt::format("table timestamp went back from {} to {}", max_ts_, ts));
  }
  max_ts_ = ts;
}

std::optional<std::size_t> Table::find_row(std::span<const Value> in) const {
  const std::size_t s = probe(hash_inputs(in), in);
  if (s == kNoSlot) return std::nullopt;
  return slots_[s].row;
}

std::optional<TupleOutput> Table::get(std::span<const Value> in) const {
  auto r = find_row(in);
  if (!r) return std::nullopt;
  return row(*r).out;
}

std::optional<Value> Table::insert(std::span<const Value> in, Value out, Timestamp ts) {
  // Raises max_ts_ even when the tuple turns out to be unchanged and no row is appended.
  advance(ts);
  const std::uint64_t h = hash_inputs(in);
  const std::size_t s = probe(h, in);
  if (s == kNoSlot) {
    hash_insert(h, push_row(in, out, ts, false));
    return std::nullopt;
  }
  const std::uint32_t r = slots_[s].row;
  const Value prev = output(r);
  // Inserting 7 over a live 5 appends a row and returns 5; inserting 5 again appends nothing
  // unless the row is subsumed. The successor inherits the subsumed flag.
  if (prev != out || meta_[r].subsumed) {
    meta_[r].stale_at = ts;
    ++n_stale_;
    slots_[s].row = push_row(inputs(r), out, ts, meta_[r].subsumed);
  }
  return prev;
}

// Neither probes for an existing row nor advances max_ts_: a tuple that already had a live row
// would end up with two slots.
void Table::append_new(std::span<const Value> in, Value out, Timestamp ts, bool subsumed) {
  const std::uint64_t h = hash_inputs(in);
  hash_insert(h, push_row(in, out, ts, subsumed));
}

void Table::replace(std::size_t r, Value out, Timestamp ts, bool subsumed) {
  const std::size_t s = probe(hash_inputs(inputs(r)), inputs(r));
  // The tuple may have a newer live row at another position, so finding a slot is not enough; it
  // must name r itself.
  if (s == kNoSlot || slots_[s].row != r) engine_fault("table: replacing a row that is not live");
  meta_[r].stale_at = ts;
  ++n_stale_;
  slots_[s].row = push_row(inputs(r), out, ts, subsumed);
}

bool Table::remove(std::span<const Value> in, Timestamp ts) {
  const std::size_t s = probe(hash_inputs(in), in);
  if (s == kNoSlot) return false;
  // Must come before hash_erase, which may shift another tuple's entry into slot s.
  meta_[slots_[s].row].stale_at = ts;
  ++n_stale_;
  hash_erase(s);
  return true;
}

// The row keeps its position and timestamp, so it does not reappear in later windows.
bool Table::set_subsumed(std::span<const Value> in) {
  auto r = find_row(in);
  if (!r) return false;
  meta_[*r].subsumed = true;
  any_subsumed_ = true;
  return true;
}

std::optional<RowView> Table::get_index(std::size_t pos, bool include_subsumed) const {
  if (pos >= meta_.size()) return std::nullopt;
  const RowMeta& m = meta_[pos];
  if (m.stale_at != kLive || (m.subsumed && !include_subsumed)) return std::nullopt;
  return row(pos);
}

std::optional<std::size_t> Table::lower_bound(Timestamp t) const {
  if (meta_.empty() || t > max_ts_) return std::nullopt;
  // The search relies on timestamps never decreasing by position, and it counts stale rows too.
  // For timestamps 0, 0, 2, 5, a bound of 1 gives position 2.
  auto it = std::partition_point(meta_.begin(), meta_.end(),
                                 [t](const RowMeta& m) { return m.timestamp < t; });
  return static_cast<std::size_t>(it - meta_.begin());
}

std::pair<std::size_t, std::size_t> Table::window(Timestamp lo, Timestamp hi) const {
  if (meta_.empty() || lo > max_ts_) return {0, 0};
  const std::size_t start = *lower_bound(lo);
  const std::size_t end = hi > max_ts_ ? meta_.size() : *lower_bound(hi);
  // A window with hi below lo would put end before start; the maximum turns it into an empty
  // range.
  return {start, std::max(start, end)};
}

void Table::clear() {
  data_.clear();
  meta_.clear();
  slots_.clear();
  used_ = 0;
  // No slot is computed with this shift while slots_ is empty: lookups return early and
  // hash_insert allocates first.
  shift_ = 32;
  n_stale_ = 0;
  any_subsumed_ = false;
  max_ts_ = 0;
}

// Positions held from before this call no longer name the same rows. If row 0 is stale and rows 1
// and 2 are live, they become 0 and 1.
void Table::compact() {
  std::size_t w = 0;
  any_subsumed_ = false;
  for (std::size_t r = 0; r < meta_.size(); ++r) {
    if (meta_[r].stale_at != kLive) continue;
    any_subsumed_ |= meta_[r].subsumed;
    if (w != r) {
      // The write position w never passes r, so no unread row is overwritten, and order by
      // timestamp is kept.
      std::copy_n(data_.begin() + r * stride_, stride_, data_.begin() + w * stride_);
      meta_[w] = meta_[r];
    }
    ++w;
  }
  data_.resize(w * stride_);
  meta_.resize(w);
  n_stale_ = 0;
  // Rehash at the same capacity: positions changed, hashes did not.
  std::fill(slots_.begin(), slots_.end(), Slot{0, kEmpty});
  used_ = 0;
  for (std::size_t r = 0; r < w; ++r) hash_insert(hash_inputs(inputs(r)), static_cast<std::uint32_t>(r));
}

// Prints stale rows as well; a live row shows its stale_at as 4294967295.
std::string Table::to_debug_string() const {
  std::string out = fmt::format("Table {{ max_ts: {}, n_stale: {}, vals: [", max_ts_, n_stale_);
  for (std::size_t r = 0; r < meta_.size(); ++r) {
    out += r ? ", " : "";
    out += "(Input { data: [";
    for (std::size_t i = 0; i < arity_; ++i) out += fmt::format("{}{}", i ? ", " : "", inputs(r)[i]);
    out += fmt::format("], stale_at: {} }}, TupleOutput {{ value: {}, timestamp: {}, subsumed: {} }})",
                       meta_[r].stale_at, output(r), meta_[r].timestamp, meta_[r].subsumed);
  }
  return out + "] }";
}

}  // namespace trellune
