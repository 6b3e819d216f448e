#include "core/poly/ratfun.hpp"
#include "support/saturating.hpp"

#include <algorithm>
#include <cstdint>

namespace vortanix {

using support::sat_add;
using support::sat_mul;
namespace {

bool is_constant_one(const MultiPoly& p) {
  return p.term_count() == 1 && p.terms().begin()->first.empty() && p.terms().begin()->second == 1L;
}

// What MultiPoly::mul(p, 1) checks before it multiplies: one budget tick and
// the size bound of the product (none for p = 0). The shortcuts below skip
// such products and make these checks in their place, so that a budget runs
// out at the same step as before.
void check_product_with_one(const MultiPoly& p) {
  if (p.is_zero()) return;
  const multipoly::Shape s = multipoly::shape_of(p);
  std::uint64_t grid = 1;
  for (std::uint32_t d : s.degrees) grid = sat_mul(grid, std::uint64_t{d} + 1);
  // 1 has one term of one bit; the bound adds the bit width of min(terms) = 1.
  multipoly::check_result_size(std::min(grid, s.terms), sat_add(sat_add(s.coeff_bits, 1), 1));
}

std::string layout(const RationalFunction& r, std::string num, std::string den) {
  if (is_constant_one(r.denominator)) return num;
  return "(" + num + ") / (" + den + ")";
}

}  // namespace

std::expected<RationalFunction, PolyExprError> RationalFunction::from_expr(
    ExprId numer, ExprId denom, std::span<const ExprId> vars, const ExprPool& pool) {
  std::vector<ExprId> list(vars.begin(), vars.end());
  auto n = MultiPoly::from_symbolic(numer, list, pool);
  if (!n) return std::unexpected(n.error());
  auto d = MultiPoly::from_symbolic(denom, std::move(list), pool);
  if (!d) return std::unexpected(d.error());
  return normalize(std::move(*n), std::move(*d));
}

std::expected<RationalFunction, PolyExprError> RationalFunction::normalize(MultiPoly num,
                                                                           MultiPoly den) {
  if (den.is_zero()) return std::unexpected(poly_expr_error::ZeroDenominator{});
  const BigInt c = BigInt::gcd(num.integer_content(), den.integer_content());
  if (c > 1L) {
    num = num.div_content(c);
    den = den.div_content(c);
  }
  // Once the integer contents are coprime, a constant side leaves nothing
  // to cancel: the gcd is 1 (num = 0 still goes through, to become 0/1).
  if (den.as_constant() || (!num.is_zero() && num.as_constant())) {
    if (den.terms().rbegin()->second.sign() < 0) {
      num = std::move(num).neg();
      den = std::move(den).neg();
    }
    return RationalFunction{std::move(num), std::move(den)};
  }
  bool reduced = false;
  const auto g = MultiPoly::gcd(num, den);
  if (g && !g->is_unit()) {
    auto q1 = MultiPoly::exact_div_flint(num, *g);
    auto q2 = MultiPoly::exact_div_flint(den, *g);
    if (q1 && q2) {
      num = std::move(*q1);
      den = std::move(*q2);
      reduced = true;
    }
  }
  // The dense univariate route serves where the sparse gcd gave no answer (a
  // zero numerator among them); after a unit gcd it has nothing to find, and
  // its dense copies of y^(2^26) would hold 2^26 coefficients.
  if (!reduced && !(g && g->is_unit())) {
    if (auto u = multipoly::cancel_univariate(num, den)) {
      num = std::move(u->first);
      den = std::move(u->second);
    }
  }
  if (!den.is_zero() && den.terms().rbegin()->second.sign() < 0) {
    num = std::move(num).neg();
    den = std::move(den).neg();
  }
  return RationalFunction{std::move(num), std::move(den)};
}

RationalFunction RationalFunction::constant_i64(std::vector<ExprId> vars, std::int64_t v) {
  MultiPoly one = MultiPoly::constant_i64(vars, 1);
  return RationalFunction{MultiPoly::constant_i64(std::move(vars), v), std::move(one)};
}

namespace {
std::expected<RationalFunction, PolyExprError> add_through_products(RationalFunction a,
                                                                    RationalFunction b) {
  auto left = MultiPoly::mul(std::move(a.numerator), b.denominator);
  if (!left) return std::unexpected(left.error());
  auto right = MultiPoly::mul(std::move(b.numerator), a.denominator);
  if (!right) return std::unexpected(right.error());
  auto den = MultiPoly::mul(std::move(a.denominator), std::move(b.denominator));
  if (!den) return std::unexpected(den.error());
  return RationalFunction::normalize(MultiPoly::add(std::move(*left), std::move(*right)),
                                     std::move(*den));
}
}  // namespace

std::expected<RationalFunction, PolyExprError> RationalFunction::add(RationalFunction a,
                                                                     RationalFunction b) {
  // Two polynomials (the common case of a fold without denominators): the
  // products with the denominators 1 would only copy the numerators.
  if (is_constant_one(a.denominator) && is_constant_one(b.denominator)) {
    if (!MultiPoly::same_vars(a.numerator.vars, b.denominator.vars) ||
        !MultiPoly::same_vars(b.numerator.vars, a.denominator.vars))
      return add_through_products(std::move(a), std::move(b));
    check_product_with_one(a.numerator);
    check_product_with_one(b.numerator);
    check_product_with_one(a.denominator);
    return normalize(MultiPoly::add(std::move(a.numerator), std::move(b.numerator)),
                     std::move(a.denominator));
  }
  return add_through_products(std::move(a), std::move(b));
}

std::expected<RationalFunction, PolyExprError> RationalFunction::sub(RationalFunction a,
                                                                     RationalFunction b) {
  return add(std::move(a), neg(std::move(b)));
}

std::expected<RationalFunction, PolyExprError> RationalFunction::mul(RationalFunction a,
                                                                     RationalFunction b) {
  auto num = MultiPoly::mul(std::move(a.numerator), std::move(b.numerator));
  if (!num) return std::unexpected(num.error());
  if (is_constant_one(a.denominator) && is_constant_one(b.denominator) &&
      MultiPoly::same_vars(a.denominator.vars, b.denominator.vars)) {
    check_product_with_one(a.denominator);
    return normalize(std::move(*num), std::move(a.denominator));
  }
  auto den = MultiPoly::mul(std::move(a.denominator), std::move(b.denominator));
  if (!den) return std::unexpected(den.error());
  return normalize(std::move(*num), std::move(*den));
}

std::expected<RationalFunction, PolyExprError> RationalFunction::div(RationalFunction a,
                                                                     RationalFunction b) {
  if (b.numerator.is_zero()) return std::unexpected(poly_expr_error::ZeroDenominator{});
  auto num = MultiPoly::mul(std::move(a.numerator), std::move(b.denominator));
  if (!num) return std::unexpected(num.error());
  auto den = MultiPoly::mul(std::move(a.denominator), std::move(b.numerator));
  if (!den) return std::unexpected(den.error());
  return normalize(std::move(*num), std::move(*den));
}

RationalFunction RationalFunction::neg(RationalFunction a) {
  a.numerator = std::move(a.numerator).neg();
  return a;
}

std::string RationalFunction::fmt() const {
  return layout(*this, numerator.fmt(), denominator.fmt());
}

std::string RationalFunction::fmt_with_names(const ExprPool& pool) const {
  return layout(*this, numerator.fmt_with_names(pool), denominator.fmt_with_names(pool));
}

}  // namespace vortanix
