/*
 * Builds and inspects first-order ODE systems held as expression ids in a pool. OdeSystem::make is
 * the gate: it validates the states and derives their d/dt symbols, so that states, derivatives
 * and right-hand sides line up by index. lower_to_first_order turns a scalar equation of higher
 * order into a chain of states and passes it through the same gate. The name helpers collect
 * symbols already in use, and fresh_symbol then picks names outside that set.
 */
#include "core/ode/ode_system.hpp"

#include <fmt/format.h>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/walk.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {

std::expected<OdeSystem, OdeBuildError> OdeSystem::make(std::vector<ExprId> state_vars,
                                                        std::vector<ExprId> rhs, ExprId time_var,
                                                        const ExprPool& pool) {
  if (state_vars.size() != rhs.size())
    return std::unexpected(OdeBuildError(ode_build_error::CountMismatch{}));
  // Each state names one slot of the state vector: a repeated one would have
  // two right-hand sides for one value.
  for (std::size_t i = 0; i < state_vars.size(); ++i) {
    const ExprId v = state_vars[i];
    auto bad = [&](std::string why) {
      return std::unexpected(OdeBuildError(ode_build_error::BadState{plain_text(pool, v), std::move(why)}));
    };
    // The tests run from symbol to time variable to repeats, so a state with several faults
    // reports the first of these. Indices in the text count from 0.
    if (!pool.symbol_view(v)) return bad(fmt::format("(state {}) is not a symbol", i));
    if (v == time_var) return bad(fmt::format("(state {}) is the time variable", i));
    // Compares with earlier states alone, so the error names the first position and the repeat:
    // states x, y, x give 0 and 2.
    for (std::size_t j = 0; j < i; ++j)
      if (state_vars[j] == v)
        return bad(fmt::format("is listed twice, as states {} and {}", j, i));
  }
  OdeSystem s;
  s.derivatives.reserve(state_vars.size());
  // Must run before state_vars is moved from, as the loop still reads it.
  for (ExprId v : state_vars) s.derivatives.push_back(ode::derivative_symbol(v, pool));
  s.state_vars = std::move(state_vars);
  s.rhs = std::move(rhs);
  s.time_var = time_var;
  return s;
}

OdeSystem OdeSystem::with_ic(ExprId var, ExprId value) && {
  initial_conditions.emplace_back(var, value);
  return std::move(*this);
}

OdeSystem OdeSystem::simplify_rhs(const ExprPool& pool) const {
  OdeSystem out = *this;
  for (ExprId& r : out.rhs) r = simplify::simplify(r, pool).value;
  return out;
}

// Stops at the first right-hand side that holds the time variable; a system without equations
// counts as autonomous.
bool OdeSystem::is_autonomous(const ExprPool& pool) const {
  for (ExprId r : rhs)
    if (ode::depends_on(r, time_var, pool)) return false;
  return true;
}

std::string OdeSystem::fmt(const ExprPool& pool) const {
  std::string out;
  bool first = true;
  auto add = [&](const std::string& text) {
    if (!first) out += '\n';
    first = false;
    out += text;
  };
  // The fields are public and may differ in length, so the shorter list ends the loop.
  for (std::size_t i = 0; i < rhs.size() && i < derivatives.size(); ++i)
    add(fmt::format("  {} = {}", plain_text(pool, derivatives[i]), plain_text(pool, rhs[i])));
  for (const auto& [var, value] : initial_conditions)
    add(fmt::format("  {}(0) = {}", plain_text(pool, var), plain_text(pool, value)));
  return out;
}

namespace ode {

ExprId derivative_symbol(ExprId var, const ExprPool& pool) {
  return pool.symbol(walk::derivative_label(pool, var), Domain::Real, true);
}

bool depends_on(ExprId expr, ExprId var, const ExprPool& pool) {
  return expr == var || !expr::is_free_of_plain(pool, expr, var);
}

void collect_names(std::span<const ExprId> exprs, const ExprPool& pool, NameSet& used) {
  std::vector<ExprId> stack(exprs.begin(), exprs.end());
  std::unordered_set<ExprId> seen;
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    // Subexpressions can be shared, so each id is expanded once, and the work grows with the
    // distinct nodes. The explicit stack avoids deep recursion.
    if (!seen.insert(id).second) continue;
    budget::poll();
    if (auto s = pool.symbol_view(id)) used.emplace(s->name);
    expr::append_all_children(pool, id, stack);
  }
}

void collect_names(const OdeSystem& ode, const ExprPool& pool, NameSet& used) {
  collect_names(ode.state_vars, pool, used);
  collect_names(ode.derivatives, pool, used);
  collect_names(ode.rhs, pool, used);
  for (const auto& [var, value] : ode.initial_conditions) {
    const ExprId pair[] = {var, value};
    collect_names(pair, pool, used);
  }
  const ExprId t[] = {ode.time_var};
  collect_names(t, pool, used);
}

ExprId fresh_symbol(const std::string& preferred, NameSet& used, const ExprPool& pool) {
  std::string name = preferred;
  // With x_1 and x_1_1 both taken, a request for x_1 yields x_1_2.
  for (std::uint64_t k = 1; used.contains(name); ++k) name = fmt::format("{}_{}", preferred, k);
  used.insert(name);
  return pool.symbol(name, Domain::Real, true);
}

std::expected<OdeSystem, OdeBuildError> lower_to_first_order(ExprId var, ExprId rhs,
                                                             std::uint64_t order, ExprId time_var,
                                                             const ExprPool& pool) {
  if (order == 0) return std::unexpected(OdeBuildError(ode_build_error::NotFirstOrder{}));
  if (order == 1) return OdeSystem::make({var}, {rhs}, time_var, pool);
  const std::string base = walk::symbol_name_or_x(pool, var);
  budget::poll_size(order);
  std::vector<ExprId> states;
  std::vector<ExprId> rhs_list;
  NameSet used;
  const ExprId inputs[] = {var, rhs, time_var};
  collect_names(inputs, pool, used);
  for (std::uint64_t k = 0; k < order; ++k) {
    budget::poll();
    // State 0 keeps the base name. fresh_symbol would append a suffix, because collect_names has
    // already put the name of var into used.
    states.push_back(k == 0 ? pool.symbol(base, Domain::Real, true)
                            : fresh_symbol(fmt::format("{}_{}", base, k), used, pool));
  }
  // Each state's derivative is the next state, and the last one gets rhs: order 3 in x gives x' =
  // x_1, x_1' = x_2, x_2' = rhs.
  for (std::uint64_t k = 1; k < order; ++k) rhs_list.push_back(states[k]);
  rhs_list.push_back(rhs);
  return OdeSystem::make(std::move(states), std::move(rhs_list), time_var, pool);
}

}  // namespace ode
}  // namespace vortanix
