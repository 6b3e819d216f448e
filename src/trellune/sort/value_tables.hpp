#pragma once
// The value stores of one engine: big integers and rationals are words
// standing for their positions here, so equal numbers are equal words within
// that engine. The tables only grow, and die with the engine that owns them;
// primitives and sorts reach them through the EngineContext they are given.

#include "trellune/sort/bignum.hpp"
#include "trellune/sort/intern_table.hpp"

namespace trellune {

using BigIntTable = InternTable<BigZ>;
using BigRatTable = InternTable<BigQ>;

class ValueTables {
 public:
  ValueTables() = default;
  ValueTables(const ValueTables&) = delete;
  ValueTables& operator=(const ValueTables&) = delete;

  BigIntTable& bigints() { return bigints_; }
  BigRatTable& bigrats() { return bigrats_; }

 private:
  // The two locks are never held together.
  BigIntTable bigints_{"BigIntTable"};
  BigRatTable bigrats_{"BigRatTable"};
};

}  // namespace trellune
