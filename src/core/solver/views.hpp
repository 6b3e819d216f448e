#pragma once
// One-node views of expressions for the polynomial reader, exact constant
// evaluation, and the small builders of roots and coefficients.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/kernel/number.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/groebner/gb_poly.hpp"

namespace vortanix::solver {

namespace node_view {
struct Var {
  std::size_t index;
};
struct Integer {
  BigInt value;
};
struct Rational {
  BigRat value;
};
struct Float {
  double value;
};
struct Symbol {
  std::string name;
};
struct Add {
  std::vector<ExprId> operands;
};
struct Mul {
  std::vector<ExprId> operands;
};
struct Pow {
  ExprId base, exponent;
};
struct Func {
  std::string name;
};
struct Other {};
}  // namespace node_view

using NodeView = std::variant<node_view::Var, node_view::Integer, node_view::Rational,
                              node_view::Float, node_view::Symbol, node_view::Add, node_view::Mul,
                              node_view::Pow, node_view::Func, node_view::Other>;

NodeView symbol_value(const ExprPool& pool, ExprId e, std::span<const ExprId> variables);

// The exact value of a constant expression, or nothing. Powers are bounded by
// the budget's size check before they are formed (budget::Stop).
std::optional<BigRat> expr_to_rational(ExprId e, const ExprPool& pool);
bool is_syntactic_zero(ExprId e, const ExprPool& pool);
ExprId rational_to_expr(const BigRat& q, const ExprPool& pool);
inline ExprId rational_node(const BigRat& q, const ExprPool& pool) {
  return rational_to_expr(q, pool);
}

// Per variable, unassigned or the expression it is given.
using PartialAssignment = std::vector<std::optional<ExprId>>;

ExprId coefficient_expr(const GbPoly& p, std::size_t k, std::uint32_t j,
                        std::span<const ExprId> variables, const PartialAssignment& values,
                        const ExprPool& pool);
ExprId neg_expr(ExprId a, const ExprPool& pool);
ExprId div_expr(ExprId a, ExprId b, const ExprPool& pool);
ExprId imaginary_unit_symbol(const ExprPool& pool);

// Euclidean division (0 <= remainder < |b|) and exact division; b != 0.
std::pair<BigInt, BigInt> div_rem_euclid(const BigInt& a, const BigInt& b);
BigInt div_exact(const BigInt& a, const BigInt& b);

}  // namespace vortanix::solver
