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
#include "core/integrate/risch/hermite.hpp"
#include "core/integrate/rational_ops.hpp"
#include "core/poly/dense/qx.hpp"
#include "core/poly/dense_q.hpp"

namespace vortanix::rational_integrate {

namespace {

using Poly = RatUniPoly;
using Frac = dense::QxFrac;

// Deeper inputs are no rational function we would expand anyway, and the
// conversion below recurses.
constexpr std::uint32_t kMaxConvertDepth = 256;

const BigRat& rat_one() {
  static const BigRat one(BigInt(1));
  return one;
}

// The layer's normal form. A zero numerator over a nonconstant d costs one
// poll here (the division of d by gcd(0, d) = d that this reduction has
// always taken), so step counts in budget errors stay put.
Frac normalized(Poly n, Poly d) {
  if (n.is_zero() && d.degree() > 0) budget::poll();
  return Frac::make(std::move(n), std::move(d));
}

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

bool is_one(const Poly& p) { return p.coeffs.size() == 1 && p.coeffs[0] == rat_one(); }

// p^e by squaring; the caller has bounded the result's degree.
std::optional<Poly> power(const Poly& p, std::uint64_t e) {
  Poly result = Poly::one(), base = p;
  while (e > 0) {
    if (!budget::checkpoint()) return std::nullopt;
    if (e & 1u) result = Poly::mul(result, base);
    e >>= 1;
    if (e > 0) base = Poly::mul(base, base);
  }
  return result;
}

// x^e is written down directly, 1^e is 1: the common powers of a
// polynomial integrand then cost no products.
std::optional<Poly> power_of(const Poly& p, std::uint64_t e) {
  if (is_one(p)) return p;
  if (p == Poly::x()) {
    Poly r;
    r.coeffs.resize(static_cast<std::size_t>(e) + 1);
    r.coeffs.back() = BigRat(BigInt(1));
    return r;
  }
  return power(p, e);
}

// c·x^n with c a number and 0 ≤ n within the size cap, as (c, n); nothing
// for anything else (the general reader then takes it).
std::optional<std::pair<BigRat, std::uint64_t>> monomial(ExprId e, ExprId x, const ExprPool& pool) {
  auto power_of_x = [&](ExprId f) -> std::optional<std::uint64_t> {
    if (f == x) return 1;
    auto p = pool.as_pow(f);
    if (!p || p->first != x) return std::nullopt;
    const BigInt* n = pool.integer_view(p->second);
    if (n == nullptr || !n->fits_i64() || n->sign() < 0) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(n->to_i64());
    if (!budget::check_size(d)) return std::nullopt;
    return d;
  };
  if (auto d = power_of_x(e)) return std::pair{BigRat(BigInt(1)), *d};
  auto m = pool.as_mul(e);
  if (!m || m->size() != 2) return std::nullopt;
  for (int i = 0; i < 2; ++i) {
    const ExprId c = (*m)[i], f = (*m)[1 - i];
    const BigInt* ci = pool.integer_view(c);
    const BigRat* cq = ci == nullptr ? pool.rational_view(c) : nullptr;
    if (ci == nullptr && cq == nullptr) continue;
    if (auto d = power_of_x(f)) return std::pair{ci != nullptr ? BigRat(*ci) : *cq, *d};
  }
  return std::nullopt;
}

std::optional<Frac> to_frac(ExprId e, ExprId x, const ExprPool& pool) {
  if (e == x) return Frac{Poly::x(), Poly::one()};
  if (const BigInt* v = pool.integer_view(e)) {
    if (v->is_zero()) return Frac{Poly{}, Poly::one()};
    return Frac{Poly::constant(BigRat(*v)), Poly::one()};
  }
  if (const BigRat* q = pool.rational_view(e)) return Frac{Poly::constant(*q), Poly::one()};
  if (auto s = pool.as_add(e)) {
    Frac acc{Poly{}, Poly::one()};
    for (ExprId t : *s) {
      if (is_one(acc.den)) {
        if (auto mono = monomial(t, x, pool)) {
          auto& c = acc.num.coeffs;
          if (c.size() <= mono->second) c.resize(static_cast<std::size_t>(mono->second) + 1);
          c[static_cast<std::size_t>(mono->second)] += mono->first;
          acc.num = Poly::trim(std::move(acc.num));
          continue;
        }
      }
      auto f = to_frac(t, x, pool);
      if (!f) return std::nullopt;
      // Polynomial terms need no cross products and no gcd: a sum of
      // polynomials stays one over 1, and this is the common case.
      if (is_one(acc.den) && is_one(f->den)) {
        acc.num = Poly::add(acc.num, f->num);
        continue;
      }
      acc = normalized(Poly::add(Poly::mul(acc.num, f->den), Poly::mul(f->num, acc.den)),
                       Poly::mul(acc.den, f->den));
    }
    return acc;
  }
  if (auto m = pool.as_mul(e)) {
    Frac acc{Poly::one(), Poly::one()};
    for (ExprId t : *m) {
      auto f = to_frac(t, x, pool);
      if (!f) return std::nullopt;
      if (is_one(acc.den) && is_one(f->den)) {
        acc.num = Poly::mul(acc.num, f->num);
        continue;
      }
      acc = normalized(Poly::mul(acc.num, f->num), Poly::mul(acc.den, f->den));
    }
    return acc;
  }
  if (auto p = pool.as_pow(e)) {
    const BigInt* n = pool.integer_view(p->second);
    if (n == nullptr || !n->fits_i64()) return std::nullopt;
    const std::int64_t k = n->to_i64();
    auto b = to_frac(p->first, x, pool);
    if (!b) return std::nullopt;
    if (k == 0) return Frac{Poly::one(), Poly::one()};
    if (k < 0) {
      if (b->num.is_zero()) return std::nullopt;
      std::swap(b->num, b->den);
    }
    if (k == 1 || k == -1) return normalized(std::move(b->num), std::move(b->den));
    // The magnitude of INT64_MIN does not fit: such a power is refused by size anyway.
    const std::uint64_t mag = k < 0 ? (k == INT64_MIN ? UINT64_MAX : static_cast<std::uint64_t>(-k))
                                    : static_cast<std::uint64_t>(k);
    const std::uint64_t deg =
        static_cast<std::uint64_t>(std::max(b->num.degree(), b->den.degree()));
    if (deg > 0 && mag > UINT64_MAX / deg) return std::nullopt;
    if (!budget::check_size(deg * mag)) return std::nullopt;
    auto pn = power_of(b->num, mag);
    if (!pn) return std::nullopt;
    auto pd = power_of(b->den, mag);
    if (!pd) return std::nullopt;
    return normalized(std::move(*pn), std::move(*pd));
  }
  return std::nullopt;
}

std::optional<ExprId> integrate_frac(const Frac& f, ExprId x, const ExprPool& pool) {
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
        if (!logs) logs = log_part_by_factors(aa, bb, x, pool);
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

ByTerms integrate_by_terms(ExprId f, ExprId x, const ExprPool& pool) {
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
    auto part = integrate_frac(ft, x, pool);
    if (!part) return {true, std::nullopt};
    parts.push_back(*part);
  }
  return {true, pool.add(std::move(parts))};
}

}  // namespace

std::optional<BigRat> constant_quotient(ExprId a, ExprId b, ExprId x, const ExprPool& pool) {
  if (pool.depth(a) > kMaxConvertDepth || pool.depth(b) > kMaxConvertDepth) return std::nullopt;
  auto r = budget::catch_stop([&]() -> std::optional<BigRat> {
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

RootSumPolicy rootsum_policy() {
  const integrate::Integrator* in = engine::active_call();
  return in != nullptr ? in->state().policy : RootSumPolicy::Allow;
}

std::optional<std::pair<RatUniPoly, RatUniPoly>> as_fraction(ExprId e, ExprId x,
                                                             const ExprPool& pool) {
  auto f = to_frac(e, x, pool);
  if (!f) return std::nullopt;
  return std::pair{std::move(f->num), std::move(f->den)};
}

std::optional<ExprId> integrate_rational(ExprId f, ExprId x, const ExprPool& pool) {
  if (pool.depth(f) > kMaxConvertDepth) return std::nullopt;
  auto r = budget::catch_stop([&]() -> std::optional<ExprId> {
    if (ByTerms t = integrate_by_terms(f, x, pool); t.taken) return t.value;
    auto frac = to_frac(f, x, pool);
    if (!frac || frac->den.is_zero()) return std::nullopt;
    return integrate_frac(*frac, x, pool);
  });
  if (!r) return std::nullopt;  // the stage's next checkpoint reports the stop
  return *r;
}

}  // namespace vortanix::rational_integrate
