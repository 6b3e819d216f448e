// G = R·F as a q-hypergeometric term for the support analysis: the
// denominator of R, cleared to a polynomial in Z[q, q^n, q^k] and factored,
// must consist of monomials, factors that never vanish at integer points
// (m1 − c·m2 with c ≠ 1) and binomials m1 − m2, which vanish on a line
// u(n, k) = 0. A binomial is taken into a q-Pochhammer factor of F whose end
// it extends, (x; p)_v·(1 − x·p^v) = (x; p)_(v+1), so that a pole of R where
// F vanishes is seen to cancel; one that extends no factor stays a factor
// (q^u; q)_1^−1 of its own, which the analysis then reports.
#include <array>
#include <map>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/flint/mpoly.hpp"
#include "core/holonomic/qzeil/qzeil.hpp"
#include "core/kernel/fault.hpp"
#include "core/modular/number_theory.hpp"
#include "core/poly/groebner/gb_poly.hpp"

namespace vortanix::qzeil {

namespace {

// Exponents of q, y = q^n and z = q^k.
using Mono = std::array<std::uint64_t, 3>;
// Polynomials in q, y and z (slots 0, 1, 2), exponents within the dense
// limit.
using Poly3 = GbPoly;

Poly3 from_q(const RatUniPoly& p, std::uint64_t ey, std::uint64_t ez) {
  if (p.coeffs.size() > UINT32_MAX || ey > UINT32_MAX || ez > UINT32_MAX)
    internal_fault("qzeil::boundary_term: an exponent past the dense limit");
  Poly3 r;
  r.n_vars = 3;
  for (std::size_t i = 0; i < p.coeffs.size(); ++i)
    if (!p.coeffs[i].is_zero())
      r.terms.emplace(Exponents{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(ey),
                                static_cast<std::uint32_t>(ez)},
                      p.coeffs[i]);
  return r;
}

// p = top/bottom for p in Q(q)[y] with top in Q[q, y] and bottom in Q[q]:
// each coefficient's denominator cleared by the lcm M of them all.
std::pair<Poly3, RatUniPoly> clear_q(const QFracPoly& p, std::uint64_t ez) {
  RatUniPoly M = RatUniPoly::one();
  for (const QFrac& c : p.coeffs)
    if (!c.is_zero()) M = RatUniPoly::exquo(RatUniPoly::mul(M, c.den), RatUniPoly::gcd(M, c.den));
  Poly3 top;
  for (std::size_t j = 0; j < p.coeffs.size(); ++j) {
    const QFrac& c = p.coeffs[j];
    if (c.is_zero()) continue;
    top = GbPoly::add(top, from_q(RatUniPoly::mul(c.num, RatUniPoly::exquo(M, c.den)), j, ez));
  }
  return {std::move(top), std::move(M)};
}

// p = top/bottom with top in Q[q, y, z] and bottom in Q[q, y].
std::pair<Poly3, Poly3> clear_all(const QFrac2Poly& p) {
  QFracPoly L = QFracPoly::one();
  for (const QFrac2& c : p.coeffs)
    if (!c.num.is_zero()) L = QFracPoly::lcm(L, c.den);
  Poly3 top;
  RatUniPoly M = RatUniPoly::one();
  std::vector<std::pair<Poly3, RatUniPoly>> parts;
  for (std::size_t i = 0; i < p.coeffs.size(); ++i) {
    const QFrac2& c = p.coeffs[i];
    if (c.num.is_zero()) continue;
    auto f = QFracPoly::exquo(L, c.den);
    const QFracPoly cl = f ? QFracPoly::mul(c.num, *f) : QFracPoly::mul(c.num, L);
    parts.push_back(clear_q(cl, i));
    M = RatUniPoly::exquo(RatUniPoly::mul(M, parts.back().second),
                          RatUniPoly::gcd(M, parts.back().second));
  }
  for (auto& [t, m] : parts)
    top = GbPoly::add(top, GbPoly::mul(t, from_q(RatUniPoly::exquo(M, m), 0, 0)));
  // p = top/(M·L), L = Lt/Lm.
  auto [Lt, Lm] = clear_q(L, 0);
  return {GbPoly::mul(top, from_q(Lm, 0, 0)), GbPoly::mul(Lt, from_q(M, 0, 0))};
}

// The factors of a nonzero polynomial as (base, multiplicity); absent when
// FLINT gives none.
std::optional<std::vector<std::pair<std::vector<std::pair<Mono, BigInt>>, std::int64_t>>> factor3(
    const Poly3& p) {
  BigInt den{1};
  for (const auto& [m, c] : p.terms) number_theory::lcm_assign_den(den, c);
  FlintMPoly fp(FlintMPolyCtx::make(3));
  for (const auto& [m, c] : p.terms) {
    const BigRat v = c * BigRat{den};
    const Mono e{m[0], m[1], m[2]};
    fp.push_term(v.num(), std::span<const std::uint64_t>(e.data(), 3));
  }
  fp.sort_and_combine();
  auto f = FlintMPolyFactor::factor(fp);
  if (!f) return std::nullopt;
  std::vector<std::pair<std::vector<std::pair<Mono, BigInt>>, std::int64_t>> out;
  for (std::int64_t i = 0; i < f->length(); ++i) {
    const FlintMPoly b = f->base(i);
    std::vector<std::pair<Mono, BigInt>> terms;
    for (std::int64_t t = 0; t < b.length(); ++t) {
      const auto e = b.term_exps(t);
      terms.push_back({Mono{e[0], e[1], e[2]}, b.term_coeff(t)});
    }
    out.push_back({std::move(terms), f->exponent(i)});
  }
  return out;
}

bool same_form(const AffineForm& a, const AffineForm& b) {
  return a == b || (a.n == -b.n && a.k == -b.k && a.c == -b.c);
}

// Takes one factor 1 − q^u into a factor of g with power −1 whose end or
// start it extends.
bool absorb(QHyperTerm& g, const AffineForm& u) {
  for (QPochhammerFactor& f : g.factors) {
    if (f.power != -1) continue;
    const std::int64_t d = f.step;
    const AffineForm end{f.u.n + d * f.length.n, f.u.k + d * f.length.k, f.u.c + d * f.length.c};
    if (same_form(end, u)) {
      f.length.c += 1;
      return true;
    }
    const AffineForm before{f.u.n, f.u.k, f.u.c - d};
    if (same_form(before, u)) {
      f.u.c -= d;
      f.length.c += 1;
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<QHyperTerm> boundary_term(const QHyperTerm& term, const QFrac3& cert) {
  // R = (Nt/Nb)/(Dt/Db): its poles are among the zeros of Nb·Dt.
  const auto [nt, nb] = clear_all(cert.num);
  const auto [dt, db] = clear_all(cert.den);
  (void)nt;
  (void)db;
  QHyperTerm g = term;
  std::vector<AffineForm> lines;
  for (const Poly3* p : {&nb, &dt}) {
    if (p->is_zero()) return std::nullopt;
    const auto fs = factor3(*p);
    if (!fs) return std::nullopt;
    for (const auto& [terms, mult] : *fs) {
      budget::poll();
      if (terms.size() == 1) continue;  // a monomial
      if (terms.size() != 2) return std::nullopt;
      const auto& [m1, c1] = terms[0];
      const auto& [m2, c2] = terms[1];
      if (c1 != -c2) continue;  // q^u = c has no solution for a rational c ≠ 1
      std::int64_t du[3];
      for (int i = 0; i < 3; ++i) {
        du[i] = static_cast<std::int64_t>(m1[i]) - static_cast<std::int64_t>(m2[i]);
        if (du[i] > qterm::kMaxAffine || du[i] < -qterm::kMaxAffine) return std::nullopt;
      }
      const AffineForm u{du[1], du[2], du[0]};
      if (u.n == 0 && u.k == 0) continue;  // 1 − q^c, c ≠ 0
      for (std::int64_t r = 0; r < mult; ++r) lines.push_back(u);
    }
  }
  // Extending one factor can make another line its new end.
  bool progress = true;
  while (progress) {
    progress = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (absorb(g, lines[i])) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        progress = true;
        break;
      }
    }
  }
  for (const AffineForm& u : lines) g.factors.push_back({u, 1, {0, 0, 1}, -1});
  return g;
}

}  // namespace vortanix::qzeil
