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
#include "core/kernel/post_order.hpp"
#include "core/kernel/visit.hpp"
#include "core/poly/uni_poly.hpp"
#include "core/simplify/simplified.hpp"
#include "core/simplify/simplify.hpp"
#include "core/sum/gosper.hpp"
#include "core/sum/infinite_check.hpp"
#include "core/sum/product.hpp"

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
                                          std::optional<std::int64_t> b,
                                          bool infinite_hi = false) {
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
    if (pole && a && infinite_hi)
      return std::unexpected(bound_error(fmt::format(
          "the summand is undefined at k = {}, which lies inside the summation range {}..∞: that "
          "term of the sum is a division by zero, so the sum has no value",
          x, *a)));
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

// A factor of the summand that is a polynomial in k, or an integer power of
// one, as num/den over Q; nothing for any other factor.
std::optional<std::pair<RatUniPoly, RatUniPoly>> polynomial_factor(const ExprPool& pool, ExprId f,
                                                                   ExprId k) {
  auto poly = [&](ExprId e) -> std::optional<RatUniPoly> {
    if (e != k && pool.kind(e) != NodeKind::Add) return std::nullopt;
    auto p = UniPoly::from_symbolic(e, k, pool);
    if (!p || p->degree() < 1) return std::nullopt;
    RatUniPoly r;
    for (const BigInt& c : p->coefficients()) r.coeffs.emplace_back(c);
    return RatUniPoly::trim(std::move(r));
  };
  if (auto p = poly(f)) return std::pair{std::move(*p), RatUniPoly::one()};
  if (pool.kind(f) != NodeKind::Pow) return std::nullopt;
  const auto [b, x] = *pool.as_pow(f);
  const auto e = small_integer_value(pool, x);
  if (!e || *e == 0 || *e < -64 || *e > 64) return std::nullopt;
  auto p = poly(b);
  if (!p) return std::nullopt;
  RatUniPoly q = RatUniPoly::pow(*p, static_cast<std::uint64_t>(*e < 0 ? -*e : *e));
  if (*e < 0) return std::pair{RatUniPoly::one(), std::move(q)};
  return std::pair{std::move(q), RatUniPoly::one()};
}

// The integer roots of p.
std::vector<std::int64_t> integer_roots(const ExprPool& pool, ExprId k, const RatUniPoly& p) {
  std::vector<std::int64_t> out;
  if (p.degree() < 1) return out;
  auto u = UniPoly::from_symbolic_rational(poly_from_coefficients(pool, k, p), k, pool);
  if (!u) return out;
  auto f = u->factor_z();
  if (!f) return out;
  for (const auto& [fac, mult] : f->factors) {
    if (fac.degree() != 1) continue;
    const auto c = fac.coefficients();
    if (c[1].is_zero() || !(-c[0]).tmod(c[1]).is_zero()) continue;
    const BigInt r = (-c[0]).tdiv(c[1]);
    if (r.fits_i64()) out.push_back(r.to_i64());
  }
  return out;
}

// t·R for a certificate R that shares a factor with the polynomial part of
// the summand t, with that factor cancelled, when the product `bare` as the
// simplifier leaves it is 0/0 at an integer root of the shared factor: there
// the antidifference has a value, and a sum through that point has one (the
// summand -3·(k - 5)·(6 - k) has R with denominator (k - 5)·(k - 6)).
// Nothing otherwise, and the product is taken as it stands.
struct Cancelled {
  ExprId value;
  std::vector<std::int64_t> roots;  // the integers where the bare product is 0/0
};

std::optional<Cancelled> cancelled_antidifference(const ExprPool& pool, ExprId term, ExprId k,
                                                  const QFrac& r, ExprId bare) {
  if (r.is_zero()) return std::nullopt;
  const std::vector<ExprId> factors =
      pool.kind(term) == NodeKind::Mul
          ? std::vector<ExprId>(pool.children(term).begin(), pool.children(term).end())
          : std::vector<ExprId>{term};
  RatUniPoly num = RatUniPoly::one(), den = RatUniPoly::one();
  std::vector<ExprId> rest;
  for (ExprId f : factors) {
    budget::poll();
    if (auto q = polynomial_factor(pool, f, k)) {
      num = RatUniPoly::mul(num, q->first);
      den = RatUniPoly::mul(den, q->second);
    } else {
      rest.push_back(f);
    }
  }
  const QFrac part = QFrac::make(std::move(num), std::move(den));
  const RatUniPoly top = RatUniPoly::mul(part.num, r.num);
  const RatUniPoly bottom = RatUniPoly::mul(part.den, r.den);
  const QFrac g = QFrac::make(top, bottom);
  if (g.num.degree() == top.degree()) return std::nullopt;
  // The shared factor, as the part of the numerator that cancelled.
  auto shared = qfield::try_exquo(top, g.num);
  if (!shared) return std::nullopt;
  std::vector<std::int64_t> roots;
  for (std::int64_t x : integer_roots(pool, k, *shared)) {
    budget::poll();
    if (!qfield::eval(g.den, BigRat{BigInt{static_cast<long>(x)}}).is_zero() &&
        has_zero_division(pool, simplified(subst(pool, bare, k, pool.integer_i64(x)), pool)))
      roots.push_back(x);
  }
  if (roots.empty()) return std::nullopt;
  rest.push_back(poly_from_coefficients(pool, k, g.num));
  if (g.den.degree() > 0)
    rest.push_back(pool.pow(poly_from_coefficients(pool, k, g.den), pool.integer(-1)));
  return Cancelled{simplified(pool.mul(std::move(rest)), pool), std::move(roots)};
}

// Gosper's antidifference t·R as the bare product, and with the factor it
// shares with t cancelled where the bare one is 0/0 at integers.
struct Antidifference {
  ExprId bare;
  std::optional<Cancelled> cancelled;
  QFrac ratio;        // t(k+1)/t(k)
  QFrac certificate;  // R, with G = R·t
};

std::expected<Antidifference, SumOpError> antidifference(const ExprPool& pool, ExprId term,
                                                         ExprId k) {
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
  return Antidifference{g, cancelled_antidifference(pool, term, k, rc, g), std::move(*r), rc};
}

// Γ at 0, −1, −2, …: a value the telescoped difference holds where the
// antidifference has a pole.
bool has_gamma_pole(const ExprPool& pool, ExprId e) {
  return walk::pre_order_children(pool, e, walk::OperandOrder::LastFirst, [&](ExprId n) {
    if (auto f = pool.func_view(n); f && f->head.name() == "gamma" && f->args.size() == 1)
      if (const BigInt* v = pool.integer_view(simplified(f->args[0], pool)); v && v->sign() <= 0)
        return walk::Next::End;
    return walk::Next::Into;
  });
}

Derivation one_step(std::string rule, ExprId before, ExprId after) {
  Derivation d;
  d.value = after;
  d.steps.push_back(RewriteStep{{}, std::move(rule), before, after});
  return d;
}

BigRat second_coefficient(const RatUniPoly& p) {
  if (p.degree() < 1) return BigRat{};
  return p.coeffs[p.coeffs.size() - 2] / p.lc();
}

// lim_{k→∞} G(k) for the hypergeometric antidifference G = R·t, read off
// its shift quotient ρ = G(k+1)/G(k) = c·(1 + e/k + O(1/k²)): G tends to 0
// when |c| < 1, or |c| = 1 and e < 0 (|G| ~ k^e), or ρ has the lower degree;
// it grows or oscillates when |c| > 1, c = −1 with e ≥ 0, c = 1 with e > 0,
// or ρ has the higher degree. With c = 1 and e = 0 it tends to a nonzero
// limit, formed only for a rational G (its leading coefficients). The text
// is the refusal when no limit is formed.
std::expected<ExprId, std::string> antidifference_limit(const ExprPool& pool, ExprId term,
                                                        ExprId k, const Antidifference& anti,
                                                        ExprId g) {
  const BigRat one{BigInt{1}};
  const QFrac& r = anti.certificate;
  const QFrac shifted = QFrac::make(qfield::compose_affine(r.num, one, one),
                                    qfield::compose_affine(r.den, one, one));
  const QFrac rho = QFrac::mul(QFrac::mul(shifted, anti.ratio),
                               QFrac::make(r.den, r.num));
  const std::string gtext = plain_text(pool, g);
  const std::string grows = fmt::format(
      "the partial sums G(n+1) - G(lo) of the antidifference G = {} grow without bound as n → ∞, "
      "so the sum diverges",
      gtext);
  const ExprId zero = pool.integer(0);
  if (rho.is_zero() || rho.num.degree() < rho.den.degree()) return zero;
  if (rho.num.degree() > rho.den.degree()) return std::unexpected(grows);
  const BigRat c = rho.num.lc() / rho.den.lc();
  const BigRat e = second_coefficient(rho.num) - second_coefficient(rho.den);
  const BigRat abs_c = c.sign() < 0 ? -c : c;
  if (abs_c < one || (abs_c == one && e.sign() < 0)) return zero;
  if (abs_c > one || (c == one && e.sign() > 0)) return std::unexpected(grows);
  if (c.sign() < 0)
    return std::unexpected(fmt::format(
        "the partial sums G(n+1) - G(lo) of the antidifference G = {} oscillate as n → ∞ without "
        "tending to a limit, so the sum diverges",
        gtext));
  auto t = product::read_rational(pool, term, k);
  if (t) {
    const QFrac gq = QFrac::mul(*t, r);
    if (!gq.is_zero() && gq.num.degree() == gq.den.degree())
      return pool.number(gq.num.lc() / gq.den.lc());
    if (gq.is_zero() || gq.num.degree() < gq.den.degree()) return zero;
  }
  return std::unexpected(fmt::format(
      "the antidifference G = {} tends to a nonzero limit as k → ∞ that is not formed here, so "
      "the telescoped value lim G - G(lo) is not formed",
      gtext));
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
  auto g = antidifference(pool, term, k);
  if (!g) return std::unexpected(std::move(g.error()));
  return one_step("gosper_indefinite", term, g->cancelled ? g->cancelled->value : g->bare);
}

namespace {

// The value of a sum to infinity against partial sums: a disagreement is
// refused, agreement recorded.
std::expected<Derivation, SumOpError> checked_infinite(const ExprPool& pool, ExprId term, ExprId k,
                                                       ExprId lo, Derivation d,
                                                       bool* numerically_checked) {
  const auto a = small_integer_value(pool, lo);
  if (!a) return d;
  const InfiniteCheck c = check_infinite_sum(pool, term, k, *a, d.value);
  if (c.outcome == CheckOutcome::Disagree)
    return std::unexpected(bound_error(
        fmt::format("the closed form {} failed the numeric check against partial sums: {}",
                    plain_text(pool, d.value), c.detail)));
  if (numerically_checked != nullptr) *numerically_checked = c.outcome == CheckOutcome::Agree;
  return d;
}

// Σ_{k=lo}^{∞} t = lim G − G(lo) for Gosper's antidifference G, from an
// integer lo past which t has no pole.
std::expected<Derivation, SumOpError> infinite_sum(const ExprPool& pool, ExprId term, ExprId k,
                                                   ExprId lo, bool* numerically_checked) {
  auto anti = antidifference(pool, term, k);
  if (!anti) return std::unexpected(std::move(anti.error()));
  const auto a = small_integer_value(pool, lo);
  if (!a)
    return std::unexpected(bound_error(fmt::format(
        "a sum to infinity is formed only from an integer lower bound, and {} is not an integer "
        "literal",
        plain_text(pool, lo))));
  ExprId gk = anti->bare;
  if (anti->cancelled)
    for (std::int64_t r : anti->cancelled->roots)
      if (*a <= r) gk = anti->cancelled->value;
  if (auto scan = pole_scan(pool, term, k, a, std::nullopt, true); !scan)
    return std::unexpected(std::move(scan.error()));
  auto limit = antidifference_limit(pool, term, k, *anti, gk);
  if (!limit) return std::unexpected(bound_error(std::move(limit.error())));
  const ExprId glo = simplified(subst(pool, gk, k, lo), pool);
  const ExprId t = simplified(pool.add({*limit, neg(pool, glo)}), pool);
  if (has_zero_division(pool, t) || has_gamma_pole(pool, t))
    return std::unexpected(bound_error(fmt::format(
        "the antidifference is undefined at the lower bound (G(lo) gave {}), so the telescoped "
        "value lim G - G(lo) is not the sum",
        plain_text(pool, glo))));
  return checked_infinite(pool, term, k, lo, one_step("gosper_definite_telescope", term, t),
                          numerically_checked);
}

}  // namespace

std::expected<Derivation, SumOpError> sum_definite(const ExprPool& pool, ExprId term, ExprId k,
                                                   ExprId lo, ExprId hi,
                                                   ExprId* antidifference_out,
                                                   bool* numerically_checked) {
  if (hi == pool.pos_infinity()) {
    // A summand that is zero sums to zero; it is no failure of Gosper's method.
    if (const BigInt* z = pool.integer_view(simplified(term, pool)); z != nullptr && z->is_zero())
      return one_step("gosper_definite_telescope", term, pool.integer(0));
    if (auto v = basel_zeta_even(pool, term, k, lo, hi))
      return checked_infinite(pool, term, k, lo, one_step("basel_zeta_even", term, *v),
                              numerically_checked);
    return infinite_sum(pool, term, k, lo, numerically_checked);
  }
  auto anti = antidifference(pool, term, k);
  if (!anti) return std::unexpected(std::move(anti.error()));
  const auto a = small_integer_value(pool, lo);
  const auto b = small_integer_value(pool, hi);
  // The bare antidifference serves unless it is read at one of its 0/0
  // points: G(hi + 1) and G(lo), where a symbolic bound reaches every
  // integer on its side of the other (hi + 1 ≥ lo).
  ExprId gk = anti->bare;
  if (anti->cancelled) {
    for (std::int64_t r : anti->cancelled->roots)
      if (a && b ? r == *a || r == *b + 1 : (!a || *a <= r) && (!b || r <= *b + 1))
        gk = anti->cancelled->value;
  }
  const ExprId hi1 = simplified(pool.add({hi, pool.integer(1)}), pool);
  const ExprId ghi = simplified(subst(pool, gk, k, hi1), pool);
  const ExprId glo = simplified(subst(pool, gk, k, lo), pool);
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
  if (has_gamma_pole(pool, t))
    return std::unexpected(bound_error(fmt::format(
        "the antidifference is undefined at a bound (telescoping gave {}, with gamma at a pole) — "
        "a term of the sum is undefined for some integer of the range, or the telescoped "
        "difference G(hi+1) - G(lo) gives no value for it",
        plain_text(pool, t))));
  if (antidifference_out != nullptr) *antidifference_out = gk;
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
