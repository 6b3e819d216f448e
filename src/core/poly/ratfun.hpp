#pragma once
// Quotients of two MultiPoly over one variable list, always in normal form:
// shared integer content and polynomial gcd divided out (where FLINT's
// multivariate gcd or the univariate route applies), and the denominator's
// greatest term positive.
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/poly/mpoly.hpp"

namespace vortanix {

class RationalFunction {
 public:
  MultiPoly numerator;
  MultiPoly denominator;

  static std::expected<RationalFunction, PolyExprError> from_expr(ExprId numer, ExprId denom,
                                                                  std::span<const ExprId> vars,
                                                                  const ExprPool& pool);
  // ZeroDenominator for a zero denominator.
  static std::expected<RationalFunction, PolyExprError> normalize(MultiPoly num, MultiPoly den);
  // v over 1, not normalised.
  static RationalFunction constant_i64(std::vector<ExprId> vars, std::int64_t v);

  // Products can report ExponentTooLarge; div reports ZeroDenominator.
  static std::expected<RationalFunction, PolyExprError> add(RationalFunction a, RationalFunction b);
  static std::expected<RationalFunction, PolyExprError> sub(RationalFunction a, RationalFunction b);
  static std::expected<RationalFunction, PolyExprError> mul(RationalFunction a, RationalFunction b);
  static std::expected<RationalFunction, PolyExprError> div(RationalFunction a, RationalFunction b);
  static RationalFunction neg(RationalFunction a);

  // The numerator's text alone over the constant 1, else "(num) / (den)".
  std::string fmt() const;
  std::string fmt_with_names(const ExprPool& pool) const;
  RationalFunction clone() const { return *this; }

  friend bool operator==(const RationalFunction&, const RationalFunction&) = default;
};

}  // namespace vortanix
