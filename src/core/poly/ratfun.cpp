#include "core/poly/ratfun.hpp"

namespace vortanix {
namespace {

bool is_constant_one(const MultiPoly& p) {
  return p.term_count() == 1 && p.terms().begin()->first.empty() && p.terms().begin()->second == 1L;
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
  if (auto g = MultiPoly::gcd(num, den); g && !g->is_unit()) {
    auto q1 = MultiPoly::exact_div_flint(num, *g);
    auto q2 = MultiPoly::exact_div_flint(den, *g);
    if (q1 && q2) {
      num = std::move(*q1);
      den = std::move(*q2);
      reduced = true;
    }
  }
  if (!reduced) {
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

std::expected<RationalFunction, PolyExprError> RationalFunction::add(RationalFunction a,
                                                                     RationalFunction b) {
  // Two polynomials (the common case of a fold without denominators): the
  // products with the denominators 1 would only copy the numerators.
  if (is_constant_one(a.denominator) && is_constant_one(b.denominator))
    return normalize(MultiPoly::add(std::move(a.numerator), std::move(b.numerator)),
                     std::move(a.denominator));
  auto left = MultiPoly::mul(std::move(a.numerator), b.denominator);
  if (!left) return std::unexpected(left.error());
  auto right = MultiPoly::mul(std::move(b.numerator), a.denominator);
  if (!right) return std::unexpected(right.error());
  auto den = MultiPoly::mul(std::move(a.denominator), std::move(b.denominator));
  if (!den) return std::unexpected(den.error());
  return normalize(MultiPoly::add(std::move(*left), std::move(*right)), std::move(*den));
}

std::expected<RationalFunction, PolyExprError> RationalFunction::sub(RationalFunction a,
                                                                     RationalFunction b) {
  return add(std::move(a), neg(std::move(b)));
}

std::expected<RationalFunction, PolyExprError> RationalFunction::mul(RationalFunction a,
                                                                     RationalFunction b) {
  auto num = MultiPoly::mul(std::move(a.numerator), std::move(b.numerator));
  if (!num) return std::unexpected(num.error());
  if (is_constant_one(a.denominator) && is_constant_one(b.denominator))
    return normalize(std::move(*num), std::move(a.denominator));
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
