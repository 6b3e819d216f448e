#include "core/kernel/interval.hpp"

namespace vortanix {

bool RationalInterval::is_empty(const RationalInterval& interval) {
  if (!interval.lower || !interval.upper) return false;
  const IntervalBound& lo = *interval.lower;
  const IntervalBound& hi = *interval.upper;
  if (lo.side != BoundSide::Lower || hi.side != BoundSide::Upper) return false;
  const auto order = lo.value <=> hi.value;
  if (order > 0) return true;
  if (order < 0) return false;
  return lo.open || hi.open;  // a single point survives only when both ends are closed
}

}  // namespace vortanix
