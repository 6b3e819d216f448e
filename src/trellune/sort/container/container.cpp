/*
 * Shared support for the container sorts: a primitive type with a fixed or open argument list,
 * argument checks for the presorts, and helpers for the elements inside a container. The type
 * checker's constraints and the run-time call both depend on whether a primitive's sort list is
 * empty, which marks the open form. Primitives that need the engine are refused in facts through
 * query_refusal, or at run time through not_in_facts, with the same message. Element helpers treat
 * e-class sorts apart from others, since their values need the union-find or an extractor.
 */
#include "trellune/sort/container/container.hpp"

#include <fmt/format.h>

#include "trellune/ast/debug.hpp"
#include "trellune/engine/egraph.hpp"
#include "trellune/extract/extract.hpp"
#include "trellune/extract/termdag.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/sort/container/sorts.hpp"

namespace trellune {

// The result depends on the order of the words, so a container without a natural order must
// present them in a settled one. The length is mixed in at the end.
std::size_t hash_words(std::span<const Value> words, std::size_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ seed;
  for (Value v : words) {
    h ^= v.bits;
    h *= 0x100000001b3ull;
    // Multiplication carries changes only toward higher bits; this shift brings them back down to
    // the low ones.
    h ^= h >> 29;
  }
  return static_cast<std::size_t>(h ^ words.size());
}

// sorts lists the arguments and then the result. It must not be empty, because an empty list is
// read as the variadic form.
Prim ContainerPrimitive::fixed(std::string_view name, std::vector<SortHandle> sorts, ContainerFn fn,
                               bool needs_engine) {
  return std::make_shared<ContainerPrimitive>(EngineSymbol::intern(name), std::move(sorts), nullptr,
                                              nullptr, std::move(fn), needs_engine);
}

// A null all_sort or output_sort leaves that side without a sort constraint of its own.
Prim ContainerPrimitive::variadic(std::string_view name, SortHandle all_sort,
                                  SortHandle output_sort, ContainerFn fn) {
  return std::make_shared<ContainerPrimitive>(EngineSymbol::intern(name), std::vector<SortHandle>{},
                                              std::move(all_sort), std::move(output_sort),
                                              std::move(fn), false);
}

ContainerPrimitive::ContainerPrimitive(EngineSymbol name, std::vector<SortHandle> sorts,
                                       SortHandle all_sort, SortHandle output_sort, ContainerFn fn,
                                       bool needs_engine)
    : name_(name),
      sorts_(std::move(sorts)),
      all_sort_(std::move(all_sort)),
      output_sort_(std::move(output_sort)),
      fn_(std::move(fn)),
      needs_engine_(needs_engine) {}

// Nothing means no objection, which covers primitives of other types as well as container
// primitives that do not need the engine.
std::optional<std::string> query_refusal(const Prim& prim) {
  const auto* p = dynamic_cast<const ContainerPrimitive*>(prim.get());
  if (!p || !p->needs_engine()) return std::nullopt;
  return fmt::format("`{}` is not supported yet in facts.", p->name());
}

TypeConstraintBox ContainerPrimitive::get_type_constraints(const Span& span) const {
  if (!sorts_.empty()) return FixedSortsConstraint(name_, sorts_, span).into_box();
  SameSortConstraint c(name_, std::nullopt, span);
  if (all_sort_) c = std::move(c).with_all_sort(all_sort_);
  if (output_sort_) c = std::move(c).with_output_sort(output_sort_);
  return std::move(c).into_box();
}

std::optional<Value> ContainerPrimitive::apply(std::span<const Value> args,
                                               std::span<const SortHandle> input,
                                               const SortHandle& output,
                                               const EngineContext& ctx) const {
  // The last entry is the result sort, so three sorts mean two arguments. Variadic calls skip this
  // check, and their function has to cope with any count.
  if (!sorts_.empty()) check_arity(args, sorts_.size() - 1);
  return fn_(args, input, ctx);
}

// Returns nullopt so that a primitive can record its reason and leave in one return statement. The
// text is dropped when the context has no place for it, and it replaces any earlier text.
std::nullopt_t fail_with(const EngineContext& ctx, std::string text) {
  if (ctx.failure) *ctx.failure = std::move(text);
  return std::nullopt;
}

std::nullopt_t not_in_facts(const EngineContext& ctx, std::string_view name) {
  return fail_with(ctx, fmt::format("`{}` is not supported yet in facts.", name));
}

// The limit holds for each argument, not for the whole message.
constexpr std::size_t kShownArgumentBytes = 4096;

// Checks the shape before any lookup: the count must match and each argument must be a bare name.
// After that, the first unknown sort is reported at its own position, and the sorts come back in
// argument order.
std::expected<std::vector<SortHandle>, TypeError> presort_element_sorts(
    const TypeInfo& info, EngineSymbol name, std::span<const SurfaceExpr> args, std::size_t count,
    std::string_view usage) {
  bool plain = args.size() == count;
  for (const auto& a : args) plain = plain && a.as_var() != nullptr;
  if (!plain) {
    std::vector<std::string> shown;
    // Bounded: the form of a deeply nested argument grows with the square
    // of its depth.
    for (const auto& a : args) shown.push_back(to_debug_string(a, kShownArgumentBytes));
    // An empty list has no front element, so the error then carries a default span.
    const Span span = args.empty() ? Span() : args.front().span();
    return std::unexpected(TypeError(TypeError::DisallowedSort{
        name, fmt::format("{}. Got [{}]", usage, fmt::join(shown, ", ")), span}));
  }
  std::vector<SortHandle> sorts;
  for (const auto& a : args) {
    const auto* var = a.as_var();
    SortHandle s = info.sort(var->var);
    if (!s) return std::unexpected(TypeError(TypeError::UndefinedSort{var->var, var->span}));
    sorts.push_back(std::move(s));
  }
  return sorts;
}

std::expected<SortHandle, TypeError> presort_single_element_sort(
    const TypeInfo& info, EngineSymbol name, std::span<const SurfaceExpr> args,
    std::string_view usage, std::string_view nested) {
  auto sorts = presort_element_sorts(info, name, args, 1, usage);
  if (!sorts) return std::unexpected(std::move(sorts.error()));
  // Index 0 exists here, because the call above succeeds only with exactly one argument.
  if ((*sorts)[0]->is_eq_container_sort())
    return std::unexpected(
        TypeError(TypeError::DisallowedSort{name, std::string(nested), args[0].span()}));
  return std::move((*sorts)[0]);
}

// Lets the extractor choose the best term when there is one and the builder is a TermDag.
// Otherwise an e-class element yields nothing, and any other sort builds its own term.
std::optional<ExtractedTerm> inner_term(const EngineContext& ctx, Extractor* extractor,
                                        TermBuilder& terms, const SortHandle& sort, Value v) {
  if (extractor) {
    if (auto* dag = dynamic_cast<TermDag*>(&terms)) return extractor->find_best(v, *dag, sort);
  }
  // Without an extractor no e-class has a term.
  if (sort->is_eq_sort()) return std::nullopt;
  return sort->extract_term(ctx, v, extractor, terms);
}

// Only e-class values change when classes merge. ctx.egraph must be set for those and is not
// touched for other sorts.
Value rebuild_element(const EngineContext& ctx, const SortHandle& sort, Value v) {
  if (sort->is_eq_sort()) sort->canonicalize(v, ctx.egraph->unionfind());
  return v;
}

void for_each_eq_value(const InnerValues& inner, const InnerValueCallback& f) {
  for (const auto& [sort, v] : inner) {
    if (sort->is_eq_sort()) f(sort, v);
  }
}

// Names are matched exactly, including case. An unknown name gives a null pointer, which the
// caller must test before calling.
ContainerPresortFn container_presort(std::string_view presort) {
  if (presort == "Map") return &MapSort::make_sort;
  if (presort == "Set") return &SetSort::make_sort;
  if (presort == "Vec") return &VecSort::make_sort;
  if (presort == "MultiSet") return &MultiSetSort::make_sort;
  if (presort == "UnstableFn") return &FunctionSort::make_sort;
  return nullptr;
}

}  // namespace trellune
