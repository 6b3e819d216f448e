/*
 * Integrates P/Q over a number field K as a rational part N/D plus logarithms c·log(x − a) with c
 * and a in K. The path runs through integrate, which cancels the common factor, splits off the
 * polynomial quotient and passes the proper remainder to hermite_reduce. What comes back is a list
 * of already integrated fractions and a remainder L/R with squarefree R, whose residues at the
 * roots found by roots_in_field become the logarithms. An empty optional means the method
 * declines, while an error from the polynomial arithmetic leaves as a budget stop.
 */
#include "core/integrate/transcendental/k_rational.hpp"

#include <gmp.h>

#include "core/budget/budget.hpp"
#include "core/poly/dense/yun.hpp"

namespace vortanix {

namespace exp_case {
std::optional<BigRat> rational_sqrt(const BigRat& q) {
  if (q.sign() < 0) return std::nullopt;
  BigInt n = q.num(), d = q.den(), rn, rd;
  // mpz_root returns nonzero only for an exact root, so 9/4 gives 3/2 and 2 gives nothing.
  if (mpz_root(rn.raw(), n.raw(), 2) == 0 || mpz_root(rd.raw(), d.raw(), 2) == 0)
    return std::nullopt;
  return BigRat(rn, rd);
}
}  // namespace exp_case

namespace k_rational_integrate {

namespace {
// A value of a three-state operation: "no" gives nothing, a stop is thrown.
template <class T>
std::optional<T> get(KResult<T> r) {
  if (!r) budget::stop(r.error());
  return std::move(*r);
}
// Expands to several statements and returns std::nullopt from the caller, so it needs a function
// returning an optional and cannot be the body of an unbraced if.
#define VX_GET(var, expr)            \
  auto var##_o = get(expr);          \
  if (!var##_o) return std::nullopt; \
  auto var = std::move(*var##_o)

KPoly one(const NumberField& k) { return KPoly{{k.from_int(1)}}; }
std::int64_t deg(const KPoly& p) { return KPoly::degree(p); }

// K[x] for Yun: an operation's "no" is absent, a stop is thrown.
struct KRing {
  using Poly = KPoly;
  const NumberField& k;
  std::int64_t degree(const KPoly& p) const { return KPoly::degree(p); }
  KPoly derivative(const KPoly& p) const { return KPoly::derivative(k, p); }
  KPoly sub(const KPoly& a, const KPoly& b) const { return KPoly::sub(k, a, b); }
  std::optional<KPoly> monic(const KPoly& p) const { return KPoly::monic(k, p); }
  std::optional<KPoly> gcd(const KPoly& a, const KPoly& b) const {
    return get(KPoly::gcd(k, a, b));
  }
  std::optional<KPoly> exquo(const KPoly& a, const KPoly& b) const {
    return get(KPoly::exquo(k, a, b));
  }
};
}  // namespace

// Writes A/D as the sum of (num/den)′ over the terms plus L/R. A is not rescaled when D is made
// monic, and a single factor keeps only A's remainder, so the caller passes a monic D and deg A <
// deg D.
std::optional<Hermite> hermite_reduce(const NumberField& k, const KPoly& A_in, const KPoly& D) {
  auto D0o = KPoly::monic(k, D);
  if (!D0o) return std::nullopt;
  const KPoly D0 = KPoly::normalize(*D0o), A = KPoly::normalize(A_in);
  if (deg(D0) < 1) return Hermite{{}, A_in, D};
  // Yun's squarefree decomposition, as (factor, multiplicity).
  auto parts = dense::yun(KRing{k}, D0);
  if (!parts) return std::nullopt;
  std::vector<std::pair<KPoly, std::uint64_t>> sqf;
  for (std::size_t j = 0; j < parts->size(); ++j)
    if (deg((*parts)[j]) > 0) sqf.push_back({std::move((*parts)[j]), j + 1});
  if (sqf.empty()) return std::nullopt;
  std::vector<KPoly> P;
  for (const auto& [a, m] : sqf) {
    if (m > UINT32_MAX) return std::nullopt;
    VX_GET(pm, KPoly::pow(k, a, static_cast<std::uint32_t>(m)));
    P.push_back(std::move(pm));
  }
  std::vector<KPoly> Aj;
  if (P.size() == 1) {
    VX_GET(r, KPoly::rem(k, A, P[0]));
    Aj.push_back(std::move(r));
  } else {
    // Peels off one partial fraction at a time. Since t·Qj ≡ 1 mod P[j], aj = rest·t mod P[j]
    // makes rest − aj·Qj divisible by P[j], and the quotient is the numerator left over Qj. For
    // 1/(x(x + 1)²) this gives 1/x and then (−x − 2)/(x + 1)².
    KPoly rest = A;
    for (std::size_t j = 0; j + 1 < P.size(); ++j) {
      KPoly Qj = one(k);
      for (std::size_t i = j + 1; i < P.size(); ++i) Qj = KPoly::mul(k, Qj, P[i]);
      VX_GET(xg, KPoly::xgcd(k, P[j], Qj));
      const auto& [gg, s, t] = xg;
      (void)s;
      if (deg(gg) != 0) return std::nullopt;
      VX_GET(aj, KPoly::rem(k, KPoly::mul(k, rest, t), P[j]));
      VX_GET(nr, KPoly::exquo(k, KPoly::sub(k, rest, KPoly::mul(k, aj, Qj)), P[j]));
      Aj.push_back(std::move(aj));
      rest = std::move(nr);
    }
    Aj.push_back(std::move(rest));
  }
  KPoly R = one(k);
  for (const auto& [a, m] : sqf) R = KPoly::mul(k, R, a);
  Hermite out{{}, {}, R};
  for (std::size_t j = 0; j < sqf.size(); ++j) {
    const auto& [V, m] = sqf[j];
    // Cj = R/V lifts a numerator over V to the common denominator R.
    VX_GET(Cj, KPoly::exquo(k, R, V));
    if (m == 1) {
      out.L = KPoly::add(k, out.L, KPoly::mul(k, Aj[j], Cj));
      continue;
    }
    const KPoly dV = KPoly::derivative(k, V);
    KPoly N = KPoly::normalize(Aj[j]);
    std::vector<std::pair<KPoly, std::uint64_t>> recorded;
    // Each pass lowers the power of V by one: N/V^(κ+1) = (B/V^κ)′ + Nn/V^κ. Choosing B ≡ −N/(κV′)
    // mod V makes N − T divisible by V. For 1/(x² + 1)², B = x/2 and T = (1 − x²)/2, which leaves
    // Nn = 1/2.
    for (std::uint64_t kappa = m - 1; kappa >= 1; --kappa) {
      budget::poll();
      VX_GET(W,
             KPoly::rem(k, KPoly::scale(k, dV, k.from_int(static_cast<std::int64_t>(kappa))), V));
      // V is squarefree, hence coprime to V′, which is what makes W invertible.
      VX_GET(Wi, KPoly::inverse_mod(k, W, V));
      VX_GET(B, KPoly::rem(k, KPoly::mul(k, KPoly::scale(k, N, k.from_int(-1)), Wi), V));
      const KPoly T = KPoly::sub(
          k, KPoly::mul(k, KPoly::derivative(k, B), V),
          KPoly::scale(k, KPoly::mul(k, dV, B), k.from_int(static_cast<std::int64_t>(kappa))));
      VX_GET(Nn, KPoly::exquo(k, KPoly::sub(k, N, T), V));
      N = std::move(Nn);
      recorded.push_back({std::move(B), kappa});
    }
    out.L = KPoly::add(k, out.L, KPoly::mul(k, N, Cj));
    for (auto& [B, kappa] : recorded) {
      if (KPoly::normalize(B).coeffs.empty()) continue;
      VX_GET(Vk, KPoly::pow(k, V, static_cast<std::uint32_t>(kappa)));
      out.terms.push_back({std::move(B), std::move(Vk), kappa});
    }
  }
  out.L = KPoly::normalize(std::move(out.L));
  return out;
}

// Horner's scheme from the leading coefficient down; the empty list serves as zero.
QList eval_at(const NumberField& k, const KPoly& v, const QList& a) {
  QList acc;
  for (std::size_t i = v.coeffs.size(); i-- > 0;) acc = k.add(k.mul(acc, a), v.coeffs[i]);
  return k.reduce(acc);
}

// Expects a monic v, since the leading coefficient is never read. Degree 2 needs a square-root
// generator, and higher degrees are declined.
std::optional<std::vector<QList>> roots_in_field(
    const NumberField& k, const KPoly& v_in, const std::optional<exp_case::RadicalGenerator>& g) {
  const KPoly v = KPoly::normalize(v_in);
  if (deg(v) == 1) return std::vector<QList>{k.negate(v.coeffs[0])};
  if (deg(v) != 2) return std::nullopt;
  if (!g || g->kind != exp_case::RadicalGenerator::Kind::SquareRoot) return std::nullopt;
  const QList& c1 = v.coeffs[1];
  const QList& c0 = v.coeffs[0];
  const QList disc = k.sub(k.mul(c1, c1), k.mul(k.from_int(4), c0));
  const BigRat u = disc.size() > 0 ? disc[0] : BigRat(), w = disc.size() > 1 ? disc[1] : BigRat();
  const BigRat m(BigInt(static_cast<long>(g->m1)));
  QList root;
  if (!w.is_zero()) {
    // Solves (p + q√m)² = u + w√m, so p² = (u ± √(u² − m·w²))/2 and q = w/(2p). For 3 + 2√2 the
    // inner root is 1; the candidate 4/2 = 2 is no square, but 2/2 = 1 gives 1 + √2.
    auto r = exp_case::rational_sqrt(u * u - m * w * w);
    if (!r) return std::nullopt;
    std::optional<BigRat> p;
    for (const BigRat& s : {u + *r, u - *r}) {
      if (s.sign() < 0) continue;
      auto pp = exp_case::rational_sqrt(s / BigRat(BigInt(2)));
      // p = 0 is refused because q divides by it.
      if (pp && !pp->is_zero()) {
        p = pp;
        break;
      }
    }
    if (!p) return std::nullopt;
    root = k.reduce(QList{*p, w / (BigRat(BigInt(2)) * *p)});
  } else if (auto s = exp_case::rational_sqrt(u)) {
    root = k.from_rational(*s);
  } else if (auto s2 = u.is_zero() ? std::nullopt : exp_case::rational_sqrt(u / m)) {
    // A rational u that is no square may still be m times one: u = 8, m = 2 gives 2√2.
    root = k.reduce(QList{BigRat(), *s2});
  } else {
    return std::nullopt;
  }
  const QList h = *k.inverse(k.from_int(2));
  const QList r1 = k.mul(k.add(k.negate(c1), root), h), r2 = k.mul(k.sub(k.negate(c1), root), h);
  if (k.reduce(r1) == k.reduce(r2)) return std::nullopt;
  return std::vector<QList>{r1, r2};
}

std::optional<Integral> integrate(const NumberField& k,
                                  const std::optional<exp_case::RadicalGenerator>& g,
                                  const KPoly& P_in, const KPoly& Q_in) {
  const KPoly P = KPoly::normalize(P_in), Q = KPoly::normalize(Q_in);
  if (Q.coeffs.empty() || deg(Q) < 1) return std::nullopt;
  VX_GET(G, KPoly::gcd(k, P, Q));
  VX_GET(P1, KPoly::exquo(k, P, G));
  VX_GET(Q1, KPoly::exquo(k, Q, G));
  auto D = KPoly::monic(k, Q1);
  // P1 is scaled by the inverse leading coefficient of Q1 so that dividing by the monic D leaves
  // the fraction unchanged.
  auto lam = k.inverse(KPoly::normalize(Q1).coeffs.back());
  if (!D || !lam) return std::nullopt;
  // A denominator that cancels completely is declined, which also covers P = 0, whose gcd with Q
  // is Q up to a constant.
  if (deg(*D) < 1) return std::nullopt;
  const KPoly A0 = KPoly::scale(k, P1, *lam);
  VX_GET(qa, KPoly::divrem(k, A0, *D));
  const KPoly q = KPoly::normalize(qa.first), A = KPoly::normalize(qa.second);
  if (A.coeffs.empty()) return std::nullopt;
  auto H = hermite_reduce(k, A, *D);
  if (!H) return std::nullopt;
  Integral out;
  const KPoly L = KPoly::normalize(H->L);
  if (!L.coeffs.empty() && deg(H->R) > 0) {
    // Cancelling first spares looking for roots of R where the residue is zero, which might lie
    // outside K.
    VX_GET(G2, KPoly::gcd(k, L, H->R));
    VX_GET(L1, KPoly::exquo(k, L, G2));
    VX_GET(R1q, KPoly::exquo(k, H->R, G2));
    auto R1 = KPoly::monic(k, R1q);
    if (!R1) return std::nullopt;
    if (deg(*R1) >= 1) {
      const KPoly dR1 = KPoly::derivative(k, *R1);
      auto roots = roots_in_field(k, *R1, g);
      // A partial set of roots would lose logarithms, so the whole integral is declined unless R1
      // splits completely in K.
      if (!roots || static_cast<std::int64_t>(roots->size()) != deg(*R1)) return std::nullopt;
      for (const QList& a : *roots) {
        // R1 has simple roots, so the residue at a is L1(a)/R1′(a); for 1/(x² − 2) at √2 it is
        // 1/(2√2) = √2/4.
        auto wi = k.inverse(eval_at(k, dR1, a));
        if (!wi) return std::nullopt;
        const QList c = k.mul(eval_at(k, L1, a), *wi);
        if (!NumberField::is_zero(c)) out.logs.push_back({c, a});
      }
    }
  }
  const KPoly E = KPoly::antiderivative(k, q);
  if (H->terms.empty()) {
    out.N = E;
    out.D = one(k);
    return out;
  }
  // The common denominator is the plain product of the term denominators, so N/D need not be in
  // lowest terms.
  KPoly Dp = one(k);
  for (const HermiteTerm& t : H->terms) Dp = KPoly::mul(k, Dp, t.den);
  KPoly N = KPoly::mul(k, E, Dp);
  for (const HermiteTerm& t : H->terms) {
    VX_GET(cof, KPoly::exquo(k, Dp, t.den));
    N = KPoly::add(k, N, KPoly::mul(k, t.num, cof));
  }
  out.N = KPoly::normalize(std::move(N));
  out.D = std::move(Dp);
  return out;
}

}  // namespace k_rational_integrate
}  // namespace vortanix
