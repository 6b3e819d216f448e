/*
 * Declares the sort that registers the integer primitives and turns an integer value into a
 * literal term; it holds no data members of its own.
 */
#pragma once
// 64-bit signed integers as their two's-complement word.

#include <optional>
#include <string>
#include <string_view>

#include "trellune/sort/sort.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

class I64Sort final : public Sort {
 public:
  static constexpr std::string_view kTypePath = "trellune::sort::i64::I64Sort";
  // "i64", interned once per process.
  static EngineSymbol sort_name();

  std::string fmt() const override { return "I64Sort"; }
  EngineSymbol name() const override { return sort_name(); }
  void register_primitives(SortHandle self, TypeInfo& info) const override;
  // Needs only the value's word and the term builder, and gives the literal a cost of 1.
  std::optional<ExtractedTerm> extract_term(const EngineContext& ctx, Value v, Extractor* extractor,
                                            TermBuilder& terms) const override;
};

}  // namespace trellune
