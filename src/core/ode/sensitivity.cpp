/*
 * Derives two companion systems of an ODE by symbolic differentiation. Both start from the
 * Jacobian of the right-hand sides with respect to the states, and both collect the names in use
 * before making new symbols. The forward system appends one block of sensitivities per parameter
 * to a copy of the original; the adjoint system is a separate one whose states are multipliers. A
 * failed derivative ends either build with a Differentiation error, while shape mismatches are
 * internal faults.
 */
#include "core/ode/sensitivity.hpp"

#include <fmt/format.h>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/matrix/matrix.hpp"
#include "core/ode/diff_text.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::sensitivity {

namespace {

using Built = std::expected<Matrix, OdeBuildError>;

// Entries are pushed row by row, f[i] differentiated by vars[j] at i * vars.size() + j; the first
// derivative that fails ends the whole matrix.
Built jacobian_of(std::span<const ExprId> f, std::span<const ExprId> vars, const ExprPool& pool) {
  std::vector<ExprId> entries;
  entries.reserve(f.size() * vars.size());
  for (ExprId fi : f) {
    for (ExprId v : vars) {
      budget::poll();
      auto d = ode::diff_value(fi, v, pool);
      if (!d) return std::unexpected(OdeBuildError(ode_build_error::Differentiation{d.error()}));
      entries.push_back(*d);
    }
  }
  return Matrix(f.size(), vars.size(), std::move(entries));
}

Matrix column_of(std::span<const ExprId> ids) {
  return Matrix(ids.size(), 1, std::vector<ExprId>(ids.begin(), ids.end()));
}

Matrix product(const Matrix& a, const Matrix& b, const ExprPool& pool) {
  auto m = Matrix::mul(a, b, pool);
  if (!m) internal_fault("sensitivity: matrix shapes disagree");
  return std::move(*m);
}

std::string name_or(const ExprPool& pool, ExprId id, char prefix, std::size_t i) {
  if (auto n = pool.symbol_name(id)) return *n;
  return fmt::format("{}{}", prefix, i);
}

}  // namespace

std::expected<SensitivitySystem, OdeBuildError> sensitivity_system(const OdeSystem& ode,
                                                                   std::span<const ExprId> params,
                                                                   const ExprPool& pool) {
  const std::size_t n = ode.state_vars.size();
  auto jy = jacobian_of(ode.rhs, ode.state_vars, pool);
  if (!jy) return std::unexpected(jy.error());
  auto jp = jacobian_of(ode.rhs, params, pool);
  if (!jp) return std::unexpected(jp.error());
  // The copy keeps the original states in front, with their initial conditions. The sensitivity of
  // state i to parameter l then sits at n + l*n + i: with 2 states, state 1 and parameter 1 are at
  // 5.
  OdeSystem ext = ode;
  ode::NameSet used;
  ode::collect_names(ode, pool, used);
  ode::collect_names(params, pool, used);
  for (std::size_t l = 0; l < params.size(); ++l) {
    std::vector<ExprId> s;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string name = fmt::format("dS_{}_{}", name_or(pool, ode.state_vars[i], 'y', i),
                                           name_or(pool, params[l], 'p', l));
      s.push_back(ode::fresh_symbol(name, used, pool));
    }
    // js is J_y times the current block of sensitivities; row i then takes its forcing term from
    // column l of jp.
    const Matrix js = product(*jy, column_of(s), pool);
    for (std::size_t i = 0; i < n; ++i) {
      budget::poll();
      ext.state_vars.push_back(s[i]);
      ext.derivatives.push_back(ode::derivative_symbol(s[i], pool));
      ext.rhs.push_back(simplify::simplify(pool.add({js.at(i, 0), jp->at(i, l)}), pool).value);
    }
  }
  return SensitivitySystem{std::move(ext), std::vector<ExprId>(params.begin(), params.end()), n,
                           params.size()};
}

std::expected<AdjointSystem, OdeBuildError> adjoint_system(const OdeSystem& ode,
                                                           std::span<const ExprId> objective_grad,
                                                           const ExprPool& pool) {
  const std::size_t n = ode.state_vars.size();
  auto j = jacobian_of(ode.rhs, ode.state_vars, pool);
  if (!j) return std::unexpected(j.error());
  std::vector<ExprId> lambdas;
  ode::NameSet used;
  ode::collect_names(ode, pool, used);
  ode::collect_names(objective_grad, pool, used);
  for (std::size_t i = 0; i < n; ++i)
    lambdas.push_back(ode::fresh_symbol(
        fmt::format("lambda_{}", name_or(pool, ode.state_vars[i], 'y', i)), used, pool));
  // Entry i of p sums J[k][i] times lambda k over the states k; the minus sign is applied below.
  const Matrix p = product(j->transpose(), column_of(lambdas), pool);
  std::vector<ExprId> rhs;
  for (std::size_t i = 0; i < n; ++i) {
    budget::poll();
    rhs.push_back(simplify::simplify(pool.mul({pool.integer(-1), p.at(i, 0)}), pool).value);
  }
  auto sys = OdeSystem::make(lambdas, std::move(rhs), ode.time_var, pool);
  // The lambdas are fresh symbols, chosen with the name of the time variable in used, so the
  // checks in make have nothing to reject.
  if (!sys) internal_fault("adjoint_system: list lengths disagree");
  AdjointSystem out{std::move(*sys), lambdas, {}};
  // A shorter gradient leaves the later multipliers without a condition, and extra entries are
  // ignored.
  for (std::size_t i = 0; i < std::min(n, objective_grad.size()); ++i) {
    out.conditions.emplace_back(lambdas[i], objective_grad[i]);
    out.ode.initial_conditions.emplace_back(lambdas[i], objective_grad[i]);
  }
  return out;
}

}  // namespace vortanix::sensitivity
