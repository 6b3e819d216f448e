#pragma once
// Cost measures that rank equivalent terms bottom-up: a node's cost depends
// only on its head and the costs already computed for its children.
#include <span>

#include "core/kernel/view.hpp"

namespace vortanix {

class CostMeasure {
 public:
  virtual ~CostMeasure() = default;
  // Pure: reads only its arguments, never fails, and allocates nothing (past
  // interning its own operator heads on first use).
  virtual double cost(FunctionId head, std::span<const double> child_costs) const = 0;
};

// Number of nodes (a shared child counted once per occurrence).
class NodeSizeCost final : public CostMeasure {
 public:
  double cost(FunctionId head, std::span<const double> child_costs) const override;
};

// Height of the term; never below 1.
class DepthCost final : public CostMeasure {
 public:
  double cost(FunctionId head, std::span<const double> child_costs) const override;
};

// Node size that makes binary sums of two compound terms and powers dearer.
class WeightedOperatorCost final : public CostMeasure {
 public:
  double cost(FunctionId head, std::span<const double> child_costs) const override;
};

// Node size plus 1e-6 per product factor, to break ties between products.
class MulArityTieBreakCost final : public CostMeasure {
 public:
  double cost(FunctionId head, std::span<const double> child_costs) const override;
};

}  // namespace vortanix
