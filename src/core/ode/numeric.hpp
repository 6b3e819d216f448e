#pragma once
// Numeric integration of an OdeSystem in double precision: classical RK4 with a
// fixed step and adaptive Dormand–Prince 5(4).
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/ode/ode_error.hpp"
#include "core/ode/ode_system.hpp"

namespace vortanix {

// The time points and, row by row, the state at each of them.
struct OdeTrajectory {
  std::vector<double> t;
  std::vector<double> states;  // t.size() rows of dim values
  std::size_t dim = 0;

  std::size_t size() const { return t.size(); }
  std::span<const double> y(std::size_t i) const { return {states.data() + i * dim, dim}; }
  void push(double time, std::span<const double> state) {
    t.push_back(time);
    states.insert(states.end(), state.begin(), state.end());
  }
};

struct Rk45Config {
  double h_init = 0.01;
  double h_min = 1e-12;
  double h_max = 1.0;
  double rtol = 1e-6;
  double atol = 1e-9;
  std::uint64_t max_steps = 1000000;
};

// A step-size or tolerance argument that no integration can use.
struct RkArgumentError {
  std::string name;     // the argument
  std::string message;  // a full sentence naming it
};

namespace ode_numeric {
// The value of one expression under `bindings`; nothing for an unbound
// symbol, an unknown function or a node kind without a numeric meaning.
std::optional<double> eval_f64(ExprId id, const std::unordered_map<ExprId, double>& bindings,
                               const ExprPool& pool);
std::expected<std::vector<double>, OdeIntegrationError> eval_vector_field(const OdeSystem& ode,
                                                                          double t,
                                                                          std::span<const double> y,
                                                                          const ExprPool& pool);

// h must be finite and positive.
std::optional<RkArgumentError> check_rk4_arguments(double h);
// h_init, h_min, h_max finite and positive with h_min <= h_max; rtol and
// atol finite and non-negative.
std::optional<RkArgumentError> check_rk45_arguments(const Rk45Config& config);

// Arguments that fail the checks above are an internal fault: callers check
// them first. A non-finite t_start or t_end is InvalidInterval.
std::expected<OdeTrajectory, OdeIntegrationError> rk4(const OdeSystem& ode,
                                                      std::span<const double> y0, double t_start,
                                                      double t_end, double h,
                                                      std::uint64_t max_steps,
                                                      const ExprPool& pool);
// A step at h_min that misses the tolerance ends the integration with
// StepCollapsed (where, the step, its error); `partial`, when given, then
// receives the trajectory up to the last accepted step.
std::expected<OdeTrajectory, OdeIntegrationError> rk45(const OdeSystem& ode,
                                                       std::span<const double> y0, double t_start,
                                                       double t_end, const Rk45Config& config,
                                                       const ExprPool& pool,
                                                       OdeTrajectory* partial = nullptr);
}  // namespace ode_numeric

}  // namespace vortanix
