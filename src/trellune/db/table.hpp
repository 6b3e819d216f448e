#pragma once
// Function tables: each declared function, constructor or relation maps input
// tuples of values to one output value. Rows are never edited in place: a
// changed row goes stale at the current timestamp and a new row is appended,
// so rows stay in timestamp order and a timestamp window is a contiguous run
// of row positions (what seminaive evaluation reads).
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "trellune/ast/resolved.hpp"
#include "trellune/db/column_index.hpp"
#include "support/small_vec.hpp"
#include "trellune/db/union_find.hpp"
#include "trellune/error.hpp"
#include "trellune/sort/sort.hpp"
#include "trellune/sort/value.hpp"
#include "trellune/util/ordered_map.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

class TypeInfo;
class ActionProgram;  // the compiled merge expression (action programs)

using Timestamp = std::uint32_t;
// stale_at of a live row; also the open upper end of a window.
inline constexpr Timestamp kLive = 0xFFFFFFFFu;
inline constexpr Timestamp kMaxTimestamp = 0xFFFFFFFFu;

// Half-open timestamp window [lo, hi).
struct Window {
  Timestamp lo = 0;
  Timestamp hi = kMaxTimestamp;
  bool contains(Timestamp t) const { return lo <= t && t < hi; }
  friend bool operator==(Window, Window) = default;
};

struct TupleOutput {
  Value value;
  Timestamp timestamp = 0;
  bool subsumed = false;
  friend bool operator==(const TupleOutput&, const TupleOutput&) = default;
};

// A row as read from a table: its inputs stay valid until the table changes.
struct RowView {
  std::span<const Value> inputs;
  TupleOutput out;
  Timestamp stale_at = kLive;
  bool live() const { return stale_at == kLive; }
};

// Fold over the inputs: h = (rotl(h, 5) ^ v) * 0x517cc1b727220a95.
inline std::uint64_t hash_inputs(std::span<const Value> inputs) {
  std::uint64_t h = 0;
  for (Value v : inputs) h = (std::rotl(h, 5) ^ v.bits) * kValueHashMul;
  return h;
}

class Table {
 public:
  explicit Table(std::size_t arity);

  std::size_t arity() const { return arity_; }
  // Stored rows, live or stale.
  std::size_t num_rows() const { return meta_.size(); }
  // Live rows.
  std::size_t len() const { return meta_.size() - n_stale_; }
  std::size_t n_stale() const { return n_stale_; }
  // Some stored row is or was subsumed (false means none is).
  bool any_subsumed() const { return any_subsumed_; }
  Timestamp max_ts() const { return max_ts_; }

  // Row reads by position; positions must be below num_rows().
  std::span<const Value> inputs(std::size_t row) const {
    return {data_.data() + row * stride_, arity_};
  }
  Value output(std::size_t row) const { return data_[row * stride_ + arity_]; }
  // The row's inputs and output, side by side.
  const Value* row_data(std::size_t row) const { return data_.data() + row * stride_; }
  // Column c: input c below the arity, the output at the arity.
  Value column(std::size_t row, std::size_t c) const { return data_[row * stride_ + c]; }
  Timestamp timestamp(std::size_t row) const { return meta_[row].timestamp; }
  Timestamp stale_at(std::size_t row) const { return meta_[row].stale_at; }
  bool subsumed(std::size_t row) const { return meta_[row].subsumed; }
  bool live(std::size_t row) const { return meta_[row].stale_at == kLive; }
  RowView row(std::size_t row) const;

  // The live row of the tuple (subsumed rows too).
  std::optional<TupleOutput> get(std::span<const Value> inputs) const;
  std::optional<std::size_t> find_row(std::span<const Value> inputs) const;
  // Overwrites without reconciling: a different output, or a subsumed row,
  // makes the old row stale and appends a new one. The previous output.
  std::optional<Value> insert(std::span<const Value> inputs, Value out, Timestamp ts);
  // The output of the tuple's live row (subsumed rows too); when it has
  // none, appends one with output make() at `ts`, probing only once.
  // (output, whether the row was appended)
  template <class Make>
  std::pair<Value, bool> find_or_insert(std::span<const Value> in, Timestamp ts, Make&& make) {
    return find_or_insert_hashed(hash_inputs(in), in, ts, std::forward<Make>(make));
  }
  // The same with h = hash_inputs(in) already known.
  template <class Make>
  std::pair<Value, bool> find_or_insert_hashed(std::uint64_t h, std::span<const Value> in,
                                               Timestamp ts, Make&& make) {
    const std::size_t s = probe_or_free(h, in);
    if (s < slots_.size() && slots_[s].row != kEmpty) return {output(slots_[s].row), false};
    const Value out = make();
    advance(ts);
    const std::uint32_t row = push_row(in, out, ts, false);
    if (s >= slots_.size() || (used_ + 1) * 2 > slots_.size()) {
      hash_insert(h, row);
    } else {
      // Linear probing puts a new entry in the first free slot of its run.
      slots_[s] = Slot{static_cast<std::uint32_t>(h >> 32), row};
      ++used_;
    }
    return {out, true};
  }
  // Hints the memory a lookup of the tuple will read: the home slot and,
  // when `row` and the slot is already filled, its row (a guess: the row of
  // the slot may be another tuple's).
  void prefetch(std::span<const Value> in, bool row) const {
    prefetch_hashed(hash_inputs(in), row);
  }
  void prefetch_hashed(std::uint64_t h, bool row) const {
    if (slots_.empty()) return;
    const Slot* slot = &slots_[slot_of(static_cast<std::uint32_t>(h >> 32))];
    if (!row) {
      __builtin_prefetch(slot);
    } else if (slot->row != kEmpty) {
      __builtin_prefetch(data_.data() + std::size_t{slot->row} * stride_);
    }
  }
  // Appends a row for a tuple that has no live row (rebuild).
  void append_new(std::span<const Value> inputs, Value out, Timestamp ts, bool subsumed);
  // Makes the live row at `row` stale at `ts` and appends its successor with
  // `out` and `subsumed` (rebuild's rewrite of a row).
  void replace(std::size_t row, Value out, Timestamp ts, bool subsumed);
  bool remove(std::span<const Value> inputs, Timestamp ts);
  // Marks the live row of the tuple subsumed in place; false when it has none.
  bool set_subsumed(std::span<const Value> inputs);
  // Checks and advances max_ts (a timestamp going back is a fault).
  void advance(Timestamp ts);

