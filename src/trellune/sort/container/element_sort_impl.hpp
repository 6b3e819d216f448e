#pragma once
// The members of ElementSort, written once for Set, Vec and MultiSet. Only
// set.cpp, vec.cpp and multiset.cpp include this, each instantiating its own
// sort; everyone else sees the extern declarations in sorts.hpp.
#include <fmt/format.h>

#include <cstdint>
#include <vector>

#include "trellune/extract/extract.hpp"
#include "trellune/sort/container/sorts.hpp"
#include "trellune/sort/term_builder.hpp"

namespace trellune {

// Calls `f` on each element of the contents in order, a multiset's element
// once per copy, until `f` returns false; false when it stopped early.
template <class F>
bool each_element_copy(const SetValues& s, F&& f) {
  for (Value x : s.elements)
    if (!f(x)) return false;
  return true;
}
template <class F>
bool each_element_copy(const VecValues& s, F&& f) {
  for (Value x : s.elements)
    if (!f(x)) return false;
  return true;
}
template <class F>
bool each_element_copy(const MultisetValues& m, F&& f) {
  for (const auto& [x, n] : m.counts) {
    for (std::uint64_t i = 0; i < n; ++i)
      if (!f(x)) return false;
  }
  return true;
}

// The contents with every element canonical, `changed` set when one was
// not; each in its sort's file.
SetValues canonical_contents(SetValues old, const Sort& element, ClassFinder& uf, bool& changed);
VecValues canonical_contents(VecValues old, const Sort& element, ClassFinder& uf, bool& changed);
MultisetValues canonical_contents(MultisetValues old, const Sort& element, ClassFinder& uf,
                                  bool& changed);

template <class Derived, class Values>
std::expected<SortHandle, TypeError> ElementSort<Derived, Values>::make_sort(
    TypeInfo& info, EngineSymbol name, std::span<const SurfaceExpr> args) {
  auto element =
      presort_single_element_sort(info, name, args, Derived::kNames.usage, Derived::kNames.nested);
  if (!element) return std::unexpected(std::move(element.error()));
  return std::make_shared<const Derived>(name, std::move(*element));
}

template <class Derived, class Values>
std::string ElementSort<Derived, Values>::fmt() const {
  return fmt::format("{} {{ name: {}, element: {}, {}: {} entries }}", Derived::kNames.debug, name_,
                     element_->fmt(), Derived::kNames.plural, store_.size());
}

template <class Derived, class Values>
EngineSymbol ElementSort<Derived, Values>::value_sort_name(Value) const {
  static const EngineSymbol s = EngineSymbol::intern(Derived::kNames.of);
  return s;
}

template <class Derived, class Values>
InnerValues ElementSort<Derived, Values>::inner_values(Value v) const {
  InnerValues out;
  each_element_copy(load(v), [&](Value x) {
    out.emplace_back(element_, x);
    return true;
  });
  return out;
}

template <class Derived, class Values>
void ElementSort<Derived, Values>::for_each_inner_value(Value v, InnerValueCallback f) const {
  // Once per copy, without listing the copies first.
  if (!element_->is_eq_sort()) return;
  each_element_copy(load(v), [&](Value x) {
    f(element_, x);
    return true;
  });
}

template <class Derived, class Values>
bool ElementSort<Derived, Values>::canonicalize(Value& v, ClassFinder& uf) const {
  bool changed = false;
  Values now = canonical_contents(load(v), *element_, uf, changed);
  v = intern(std::move(now));
  return changed;
}

template <class Derived, class Values>
std::optional<ExtractedTerm> ElementSort<Derived, Values>::extract_term(const EngineContext& ctx,
                                                                        Value v,
                                                                        Extractor* extractor,
                                                                        TermBuilder& terms) const {
  std::vector<TermId> children;
  Cost cost = 0;
  const bool all = each_element_copy(load(v), [&](Value x) {
    auto t = inner_term(ctx, extractor, terms, element_, x);
    if (!t) return false;
    children.push_back(t->term);
    cost = saturating_add(cost, t->cost);
    return true;
  });
  if (!all) return std::nullopt;
  if (children.empty())
    return ExtractedTerm{0, terms.make_app(EngineSymbol::intern(Derived::kNames.empty), {})};
  return ExtractedTerm{cost, terms.make_app(value_sort_name(v), children)};
}

}  // namespace trellune
