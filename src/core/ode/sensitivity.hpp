#pragma once
// Forward sensitivity and adjoint systems of an OdeSystem, built symbolically.
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/ode/ode_system.hpp"

namespace vortanix {

struct SensitivitySystem {
  OdeSystem extended_ode;
  std::vector<ExprId> params;
  std::uint64_t original_dim = 0;
  std::uint64_t n_params = 0;
};

struct AdjointSystem {
  OdeSystem ode;
  std::vector<ExprId> adjoint_vars;
  std::vector<std::pair<ExprId, ExprId>> conditions;
};

namespace sensitivity {
// The states followed by dS_<state>_<param>, parameter-major, with
// dS/dt = J_y·S + ∂f/∂p.
std::expected<SensitivitySystem, OdeBuildError> sensitivity_system(const OdeSystem& ode,
                                                                   std::span<const ExprId> params,
                                                                   const ExprPool& pool);
// dλ/dt = −J_yᵀ·λ with λ_i(0) = objective_grad[i].
std::expected<AdjointSystem, OdeBuildError> adjoint_system(const OdeSystem& ode,
                                                           std::span<const ExprId> objective_grad,
                                                           const ExprPool& pool);
}  // namespace sensitivity

}  // namespace vortanix
