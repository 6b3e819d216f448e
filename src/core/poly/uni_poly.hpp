#pragma once
// Univariate polynomials with integer coefficients: a FLINT polynomial and
// the ExprId of its variable. Only the id counts: two polynomials are in the
// same variable when their ids are equal. Move-only (clone copies), holding
// no reference to the pool; operations that need it take it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/budget/budget_error.hpp"
#include "core/flint/flint_error.hpp"
#include "core/flint/poly.hpp"
#include "core/kernel/number.hpp"
#include "core/kernel/view.hpp"
#include "core/poly/poly_error.hpp"

namespace vortanix {

class ExprPool;
struct UniPolyFactorization;

class UniPoly {
 public:
  UniPoly(FlintPoly p, ExprId v) : poly(std::move(p)), var(v) {}
  UniPoly clone() const { return {poly.clone(), var}; }

  static UniPoly zero(ExprId var) { return {FlintPoly(), var}; }
  static UniPoly constant(ExprId var, std::int64_t c);

  static std::expected<UniPoly, PolyExprError> from_symbolic(ExprId expr, ExprId var,
                                                             const ExprPool& pool);
  // Rational coefficients scaled by the lcm of their denominators; no content
  // is divided out (x/2 + 1/3 gives 3x + 2).
  static std::expected<UniPoly, PolyExprError> from_symbolic_rational(ExprId expr, ExprId var,
                                                                      const ExprPool& pool);
  ExprId to_expr(const ExprPool& pool) const;

  std::int64_t degree() const { return poly.degree(); }
  bool is_zero() const { return poly.is_zero(); }
  BigInt leading_coeff() const;
  std::vector<BigInt> coefficients() const { return poly.coefficients(); }
  // Absent when a coefficient leaves the signed 64-bit range.
  std::optional<std::vector<std::int64_t>> checked_coefficients_i64() const;
  BigRat eval_rational(const BigRat& x) const;

  // Operands in different variables are the internal fault "UniPoly
  // arithmetic requires both operands to share the same variable". Results
  // carry the first operand's variable.
  static UniPoly add(const UniPoly& a, const UniPoly& b);
  static UniPoly sub(const UniPoly& a, const UniPoly& b);
  static UniPoly mul(const UniPoly& a, const UniPoly& b);
  // The consuming forms release both operands, also on the fault path.
  static UniPoly add(UniPoly&& a, UniPoly&& b);
  static UniPoly sub(UniPoly&& a, UniPoly&& b);
  static UniPoly mul(UniPoly&& a, UniPoly&& b);
  // e = 0 gives 1, also for zero. A result beyond the size cap (degree or
  // coefficient bits, support::kMaxBits or the budget frame's cap) is a
  // BudgetError, checked before anything is allocated.
  std::expected<UniPoly, BudgetError> pow(std::uint32_t e) const;

  // Absent when the variables differ. gcd(0, 0) = 0.
  static std::optional<UniPoly> gcd(const UniPoly& a, const UniPoly& b);
  // (a·b)/gcd(a, b), the sign following the product; 0 when either is zero.
  static UniPoly lcm(const UniPoly& a, const UniPoly& b);
  // (Q, R) with lc(B)^d·A = B·Q + R, deg R < deg B; absent when the variables
  // differ or B is zero.
  static std::optional<std::pair<UniPoly, UniPoly>> pseudo_divrem(const UniPoly& a,
                                                                  const UniPoly& b);
  // FLINT's quotient and remainder over Z (the operators // and %); absent
  // when the variables differ or b is zero.
  static std::optional<UniPoly> floor_div(const UniPoly& a, const UniPoly& b);
  static std::optional<UniPoly> rem(const UniPoly& a, const UniPoly& b);
  // a/b when b divides a exactly; absent otherwise, for b = 0 and when the
  // variables differ.
  static std::optional<UniPoly> exact_div(const UniPoly& a, const UniPoly& b);
  // Every coefficient divided by c; absent for c = 0 or when c does not
  // divide them all.
  std::optional<UniPoly> div_content(const BigInt& c) const;
  // The non-negative gcd of the coefficients (0 for zero).
  BigInt content() const;

  UniPoly squarefree_part() const;
  std::expected<UniPolyFactorization, FlintFactorError> factor_z() const;

  // FLINT's pretty text in x whatever the variable; "0" for zero.
  std::string to_string() const { return poly.to_string(); }

  FlintPoly poly;
  ExprId var;
};

struct UniPolyFactorization {
  std::vector<std::pair<UniPoly, std::uint32_t>> factors;
  BigInt unit;
  // unit × Π factor^multiplicity in `var`.
  UniPoly expand(ExprId var) const;
  bool verification(const UniPoly& p) const;
};

}  // namespace vortanix
