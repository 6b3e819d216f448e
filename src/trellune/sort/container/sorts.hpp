#pragma once
// The container sorts a program declares from the presorts Map, Set, Vec and
// MultiSet, and the function sort of UnstableFn. Each holds its element sorts
// and the store its values index.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trellune/sort/container/container.hpp"

namespace trellune {

// ------------------------------------------------------------------ contents

// Entries ascending by key word, one per key.
struct MapContents {
  std::vector<std::pair<Value, Value>> entries;
  friend bool operator==(const MapContents&, const MapContents&) = default;
  std::size_t hash() const;
};

// Distinct elements ascending by word.
struct SetValues {
  std::vector<Value> elements;
  friend bool operator==(const SetValues&, const SetValues&) = default;
  std::size_t hash() const;
};

// Elements in order, repetitions kept.
struct VecValues {
  std::vector<Value> elements;
  friend bool operator==(const VecValues&, const VecValues&) = default;
  std::size_t hash() const;
};

// Element -> count (at least 1), ascending by word, and the total count.
struct MultisetValues {
  std::vector<std::pair<Value, std::uint64_t>> counts;
  std::uint64_t total = 0;
  friend bool operator==(const MultisetValues&, const MultisetValues&) = default;
  std::size_t hash() const;
};

// A function value: the called name and the leading arguments with the sorts
// type checking gave them. The sorts take no part in equality.
struct ValueFunction {
  EngineSymbol name;
  std::vector<std::pair<SortHandle, Value>> args;
  friend bool operator==(const ValueFunction& a, const ValueFunction& b);
  std::size_t hash() const;
};

// ------------------------------------------------------------------- sorts

// A container sort whose values index its store of interned `Contents`: the
// name and the store each sort below holds.
template <class Contents>
class InternedSort : public Sort {
 public:
  EngineSymbol name() const override { return name_; }
  bool is_container_sort() const override { return true; }

  Value intern(Contents c) const { return store_.intern(std::move(c)); }
  Contents load(Value v) const { return store_.get(v); }
  std::size_t store_size() const { return store_.size(); }

 protected:
  // `store` names the store in its faults.
  InternedSort(EngineSymbol name, const char* store) : name_(name), store_{store} {}

  EngineSymbol name_;
  mutable InternTable<Contents> store_;
};

class MapSort final : public InternedSort<MapContents> {
 public:
  MapSort(EngineSymbol name, SortHandle key, SortHandle value)
      : InternedSort(name, "map store"), key_(std::move(key)), value_(std::move(value)) {}
  static std::expected<SortHandle, TypeError> make_sort(TypeInfo& info, EngineSymbol name,
                                                        std::span<const SurfaceExpr> args);

  std::string fmt() const override;
  bool is_eq_container_sort() const override;
  void for_each_inner_value(Value v, InnerValueCallback f) const override;
  bool canonicalize(Value& v, ClassFinder& uf) const override;
  InnerValues inner_values(Value v) const override;
  void register_primitives(SortHandle self, TypeInfo& info) const override;
  std::optional<ExtractedTerm> extract_term(const EngineContext& ctx, Value v, Extractor* extractor,
                                            TermBuilder& terms) const override;

  const SortHandle& key() const { return key_; }
  const SortHandle& value() const { return value_; }

 private:
  SortHandle key_;
  SortHandle value_;
};

// The words that tell the container sorts over one element sort apart: the
// debug form's type and count words, the constructors of a value and of the
// empty value in extracted terms, the store's name and the presort's errors.
struct ElementSortNames {
  const char* debug;
  const char* plural;
  const char* of;
  const char* empty;
  const char* store;
  const char* usage;
  const char* nested;
};

// A container sort over one element sort whose values are interned as
// `Values` (Set, Vec and MultiSet). `Derived` gives `kNames` and its
// primitives; the members here are written once, in element_sort_impl.hpp,
// and instantiated by each sort's own file.
template <class Derived, class Values>
class ElementSort : public InternedSort<Values> {
 public:
  static std::expected<SortHandle, TypeError> make_sort(TypeInfo& info, EngineSymbol name,
                                                        std::span<const SurfaceExpr> args);

  std::string fmt() const override;
  bool is_eq_container_sort() const override { return element_->is_eq_sort(); }
  void for_each_inner_value(Value v, InnerValueCallback f) const override;
  bool canonicalize(Value& v, ClassFinder& uf) const override;
  EngineSymbol value_sort_name(Value v) const override;
  InnerValues inner_values(Value v) const override;
  std::optional<ExtractedTerm> extract_term(const EngineContext& ctx, Value v, Extractor* extractor,
                                            TermBuilder& terms) const override;

  const SortHandle& element() const { return element_; }
  using InternedSort<Values>::intern;
  using InternedSort<Values>::load;

  ElementSort(EngineSymbol name, SortHandle element)
      : InternedSort<Values>(name, Derived::kNames.store), element_(std::move(element)) {}

 protected:
  using InternedSort<Values>::name_;
  using InternedSort<Values>::store_;
  SortHandle element_;
};

// Each gives its words (in its own file) and its primitives.
class SetSort final : public ElementSort<SetSort, SetValues> {
 public:
  using ElementSort::ElementSort;
  static const ElementSortNames kNames;
  void register_primitives(SortHandle self, TypeInfo& info) const override;
};

class VecSort final : public ElementSort<VecSort, VecValues> {
 public:
  using ElementSort::ElementSort;
  static const ElementSortNames kNames;
  void register_primitives(SortHandle self, TypeInfo& info) const override;
};

class MultiSetSort final : public ElementSort<MultiSetSort, MultisetValues> {
 public:
  using ElementSort::ElementSort;
  static const ElementSortNames kNames;
  void register_primitives(SortHandle self, TypeInfo& info) const override;
};

extern template class ElementSort<SetSort, SetValues>;
extern template class ElementSort<VecSort, VecValues>;
extern template class ElementSort<MultiSetSort, MultisetValues>;

class FunctionSort final : public InternedSort<ValueFunction> {
 public:
  FunctionSort(EngineSymbol name, std::vector<SortHandle> inputs, SortHandle output)
      : InternedSort(name, "function store"),
        inputs_(std::move(inputs)),
        output_(std::move(output)) {}
  static std::expected<SortHandle, TypeError> make_sort(TypeInfo& info, EngineSymbol name,
                                                        std::span<const SurfaceExpr> args);

  std::string fmt() const override;
  bool is_eq_container_sort() const override;
  void for_each_inner_value(Value v, InnerValueCallback f) const override;
  bool canonicalize(Value& v, ClassFinder& uf) const override;
  // The called function's name, not the sort's.
  EngineSymbol value_sort_name(Value v) const override;
  InnerValues inner_values(Value v) const override;
  void register_primitives(SortHandle self, TypeInfo& info) const override;
  std::optional<ExtractedTerm> extract_term(const EngineContext& ctx, Value v, Extractor* extractor,
                                            TermBuilder& terms) const override;

  const std::vector<SortHandle>& inputs() const { return inputs_; }
  const SortHandle& output() const { return output_; }

 private:
  std::vector<SortHandle> inputs_;
  SortHandle output_;
};

// Applies the function value `fn` of `sort` to the remaining `args` the way
// an action calls its named function or primitive. No value, with the
// reason left in `ctx.failure`, when there is no running engine, the name
// resolves to no call or to several, or the call itself fails.
std::optional<Value> apply_function_value(const FunctionSort& sort, Value fn,
                                          std::span<const Value> args, const EngineContext& ctx);

}  // namespace trellune
