#pragma once
// Differentiation: symbolic with a rule trace, forward mode, reverse mode
// (the gradient) and the Jacobian. Every walk is iterative, so no nesting
// depth exhausts the stack; the work is linear in the number of distinct
// nodes of the input (one memo per call).
#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"
#include "core/primitive/primitive_error.hpp"

namespace vortanix::diff {

// Installs this differentiation as the one the built-ins' forward derivatives
// take their arguments' derivatives from (primitive::set_argument_derivative).
// The module does so at start-up; the entries below do so too, for callers
// that never start the module.
void install_argument_derivative();

// d expr / d var (var a symbol of the pool), simplified once at the end with
// the default rules: the differentiation steps, then the simplifier's.
std::expected<Derivation, DiffOpError> diff(ExprId expr, ExprId var, const ExprPool& pool);

// The derivative as the rules build it, without the final simplification.
std::expected<Derivation, DiffOpError> diff_unsimplified(ExprId expr, ExprId var,
                                                         const ExprPool& pool);

// Forward mode: (value, tangent) pairs through sums, products, numeric
// powers, the six functions sqrt, atan, sin, cos, exp, log, piecewise
// expressions and root sums; one "diff_forward" step, then the simplifier's.
std::expected<Derivation, DiffOpError> diff_forward(ExprId expr, ExprId var, const ExprPool& pool);

// Reverse mode: the partial derivatives by each of `vars`, in order, from one
// backward sweep; unsimplified. A function without an adjoint rule (neither
// built in nor in the registry) and a symbolic exponent are refused.
std::expected<std::vector<ExprId>, DiffOpError> grad(ExprId expr, std::span<const ExprId> vars,
                                                     const ExprPool& pool);

struct ExprMatrix {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<ExprId> entries;  // row-major
  friend bool operator==(const ExprMatrix&, const ExprMatrix&) = default;
};

// Entry (i, j) is diff(functions[i], variables[j]); the first failure, row by
// row, is returned.
std::expected<ExprMatrix, DiffOpError> jacobian(std::span<const ExprId> functions,
                                                std::span<const ExprId> variables,
                                                const ExprPool& pool);

}  // namespace vortanix::diff
