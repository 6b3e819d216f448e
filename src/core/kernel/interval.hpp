#pragma once
// Intervals with exact rational bounds, as the satisfiability check forms them
// from relations between a symbol and a rational constant.
#include <cstdint>
#include <optional>

#include "core/kernel/number.hpp"

namespace vortanix {

enum class BoundSide : std::uint8_t {
  Lower = 0,  // values above the bound satisfy it
  Upper = 1,  // values below the bound satisfy it
};

struct IntervalBound {
  BoundSide side;
  bool open;  // strict: the bound's value itself is excluded
  BigRat value;
};

struct RationalInterval {
  std::optional<IntervalBound> lower;
  std::optional<IntervalBound> upper;

  // Exact. Only a lower-side bound in `lower` and an upper-side bound in
  // `upper` are judged; any other arrangement is reported not empty.
  static bool is_empty(const RationalInterval& interval);
  bool is_empty() const { return is_empty(*this); }
};

}  // namespace vortanix
