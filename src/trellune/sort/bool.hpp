#pragma once
// Truth values: 1 or 0 when produced, any non-zero word reads as true.

#include <optional>
#include <string>
#include <string_view>

#include "trellune/sort/sort.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

class BoolSort final : public Sort {
 public:
  static constexpr std::string_view kTypePath = "trellune::sort::bool::BoolSort";
  // "bool", interned once per process.
  static EngineSymbol sort_name();

  std::string fmt() const override { return "BoolSort"; }
  EngineSymbol name() const override { return sort_name(); }
  void register_primitives(SortHandle self, TypeInfo& info) const override;
  std::optional<ExtractedTerm> extract_term(const EngineContext& ctx, Value v, Extractor* extractor,
                                            TermBuilder& terms) const override;
};

}  // namespace trellune
