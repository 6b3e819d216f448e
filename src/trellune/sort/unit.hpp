#pragma once
// The sort of the one value a guard returns when it holds: the word 0.

#include <optional>
#include <string>
#include <string_view>

#include "trellune/sort/sort.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

class UnitSort final : public Sort {
 public:
  static constexpr std::string_view kTypePath = "trellune::sort::unit::UnitSort";
  // "Unit", interned once per process.
  static EngineSymbol sort_name();

  std::string fmt() const override { return "UnitSort"; }
  EngineSymbol name() const override { return sort_name(); }
  void register_primitives(SortHandle self, TypeInfo& info) const override;
  std::optional<ExtractedTerm> extract_term(const EngineContext& ctx, Value v, Extractor* extractor,
                                            TermBuilder& terms) const override;
};

}  // namespace trellune
