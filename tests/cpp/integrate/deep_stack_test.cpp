// A deep integrand runs on a fresh stack segment; the per-call state of the
// integrators (nesting counters, re-entry guards, slots) goes with it and
// comes back, so deep and shallow inputs see the same state.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "core/integrate/by_parts/by_parts.hpp"
#include "core/integrate/deep_stack.hpp"
#include "core/integrate/rewrite_stage.hpp"
#include "core/integrate/transcendental/risch.hpp"
#include "core/integrate/transcendental/tower.hpp"

namespace vortanix {
namespace {

struct Seen {
  int driver_depth = -1;
  int late_depth = -1;
  std::uint32_t rewrite = 0, by_parts = 0, trig = 0;
  std::vector<std::tuple<ExprId, ExprId, ExprId>> bases;
  bool segment = false;
};

// K·x with K a constant nested `depth` levels deep.
ExprId nested(const ExprPool& p, ExprId x, int depth) {
  ExprId k = p.integer(1);
  for (int i = 0; i < depth; ++i) k = p.func("sin", {k});
  return p.mul({k, x});
}

Seen run_at(const ExprPool& p, ExprId e) {
  return engine::on_deep_stack(p, e, [&] {
    Seen s;
    s.driver_depth = risch::driver_call_depth();
    s.late_depth = risch::late_route_depth();
    s.rewrite = engine::rewrite_depth();
    s.by_parts = by_parts::active_count();
    s.trig = engine::inverse_trig_guard();
    s.bases = log_case::active_bases();
    s.segment = engine::on_segment();
    // What the call leaves behind comes back to the caller.
    ++engine::rewrite_depth();
    return s;
  });
}

TEST(DeepStack, TheCallStateCrossesToTheSegmentAndBack) {
  const ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  const risch::DriverDepth outer, inner;  // two driver calls under way
  ++risch::late_route_depth();
  ++by_parts::active_count();
  ++engine::inverse_trig_guard();
  log_case::set_active_bases({{x, x, x}});
  const int depth0 = risch::driver_call_depth();
  std::vector<Seen> seen;
  for (int d : {40, 60}) {
    const std::uint32_t before = engine::rewrite_depth();
    seen.push_back(run_at(p, nested(p, x, d)));
    EXPECT_EQ(engine::rewrite_depth(), before + 1) << d;
    --engine::rewrite_depth();
  }
  EXPECT_FALSE(seen[0].segment);
  EXPECT_TRUE(seen[1].segment);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.driver_depth, depth0);
    EXPECT_EQ(s.late_depth, 1);
    EXPECT_EQ(s.by_parts, 1u);
    EXPECT_EQ(s.trig, 1u);
    EXPECT_EQ(s.bases.size(), 1u);
  }
  --risch::late_route_depth();
  --by_parts::active_count();
  --engine::inverse_trig_guard();
  log_case::set_active_bases({});
}

}  // namespace
}  // namespace vortanix
