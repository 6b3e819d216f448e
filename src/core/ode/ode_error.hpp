#pragma once
// Errors of building ODE systems and of integrating them numerically.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/kernel/errors.hpp"

namespace vortanix {

namespace ode_build_error {
struct CountMismatch {
  friend bool operator==(const CountMismatch&, const CountMismatch&) = default;
};
struct NotFirstOrder {
  friend bool operator==(const NotFirstOrder&, const NotFirstOrder&) = default;
};
struct Differentiation {
  std::string text;
  friend bool operator==(const Differentiation&, const Differentiation&) = default;
};
// A state that is not a symbol of its own: repeated, the time variable, or
// not a symbol at all.
struct BadState {
  std::string text;  // the state as written
  std::string why;
  friend bool operator==(const BadState&, const BadState&) = default;
};
}  // namespace ode_build_error

// ODE construction ("E-ODE-001".."004").
class OdeBuildError
    : public VariantError<ode_build_error::CountMismatch, ode_build_error::NotFirstOrder,
                          ode_build_error::Differentiation, ode_build_error::BadState> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

namespace ode_integration_error {
struct NoState {
  friend bool operator==(const NoState&, const NoState&) = default;
};
struct StepCollapsed {
  // Where the step was refused, its size and its error over the tolerance;
  // absent when the step collapsed before any was tried.
  std::optional<double> at;
  double step = 0.0;
  double error_ratio = 0.0;
  friend bool operator==(const StepCollapsed&, const StepCollapsed&) = default;
};
struct MaxSteps {
  friend bool operator==(const MaxSteps&, const MaxSteps&) = default;
};
struct NonFinite {
  std::string text;
  friend bool operator==(const NonFinite&, const NonFinite&) = default;
};
struct UnknownSymbol {
  std::string text;
  friend bool operator==(const UnknownSymbol&, const UnknownSymbol&) = default;
};
struct InitialLength {
  std::uint64_t given, states;
  friend bool operator==(const InitialLength&, const InitialLength&) = default;
};
struct BadInterval {
  friend bool operator==(const BadInterval&, const BadInterval&) = default;
};
}  // namespace ode_integration_error

// Numeric ODE integration ("E-ODE-020".."026").
class OdeIntegrationError
    : public VariantError<ode_integration_error::NoState, ode_integration_error::StepCollapsed,
                          ode_integration_error::MaxSteps, ode_integration_error::NonFinite,
                          ode_integration_error::UnknownSymbol,
                          ode_integration_error::InitialLength,
                          ode_integration_error::BadInterval> {
 public:
  using VariantError::VariantError;
  VX_ERROR_TABLE_ACCESS;
};

VX_ERROR_TRAITS(OdeBuildError, "ode build", OdeError);

VX_ERROR_TRAITS(OdeIntegrationError, "ode integration", OdeError);

}  // namespace vortanix
