#pragma once
// Fresh names: "$" (the reserved prefix), the hint and a counter, so that no
// program text can contain them. One generator per engine object.
#include <cstdint>
#include <string>
#include <string_view>

#include "trellune/util/symbol.hpp"

namespace trellune {

class SymbolGen {
 public:
  SymbolGen() = default;
  explicit SymbolGen(std::string reserved) : reserved_(std::move(reserved)) {}

  EngineSymbol fresh(EngineSymbol hint);
  EngineSymbol fresh(std::string_view hint);

  // Replaces the prefix and restarts the counter; only allowed while no name
  // has been drawn (returns false and changes nothing otherwise).
  bool set_reserved(std::string prefix);

  bool has_been_used() const { return counter_ != 0; }
  const std::string& reserved() const { return reserved_; }
  std::uint64_t counter() const { return counter_; }

 private:
  std::string reserved_ = "$";
  std::uint64_t counter_ = 0;
};

}  // namespace trellune
