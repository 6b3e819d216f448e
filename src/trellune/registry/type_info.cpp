/*
 * Fills and answers the registry of sorts, presorts, primitives, function signatures and global
 * sorts. make_default registers the base sorts, then the presorts, then an equality primitive that
 * needs the unit sort. Adding a sort also lets it add its primitives to the same registry. Sorts
 * and presorts refuse a taken name, while signatures and global sorts are replaced.
 */
#include "trellune/registry/type_info.hpp"

#include <fmt/format.h>

#include "trellune/sort/bigint.hpp"
#include "trellune/sort/bigrat.hpp"
#include "trellune/sort/bool.hpp"
#include "trellune/sort/container/container.hpp"
#include "trellune/sort/eq_sort.hpp"
#include "trellune/sort/f64.hpp"
#include "trellune/sort/i64.hpp"
#include "trellune/sort/string.hpp"
#include "trellune/sort/unit.hpp"

namespace trellune {
namespace {

// Presorts and the primitive names the sorts they build will register.
struct PresortRow {
  std::string_view name;
  // Views of string literals, which live as long as the program, so copies of the list stay valid.
  std::vector<std::string_view> reserved;
};

// Built once, at the first call; later calls return the same table.
const std::vector<PresortRow>& presort_rows() {
  static const std::vector<PresortRow> rows = {
      {"Map",
       {"rebuild", "map-empty", "map-insert", "map-get", "map-not-contains", "map-contains",
        "map-remove", "map-length"}},
      {"Set",
       {"set-of", "set-empty", "set-insert", "set-not-contains", "set-contains", "set-remove",
        "set-union", "set-diff", "set-intersect", "set-get", "set-length"}},
      {"Vec",
       {"vec-of", "vec-append", "vec-empty", "vec-push", "vec-pop", "vec-not-contains",
        "vec-contains", "vec-length", "vec-get", "vec-set", "vec-remove"}},
      {"UnstableFn", {"unstable-fn", "unstable-app"}},
      {"MultiSet",
       {"multiset-of", "multiset-insert", "multiset-contains", "multiset-not-contains",
        "multiset-remove", "multiset-length", "multiset-sum", "unstable-multiset-map"}},
  };
  return rows;
}

}  // namespace

// A missing output prints as nothing, but every input must be a real sort, as it is dereferenced.
std::string FuncType::to_debug_string() const {
  std::vector<std::string> in;
  for (const auto& s : input) in.push_back(s->fmt());
  return fmt::format("FuncType {{ name: {}, subtype: {}, input: [{}], output: {} }}", name,
                     to_string(subtype), fmt::join(in, ", "), output ? output->fmt() : "");
}

TypeInfo TypeInfo::make_default() {
  TypeInfo info;
  // This order is the one that walks over sorts() will see.
  const SortHandle base[] = {
      std::make_shared<UnitSort>(),   std::make_shared<StringSort>(),
      std::make_shared<BoolSort>(),   std::make_shared<I64Sort>(),
      std::make_shared<F64Sort>(),    std::make_shared<BigIntSort>(),
      std::make_shared<BigRatSort>(),
  };
  for (const auto& sort : base) {
    if (!info.add_sort(sort, Span())) engine_fault("registering a base sort failed");
  }
  for (const auto& row : presort_rows()) {
    if (!info.add_presort(
            Presort{EngineSymbol::intern(row.name), container_presort(row.name), row.reserved},
            Span()))
      engine_fault("registering a presort failed");
  }
  // Must follow the base sorts: get_sort faults when no unit sort is registered.
  info.add_primitive(std::make_shared<ValueEqPrimitive>(info.get_sort<UnitSort>()));
  return info;
}

std::expected<void, TypeError> TypeInfo::add_sort(SortHandle sort, const Span& span) {
  const EngineSymbol name = sort->name();
  if (sorts_.contains(name))
    return std::unexpected(TypeError(TypeError::SortAlreadyBound{name, span}));
  // Filed before its primitives are registered, so that a lookup of the sort made during that step
  // finds it.
  sorts_.emplace(name, sort);
  sort->register_primitives(sort, *this);
  return {};
}

// The name is checked against other presorts only. On a duplicate it returns before any primitive
// name is reserved.
std::expected<void, TypeError> TypeInfo::add_presort(Presort presort, const Span& span) {
  const EngineSymbol name = presort.name;
  if (presorts_.contains(name))
    return std::unexpected(TypeError(TypeError::SortAlreadyBound{name, span}));
  for (std::string_view p : presort.reserved_primitives)
    reserved_primitives_.emplace(EngineSymbol::intern(p), std::monostate{});
  presorts_.emplace(name, std::move(presort));
  return {};
}

// The first overload of a name creates its list and later ones go to the end, so the list keeps
// registration order. The name is read before prim is moved away.
void TypeInfo::add_primitive(Prim prim) {
  const EngineSymbol name = prim->name();
  primitives_[name].push_back(std::move(prim));
}

SortHandle TypeInfo::sort(EngineSymbol name) const {
  auto it = sorts_.find(name);
  return it == sorts_.end() ? nullptr : it->second;
}

// Null has two meanings: the name is unknown, or the presort is registered but has no constructor.
// Use presorts() to tell them apart.
const PresortConstructor* TypeInfo::presort(EngineSymbol name) const {
  auto it = presorts_.find(name);
  if (it == presorts_.end() || !it->second.make) return nullptr;
  return &it->second.make;
}

// Points at the registry's own list, so a later add_primitive under the same name changes what the
// caller sees and may invalidate its iterators.
const std::vector<Prim>* TypeInfo::primitives(EngineSymbol name) const {
  auto it = primitives_.find(name);
  return it == primitives_.end() ? nullptr : &it->second;
}

const FuncType* TypeInfo::func_type(EngineSymbol name) const {
  auto it = func_types_.find(name);
  return it == func_types_.end() ? nullptr : &it->second;
}

SortHandle TypeInfo::global_type(EngineSymbol name) const {
  auto it = global_types_.find(name);
  return it == global_types_.end() ? nullptr : it->second;
}

// Answers from the names given to add_presort, whether or not a sort that registers such a
// primitive exists yet.
bool TypeInfo::is_reserved_primitive(EngineSymbol name) const {
  return reserved_primitives_.contains(name);
}

// A second signature for a name replaces the first without an error, so a caller that must refuse
// duplicates has to ask func_type beforehand.
void TypeInfo::set_func_type(FuncType type) {
  const EngineSymbol name = type.name;
  func_types_.insert_or_assign(name, std::move(type));
}

bool TypeInfo::remove_func_type(EngineSymbol name) {
  // Keeps the order of the others.
  return func_types_.erase(name) > 0;
}

// As with signatures, the last sort set for a name wins.
void TypeInfo::set_global_type(EngineSymbol name, SortHandle sort) {
  global_types_.insert_or_assign(name, std::move(sort));
}

// Each call makes a new object, so compare the result by name and not by pointer.
SortHandle literal_output_sort(const Literal& literal) {
  switch (literal.kind()) {
    case Literal::Kind::Int:
      return std::make_shared<I64Sort>();
    case Literal::Kind::Float:
      return std::make_shared<F64Sort>();
    case Literal::Kind::String:
      return std::make_shared<StringSort>();
    case Literal::Kind::Bool:
      return std::make_shared<BoolSort>();
    case Literal::Kind::Unit:
      return std::make_shared<UnitSort>();
  }
  // Reached only when kind() gives a value outside the cases above.
  engine_fault("unknown literal kind");
}

}  // namespace trellune
