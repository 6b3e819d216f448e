// A deep integrand runs on a fresh stack segment; the integration under way
// (its Integrator and the state the methods keep in it) goes with it and
// comes back, so deep and shallow inputs see the same state.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "core/integrate/deep_stack.hpp"
#include "core/integrate/engine.hpp"
#include "core/integrate/heuristics/rewrite_stage.hpp"
#include "core/integrate/risch/risch.hpp"

namespace vortanix {
namespace {

struct Seen {
  const integrate::Integrator* call = nullptr;
  integrate::CallState state;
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
    s.call = engine::active_call();
    if (s.call != nullptr) s.state = s.call->state();
    s.segment = engine::on_segment();
    // What the call leaves behind comes back to the caller.
    ++engine::rewrite_depth();
    return s;
  });
}

TEST(DeepStack, TheCallStateCrossesToTheSegmentAndBack) {
  const ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  const engine::Driver in;
  const engine::CallScope call(in);
  const risch::DriverDepth outer(in), inner(in);  // two driver calls under way
  integrate::CallState& state = in.state();
  ++state.late_route_depth;
  ++state.by_parts_active;
  ++state.trig_guard;
  state.policy = RootSumPolicy::Forbid;
  state.log_bases.insert({x, x, x});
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
    EXPECT_EQ(s.call, &in);
    EXPECT_EQ(s.state.driver_depth, 2);
    EXPECT_EQ(s.state.late_route_depth, 1);
    EXPECT_EQ(s.state.by_parts_active, 1u);
    EXPECT_EQ(s.state.trig_guard, 1u);
    EXPECT_EQ(s.state.policy, RootSumPolicy::Forbid);
    EXPECT_EQ(s.state.log_bases.size(), 1u);
  }
  // Back on the caller's thread the call under way is the caller's again.
  EXPECT_EQ(engine::active_call(), &in);
}

TEST(DeepStack, OutsideACallTheSegmentHasNone) {
  const ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  const Seen s = engine::on_deep_stack(p, nested(p, x, 60), [&] {
    return Seen{engine::active_call(), {}, engine::on_segment()};
  });
  EXPECT_TRUE(s.segment);
  EXPECT_EQ(s.call, nullptr);
  EXPECT_EQ(engine::active_call(), nullptr);
}

}  // namespace
}  // namespace vortanix
