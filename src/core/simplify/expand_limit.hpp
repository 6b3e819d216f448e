#pragma once
// The per-thread list of powers that expand_pow declined to expand because
// the result would be too large. The expanding driver empties it before its
// passes and turns it into "expand_pow_limit_reached" steps after them.
#include <cstdint>
#include <vector>

#include "core/kernel/derivation.hpp"

namespace vortanix::rules {

struct ExpandLimitHit {
  ExprId node = 0;            // the Pow left unexpanded
  std::uint32_t exponent = 0;  // its integer exponent
  std::uint64_t terms = 0;     // the number of terms of its base sum
  friend bool operator==(const ExpandLimitHit&, const ExpandLimitHit&) = default;
};

// A list holds at most this many hits, and at most one per node.
inline constexpr std::size_t kMaxExpandLimitHits = 64;

// Appends unless the list is full or already holds `node`.
void record_expand_limit_hit(ExprId node, std::uint32_t exponent, std::uint64_t terms);
void reset_expand_limit_hits();
// Moves the list out, leaving it empty.
std::vector<ExpandLimitHit> take_expand_limit_hits();
// Moves the list out as steps {expand_pow_limit_reached, node → node}, in
// recording order.
std::vector<RewriteStep> drain_expand_limit_hits();

}  // namespace vortanix::rules
