/*
 * Joins prefix, hint and counter into one name; the counter moves with each name drawn, and once
 * it has moved the prefix is fixed.
 */
#include "trellune/fresh.hpp"

#include <fmt/format.h>

namespace trellune {

EngineSymbol SymbolGen::fresh(EngineSymbol hint) { return fresh(hint.str()); }

EngineSymbol SymbolGen::fresh(std::string_view hint) {
  const EngineSymbol s(fmt::format("{}{}{}", reserved_, hint, counter_));
  ++counter_;
  return s;
}

bool SymbolGen::set_reserved(std::string prefix) {
  if (counter_ != 0) return false;
  reserved_ = std::move(prefix);
  return true;
}

}  // namespace trellune
