// The summation entries: Gosper antidifferences, telescoping with a pole
// scan over integer ranges, even zeta values and WZ pairs.
#include "core/sum/sum.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"
#include "core/poly/uni_poly.hpp"
#include "core/simplify/simplified.hpp"
#include "core/simplify/simplify.hpp"
#include "core/sum/gosper.hpp"

namespace vortanix::sum {

namespace {

// Integer ranges narrower than this are scanned point by point when a
// denominator is not polynomial in k.
constexpr std::int64_t kFullScanWidth = 2048;

using simplify::simplified;

ExprId subst(const ExprPool& pool, ExprId e, ExprId k, ExprId v) {
  return pool.substitute(e, std::unordered_map<ExprId, ExprId>{{k, v}});
}

ExprId neg(const ExprPool& pool, ExprId e) { return pool.mul({e, pool.integer(-1)}); }

ExprId poly_from_coefficients(const ExprPool& pool, ExprId k, const RatUniPoly& p) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    if (p.coeffs[i].is_zero()) continue;
    const ExprId c = pool.number(p.coeffs[i]);
    if (i == 0)
      terms.push_back(c);
    else if (i == 1)
      terms.push_back(pool.mul({c, k}));
    else
      terms.push_back(pool.mul({c, pool.pow(k, pool.integer_i64(static_cast<std::int64_t>(i)))}));
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

bool negative_number(const ExprPool& pool, ExprId e) {
  if (const BigInt* v = pool.integer_view(e)) return v->sign() < 0;
  if (const BigRat* v = pool.rational_view(e)) return v->sign() < 0;
  return false;
}

std::optional<std::int64_t> small_integer_value(const ExprPool& pool, ExprId e) {
  const BigInt* v = pool.integer_view(e);
  if (v == nullptr || !v->fits_i64()) return std::nullopt;
  return v->to_i64();
}

SumOpError bound_error(std::string text) {
  return SumOpError{sum_op_error::BoundSubstitution{std::move(text)}};
}

// The smallest integer of [a, b] at which the summand divides by zero. A
// missing end is a symbolic bound: every integer pole on that side counts,
// since the bound takes it in for some of its values and the telescoped
// difference is then no sum.
std::expected<void, SumOpError> pole_scan(const ExprPool& pool, ExprId term, ExprId k,
                                          std::optional<std::int64_t> a,
                                          std::optional<std::int64_t> b) {
  const ExprId s = simplified(term, pool);
  std::vector<ExprId> bases;
  negative_power_bases(pool, s, bases);
  // Simplifying may cancel a pole (k·k^-1 is 1): the bases of the summand as
  // given count too.
  const std::size_t simplified_bases = bases.size();
  negative_power_bases(pool, term, bases);
  std::vector<std::int64_t> points;
  bool full = false;
  for (ExprId base : bases) {
    auto p = UniPoly::from_symbolic_rational(base, k, pool);
    if (!p) {
      full = true;
      continue;
    }
    if (p->degree() < 1) continue;
    auto f = p->factor_z();
    if (!f) continue;
    for (const auto& [fac, mult] : f->factors) {
      if (fac.degree() != 1) continue;
      const auto c = fac.coefficients();
      if (c[1].is_zero() || !(-c[0]).tmod(c[1]).is_zero()) continue;
      const BigInt r = (-c[0]).tdiv(c[1]);
      if (!r.fits_i64()) continue;
      const std::int64_t x = r.to_i64();
      if ((!a || *a <= x) && (!b || x <= *b)) points.push_back(x);
    }
  }
  std::int64_t width = 0;
  if (full && a && b && !__builtin_sub_overflow(*b, *a, &width) && width < kFullScanWidth)
    for (std::int64_t x = *a;; ++x) {
      points.push_back(x);
      if (x == *b) break;
    }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  auto vanishes_at = [&](ExprId base, ExprId at) {
    const BigInt* v = pool.integer_view(simplified(subst(pool, base, k, at), pool));
    return v != nullptr && v->is_zero();
  };
  for (std::int64_t x : points) {
    budget::poll();
    const ExprId at = pool.integer_i64(x);
    bool pole = has_zero_division(pool, simplified(subst(pool, s, k, at), pool));
    for (std::size_t i = simplified_bases; !pole && i < bases.size(); ++i)
      pole = vanishes_at(bases[i], at);
    if (pole && a && b)
      return std::unexpected(bound_error(fmt::format(
          "the summand is undefined at k = {}, which lies inside the summation range: that term "
          "of the sum is a division by zero, so the sum has no value and the telescoped "
          "difference G(hi+1) - G(lo) is not it",
          x)));
    if (pole)
      return std::unexpected(bound_error(fmt::format(
          "the summand is undefined at k = {}, which the range reaches when its symbolic bound "
          "does: the sum has no value there, and the telescoped difference G(hi+1) - G(lo) "
          "would give one; give the bound a numeric value",
          x)));
  }
  return {};
}

Derivation one_step(std::string rule, ExprId before, ExprId after) {
  Derivation d;
  d.value = after;
  d.steps.push_back(RewriteStep{{}, std::move(rule), before, after});
  return d;
}

}  // namespace

void negative_power_bases(const ExprPool& pool, ExprId e, std::vector<ExprId>& out) {
  auto all = [&](std::span<const ExprId> ops) {
    for (ExprId c : ops) negative_power_bases(pool, c, out);
  };
  visit(
      pool, e, [&](const view::Add& a) { all(a.terms); },
      [&](const view::Mul& m) { all(m.factors); }, [&](const view::Func& f) { all(f.args); },
      [&](const view::Pow& p) {
        if (negative_number(pool, p.exp)) out.push_back(p.base);
        negative_power_bases(pool, p.base, out);
        negative_power_bases(pool, p.exp, out);
      },
      [](const auto&) {});
}

bool has_zero_division(const ExprPool& pool, ExprId e) {
  auto any = [&](std::span<const ExprId> ops) {
    for (ExprId c : ops)
      if (has_zero_division(pool, c)) return true;
    return false;
  };
  return visit(
      pool, e, [&](const view::Add& a) { return any(a.terms); },
      [&](const view::Mul& m) { return any(m.factors); },
      [&](const view::Func& f) { return any(f.args); },
      [&](const view::Pow& p) {
        const BigInt* bv = pool.integer_view(p.base);
        if (bv != nullptr && bv->is_zero() && negative_number(pool, p.exp)) return true;
        return has_zero_division(pool, p.base) || has_zero_division(pool, p.exp);
      },
      [](const auto&) { return false; });
}

std::expected<Derivation, SumOpError> sum_indefinite(const ExprPool& pool, ExprId term, ExprId k) {
  auto r = term_ratio(pool, term, k);
  if (!r) return std::unexpected(std::move(r.error()));
  auto cert = gosper::certificate(*r);
  if (!cert) return std::unexpected(std::move(cert.error()));
  if (!*cert) return std::unexpected(SumOpError{sum_op_error::NotGosperSummable{}});
  const QFrac& rc = **cert;
  ExprId rexpr = poly_from_coefficients(pool, k, rc.num);
  if (!(rc.den.coeffs.size() == 1 && rc.den.coeffs[0] == BigRat{BigInt{1}}))
    rexpr = pool.mul({rexpr, pool.pow(poly_from_coefficients(pool, k, rc.den), pool.integer(-1))});
  const ExprId g = simplified(pool.mul({term, rexpr}), pool);
  return one_step("gosper_indefinite", term, g);
}

std::expected<Derivation, SumOpError> sum_definite(const ExprPool& pool, ExprId term, ExprId k,
                                                   ExprId lo, ExprId hi, ExprId* antidifference) {
  if (hi == pool.pos_infinity()) {
    // A summand that is zero sums to zero; it is no failure of Gosper's method.
    if (const BigInt* z = pool.integer_view(simplified(term, pool)); z != nullptr && z->is_zero())
      return one_step("gosper_definite_telescope", term, pool.integer(0));
    if (auto v = basel_zeta_even(pool, term, k, lo, hi))
      return one_step("basel_zeta_even", term, *v);
    return std::unexpected(SumOpError{sum_op_error::NotGosperSummable{}});
  }
  auto g = sum_indefinite(pool, term, k);
  if (!g) return std::unexpected(std::move(g.error()));
  const ExprId hi1 = simplified(pool.add({hi, pool.integer(1)}), pool);
  const ExprId ghi = simplified(subst(pool, g->value, k, hi1), pool);
  const ExprId glo = simplified(subst(pool, g->value, k, lo), pool);
  const auto a = small_integer_value(pool, lo);
  const auto b = small_integer_value(pool, hi);
  if (!(a && b) || *a <= *b) {
    auto scan = pole_scan(pool, term, k, a, b);
    if (!scan) return std::unexpected(std::move(scan.error()));
  }
  const ExprId t = simplified(pool.add({ghi, neg(pool, glo)}), pool);
  if (has_zero_division(pool, t))
    return std::unexpected(bound_error(fmt::format(
        "the antidifference has a pole inside the summation range (telescoping gave {}, which "
        "contains a division by zero) — a term of the sum is undefined for some integer between "
        "the bounds, so the telescoped difference G(hi+1) - G(lo) is not the sum",
        plain_text(pool, t))));
  if (antidifference != nullptr) *antidifference = g->value;
  return one_step("gosper_definite_telescope", term, t);
}

bool verify_wz_pair(const ExprPool& pool, ExprId f, ExprId g, ExprId n, ExprId k) {
  const ExprId k1 = simplified(pool.add({k, pool.integer(1)}), pool);
  const ExprId n1 = simplified(pool.add({n, pool.integer(1)}), pool);
  const ExprId a = simplified(pool.add({simplified(subst(pool, f, n, n1), pool), neg(pool, f)}), pool);
  const ExprId b = simplified(pool.add({simplified(subst(pool, g, k, k1), pool), neg(pool, g)}), pool);
  return a == b;
}

}  // namespace vortanix::sum
