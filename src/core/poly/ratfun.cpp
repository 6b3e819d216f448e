#include "core/poly/ratfun.hpp"
#include "core/poly/ring_fraction_impl.hpp"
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

// MultiPoly over Z[vars] as the ring of RingFraction; each polynomial carries
// its variable list, so the ring itself holds nothing. Its normal form: the
// shared integer content out first; a constant side leaves nothing more to
// cancel once the contents are coprime (num = 0 still goes on, to become
// 0/1); then FLINT's gcd, and the dense univariate route where that gave no
// answer (a zero numerator among them). After a unit gcd that route has
// nothing to find, and its dense copies of y^(2^26) would hold 2^26
// coefficients.
struct RatFunRing {
  using Poly = MultiPoly;
  using Error = PolyExprError;
  static constexpr bool kGcdSum = false;

  static bool is_zero(const MultiPoly& p) { return p.is_zero(); }
  static bool is_one(const MultiPoly& p) { return is_constant_one(p); }
  static MultiPoly add(MultiPoly a, MultiPoly b) { return MultiPoly::add(std::move(a), std::move(b)); }
  static MultiPoly neg(MultiPoly a) { return std::move(a).neg(); }
  static std::expected<MultiPoly, PolyExprError> mul(MultiPoly a, MultiPoly b) {
    return MultiPoly::mul(std::move(a), std::move(b));
  }
  static bool leading_negative(const MultiPoly& p) { return p.terms().rbegin()->second.sign() < 0; }
  // p·1 is a copy of p only over one variable list.
  static bool skip_ok(const MultiPoly& p, const MultiPoly& one) {
    return MultiPoly::same_vars(p.vars, one.vars);
  }
  static void skipped_product(const MultiPoly& p) { check_product_with_one(p); }
  static void divide_content(MultiPoly& num, MultiPoly& den) {
    const BigInt c = BigInt::gcd(num.integer_content(), den.integer_content());
    if (c > 1L) {
      num = num.div_content(c);
      den = den.div_content(c);
    }
  }
  static bool coprime_by_shape(const MultiPoly& num, const MultiPoly& den) {
    return den.as_constant() || (!num.is_zero() && num.as_constant());
  }
  static std::optional<MultiPoly> gcd(const MultiPoly& a, const MultiPoly& b) {
    return MultiPoly::gcd(a, b);
  }
  static bool trivial(const MultiPoly& g) { return g.is_unit(); }
  static std::optional<MultiPoly> exact_div(const MultiPoly& a, const MultiPoly& b) {
    return MultiPoly::exact_div_flint(a, b);
  }
  static void cancel_fallback(MultiPoly& num, MultiPoly& den) {
    if (auto u = multipoly::cancel_univariate(num, den)) {
      num = std::move(u->first);
      den = std::move(u->second);
    }
  }
};

using RatFunFrac = RingFraction<RatFunRing>;

RatFunFrac ratfun_parts(RationalFunction&& r) {
  return {std::move(r.numerator), std::move(r.denominator)};
}

std::expected<RationalFunction, PolyExprError> ratfun_back(RatFunFrac::Result r) {
  if (!r) return std::unexpected(r.error());
  return RationalFunction{std::move(r->num), std::move(r->den)};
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
  RatFunFrac r = RatFunFrac::make(RatFunRing{}, std::move(num), std::move(den));
  return RationalFunction{std::move(r.num), std::move(r.den)};
}

RationalFunction RationalFunction::constant_i64(std::vector<ExprId> vars, std::int64_t v) {
  MultiPoly one = MultiPoly::constant_i64(vars, 1);
  return RationalFunction{MultiPoly::constant_i64(std::move(vars), v), std::move(one)};
}

std::expected<RationalFunction, PolyExprError> RationalFunction::add(RationalFunction a,
                                                                     RationalFunction b) {
  return ratfun_back(
      RatFunFrac::add(RatFunRing{}, ratfun_parts(std::move(a)), ratfun_parts(std::move(b))));
}

std::expected<RationalFunction, PolyExprError> RationalFunction::sub(RationalFunction a,
                                                                     RationalFunction b) {
  return ratfun_back(
      RatFunFrac::sub(RatFunRing{}, ratfun_parts(std::move(a)), ratfun_parts(std::move(b))));
}

std::expected<RationalFunction, PolyExprError> RationalFunction::mul(RationalFunction a,
                                                                     RationalFunction b) {
  return ratfun_back(
      RatFunFrac::mul(RatFunRing{}, ratfun_parts(std::move(a)), ratfun_parts(std::move(b))));
}

std::expected<RationalFunction, PolyExprError> RationalFunction::div(RationalFunction a,
                                                                     RationalFunction b) {
  if (b.numerator.is_zero()) return std::unexpected(poly_expr_error::ZeroDenominator{});
  return ratfun_back(
      RatFunFrac::div(RatFunRing{}, ratfun_parts(std::move(a)), ratfun_parts(std::move(b))));
}

RationalFunction RationalFunction::neg(RationalFunction a) {
  RatFunFrac r = RatFunFrac::neg(RatFunRing{}, ratfun_parts(std::move(a)));
  return RationalFunction{std::move(r.num), std::move(r.den)};
}

std::string RationalFunction::fmt() const {
  return layout(*this, numerator.fmt(), denominator.fmt());
}

std::string RationalFunction::fmt_with_names(const ExprPool& pool) const {
  return layout(*this, numerator.fmt_with_names(pool), denominator.fmt_with_names(pool));
}

}  // namespace vortanix
