/*
 * Keeps a function's row table and its column indexes in step and restores canonical rows after
 * unions. create resolves the declared sorts, compiles the merge expression if there is one and
 * builds the object. Writes go to the table at once, while the indexes lag behind until
 * update_indexes takes in the new rows; a row that goes stale stays in them until a reset, so
 * readers must check that a row is live. rebuild brings the indexes up to date, finds the rows
 * that name merged ids and passes them to canonicalize_row.
 */
#include <fmt/format.h>

#include "trellune/db/table.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/util/fault.hpp"

namespace trellune {

const char* to_string(MergeMode m) {
  switch (m) {
    case MergeMode::AssertEqual:
      return "AssertEqual";
    case MergeMode::Union:
      return "Union";
    case MergeMode::Expression:
      return "Expression";
  }
  return "?";
}

std::string ResolvedSchema::to_debug_string() const {
  std::string out = "ResolvedSchema { input: [";
  for (std::size_t i = 0; i < input.size(); ++i) {
    out += i ? ", " : "";
    out += input[i]->name().str();
  }
  return out + fmt::format("], output: {} }}", output->name());
}

std::expected<ResolvedSchema, EngineError> Function::resolve_schema(
    const TypeInfo& info, const ResolvedFunctionDecl& decl) {
  ResolvedSchema schema;
  for (EngineSymbol name : decl.schema.input) {
    SortHandle s = info.sort(name);
    if (!s) return std::unexpected(EngineError(TypeError(TypeError::UndefinedSort{name, decl.span})));
    schema.input.push_back(std::move(s));
  }
  schema.output = info.sort(decl.schema.output);
  if (!schema.output) {
    return std::unexpected(
        EngineError(TypeError(TypeError::UndefinedSort{decl.schema.output, decl.span})));
  }
  return schema;
}

std::expected<Function, EngineError> Function::create(const TypeInfo& info,
                                                      const ResolvedFunctionDecl& decl,
                                                      const MergeCompiler& compile_merge) {
  auto schema = resolve_schema(info, decl);
  if (!schema) return std::unexpected(std::move(schema.error()));
  MergeProgram program;
  if (decl.merge) {
    if (!compile_merge) engine_fault("function with a merge expression but no merge compiler");
    auto compiled = compile_merge(decl, *schema);
    if (!compiled) return std::unexpected(std::move(compiled.error()));
    program = std::move(*compiled);
  }
  return Function(decl, std::move(*schema), std::move(program));
}

Function::Function(ResolvedFunctionDecl decl, ResolvedSchema schema, MergeProgram merge_program)
    : decl_(std::move(decl)),
      merge_program_(std::move(merge_program)),
      schema_(std::move(schema)),
      nodes_(schema_.input.size()) {
  if (decl_.merge) {
    merge_ = MergeMode::Expression;
  } else {
    merge_ = decl_.subtype == FunctionSubtype::Constructor ? MergeMode::Union
                                                           : MergeMode::AssertEqual;
  }
  if (!schema_.output) engine_fault("function schema without an output sort");
  // Column arity() is the output, hence the <=. Both vectors get one entry per column, so that a
  // column number indexes either; for columns without an eq container sort the second holds
  // nullopt.
  for (std::size_t c = 0; c <= arity(); ++c) {
    const SortHandle& s = column_sort(c);
    sort_names_.insert(s->name());
    indexes_.push_back(ColumnIndexHandle::make(s->name()));
    if (s->is_eq_container_sort()) {
      rebuild_indexes_.emplace_back(CompositeColumnIndex{});
    } else {
      rebuild_indexes_.emplace_back(std::nullopt);
    }
  }
}

const SortHandle& Function::column_sort(std::size_t c) const {
  if (c < schema_.input.size()) return schema_.input[c];
  if (c == schema_.input.size()) return schema_.output;
  engine_fault(fmt::format("column {} beyond the {} columns of {}", c, arity() + 1, name()));
}

std::optional<Value> Function::insert_row(std::span<const Value> inputs, Value out, Timestamp ts,
                                          bool compact) {
  auto prev = nodes_.insert(inputs, out, ts);
  if (compact) maybe_compact();
  return prev;
}

std::optional<Value> Function::get(std::span<const Value> inputs) const {
  auto out = nodes_.get(inputs);
  if (!out) return std::nullopt;
  return out->value;
}

bool Function::remove(std::span<const Value> inputs, Timestamp ts) {
  const bool removed = nodes_.remove(inputs, ts);
  maybe_compact();
  return removed;
}

std::expected<void, EngineError> Function::subsume(std::span<const Value> inputs) {
  if (!nodes_.set_subsumed(inputs)) {
    return std::unexpected(
        EngineError(NotFoundError{fmt::format("no row of {} to subsume", name())}));
  }
  return {};
}

void Function::reset_indexes() {
  for (auto& h : indexes_) {
    if (h.use_count() > 1) {
      h = ColumnIndexHandle::make(h->sort());  // the old one stays with its other holders
    } else {
      h.unique_mut().clear();
    }
  }
  for (auto& c : rebuild_indexes_) {
    if (c) c->clear();
  }
  index_updated_through_ = 0;
}

void Function::clear() {
  nodes_.clear();
  reset_indexes();
}

void Function::update_indexes(std::size_t through) {
  if (through < index_updated_through_ || through > nodes_.num_rows()) {
    engine_fault(fmt::format("index update of {} through {} outside [{}, {}]", name(), through,
                             index_updated_through_, nodes_.num_rows()));
  }
  if (through == index_updated_through_) return;
  for (std::size_t c = 0; c <= arity(); ++c) {
    ColumnIndexHandle& h = indexes_[c];
    h.make_private();
    ColumnIndex& index = h.unique_mut();
    // Takes only the rows past the last update, in ascending order, which keeps the offset lists
    // in row order. With 10 rows indexed and 14 in the table, it adds offsets 10 to 13, less those
    // no longer live.
    for (std::size_t r = index_updated_through_; r < through; ++r) {
      if (nodes_.live(r)) index.add(nodes_.column(r, c), static_cast<RowOffset>(r));
    }
    if (auto& composite = rebuild_indexes_[c]) {
      const SortHandle& sort = column_sort(c);
      for (std::size_t r = index_updated_through_; r < through; ++r) {
        if (!nodes_.live(r)) continue;
        const auto row = static_cast<RowOffset>(r);
        sort->for_each_inner_value(nodes_.column(r, c), [&](const SortHandle& inner, Value v) {
          file_inner_value(*composite, inner, v, row);
        });
      }
    }
  }
  index_updated_through_ = through;
}

void Function::maybe_compact() {
  // Compacts only when more than half the rows are stale: of 10 rows, 5 stale ones are left alone
  // and 6 trigger it.
  if (nodes_.n_stale() <= nodes_.num_rows() / 2) return;
  // Compaction moves rows, which makes the stored offsets useless, so the indexes are emptied
  // first and filled again from row 0 afterwards.
  reset_indexes();
  nodes_.compact();
  if (nodes_.num_rows() > 0) update_indexes(nodes_.num_rows());
}

std::optional<ColumnIndexHandle> Function::column_index(std::size_t column, Window w) const {
  if (column > arity()) engine_fault(fmt::format("column {} beyond the columns of {}", column, name()));
  auto [start, end] = nodes_.window(w);
  if (end > index_updated_through_) return std::nullopt;
  const std::size_t size = end - start;
  // The index covers the whole table, so it is offered only when the rows outside the window
  // number at most an eighth of its size: a window of 80 in 90 rows passes with 10, one of 79
  // fails with 11 against 9. The caller still has to skip offsets outside the window.
  if (nodes_.num_rows() - size > size / 8) return std::nullopt;
  return indexes_[column];
}

std::size_t Function::window_size(Window w) const {
  auto [start, end] = nodes_.window(w);
  return end - start;
}

bool Function::inner_sort(EngineSymbol sort) const {
  for (const auto& composite : rebuild_indexes_) {
    if (!composite) continue;
    for (const ColumnIndex& m : composite->members()) {
      if (m.sort() == sort) return true;
    }
  }
  return false;
}

bool Function::has_eq_columns() const {
  for (std::size_t c = 0; c <= arity(); ++c) {
    const SortHandle& s = column_sort(c);
    if (s->is_eq_sort() || s->is_eq_container_sort()) return true;
  }
  return false;
}

std::expected<void, EngineError> Function::canonicalize_row(std::size_t pos, Timestamp ts,
                                                           UnionFind& uf,
                                                           std::vector<DeferredMerge>& deferred) {
  if (pos >= nodes_.num_rows() || !nodes_.live(pos)) return {};
  buffer_.assign(nodes_.inputs(pos));
  bool changed = false;
  for (std::size_t i = 0; i < arity(); ++i) changed |= schema_.input[i]->canonicalize(buffer_[i], uf);
  Value fresh = nodes_.output(pos);
  changed |= schema_.output->canonicalize(fresh, uf);
  if (!changed) return {};

  nodes_.advance(ts);
  const bool s = nodes_.subsumed(pos);
  // The canonical key may belong to another row or, when only the output changed, to pos itself.
  if (auto found = nodes_.find_row(buffer_.span())) {
    const std::size_t r = *found;
    Value old = nodes_.output(r);
    // The found row may not have been visited yet, so its output is made canonical before the two
    // are compared.
    schema_.output->canonicalize(old, uf);
    const bool v = nodes_.subsumed(r);
    switch (merge_) {
      case MergeMode::AssertEqual:
        if (old != fresh) return std::unexpected(EngineError(EngineError::MergeError{name(), old, fresh}));
        break;
      case MergeMode::Union:
        old = Value(uf.union_(old.bits, fresh.bits, schema_.output->name()));
        break;
      case MergeMode::Expression:
        // The merge expression is not run here; both outputs go to the caller with the key, and
        // the found row keeps its own canonical output.
        if (old != fresh) deferred.push_back(DeferredMerge{buffer_, old, fresh});
        break;
    }
    // The row is rewritten only when something differs, and it ends up subsumed if either of the
    // two was.
    if (v != s || old != nodes_.output(r)) nodes_.replace(r, old, ts, s || v);
  } else {
    nodes_.append_new(buffer_.span(), fresh, ts, s);
  }
  // Removes the row under its old key. After 3 merges into 1, row f(3) = 7 meets f(1) = 7: the
  // outputs agree, so f(1) stays as it is and only f(3) goes. If only the output changed, the keys
  // match and nothing is removed.
  if (nodes_.live(pos) && !std::ranges::equal(nodes_.inputs(pos), buffer_.span())) {
    Inputs key(nodes_.inputs(pos));
    nodes_.remove(key.span(), ts);
  }
  return {};
}

std::expected<FunctionRebuild, EngineError> Function::rebuild(UnionFind& uf, Timestamp ts) {
  // The search below goes through the indexes, so rows added since the last update must be in them
  // first.
  update_indexes(nodes_.num_rows());
  FunctionRebuild result;
  if (!has_eq_columns()) return result;

  const IdsBySort& recent = uf.recent_ids();
  // Ids of the sorts held inside container columns count too: without them
  // a container row naming a merged id would never be revisited.
  std::size_t affected = 0;
  for (auto it = recent.begin(); it != recent.end(); ++it) {
    if (sort_names_.contains(it->first) || inner_sort(it->first)) affected += it->second.size();
  }
  // Merging rows can union further ids; the difference at the end tells the caller how many unions
  // this pass made.
  const std::uint64_t unions_before = uf.n_unions();
  // Fixed here, so rows that canonicalize_row appends are not visited in this pass.
  const std::size_t n = nodes_.num_rows();

  // The comparison is between merged ids and rows: with 100 rows, 51 ids lead to a full scan and
  // 50 to the index search.
  if (affected > n / 2) {
    for (std::size_t pos = 0; pos < n; ++pos) {
      auto ok = canonicalize_row(pos, ts, uf, result.deferred);
      if (!ok) return std::unexpected(std::move(ok.error()));
    }
  } else if (affected > 0) {
    std::vector<RowOffset> scratch = std::move(scratch_);
    scratch.clear();
    // Marks rows already collected, since one row may hold several merged ids.
    scratch_seen_.assign(n, 0);
    auto collect = [&](const ColumnIndex& index) {
      auto it = recent.find(index.sort());
      if (it == recent.end()) return;
      for (ClassId id : it->second) {
        if (const Offsets* offs = index.get(Value(id))) {
          for (RowOffset r : *offs) {
            if (r < n && !scratch_seen_[r]) {
              scratch_seen_[r] = 1;
              scratch.push_back(r);
            }
          }
        }
      }
    };
    for (std::size_t c = 0; c <= arity(); ++c) {
      const SortHandle& sort = column_sort(c);
      if (!sort->is_eq_sort() && !sort->is_eq_container_sort()) continue;
      // Merged ids sit inside a container, not in the column's own value, so container columns are
      // searched through their members.
      if (const auto& composite = rebuild_indexes_[c]) {
        for (const ColumnIndex& member : composite->members()) collect(member);
      } else {
        collect(*indexes_[c]);
      }
    }
    for (RowOffset r : scratch) {
      auto ok = canonicalize_row(r, ts, uf, result.deferred);
      if (!ok) {
        scratch.clear();
        scratch_ = std::move(scratch);
        return std::unexpected(std::move(ok.error()));
      }
    }
    scratch.clear();
    scratch_ = std::move(scratch);
  }
  // Waits until all rows are done, because compaction would shift the positions the loops use.
  maybe_compact();
  result.count = uf.n_unions() - unions_before;
  return result;
}

}  // namespace trellune
