#pragma once
// The settings of one e-graph simplification.
#include <cstdint>
#include <optional>

namespace vortanix::egraph {

struct EgraphConfig {
  std::uint64_t shrink_iters = 5;
  std::uint64_t explore_iters = 3;
  std::uint64_t const_fold_iters = 3;
  // Inputs with more distinct sub-expressions are not handed to the engine.
  std::optional<std::uint64_t> node_limit;
  // Caps the iterations of each run command of the program.
  std::optional<std::uint64_t> iter_limit;
  bool include_trig_rules = true;
  bool include_log_exp_rules = true;
  bool disjoint_schedule = true;
  friend bool operator==(const EgraphConfig&, const EgraphConfig&) = default;
};

}  // namespace vortanix::egraph
