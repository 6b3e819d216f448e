// Rational functions over a number field K (Bronstein, Symbolic Integration
// I, ch. 2): Hermite reduction (§2.2, the quadratic form, factor by factor
// over Yun's squarefree factorization, §1.7) to a rational part and A/D with
// D squarefree, then the logarithmic part Σ R(α)·log(x − α), R = A/D′, over
// the roots α of D, which is what §2.4's Rothstein–Trager sum is when D
// splits over K; a squarefree rest of degree above 2, or one that does not
// split over K, gives nothing.
#include "core/integrate/risch/k_rational.hpp"

#include <gmp.h>

#include "core/budget/budget.hpp"
#include "core/integrate/exact/outcome.hpp"
#include "core/poly/dense/hermite.hpp"
#include "core/poly/dense/yun.hpp"

namespace vortanix {

namespace exp_case {
// The sign test has to come first, because mpz_root takes no even root of a negative number.
// mpz_root returns nonzero only for an exact root, so 9/4 gives 3/2 while 1/2 gives nothing, 2 not
// being a square.
std::optional<BigRat> rational_sqrt(const BigRat& q) {
  if (q.sign() < 0) return std::nullopt;
  BigInt n = q.num(), d = q.den(), rn, rd;
  if (mpz_root(rn.raw(), n.raw(), 2) == 0 || mpz_root(rd.raw(), d.raw(), 2) == 0)
    return std::nullopt;
  return BigRat(rn, rd);
}
}  // namespace exp_case

namespace k_rational_integrate {

namespace {
// A K[x] operation's "no" (VX_TRY) makes the enclosing call give nothing; its
// stop is thrown past.

KPoly one(const NumberField& k) { return KPoly{{k.from_int(1)}}; }
std::int64_t deg(const KPoly& p) { return KPoly::degree(p); }

// K[x] for Yun: an operation's "no" is absent, a stop is thrown past.
struct KRing {
  using Poly = KPoly;
  // Held by reference, so the field must outlive the ring object.
  const NumberField& k;
  std::int64_t degree(const KPoly& p) const { return KPoly::degree(p); }
  KPoly derivative(const KPoly& p) const { return KPoly::derivative(k, p); }
  KPoly sub(const KPoly& a, const KPoly& b) const { return KPoly::sub(k, a, b); }
  std::optional<KPoly> monic(const KPoly& p) const { return KPoly::monic(k, p); }
  std::optional<KPoly> gcd(const KPoly& a, const KPoly& b) const { return KPoly::gcd(k, a, b); }
  std::optional<KPoly> exquo(const KPoly& a, const KPoly& b) const { return KPoly::exquo(k, a, b); }
};

// K[x] for the Hermite reduction.
struct KHermiteRing {
  using Poly = KPoly;
  const NumberField& k;
  std::int64_t degree(const KPoly& p) const { return KPoly::degree(p); }
  KPoly one() const { return k_rational_integrate::one(k); }
  KPoly mul(const KPoly& a, const KPoly& b) const { return KPoly::mul(k, a, b); }
  KPoly sub(const KPoly& a, const KPoly& b) const { return KPoly::sub(k, a, b); }
  KPoly derivative(const KPoly& p) const { return KPoly::derivative(k, p); }
  KPoly scale(const KPoly& p, std::int64_t n, std::int64_t d) const {
    return KPoly::scale(k, p, k.from_rational(BigRat::from_i64_pair(n, d)));
  }
  std::optional<KPoly> exquo(const KPoly& a, const KPoly& b) const { return KPoly::exquo(k, a, b); }
  // Solves a·s ≡ c (mod b) by multiplying c with the inverse of a and reducing, which leaves deg s
  // < deg b. There is no answer when a and b share a factor.
  std::optional<KPoly> solve_mod(const KPoly& a, const KPoly& b, const KPoly& c) const {
    auto inv = KPoly::inverse_mod(k, a, b);
    if (!inv) return std::nullopt;
    return KPoly::rem(k, KPoly::mul(k, c, *inv), b);
  }
};
}  // namespace

// Makes D monic, splits it by multiplicity and hands the factors to hermite::reduce. A is not
// rescaled along with D, so D has to arrive monic: with D = 2x the reduction would be that of A/x.
std::optional<Hermite> hermite_reduce(const NumberField& k, const KPoly& A_in, const KPoly& D) {
  auto D0o = KPoly::monic(k, D);
  if (!D0o) return std::nullopt;
  const KPoly D0 = KPoly::normalize(*D0o), A = KPoly::normalize(A_in);
  // A constant denominator has no poles to lower, so the input goes back as L/R with no terms.
  if (deg(D0) < 1) return Hermite{{}, A_in, D};
  // Yun's squarefree decomposition, as (factor, multiplicity).
  auto parts = dense::yun(KRing{k}, D0);
  if (!parts) return std::nullopt;
  std::vector<std::pair<KPoly, std::int64_t>> sqf;
  // Entry j holds the factor of multiplicity j + 1, and constant entries are dropped. For x²(x +
  // 1) the list becomes (x + 1, 1), (x, 2).
  for (std::size_t j = 0; j < parts->size(); ++j)
    if (deg((*parts)[j]) > 0)
      sqf.push_back({std::move((*parts)[j]), static_cast<std::int64_t>(j) + 1});
  if (sqf.empty()) return std::nullopt;
  // The list ascends by multiplicity, so testing the last entry covers them all; powers are
  // narrowed to 32 bits for KPoly::pow below.
  if (sqf.back().second > UINT32_MAX) return std::nullopt;
  auto red = hermite::reduce(KHermiteRing{k}, A, D0, sqf);
  if (!red) return std::nullopt;
  Hermite out{{}, KPoly::normalize(std::move(red->num)), std::move(red->den)};
  for (auto& t : red->terms) {
    // The reduction gives a base V and a power e, while HermiteTerm stores the expanded V^e.
    VX_TRY(Vk, KPoly::pow(k, t.base, static_cast<std::uint32_t>(t.power)));
    out.terms.push_back({std::move(t.num), std::move(Vk), static_cast<std::uint64_t>(t.power)});
  }
  return out;
}

QList eval_at(const NumberField& k, const KPoly& v, const QList& a) {
  QList acc;
  // Horner's rule from the top coefficient down, with the empty list as zero. For x² + 2 at 3 the
  // accumulator runs 1, 3, 11.
  for (std::size_t i = v.coeffs.size(); i-- > 0;) acc = k.add(k.mul(acc, a), v.coeffs[i]);
  return k.reduce(acc);
}

// Both formulas below leave out the leading coefficient, so v must be monic. The quadratic case
// looks for a square root of the discriminant inside Q(√m) and gives nothing when there is none.
std::optional<std::vector<QList>> roots_in_field(
    const NumberField& k, const KPoly& v_in, const std::optional<exp_case::RadicalGenerator>& g) {
  const KPoly v = KPoly::normalize(v_in);
  if (deg(v) == 1) return std::vector<QList>{k.negate(v.coeffs[0])};
  if (deg(v) != 2) return std::nullopt;
  if (!g || g->kind != exp_case::RadicalGenerator::Kind::SquareRoot) return std::nullopt;
  const QList& c1 = v.coeffs[1];
  const QList& c0 = v.coeffs[0];
  const QList disc = k.sub(k.mul(c1, c1), k.mul(k.from_int(4), c0));
  // The discriminant is read as u + w√m, with absent entries taken as zero.
  const BigRat u = disc.size() > 0 ? disc[0] : BigRat(), w = disc.size() > 1 ? disc[1] : BigRat();
  const BigRat m(BigInt(static_cast<long>(g->m1)));
  QList root;
  // With root p + r√m, squaring gives p² + m·r² = u and 2pr = w, hence p² = (u ± √(u² − m·w²))/2.
  // For 3 + 2√2 the inner root is 1; s = 4 fails since 2 is no square, s = 2 gives p = 1, and the
  // root is 1 + √2.
  if (!w.is_zero()) {
    auto r = exp_case::rational_sqrt(u * u - m * w * w);
    if (!r) return std::nullopt;
    std::optional<BigRat> p;
    for (const BigRat& s : {u + *r, u - *r}) {
      if (s.sign() < 0) continue;
      auto pp = exp_case::rational_sqrt(s / BigRat(BigInt(2)));
      if (pp && !pp->is_zero()) {
        p = pp;
        break;
      }
    }
    // p must be nonzero because r is found as w/(2p).
    if (!p) return std::nullopt;
    root = k.reduce(QList{*p, w / (BigRat(BigInt(2)) * *p)});
  } else if (auto s = exp_case::rational_sqrt(u)) {
    root = k.from_rational(*s);
  } else if (auto s2 = u.is_zero() ? std::nullopt : exp_case::rational_sqrt(u / m)) {
    // A rational u that is not a square may still be m times one: u = 8 with m = 2 gives 2√2.
    root = k.reduce(QList{BigRat(), *s2});
  } else {
    return std::nullopt;
  }
  const QList h = *k.inverse(k.from_int(2));
  const QList r1 = k.mul(k.add(k.negate(c1), root), h), r2 = k.mul(k.sub(k.negate(c1), root), h);
  // A double root is refused, since integrate divides by the derivative at each root.
  if (k.reduce(r1) == k.reduce(r2)) return std::nullopt;
  return std::vector<QList>{r1, r2};
}

// Cancels P/Q, splits off the polynomial part, reduces the proper rest with hermite_reduce, takes
// residues at the roots of what is left, and puts the rational pieces over one denominator. An
// integrand that is a polynomial gives nothing.
std::optional<Integral> integrate(const NumberField& k,
                                  const std::optional<exp_case::RadicalGenerator>& g,
                                  const KPoly& P_in, const KPoly& Q_in) {
  const KPoly P = KPoly::normalize(P_in), Q = KPoly::normalize(Q_in);
  if (Q.coeffs.empty() || deg(Q) < 1) return std::nullopt;
  VX_TRY(G, KPoly::gcd(k, P, Q));
  VX_TRY(P1, KPoly::exquo(k, P, G));
  VX_TRY(Q1, KPoly::exquo(k, Q, G));
  auto D = KPoly::monic(k, Q1);
  auto lam = k.inverse(KPoly::normalize(Q1).coeffs.back());
  if (!D || !lam) return std::nullopt;
  // Catches denominators that vanish on cancelling, such as x²/x, and also P = 0, where the gcd is
  // Q itself up to a constant.
  if (deg(*D) < 1) return std::nullopt;
  // Dividing the numerator by the same leading coefficient keeps the value: (x + 1)/(2x) becomes
  // (x/2 + 1/2)/x.
  const KPoly A0 = KPoly::scale(k, P1, *lam);
  VX_TRY(qa, KPoly::divrem(k, A0, *D));
  const KPoly q = KPoly::normalize(qa.first), A = KPoly::normalize(qa.second);
  if (A.coeffs.empty()) return std::nullopt;
  auto H = hermite_reduce(k, A, *D);
  if (!H) return std::nullopt;
  Integral out;
  const KPoly L = KPoly::normalize(H->L);
  if (!L.coeffs.empty() && deg(H->R) > 0) {
    VX_TRY(G2, KPoly::gcd(k, L, H->R));
    VX_TRY(L1, KPoly::exquo(k, L, G2));
    VX_TRY(R1q, KPoly::exquo(k, H->R, G2));
    auto R1 = KPoly::monic(k, R1q);
    if (!R1) return std::nullopt;
    if (deg(*R1) >= 1) {
      const KPoly dR1 = KPoly::derivative(k, *R1);
      auto roots = roots_in_field(k, *R1, g);
      // All roots are needed, because a partial list would silently drop logarithms from the
      // answer.
      if (!roots || static_cast<std::int64_t>(roots->size()) != deg(*R1)) return std::nullopt;
      for (const QList& a : *roots) {
        // The residue at a simple root a is L1(a)/R1′(a). For 1/(x² − 2) at √2 it is 1/(2√2) =
        // √2/4.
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
  KPoly Dp = one(k);
  // The product is a common multiple of the term denominators, though not necessarily the least
  // one, and N/D is not cancelled afterwards.
  for (const HermiteTerm& t : H->terms) Dp = KPoly::mul(k, Dp, t.den);
  KPoly N = KPoly::mul(k, E, Dp);
  // Each numerator is lifted by its cofactor Dp/den. With E = x and the single term −1/x, Dp is x
  // and N becomes x² − 1.
  for (const HermiteTerm& t : H->terms) {
    VX_TRY(cof, KPoly::exquo(k, Dp, t.den));
    N = KPoly::add(k, N, KPoly::mul(k, t.num, cof));
  }
  out.N = KPoly::normalize(std::move(N));
  out.D = std::move(Dp);
  return out;
}

}  // namespace k_rational_integrate
}  // namespace vortanix
