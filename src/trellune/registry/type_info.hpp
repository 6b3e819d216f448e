#pragma once
// The type registry an engine owns: sorts, presorts, primitives and their
// overloads, declared function signatures and the sorts of globals, each an
// insertion-ordered map keyed by symbol (order is behaviour: lookups by sort
// type and overload lists walk it).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "trellune/ast/literal.hpp"
#include "trellune/ast/span.hpp"
#include "trellune/ast/tree.hpp"
#include "trellune/sort/primitive.hpp"
#include "trellune/sort/sort.hpp"
#include "trellune/typecheck/type_error.hpp"
#include "trellune/util/fault.hpp"
#include "trellune/util/ordered_map.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

// Keys are 32-bit symbols hashed by one multiplication.
struct SymbolHash {
  std::size_t operator()(EngineSymbol s) const noexcept {
    return static_cast<std::size_t>(std::uint64_t{s.id()} * 0x9E3779B97F4A7C15ull);
  }
};

template <class V>
using SymbolMap = OrderedMap<EngineSymbol, V, SymbolHash>;

// The resolved signature of a declared function.
struct FuncType {
  EngineSymbol name;
  FunctionSubtype subtype = FunctionSubtype::Custom;
  std::vector<SortHandle> input;
  SortHandle output;

  // FuncType { name: f, subtype: Constructor, input: [I64Sort], output: ... }
  std::string to_debug_string() const;
};

class TypeInfo;

// Builds the sort a `sort` declaration names with a presort: (this registry,
// the new sort's name, the declaration's argument expressions).
using PresortConstructor = std::function<std::expected<SortHandle, TypeError>(
    TypeInfo& info, EngineSymbol name, std::span<const SurfaceExpr> args)>;

struct Presort {
  EngineSymbol name;
  // Empty while the sort kind this presort builds is not available; such a
  // presort reserves its names but declares nothing.
  PresortConstructor make;
  // Primitive names that sorts built from it register later.
  std::vector<std::string_view> reserved_primitives;
};

class TypeInfo {
 public:
  // An empty registry; `make_default` is the one an engine starts with.
  TypeInfo() = default;
  // The seven base sorts (Unit, String, bool, i64, f64, BigInt, BigRat), the
  // presorts Map, Set, Vec, UnstableFn, MultiSet and "value-eq".
  static TypeInfo make_default();

  // Files `sort` under its name, then lets it register its primitives.
  // SortAlreadyBound when the name is taken (nothing changes).
  std::expected<void, TypeError> add_sort(SortHandle sort, const Span& span);
  std::expected<void, TypeError> add_presort(Presort presort, const Span& span);
  // Appends an overload under the primitive's name; never fails, no checks.
  void add_primitive(Prim prim);

  // The registered sort whose concrete type is S (registration order);
  // an internal fault "Failed to lookup sort: <type path>" when none is.
  template <class S>
  std::shared_ptr<const S> get_sort() const {
    for (const auto& [name, sort] : sorts_) {
      if (sort->type_id() == typeid(S)) return std::static_pointer_cast<const S>(sort);
    }
    engine_fault(std::string("Failed to lookup sort: ") + std::string(S::kTypePath));
  }

  // Lookups by name; null / nothing when absent.
  SortHandle sort(EngineSymbol name) const;
  const PresortConstructor* presort(EngineSymbol name) const;
  const std::vector<Prim>* primitives(EngineSymbol name) const;
  const FuncType* func_type(EngineSymbol name) const;
  SortHandle global_type(EngineSymbol name) const;
  bool is_reserved_primitive(EngineSymbol name) const;

  // Written by the type checker.
  void set_func_type(FuncType type);
  // Takes back a rejected declaration's signature; true when one was there.
  bool remove_func_type(EngineSymbol name);
  void set_global_type(EngineSymbol name, SortHandle sort);

  // The maps themselves, for walks in registration order.
  const SymbolMap<SortHandle>& sorts() const { return sorts_; }
  const SymbolMap<Presort>& presorts() const { return presorts_; }
  const SymbolMap<std::monostate>& reserved_primitives() const { return reserved_primitives_; }
  const SymbolMap<std::vector<Prim>>& primitive_table() const { return primitives_; }
  const SymbolMap<FuncType>& func_types() const { return func_types_; }
  const SymbolMap<SortHandle>& global_types() const { return global_types_; }

 private:
  SymbolMap<Presort> presorts_;
  SymbolMap<std::monostate> reserved_primitives_;
  SymbolMap<SortHandle> sorts_;
  SymbolMap<std::vector<Prim>> primitives_;
  SymbolMap<FuncType> func_types_;
  SymbolMap<SortHandle> global_types_;
};

// A fresh sort object of the literal's kind (not the registered instance;
// sorts compare by name).
SortHandle literal_output_sort(const Literal& literal);

}  // namespace trellune