  // The row at the position if it exists, is live and, unless included, not
  // subsumed.
  std::optional<RowView> get_index(std::size_t pos, bool include_subsumed) const;
  // Live rows of positions [start, end) in order, subsumed ones if included.
  template <class F>
  void iter_range(std::size_t start, std::size_t end, bool include_subsumed, F&& f) const {
    for (std::size_t r = start; r < end; ++r) {
      if (auto v = get_index(r, include_subsumed)) f(r, *v);
    }
  }
  template <class F>
  void iter(bool include_subsumed, F&& f) const {
    iter_range(0, num_rows(), include_subsumed, std::forward<F>(f));
  }

  // Row positions of the window: [lower_bound(lo), lower_bound(hi)).
  std::pair<std::size_t, std::size_t> window(Timestamp lo, Timestamp hi) const;
  std::pair<std::size_t, std::size_t> window(Window w) const { return window(w.lo, w.hi); }
  // First position whose timestamp reaches t; none when empty or t > max_ts.
  std::optional<std::size_t> lower_bound(Timestamp t) const;

  void clear();
  // Keeps only live rows, in order, and renumbers them.
  void compact();

  // Table { max_ts: 3, n_stale: 1, vals: [...] }
  std::string to_debug_string() const;

 private:
  struct RowMeta {
    Timestamp timestamp;
    Timestamp stale_at;
    bool subsumed;
  };
  // The hash's upper half and the row; the upper half also places the slot.
  struct Slot {
    std::uint32_t frag;
    std::uint32_t row;  // kEmpty when unused
  };
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

  std::size_t probe(std::uint64_t h, std::span<const Value> inputs) const;  // slot or npos
  // The matching slot, else the free slot ending the probe run; npos when
  // there are no slots.
  std::size_t probe_or_free(std::uint64_t h, std::span<const Value> in) const {
    if (slots_.empty()) return static_cast<std::size_t>(-1);
    const auto frag = static_cast<std::uint32_t>(h >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = slot_of(frag);; s = (s + 1) & mask) {
      const Slot& slot = slots_[s];
      if (slot.row == kEmpty) return s;
      if (slot.frag == frag && in.size() == arity_ &&
          std::equal(in.begin(), in.end(), row_data(slot.row)))
        return s;
    }
  }
  void hash_insert(std::uint64_t h, std::uint32_t row);
  void hash_erase(std::size_t slot);
  void hash_rehash(std::size_t capacity);
  std::uint32_t push_row(std::span<const Value> inputs, Value out, Timestamp ts, bool subsumed);
  std::size_t slot_of(std::uint32_t frag) const {
    return static_cast<std::size_t>(frag >> shift_);
  }

  std::size_t arity_;
  std::size_t stride_;
  std::vector<Value> data_;  // row-major: inputs, then output
  std::vector<RowMeta> meta_;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  unsigned shift_ = 32;
  std::size_t n_stale_ = 0;
  bool any_subsumed_ = false;
  Timestamp max_ts_ = 0;
};

enum class MergeMode : std::uint8_t { AssertEqual = 0, Union = 1, Expression = 2 };
const char* to_string(MergeMode m);

struct ResolvedSchema {
  std::vector<SortHandle> input;
  SortHandle output;
  // ResolvedSchema { input: [i64], output: Expr }
  std::string to_debug_string() const;
};

using MergeProgram = std::shared_ptr<const ActionProgram>;
using Inputs = support::SmallVec<Value, 3>;

// A collision that a merge expression must settle: (inputs, old, new).
struct DeferredMerge {
  Inputs inputs;
  Value old_value;
  Value new_value;
};

