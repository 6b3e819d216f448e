#include "core/kernel/cost.hpp"

namespace vortanix {
namespace {

// The operator heads the weighted measures price differently.
struct OperatorHeads {
  FunctionId add{"Add"}, sub{"Sub"}, pow{"Pow"}, mul{"Mul"};
};
const OperatorHeads& ops() {
  static const OperatorHeads heads;
  return heads;
}

// Children added in order from -0.0, so a leaf's sum is the neutral zero.
double base_of(std::span<const double> child_costs) {
  double sum = -0.0;
  for (double c : child_costs) sum += c;
  return sum + 1.0;
}

}  // namespace

double NodeSizeCost::cost(FunctionId, std::span<const double> child_costs) const {
  return base_of(child_costs);
}

double DepthCost::cost(FunctionId, std::span<const double> child_costs) const {
  // Starting the maximum at 0 keeps the depth at least 1 for negative costs;
  // a NaN never compares greater and so leaves the maximum alone.
  double highest = 0.0;
  for (double c : child_costs)
    if (c > highest) highest = c;
  return 1.0 + highest;
}

double WeightedOperatorCost::cost(FunctionId head, std::span<const double> child_costs) const {
  const double base = base_of(child_costs);
  if ((head == ops().add || head == ops().sub) && child_costs.size() == 2 &&
      child_costs[0] > 1.0 && child_costs[1] > 1.0)
    return base * 3.0;
  if (head == ops().pow) return base * 2.0;
  return base;
}

double MulArityTieBreakCost::cost(FunctionId head, std::span<const double> child_costs) const {
  const double base = base_of(child_costs);
  if (head == ops().mul) return base + static_cast<double>(child_costs.size()) * 1e-6;
  return base;
}

}  // namespace vortanix
