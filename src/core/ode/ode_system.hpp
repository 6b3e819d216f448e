#pragma once
// The symbolic model of an explicit first-order ODE system
// d(state)/dt = rhs(t, state), and the lowering of a scalar equation of
// higher order to one.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/ode/ode_error.hpp"

namespace vortanix {

struct OdeSystem {
  std::vector<ExprId> state_vars;
  std::vector<ExprId> derivatives;  // "d<name>/dt" per state, same order
  std::vector<ExprId> rhs;
  std::vector<std::pair<ExprId, ExprId>> initial_conditions;  // in insertion order
  ExprId time_var = 0;

  // CountMismatch when the two lists differ in length.
  static std::expected<OdeSystem, OdeBuildError> make(std::vector<ExprId> state_vars,
                                                      std::vector<ExprId> rhs, ExprId time_var,
                                                      const ExprPool& pool);
  OdeSystem with_ic(ExprId var, ExprId value) &&;
  OdeSystem simplify_rhs(const ExprPool& pool) const;
  bool is_autonomous(const ExprPool& pool) const;
  std::string fmt(const ExprPool& pool) const;
};

namespace ode {
// The real symbol "d<name>/dt" ("d?/dt" for a non-symbol).
ExprId derivative_symbol(ExprId var, const ExprPool& pool);
// expr is var or var occurs anywhere below it, through every node kind.
bool depends_on(ExprId expr, ExprId var, const ExprPool& pool);

// Names of generated symbols (new states, multipliers, sensitivities) skip
// every name the caller's expressions already use, so that a parameter x_1
// never becomes the state x′.
using NameSet = std::unordered_set<std::string>;
void collect_names(std::span<const ExprId> exprs, const ExprPool& pool, NameSet& used);
void collect_names(const OdeSystem& ode, const ExprPool& pool, NameSet& used);
// `preferred` when unused, else preferred_1, preferred_2, …; the name taken
// is added to `used`.
ExprId fresh_symbol(const std::string& preferred, NameSet& used, const ExprPool& pool);
// d^order(var)/dt^order = rhs as a first-order system; order 0 is NotFirstOrder.
std::expected<OdeSystem, OdeBuildError> lower_to_first_order(ExprId var, ExprId rhs,
                                                             std::uint64_t order, ExprId time_var,
                                                             const ExprPool& pool);
}  // namespace ode

}  // namespace vortanix
