#pragma once
// Small exact readers of radicands: is a node the number zero, what degree
// has an expression in the variable (structurally), and a radicand's integer
// coefficients, whole or as Integer nodes of a linear or quadratic shape;
// plus two dense helpers of the genus-0 steps. None of them fails: a shape
// that does not fit gives none or false.
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/integrate/exact/poly_rde.hpp"

namespace vortanix {

namespace expr {
// An Integer or Rational node of value 0 (a Float zero is not).
bool is_zero_number(ExprId e, const ExprPool& pool);

struct PolyDegree {
  bool is_polynomial = false;
  std::uint32_t degree = 0;  // meaningful only for a polynomial
};
// Sums and products of powers of var itself with Integer exponents in
// [0, 2^32); a power of a compound base in var is not accepted, and a
// degree sum that passes 2^32 − 1 is not a polynomial.
PolyDegree polynomial_degree_in(ExprId e, ExprId var, const ExprPool& pool);
}  // namespace expr

namespace algebraic {
// Integer coefficients of e in var, constant term first; none when e is no
// polynomial with integer coefficients.
std::optional<std::vector<BigInt>> expr_to_integer_coeffs(ExprId e, ExprId var,
                                                          const ExprPool& pool);
// (a, b) as Integer nodes with e = a·x + b, read from the two lowest
// coefficients; none for a zero a or fewer than two coefficients.
std::optional<std::pair<ExprId, ExprId>> linear_coeffs(ExprId e, ExprId var, const ExprPool& pool);
// (a, b, c) as Integer nodes with e = a·x² + b·x + c (lowest three).
std::optional<std::tuple<ExprId, ExprId, ExprId>> quadratic_coeffs(ExprId e, ExprId var,
                                                                   const ExprPool& pool);
std::optional<std::int64_t> small_integer_value(ExprId e, const ExprPool& pool);
bool is_free_of(ExprId e, ExprId var, const ExprPool& pool);
}  // namespace algebraic

namespace genus_zero {
// (q·q) rem p.
QList square_rem(const QList& p, const QList& q);
// c0 + (a·c1)·q.
QList const_plus_multiple(const BigRat& c0, const QList& q, const BigRat& c1, std::int64_t a);
}  // namespace genus_zero

}  // namespace vortanix
