#pragma once
// Differential-algebraic systems F(t, x, ẋ) = 0, their total time derivative
// and the structural (Pantelides) index reduction.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/ode/dae/dae_error.hpp"

namespace vortanix {

struct DAE {
  std::optional<std::uint64_t> index;  // the structural count, once reduced
  std::vector<ExprId> equations;       // each read as = 0
  std::vector<ExprId> variables;
  std::vector<ExprId> derivatives;  // derivatives[i] belongs to variables[i]
  ExprId time_var = 0;

  // Every operation pairs variables[i] with derivatives[i]: a DAE whose two
  // lists differ in length is refused (this text) before it is built.
  static std::optional<std::string> shape_error(std::size_t variables, std::size_t derivatives);
  // Each variable names one unknown: one listed twice, or the time variable
  // among them, would give one unknown two roles. The text of the first such
  // entry. (Derivative symbols shared by two variables reach the index
  // reduction, which reports the system structurally inconsistent.)
  static std::optional<std::string> repeat_error(std::span<const ExprId> variables,
                                                 ExprId time_var, const ExprPool& pool);
  std::string fmt(const ExprPool& pool) const;
};

struct PantelidesResult {
  DAE dae;
  std::vector<std::uint64_t> differentiation_counts;  // one per equation
  std::uint64_t total_differentiations = 0;
};

namespace dae {
inline constexpr std::uint64_t kMaxRounds = 10;

// The real symbol "d<name>/dt" of a derivative symbol.
ExprId jet_of(ExprId derivative, const ExprPool& pool);
// expr is target or has it below, through ExprPool::children.
bool contains(ExprId expr, ExprId target, const ExprPool& pool);
// dg/dt = ∂g/∂t + Σ ∂g/∂s·D(s) over the distinct jets s: D(variables[i]) =
// derivatives[i], D(derivatives[i]) its jet symbol. The failure is the
// differentiation's text.
std::expected<ExprId, std::string> total_derivative(ExprId g, std::span<const ExprId> variables,
                                                    std::span<const ExprId> derivatives,
                                                    ExprId time_var, const ExprPool& pool);
// Appends each derivative symbol that occurs in expr and is not yet a
// variable to the variables, with its jet symbol to the derivatives.
void register_jets(std::vector<ExprId>& variables, std::vector<ExprId>& derivatives, ExprId expr,
                   const ExprPool& pool);
std::vector<std::vector<bool>> incidence(const DAE& dae, const ExprPool& pool);
// Matches every equation to a highest derivative present of a variable; each
// structurally singular subset met on the way has its equations differentiated
// and its variables raised one order. The index is the most differentiations of
// one equation, plus one when a matched variable occurs only undifferentiated.
// IndexTooHigh when one equation would need more than kMaxRounds derivatives;
// SingularJacobian when the final equations' Jacobian in the highest jets is
// not shown to have full rank (the count need not be the differentiation
// index then).
std::expected<PantelidesResult, DaeError> pantelides(const DAE& dae, const ExprPool& pool);
}  // namespace dae

}  // namespace vortanix
