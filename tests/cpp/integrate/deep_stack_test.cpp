// A deep integrand runs on a fresh stack segment; the work there uses the
// Integrator it was handed (the state the methods keep in it) and what it
// leaves there comes back, so deep and shallow inputs see the same state.
#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

#include "core/integrate/deep_stack.hpp"
#include "core/integrate/engine.hpp"
#include "core/integrate/heuristics/late_routes.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix {
namespace {

struct Seen {
  integrate::CallState state;
  bool segment = false;
};

// K·x with K a constant nested `depth` levels deep.
ExprId nested(const ExprPool& p, ExprId x, int depth) {
  ExprId k = p.integer(1);
  for (int i = 0; i < depth; ++i) k = p.func("sin", {k});
  return p.mul({k, x});
}

// `left` is a scope the call opens and leaves open.
Seen run_at(const integrate::Integrator& in, const ExprPool& p, ExprId e,
            std::optional<integrate::RewriteDepthScope>& left) {
  return engine::on_deep_stack(p, e, [&] {
    Seen s{in.state(), engine::on_segment()};
    // What the call leaves behind comes back to the caller.
    left.emplace(in, false);
    return s;
  });
}

TEST(DeepStack, TheCallStateCrossesToTheSegmentAndBack) {
  const ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  const engine::Driver in;
  const late_routes::DriverDepth outer(in), inner(in);  // two driver calls under way
  const integrate::LateRouteScope late(in);
  const integrate::ByPartsScope by_parts(in);
  const integrate::TrigGuardScope guard(in);
  const integrate::RootSumPolicyScope policy(in, RootSumPolicy::Forbid);
  const integrate::LogBaseScope base(in, {x, x, x});
  const integrate::CallState& state = in.state();
  std::vector<Seen> seen;
  for (int d : {40, 60}) {
    const std::uint32_t before = state.rewrite_depth;
    std::optional<integrate::RewriteDepthScope> left;
    seen.push_back(run_at(in, p, nested(p, x, d), left));
    EXPECT_EQ(state.rewrite_depth, before + 1) << d;
    left.reset();
    EXPECT_EQ(state.rewrite_depth, before) << d;
  }
  EXPECT_FALSE(seen[0].segment);
  EXPECT_TRUE(seen[1].segment);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.state.driver_depth, 2);
    EXPECT_EQ(s.state.late_route_depth, 1);
    EXPECT_EQ(s.state.by_parts_active, 1u);
    EXPECT_EQ(s.state.trig_guard, 1u);
    EXPECT_EQ(s.state.policy, RootSumPolicy::Forbid);
    EXPECT_EQ(s.state.log_bases.size(), 1u);
  }
  // Back on the caller's thread, which is no segment.
  EXPECT_FALSE(engine::on_segment());
}

TEST(DeepStack, AFaultOnTheSegmentReachesTheCaller) {
  const ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  EXPECT_THROW(engine::on_deep_stack(p, nested(p, x, 60),
                                     [&]() -> bool {
                                       if (engine::on_segment()) internal_fault("on the segment");
                                       return false;
                                     }),
               InternalFault);
  EXPECT_FALSE(engine::on_segment());
}

}  // namespace
}  // namespace vortanix
