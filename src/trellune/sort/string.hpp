#pragma once
// Interned texts: a value is the symbol id of its text, zero-extended.

#include <optional>
#include <string>
#include <string_view>

#include "trellune/sort/sort.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

class StringSort final : public Sort {
 public:
  static constexpr std::string_view kTypePath = "trellune::sort::string::StringSort";
  // "String", interned once per process.
  static EngineSymbol sort_name();

  std::string fmt() const override { return "StringSort"; }
  EngineSymbol name() const override { return sort_name(); }
  void register_primitives(SortHandle self, TypeInfo& info) const override;
  std::optional<ExtractedTerm> extract_term(const EngineContext& ctx, Value v, Extractor* extractor,
                                            TermBuilder& terms) const override;
};

}  // namespace trellune
