#pragma once
// What a sort needs of the term store to build the term of a value. The
// engine's term DAG implements it: equal terms share one position.

#include <cstdint>
#include <span>

#include "trellune/sort/sort.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

class TermBuilder {
 public:
  virtual TermId add_int(std::int64_t v) = 0;
  // Floats compare as ordered floats: all NaNs alike, -0.0 like 0.0.
  virtual TermId add_float(double v) = 0;
  virtual TermId add_string(EngineSymbol s) = 0;
  virtual TermId add_bool(bool b) = 0;
  virtual TermId add_unit() = 0;
  virtual TermId add_var(EngineSymbol name) = 0;
  virtual TermId make_app(EngineSymbol head, std::span<const TermId> children) = 0;

 protected:
  ~TermBuilder() = default;
};

}  // namespace trellune
