#pragma once
// IEEE 754 doubles as their bit pattern (no canonicalisation of -0.0 or NaN).

#include <optional>
#include <string>
#include <string_view>

#include "trellune/sort/sort.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

class F64Sort final : public Sort {
 public:
  static constexpr std::string_view kTypePath = "trellune::sort::f64::F64Sort";
  // "f64", interned once per process.
  static EngineSymbol sort_name();

  std::string fmt() const override { return "F64Sort"; }
  EngineSymbol name() const override { return sort_name(); }
  void register_primitives(SortHandle self, TypeInfo& info) const override;
  std::optional<ExtractedTerm> extract_term(const EngineContext& ctx, Value v, Extractor* extractor,
                                            TermBuilder& terms) const override;
};

// The text "to-string" gives: shortest round-trip digits, positional for
// zero and magnitudes in [1e-4, 1e16), scientific otherwise; NaN, inf, -inf.
std::string f64_to_text(double d);

}  // namespace trellune
