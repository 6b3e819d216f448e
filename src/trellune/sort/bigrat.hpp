#pragma once
// Exact rationals. A value is the position of the rational, in normal form,
// in its engine's BigRatTable (value_tables.hpp), so equal rationals are
// equal words.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "trellune/sort/bignum.hpp"
#include "trellune/sort/sort.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

class BigRatSort final : public Sort {
 public:
  static constexpr std::string_view kTypePath = "trellune::sort::bigrat::BigRatSort";
  // "BigRat", interned once per process.
  static EngineSymbol sort_name();

  std::string fmt() const override { return "BigRatSort"; }
  EngineSymbol name() const override { return sort_name(); }
  void register_primitives(SortHandle self, TypeInfo& info) const override;
  // (bigrat (from-string "<numer>") (from-string "<denom>")), cost 1.
  std::optional<ExtractedTerm> extract_term(const EngineContext& ctx, Value v, Extractor* extractor,
                                            TermBuilder& terms) const override;
};

}  // namespace trellune
