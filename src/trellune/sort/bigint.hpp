#pragma once
// Integers of unbounded size. A value is the integer's position in its
// engine's BigIntTable (value_tables.hpp), so equal integers are equal words.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "trellune/sort/bignum.hpp"
#include "trellune/sort/sort.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

class BigIntSort final : public Sort {
 public:
  static constexpr std::string_view kTypePath = "trellune::sort::bigint::BigIntSort";
  // "BigInt", interned once per process.
  static EngineSymbol sort_name();

  std::string fmt() const override { return "BigIntSort"; }
  EngineSymbol name() const override { return sort_name(); }
  void register_primitives(SortHandle self, TypeInfo& info) const override;
  // (from-string "<decimal text>"), cost 1.
  std::optional<ExtractedTerm> extract_term(const EngineContext& ctx, Value v, Extractor* extractor,
                                            TermBuilder& terms) const override;
};

// The text "from-string" accepts: optional sign, decimal digits, "_" skipped.
std::optional<BigZ> parse_bigint_text(std::string_view text);

}  // namespace trellune
