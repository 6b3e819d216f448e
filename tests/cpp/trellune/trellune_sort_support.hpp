// Shared by the sort tests: calls primitives the way the engine does after
// type checking (the one overload whose constraint accepts the call's sort
// names), value shorthands, and a term store that prints terms.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "trellune/registry/type_info.hpp"
#include "trellune/sort/term_builder.hpp"
#include "trellune/sort/value_tables.hpp"

namespace {

using namespace trellune;

inline const TypeInfo& registry() {
  static const TypeInfo info = TypeInfo::make_default();
  return info;
}

inline bool accepts(const PrimitiveOp& p, const std::vector<std::string>& sorts) {
  const auto box = p.get_type_constraints(Span());
  auto name_of = [&](std::size_t i) { return sorts[i]; };
  for (const auto& c : box->constraints_for(sorts.size(), registry())) {
    if (std::holds_alternative<CallArityMismatch>(c)) return false;
    if (auto* h = std::get_if<TermSortIs>(&c); h && h->sort->name().str() != name_of(h->term))
      return false;
    if (auto* e = std::get_if<TermSortsEqual>(&c); e && name_of(e->first) != name_of(e->second))
      return false;
  }
  return true;
}

// `sorts`: argument sort names, then the result sort name.
inline const PrimitiveOp& overload(std::string_view name, const std::vector<std::string>& sorts) {
  const auto* list = registry().primitives(EngineSymbol::intern(name));
  if (list == nullptr) throw std::runtime_error("no primitive " + std::string(name));
  const PrimitiveOp* found = nullptr;
  for (const auto& p : *list) {
    if (!accepts(*p, sorts)) continue;
    if (found != nullptr) throw std::runtime_error("ambiguous " + std::string(name));
    found = p.get();
  }
  if (found == nullptr) throw std::runtime_error("no overload of " + std::string(name));
  return *found;
}

// A call in a query of the engine whose value tables are `values`.
inline std::optional<Value> call(ValueTables& values, std::string_view name,
                                 const std::vector<std::string>& sorts, std::vector<Value> args) {
  std::vector<SortHandle> input;
  for (std::size_t i = 0; i + 1 < sorts.size(); ++i)
    input.push_back(registry().sort(EngineSymbol::intern(sorts[i])));
  const SortHandle output = registry().sort(EngineSymbol::intern(sorts.back()));
  return overload(name, sorts).apply(args, input, output, EngineContext{values});
}

// For primitives over plain words, which read no value table: each call gets
// empty tables of its own.
inline std::optional<Value> call(std::string_view name, const std::vector<std::string>& sorts,
                                 std::vector<Value> args) {
  ValueTables scratch;
  return call(scratch, name, sorts, std::move(args));
}

inline Value str(std::string_view s) { return Value(EngineSymbol::intern(s).id()); }
inline std::string text(Value v) {
  return std::string(EngineSymbol::from_id(static_cast<std::uint32_t>(v.bits)).str());
}
inline Value i64v(std::int64_t x) { return Value::from_i64(x); }
inline Value f64v(double x) { return Value::from_f64(x); }

// A hash-consed term store that prints terms as the engine does.
class TestTerms final : public TermBuilder {
 public:
  TermId add_int(std::int64_t v) override { return add(std::to_string(v)); }
  TermId add_float(double v) override {
    if (v != v) return add("NaN");
    if (v == 0.0) v = 0.0;  // -0.0 is the same literal as 0.0
    return add(fmt::format("{}", v));
  }
  TermId add_string(EngineSymbol s) override { return add(fmt::format("\"{}\"", s.str())); }
  TermId add_bool(bool b) override { return add(b ? "true" : "false"); }
  TermId add_unit() override { return add("()"); }
  TermId add_var(EngineSymbol name) override { return add(std::string(name.str())); }
  TermId make_app(EngineSymbol head, std::span<const TermId> children) override {
    std::string t = "(" + std::string(head.str());
    for (TermId c : children) t += " " + texts_.at(c);
    return add(t + ")");
  }
  const std::string& at(TermId id) const { return texts_.at(id); }
  std::size_t size() const { return texts_.size(); }

 private:
  TermId add(const std::string& t) {
    for (std::size_t i = 0; i < texts_.size(); ++i)
      if (texts_[i] == t) return i;
    texts_.push_back(t);
    return texts_.size() - 1;
  }
  std::vector<std::string> texts_;
};

inline const std::optional<Value> kNone = std::nullopt;

}  // namespace
