/*
 * Splits a rational function by first rewriting the expression tree as one polynomial quotient,
 * then cancelling it and making its denominator monic. Division takes off the polynomial part, and
 * the denominator is factored over Z after clearing its fractions. The remainder is shared out
 * among the coprime prime powers with modular inverses, and each share is expanded in powers of
 * its prime to give the separate terms. Polynomials become expressions again only when a term is
 * emitted. Failures on the way return an ApartError instead of a partial answer.
 */
#include "core/poly/dense/partial_fractions.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/modular/number_theory.hpp"
#include "core/poly/dense/dense_q.hpp"
#include "core/poly/uni_poly.hpp"

namespace vortanix::partial_fractions {
namespace {

using Q = RatUniPoly;
using Frac = std::pair<Q, Q>;

const BigRat kOne(BigInt(1));

// Zero has no leading coefficient to divide by, so it is returned unchanged.
Q monic(const Q& p) { return p.is_zero() ? p : Q::scale(p, kOne / p.lc()); }

// Numerator and denominator, neither cancelled nor normalised; nothing when
// the expression is not a rational function of var.
std::optional<Frac> to_fraction(ExprId id, ExprId var, const ExprPool& pool) {
  if (id == var) return Frac{Q::x(), Q::one()};
  if (const BigInt* n = pool.integer_view(id)) return Frac{Q::constant(BigRat(*n)), Q::one()};
  if (const BigRat* r = pool.rational_view(id)) return Frac{Q::constant(*r), Q::one()};
  // Each step forms a/b + c/d = (ad + cb)/(bd), so common factors pile up: 1/x + 1/x becomes
  // 2x/x^2. The gcd in apart removes them.
  if (auto terms = pool.as_add(id)) {
    Frac acc{Q{}, Q::one()};
    for (ExprId t : *terms) {
      auto f = to_fraction(t, var, pool);
      if (!f) return std::nullopt;
      acc = {Q::add(Q::mul(acc.first, f->second), Q::mul(f->first, acc.second)),
             Q::mul(acc.second, f->second)};
    }
    return acc;
  }
  if (auto factors = pool.as_mul(id)) {
    Frac acc{Q::one(), Q::one()};
    for (ExprId t : *factors) {
      auto f = to_fraction(t, var, pool);
      if (!f) return std::nullopt;
      acc = {Q::mul(acc.first, f->first), Q::mul(acc.second, f->second)};
    }
    return acc;
  }
  if (auto p = pool.as_pow(id)) {
    const BigInt* e = pool.integer_view(p->second);
    // A symbolic or fractional exponent, or an integer outside 64 bits, makes the whole expression
    // count as not rational.
    if (e == nullptr || !e->fits_i64()) return std::nullopt;
    auto base = to_fraction(p->first, var, pool);
    if (!base) return std::nullopt;
    const std::int64_t k = e->to_i64();
    // Negating in unsigned arithmetic keeps the magnitude right for INT64_MIN too.
    const std::uint64_t n =
        k < 0 ? 0 - static_cast<std::uint64_t>(k) : static_cast<std::uint64_t>(k);
    // Degrees beyond the size cap are refused before any product is formed.
    const std::uint64_t deg = static_cast<std::uint64_t>(
        std::max<std::int64_t>({base->first.degree(), base->second.degree(), 1}));
    // The floor of 1 in deg keeps this division defined for constant bases and caps their
    // exponents as well.
    if (n > support::kMaxBits / deg) return std::nullopt;
    Frac out{Q::pow(base->first, n), Q::pow(base->second, n)};
    // A zero base with a negative exponent ends up with a zero denominator here, which apart
    // reports as ZeroDenominator.
    if (k < 0) std::swap(out.first, out.second);
    return out;
  }
  return std::nullopt;
}

// Terms go in from the lowest power up, without zero coefficients or factors of 1; a sum node is
// built only for two or more terms.
ExprId to_expr(const Q& p, ExprId var, const ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    const BigRat& c = p.coeffs[i];
    if (c.is_zero()) continue;
    const ExprId coeff =
        c.is_integer() ? pool.integer_big(c.num()) : pool.rational_big(c.num(), c.den());
    if (i == 0) {
      terms.push_back(coeff);
      continue;
    }
    const ExprId pw = i == 1 ? var : pool.pow(var, pool.integer_i64(static_cast<std::int64_t>(i)));
    terms.push_back(c == kOne ? pw : pool.mul({coeff, pw}));
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

Q rem(const Q& a, const Q& b) { return Q::divrem(a, b).second; }

struct Record {
  Q p;
  std::uint32_t e;
};

// Monic irreducible factors over Q of a monic Q, in FLINT's order.
std::optional<std::vector<Record>> factor_monic(const Q& q) {
  // Multiplying by the common denominator changes no monic factor. For x^2 − 1/4, l is 4 and 4x^2
  // − 1 is factored; 2x − 1 and 2x + 1 then come back as x − 1/2 and x + 1/2.
  BigInt l(1);
  for (const BigRat& c : q.coeffs) number_theory::lcm_assign_den(l, c);
  std::vector<BigInt> ints;
  for (const BigRat& c : q.coeffs) ints.push_back((c * BigRat(l)).num());
  const UniPoly u(FlintPoly::from_integers(ints), 0);
  auto f = u.factor_z();
  if (!f) return std::nullopt;
  std::vector<Record> out;
  for (const auto& [g, m] : f->factors) {
    Q p;
    for (const BigInt& c : g.coefficients()) p.coeffs.emplace_back(c);
    p = monic(Q::trim(std::move(p)));
    // Constant factors carry no root and are dropped; q is monic, so the kept powers still
    // multiply to q.
    if (p.degree() >= 1) out.push_back({std::move(p), m});
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::expected<ExprId, ApartError> apart(ExprId expr, ExprId var, const ExprPool& pool) {
  auto frac = to_fraction(expr, var, pool);
  if (!frac) return std::unexpected(ApartError(apart_error::NotRational{}));
  Q num = Q::trim(std::move(frac->first)), den = Q::trim(std::move(frac->second));
  if (den.is_zero()) return std::unexpected(ApartError(apart_error::ZeroDenominator{}));
  // Cancelling comes before factoring, so a factor shared with the numerator yields no terms.
  const Q g = Q::gcd(num, den);
  num = Q::divrem(num, g).first;
  den = Q::divrem(den, g).first;
  // The numerator takes the old leading coefficient of den, which keeps P/D equal to num/den once
  // D is monic.
  const Q P = Q::scale(num, kOne / den.lc());
  const Q D = monic(den);
  if (D.degree() <= 0) return to_expr(P, var, pool);

  auto [S, R] = Q::divrem(P, D);
  std::vector<ExprId> terms;
  if (!S.is_zero()) terms.push_back(to_expr(S, var, pool));
  if (!R.is_zero()) {
    auto records = factor_monic(D);
    if (!records) return std::unexpected(ApartError(apart_error::FactorizationFailed{}));
    const std::size_t m = records->size();
    std::vector<Q> powers;
    for (const Record& r : *records) powers.push_back(Q::pow(r.p, r.e));
    // R/D = Σ N_k/P_k, peeling one coprime factor at a time.
    std::vector<Q> numerators;
    // Before step k, rest over the product of powers[k] onwards is the part still to be split.
    Q rest = R;
    for (std::size_t k = 0; k + 1 < m; ++k) {
      Q c = Q::one();
      for (std::size_t j = k + 1; j < m; ++j) c = Q::mul(c, powers[j]);
      const Q t = std::get<1>(Q::xgcd(powers[k], c));  // C_k^(-1) mod P_k
      // n agrees with rest/c modulo powers[k], so rest − n·c divides exactly by it. For 1/((x −
      // 1)(x + 1)), c = x + 1 has inverse 1/2 modulo x − 1; n is 1/2 and the new rest is −1/2.
      Q n = rem(Q::mul(rest, t), powers[k]);
      rest = Q::divrem(Q::sub(rest, Q::mul(n, c)), powers[k]).first;
      numerators.push_back(std::move(n));
    }
    // What remains belongs to the last factor and is already of lower degree than its power.
    numerators.push_back(m == 1 ? rem(R, powers[0]) : std::move(rest));
    for (std::size_t k = 0; k < m; ++k) {
      const Record& r = (*records)[k];
      std::vector<Q> digits;  // N = Σ digits[i]·p^i
      Q n = numerators[k];
      // Repeated division by p reads off the digits from the lowest. For x/(x − 1)^2, x = 1 + 1·(x
      // − 1) gives the digits 1 and 1.
      for (std::uint32_t i = 0; i < r.e; ++i) {
        auto [qt, rm] = Q::divrem(n, r.p);
        digits.push_back(std::move(rm));
        n = std::move(qt);
      }
      for (std::uint32_t j = 1; j <= r.e; ++j) {
        // Over p^e, digit i stands above p^(e − i), so the term with p^(−j) takes digit e − j.
        const Q& a = digits[r.e - j];
        if (a.is_zero()) continue;
        const ExprId factor = to_expr(r.p, var, pool);
        const ExprId an = to_expr(a, var, pool);
        const ExprId pw = pool.pow(factor, pool.integer_i64(-static_cast<std::int64_t>(j)));
        terms.push_back(pool.mul({an, pw}));
      }
    }
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

}  // namespace vortanix::partial_fractions
