#pragma once
// Shared pieces of the container sorts (maps, sets, vectors, multisets) and
// of the function sort: the interned contents store, the primitive record,
// the presort argument checks and the helpers for extraction and rebuild.
//
// A container value is the position of its contents in its own sort's store;
// equal contents intern to one position, so equality stays word equality.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trellune/ast/tree.hpp"
#include "trellune/sort/intern_table.hpp"
#include "trellune/sort/primitive.hpp"
#include "trellune/sort/sort.hpp"
#include "trellune/typecheck/type_error.hpp"

namespace trellune {

// Hash of a run of words; contents stores hash nothing else.
std::size_t hash_words(std::span<const Value> words, std::size_t seed = 0);

// What a container primitive computes; `ctx.egraph` is null in a query.
using ContainerFn = std::function<std::optional<Value>(
    std::span<const Value> args, std::span<const SortHandle> input, const EngineContext& ctx)>;

// A primitive of a container sort: its name, a constraint and the function
// that holds the sort's handle. `fixed` signatures (arguments, then result)
// check the argument count; otherwise an all-equal constraint over
// `all_sort` with result `output_sort` admits any number of arguments.
class ContainerPrimitive final : public PrimitiveOp {
 public:
  // `needs_engine`: the primitive reads the running engine and so cannot be
  // evaluated in a query.
  static Prim fixed(std::string_view name, std::vector<SortHandle> sorts, ContainerFn fn,
                    bool needs_engine = false);
  static Prim variadic(std::string_view name, SortHandle all_sort, SortHandle output_sort,
                       ContainerFn fn);

  EngineSymbol name() const override { return name_; }
  TypeConstraintBox get_type_constraints(const Span& span) const override;
  std::optional<Value> apply(std::span<const Value> args, std::span<const SortHandle> input,
                             const SortHandle& output, const EngineContext& ctx) const override;

  bool needs_engine() const { return needs_engine_; }

  ContainerPrimitive(EngineSymbol name, std::vector<SortHandle> sorts, SortHandle all_sort,
                     SortHandle output_sort, ContainerFn fn, bool needs_engine);

 private:
  EngineSymbol name_;
  std::vector<SortHandle> sorts_;  // empty for the variadic kind
  SortHandle all_sort_;
  SortHandle output_sort_;
  ContainerFn fn_;
  bool needs_engine_ = false;
};

// The text a query that calls `prim` is refused with, when `prim` needs the
// running engine ("`rebuild` is not supported yet in facts."); else nothing.
std::optional<std::string> query_refusal(const Prim& prim);

// Ends the running action with `text` (a primitive that cannot give an
// answer and has a reason to tell); no value either way.
std::nullopt_t fail_with(const EngineContext& ctx, std::string text);
// "`<name>` is not supported yet in facts.": primitives that need the
// running engine, called from a query.
std::nullopt_t not_in_facts(const EngineContext& ctx, std::string_view name);

// The element sorts a presort names: each argument a plain sort name that
// TypeInfo knows. `count` arguments exactly, else DisallowedSort with
// `usage` followed by the arguments' debug forms.
std::expected<std::vector<SortHandle>, TypeError> presort_element_sorts(
    const TypeInfo& info, EngineSymbol name, std::span<const SurfaceExpr> args, std::size_t count,
    std::string_view usage);
// The one element sort of Set, Vec and MultiSet: as presort_element_sorts
// with one argument, and DisallowedSort `nested` when that sort is itself an
// e-class container.
std::expected<SortHandle, TypeError> presort_single_element_sort(
    const TypeInfo& info, EngineSymbol name, std::span<const SurfaceExpr> args,
    std::string_view usage, std::string_view nested);

// The best term of an inner value for `extract_term`: through the extractor
// when there is one (e-class values need its cost table), else from the
// value's own sort.
std::optional<ExtractedTerm> inner_term(const EngineContext& ctx, Extractor* extractor,
                                        TermBuilder& terms, const SortHandle& sort, Value v);

// The value after "rebuild": its class root for an e-class sort, else itself.
Value rebuild_element(const EngineContext& ctx, const SortHandle& sort, Value v);

// Calls `f` for the e-class pairs of `inner`, in order.
void for_each_eq_value(const InnerValues& inner, const InnerValueCallback& f);

// Constructors of the five presorts, by presort name; null for other names.
using ContainerPresortFn = std::function<std::expected<SortHandle, TypeError>(
    TypeInfo& info, EngineSymbol name, std::span<const SurfaceExpr> args)>;
ContainerPresortFn container_presort(std::string_view presort);

}  // namespace trellune