struct FunctionRebuild {
  // Growth of the union-find's union count.
  std::uint64_t count = 0;
  std::vector<DeferredMerge> deferred;
};

class Function {
 public:
  // Compiles the merge expression of a declaration with "old" and "new" of
  // the output sort bound (action lowering and compilation).
  using MergeCompiler = std::function<std::expected<MergeProgram, EngineError>(
      const ResolvedFunctionDecl& decl, const ResolvedSchema& schema)>;

  // Resolves the schema's sorts through `info` (undefined sort: the type
  // error at the declaration's span), then compiles the merge expression if
  // the declaration has one.
  static std::expected<Function, EngineError> create(const TypeInfo& info,
                                                     const ResolvedFunctionDecl& decl,
                                                     const MergeCompiler& compile_merge);
  static std::expected<ResolvedSchema, EngineError> resolve_schema(
      const TypeInfo& info, const ResolvedFunctionDecl& decl);
  // The merge mode follows from the declaration: a merge expression (whose
  // program must then be given), else Union for constructors, else
  // AssertEqual.
  Function(ResolvedFunctionDecl decl, ResolvedSchema schema, MergeProgram merge_program = {});

  const ResolvedFunctionDecl& decl() const { return decl_; }
  EngineSymbol name() const { return decl_.name; }
  MergeMode merge() const { return merge_; }
  const MergeProgram& merge_program() const { return merge_program_; }
  const ResolvedSchema& schema() const { return schema_; }
  std::size_t arity() const { return schema_.input.size(); }
  // Sort of column c (inputs, then the output).
  const SortHandle& column_sort(std::size_t c) const;
  const OrderedSet<EngineSymbol, DbSymbolHash>& sort_names() const { return sort_names_; }

  const Table& nodes() const { return nodes_; }

  // Table insertion, then the compaction check.
  std::optional<Value> insert(std::span<const Value> inputs, Value out, Timestamp ts) {
    return insert_row(inputs, out, ts, true);
  }
  std::optional<Value> insert_row(std::span<const Value> inputs, Value out, Timestamp ts,
                                  bool compact);
  std::optional<Value> get(std::span<const Value> inputs) const;
  // Table::find_or_insert, then the compaction check after an insertion.
  template <class Make>
  std::pair<Value, bool> find_or_insert(std::span<const Value> inputs, Timestamp ts, Make&& make) {
    auto r = nodes_.find_or_insert(inputs, ts, std::forward<Make>(make));
    if (r.second) maybe_compact();
    return r;
  }
  template <class Make>
  std::pair<Value, bool> find_or_insert_hashed(std::uint64_t h, std::span<const Value> inputs,
                                               Timestamp ts, Make&& make) {
    auto r = nodes_.find_or_insert_hashed(h, inputs, ts, std::forward<Make>(make));
    if (r.second) maybe_compact();
    return r;
  }
  // Table removal, then the compaction check.
  bool remove(std::span<const Value> inputs, Timestamp ts);
  // Marks the live row subsumed (no new row, timestamp kept). A tuple with no
  // live row is an engine error, not a fault.
  std::expected<void, EngineError> subsume(std::span<const Value> inputs);
  void clear();

  // Canonicalises the rows that unions of the previous generation may have
  // made stale; reconciles collisions by the merge mode.
  std::expected<FunctionRebuild, EngineError> rebuild(UnionFind& uf, Timestamp ts);

  void update_indexes(std::size_t through);
  void maybe_compact();
  // The column's shared index when it is current for the window and the
  // window covers all but an eighth of the rows.
  std::optional<ColumnIndexHandle> column_index(std::size_t column, Window w) const;
  std::size_t window_size(Window w) const;
  std::size_t index_updated_through() const { return index_updated_through_; }
  const std::vector<ColumnIndexHandle>& indexes() const { return indexes_; }
  const std::vector<std::optional<CompositeColumnIndex>>& rebuild_indexes() const {
    return rebuild_indexes_;
  }

 private:
  std::expected<void, EngineError> canonicalize_row(std::size_t pos, Timestamp ts, UnionFind& uf,
                                                    std::vector<DeferredMerge>& deferred);
  void reset_indexes();
  bool has_eq_columns() const;
  // Some container column holds values of `sort`.
  bool inner_sort(EngineSymbol sort) const;

  ResolvedFunctionDecl decl_;
  MergeMode merge_ = MergeMode::AssertEqual;
  MergeProgram merge_program_;
  ResolvedSchema schema_;
  Table nodes_;
  OrderedSet<EngineSymbol, DbSymbolHash> sort_names_;
  std::vector<ColumnIndexHandle> indexes_;
  std::vector<std::optional<CompositeColumnIndex>> rebuild_indexes_;
  std::vector<RowOffset> scratch_;
  std::vector<std::uint8_t> scratch_seen_;
  Inputs buffer_;
  std::size_t index_updated_through_ = 0;
};

// The engine's functions in declaration order.
using FunctionMap = OrderedMap<EngineSymbol, Function, DbSymbolHash>;

}  // namespace trellune
