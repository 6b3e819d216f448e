// Integration of rational functions of x over Q: the polynomial part, Hermite
// reduction of the repeated factors, then the logarithmic part of the
// squarefree remainder (log_part.cpp).

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/integrate/engine.hpp"
#include "core/integrate/rational/rational_ops.hpp"
#include "core/poly/dense/hermite.hpp"
#include "core/poly/dense/qx_read.hpp"
#include "core/poly/dense/qx.hpp"
#include "core/poly/dense/dense_q.hpp"

namespace vortanix::rational_integrate {

namespace {

using Poly = RatUniPoly;
using Frac = dense::QxFrac;

// Deeper inputs are no rational function we would expand anyway, and the
// conversion below recurses.
constexpr std::uint32_t kMaxConvertDepth = 256;

// The layer's normal form.
Frac normalized(Poly n, Poly d) { return Frac::make(std::move(n), std::move(d)); }

// Q[x] for the Hermite reduction.
struct QHermiteRing {
  using Poly = RatUniPoly;
  std::int64_t degree(const Poly& p) const { return p.degree(); }
  Poly one() const { return Poly::one(); }
  Poly mul(const Poly& a, const Poly& b) const { return Poly::mul(a, b); }
  Poly sub(const Poly& a, const Poly& b) const { return Poly::sub(a, b); }
  Poly derivative(const Poly& p) const { return rational_integrate::derivative(p); }
  Poly scale(const Poly& p, std::int64_t n, std::int64_t d) const {
    return Poly::scale(p, BigRat::from_i64_pair(n, d));
  }
  // Exact by construction: a remainder is an internal fault.
  std::optional<Poly> exquo(const Poly& a, const Poly& b) const { return Poly::exquo(a, b); }
  std::optional<Poly> solve_mod(const Poly& a, const Poly& b, const Poly& c) const {
    return rational_integrate::solve_mod(a, b, c);
  }
};

// The layer's reader, reducing as it goes.
std::optional<Frac> to_frac(ExprId e, ExprId x, const ExprPool& pool) {
  return dense::read_qx(e, x, pool, dense::QxRead::Reduced);
}

std::optional<ExprId> integrate_frac(const Frac& f, ExprId x, const ExprPool& pool,
                                     RootSumPolicy policy) {
  std::vector<ExprId> terms;
  auto [quot, rem] = Poly::divrem(f.num, f.den);
  // The polynomial part, term by term.
  for (std::size_t i = 0; i < quot.coeffs.size(); ++i) {
    if (quot.coeffs[i].is_zero()) continue;
    const BigRat c = quot.coeffs[i] / BigRat(BigInt(static_cast<unsigned long>(i + 1)));
    terms.push_back(pool.mul(
        {pool.number(c), pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(i + 1)))}));
  }
  if (!rem.is_zero()) {
    // Hermite reduction: A/D = (g)' + a/d with d squarefree.
    auto parts = squarefree(f.den.coeffs);
    if (!parts) return std::nullopt;
    std::vector<std::pair<Poly, std::int64_t>> sqf;
    for (const SquarefreeFactor& part : *parts) sqf.push_back({Poly{part.factor}, part.multiplicity});
    auto red = hermite::reduce(QHermiteRing{}, rem, f.den, sqf);
    if (!red) internal_fault("rational integration: Hermite reduction over Q has no answer");
    for (const hermite::Term<Poly>& t : red->terms)
      terms.push_back(pool.mul({poly_expr(t.num, x, pool),
                                pool.pow(poly_expr(t.base, x, pool), pool.integer_i64(-t.power))}));
    const Poly& a = red->num;
    const Poly& d = red->den;
    auto [q2, r2] = Poly::divrem(a, d);
    if (!q2.is_zero()) internal_fault("rational integration: Hermite remainder is not proper");
    // The logarithmic part: the whole-denominator resultant when all its
    // roots are rational, else factor by factor.
    if (!r2.is_zero()) {
      const Poly g = Poly::gcd(r2, d);
      const Poly aa = g.degree() > 0 ? Poly::exquo(r2, g) : r2;
      Poly bb = g.degree() > 0 ? Poly::exquo(d, g) : d;
      bb = Poly::scale(bb, BigRat(BigInt(1)) / bb.lc());
      if (bb.degree() >= 1) {
        budget::poll();
        auto logs = rothstein_trager(aa, bb, x, pool);
        budget::poll();
        if (!logs) logs = log_part_by_factors(aa, bb, x, pool, policy);
        if (!logs) return std::nullopt;
        for (ExprId t : *logs) terms.push_back(t);
      }
    }
  }
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

// A sum whose terms' denominators add up past this degree is integrated term
// by term: over one common denominator it would be built only to be split
// again by factoring, and its Hermite and log parts cost far more than the
// terms' own.
constexpr std::int64_t kSplitDegree = 64;

struct ByTerms {
  bool taken = false;  // false: no such sum, the whole-fraction route takes it
  std::optional<ExprId> value;
};

ByTerms integrate_by_terms(ExprId f, ExprId x, const ExprPool& pool, RootSumPolicy policy) {
  const auto terms = pool.as_add(f);
  if (!terms || terms->size() < 2) return {};
  std::vector<Frac> fracs;
  std::int64_t degrees = 0;
  for (ExprId t : *terms) {
    budget::poll();
    auto ft = to_frac(t, x, pool);
    if (!ft || ft->den.is_zero()) return {true, std::nullopt};
    degrees += std::max<std::int64_t>(ft->den.degree(), 0);
    fracs.push_back(std::move(*ft));
  }
  if (degrees <= kSplitDegree) return {};
  std::vector<ExprId> parts;
  for (const Frac& ft : fracs) {
    auto part = integrate_frac(ft, x, pool, policy);
    if (!part) return {true, std::nullopt};
    parts.push_back(*part);
  }
  return {true, pool.add(std::move(parts))};
}

}  // namespace

