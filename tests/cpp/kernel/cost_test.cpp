/*
 * Pins down four cost measures that price a term from its head name and its children's costs. A
 * table drives them through one shared interface with hand-picked child costs, NaN and infinity
 * included. A small recursive folder then feeds each node's result into its parent, which shows
 * how weights and tie-breaks build up over nested terms.
 */
#include "core/kernel/cost.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vortanix {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
  const char* measure;
  std::string head;
  std::vector<double> children;
  double expected;
};

// The static locals outlive the call, so the returned reference stays valid. An unknown name falls
// through to the tie-break measure, so a misspelt table entry tests that one silently.
const CostMeasure& measure_named(std::string_view name) {
  static const NodeSizeCost size;
  static const DepthCost depth;
  static const WeightedOperatorCost weighted;
  static const MulArityTieBreakCost tie;
  if (name == "size") return size;
  if (name == "depth") return depth;
  if (name == "weighted") return weighted;
  return tie;
}

TEST(CostMeasures, TableOfCases) {
  // Weighted rows: Add {3, 3} is (1 + 3 + 3) * 3 = 21, but a child of cost 1 or a third child
  // leaves the plain sum. Depth skips NaN and never goes below 1.
  const std::vector<Case> cases = {
      {"size", "x", {}, 1.0},
      {"depth", "x", {}, 1.0},
      {"weighted", "x", {}, 1.0},
      {"tie", "x", {}, 1.0},
      {"weighted", "Pow", {}, 2.0},
      {"size", "Add", {1, 1}, 3.0},
      {"size", "Mul", {3, 1, 1}, 6.0},
      {"weighted", "Add", {1, 1}, 3.0},
      {"weighted", "Add", {3, 3}, 21.0},
      {"weighted", "Add", {3, 1}, 5.0},
      {"weighted", "Sub", {2, 2}, 15.0},
      {"weighted", "Add", {2, 2, 2}, 7.0},
      {"weighted", "Pow", {1, 1}, 6.0},
      {"weighted", "add", {3, 3}, 7.0},
      {"weighted", "Addx", {3, 3}, 7.0},
      {"weighted", "Add", {kNaN, 3}, kNaN},
      {"tie", "Mul", {1, 1, 1}, 4.0 + 3e-6},
      {"tie", "Add", {1, 1, 1}, 4.0},
      {"tie", "Mul", {}, 1.0},
      {"tie", "mul", {1, 1}, 3.0},
      {"depth", "f", {1, 4, 2}, 5.0},
      {"depth", "f", {kNaN, 2}, 3.0},
      {"depth", "f", {kNaN}, 1.0},
      {"depth", "f", {-5, -7}, 1.0},
      {"size", "Add", {kNaN, 1}, kNaN},
      {"tie", "Mul", {kNaN}, kNaN},
      {"size",
       "f",
       {std::numeric_limits<double>::infinity()},
       std::numeric_limits<double>::infinity()},
  };
  for (const auto& c : cases) {
    const double got = measure_named(c.measure).cost(FunctionId(c.head), c.children);
    SCOPED_TRACE(std::string(c.measure) + " " + c.head);
    // NaN is unequal to itself, so such rows need their own check; the others compare exactly,
    // with no tolerance.
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(got));
    else
      EXPECT_EQ(got, c.expected);
  }
}

TEST(CostMeasures, LeafSumIsPositiveZeroPlusOne) {
  // The running sum starts at -0.0; a leaf must still cost exactly +1.
  const double leaf = NodeSizeCost{}.cost(FunctionId("x"), {});
  EXPECT_EQ(leaf, 1.0);
  EXPECT_FALSE(std::signbit(leaf));
}

// A tiny term tree folded bottom-up, as an extractor would use the measures.
struct Term {
  std::string head;
  std::vector<Term> kids;
};

// Children are priced first, in order, because the measure sees only their costs and not the
// subterms.
double term_cost(const CostMeasure& m, const Term& t) {
  std::vector<double> costs;
  for (const auto& k : t.kids) costs.push_back(term_cost(m, k));
  return m.cost(FunctionId(t.head), costs);
}

TEST(CostMeasures, NestedPowersDoubleTwiceAndTieBreakKeepsSizeOrder) {
  const Term x{"x", {}};
  const Term pow_inner{"Pow", {x, {"2", {}}}};          // 3 nodes -> 6
  const Term pow_outer{"Pow", {pow_inner, {"3", {}}}};  // (6 + 1 + 1) * 2
  EXPECT_EQ(term_cost(WeightedOperatorCost{}, pow_outer), 16.0);

  // x*y*z (4 nodes, one product of three) vs (x*y)*z (5 nodes): size decides.
  const Term flat{"Mul", {x, {"y", {}}, {"z", {}}}};
  const Term nested{"Mul", {{"Mul", {x, {"y", {}}}}, {"z", {}}}};
  const MulArityTieBreakCost tie;
  // Flat costs 4 + 3e-6 and nested 5 + 4e-6, so the per-factor surcharge is too small to outweigh
  // a node.
  EXPECT_LT(term_cost(tie, flat), term_cost(tie, nested));
  // Equal node count: fewer product factors is cheaper.
  const Term prod{"Mul", {x, {"y", {}}}};
  const Term func{"f", {x, {"y", {}}}};
  EXPECT_EQ(term_cost(NodeSizeCost{}, prod), term_cost(NodeSizeCost{}, func));
  EXPECT_GT(term_cost(tie, prod), term_cost(tie, func));
}

}  // namespace
}  // namespace vortanix
