#pragma once
// The interface every sort implements, and the handles through which the
// rest of the engine refers to sorts.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "trellune/sort/value.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

class Sort;
class TypeInfo;
class EGraph;     // the engine object; base sorts never use it
class Extractor;  // extraction state; only container sorts consult it
class TermBuilder;
class ValueTables;

// What sorts and primitives see of the engine they work for: its value
// tables always; the engine object itself in an action, null in a query or
// when no engine runs.
struct EngineContext {
  ValueTables& values;
  EGraph* egraph = nullptr;
  // Where a primitive that gives no value may leave the reason the running
  // action stops with; null where nobody reads it (queries).
  std::string* failure = nullptr;
};

using SortHandle = std::shared_ptr<const Sort>;

// Extraction cost: an unsigned machine word.
using Cost = std::uint64_t;
// Position of a term in the term store.
using TermId = std::size_t;

struct ExtractedTerm {
  Cost cost = 0;
  TermId term = 0;
  friend bool operator==(const ExtractedTerm&, const ExtractedTerm&) = default;
};

// Find with path shortening over e-class ids; the engine's union-find
// implements it. An id outside the union-find is an internal fault there.
class ClassFinder {
 public:
  virtual std::uint64_t find(std::uint64_t id) = 0;

 protected:
  ~ClassFinder() = default;
};

using InnerValueCallback = std::function<void(const SortHandle&, Value)>;
using InnerValues = std::vector<std::pair<SortHandle, Value>>;

class Sort {
 public:
  virtual ~Sort() = default;

  // Identity of the concrete sort type; TypeInfo finds a registered sort of a
  // given type by it.
  std::type_index type_id() const { return typeid(*this); }
  // Debug text.
  virtual std::string fmt() const = 0;
  // The name programs write; unique among the sorts of one TypeInfo.
  virtual EngineSymbol name() const = 0;

  virtual bool is_eq_sort() const { return false; }
  virtual bool is_container_sort() const { return false; }
  virtual bool is_eq_container_sort() const { return false; }

  // Calls `f` for the inner values that are e-class values.
  virtual void for_each_inner_value(Value v, InnerValueCallback f) const {}
  // Rewrites `v` to its canonical form; true when the word changed.
  virtual bool canonicalize(Value& v, ClassFinder& uf) const { return false; }
  // The name written for a value of this sort in the e-graph export.
  virtual EngineSymbol value_sort_name(Value v) const { return name(); }
  // The values held inside a value, in the container's order.
  virtual InnerValues inner_values(Value v) const { return {}; }

  // Files the sort's primitives; called once, when the sort is added.
  virtual void register_primitives(SortHandle self, TypeInfo& info) const = 0;

  // The term that stands for a value that is not an e-class, and its cost;
  // nothing when no term can be built.
  virtual std::optional<ExtractedTerm> extract_term(const EngineContext& ctx, Value v,
                                                    Extractor* extractor,
                                                    TermBuilder& terms) const = 0;
};

// Typed view of a handle whose concrete sort type is known.
template <class S>
std::shared_ptr<const S> sort_cast(const SortHandle& h) {
  return std::dynamic_pointer_cast<const S>(h);
}

}  // namespace trellune