std::optional<BigRat> constant_quotient(ExprId a, ExprId b, ExprId x, const ExprPool& pool) {
  if (pool.depth(a) > kMaxConvertDepth || pool.depth(b) > kMaxConvertDepth) return std::nullopt;
  // A size refusal inside (steps left) declines; a spent budget goes on.
  auto r = budget::catch_refusal([&]() -> std::optional<BigRat> {
    auto fa = to_frac(a, x, pool);
    auto fb = to_frac(b, x, pool);
    if (!fa || !fb || fb->num.is_zero()) return std::nullopt;
    const Frac q = normalized(Poly::mul(fa->num, fb->den), Poly::mul(fa->den, fb->num));
    if (q.den.degree() != 0 || q.num.degree() > 0) return std::nullopt;
    return q.num.is_zero() ? BigRat() : q.num.coeffs[0];
  });
  if (!r) return std::nullopt;
  return *r;
}

std::optional<std::pair<RatUniPoly, RatUniPoly>> as_fraction(ExprId e, ExprId x,
                                                             const ExprPool& pool) {
  auto f = to_frac(e, x, pool);
  if (!f) return std::nullopt;
  return std::pair{std::move(f->num), std::move(f->den)};
}

std::optional<ExprId> integrate_rational(ExprId f, ExprId x, const ExprPool& pool,
                                         RootSumPolicy policy) {
  if (pool.depth(f) > kMaxConvertDepth) return std::nullopt;
  auto r = budget::catch_refusal([&]() -> std::optional<ExprId> {
    if (ByTerms t = integrate_by_terms(f, x, pool, policy); t.taken) return t.value;
    auto frac = to_frac(f, x, pool);
    if (!frac || frac->den.is_zero()) return std::nullopt;
    return integrate_frac(*frac, x, pool, policy);
  });
  // A size refusal (steps left) declines; a spent budget went on.
  if (!r) return std::nullopt;
  return *r;
}

std::optional<ExprId> integrate_rational(ExprId f, ExprId x, const ExprPool& pool) {
  return integrate_rational(f, x, pool, RootSumPolicy::Allow);
}

}  // namespace vortanix::rational_integrate
