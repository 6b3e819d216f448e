// The residue divisor of (A0 + A1·y)·dx on y² = P, certified by the residue
// theorem: rational places with their residues, and one component per
// irreducible factor of the pole polynomial whose places are not rational.
#include "core/integrate/algebraic/curve/rational_constant.hpp"
#include "core/integrate/algebraic/curve/residues.hpp"
#include "core/integrate/exact/number_field.hpp"
#include "core/integrate/risch/k_rational.hpp"
#include "core/poly/dense/squarefree.hpp"

namespace vortanix {

namespace dense {
// The product divided by the gcd. Both inputs are tested for zero first, because gcd(0, 0) would
// leave nothing to divide by.
QList lcm(const QList& a, const QList& b) {
  if (poly_rde::trim(a).empty() || poly_rde::trim(b).empty()) return poly_rde::one();
  return rational_rde::divrem(poly_rde::mul(a, b), rational_rde::gcd(a, b)).first;
}
}  // namespace dense

namespace residues {

namespace {
using algebraic::rat;
// Reads a missing coefficient as zero, so a list with only D[0], or an empty one, works in the
// formulas for D[0] + D[1]·y.
RatFn entry(const std::vector<RatFn>& d, std::size_t i) {
  return i < d.size() ? d[i] : RatFn::from_int(0);
}
QList rem(const QList& a, const QList& m) {
  return number_field::poly_divrem(number_field::Rationals{}, a, m).second;
}
bool coprime(const QList& a, const QList& b) {
  return poly_rde::degree(rational_rde::gcd(a, b)) < 1;
}
}  // namespace

bool is_rational_square(const BigRat& q) { return exp_case::rational_sqrt(q).has_value(); }

BigRat eval_at(const QList& p, const BigRat& r) { return dense::qlist::eval(p, r); }

std::vector<puiseux::RationalFactor> irreducible_factors(const QList& p_in) {
  std::vector<puiseux::RationalFactor> out = puiseux::factor_rational_poly(p_in);
  const QList p = poly_rde::trim(p_in);
  // A zero constant term means x divides p. The factor x is appended once whatever its
  // multiplicity: x³ + x² gets a single x here.
  if (!p.empty() && p[0].is_zero()) out.push_back({{rat(0), rat(1)}, 1});
  return out;
}

// Works with t = 1/x, where dx = −dt/t², so the residue of D[0]·dx is minus the coefficient of t
// in D[0]. A nonzero coefficient of y² or higher is refused, since the formulas cover D[0] +
// D[1]·y alone.
std::optional<InfinityResidues> residue_data(const QList& p_in, const std::vector<RatFn>& d) {
  const QList p = poly_rde::trim(p_in);
  const std::int64_t deg = poly_rde::degree(p);
  if (deg < 1) return std::nullopt;
  for (std::size_t i = 2; i < d.size(); ++i)
    if (!d[i].is_zero()) return std::nullopt;
  std::int64_t m = 0;
  for (const RatFn& a : d) m = std::max({m, poly_rde::degree(a.num), poly_rde::degree(a.den)});
  // D[1] may start as low as t^−m, so reaching t^(deg/2+1) in its product with the root takes
  // terms of the root up to deg/2 + 1 + m. This bound lies above that.
  const std::int64_t q = (d.empty() ? 0 : 2 * m) + 4 + deg / 2;
  const LocalSeries s0 = ratfn_series_at_infinity(entry(d, 0), 1, q);
  const auto c_it = s0.find(1);
  const BigRat c = c_it == s0.end() ? BigRat() : c_it->second;
  const BigRat& lc = p.back();
  // In odd degree one place of ramification 2 lies over infinity, which doubles −c. There y has
  // odd order while D[1] and x have even order, so D[1]·y·dx has no term of order −1 and its
  // coefficient stays 0.
  if (deg % 2 == 1)
    return InfinityResidues{rat(-2) * c, BigRat(), lc, InfinityResidues::Kind::OddDegree};
  // P = lc·x^d·(1 + u₁t + … + u_d·t^d), t = 1/x: the square root of the
  // bracket by the usual recurrence.
  std::vector<BigRat> u(static_cast<std::size_t>(deg) + 1);
  for (std::int64_t k = 0; k <= deg; ++k)
    u[static_cast<std::size_t>(k)] = p[static_cast<std::size_t>(deg - k)] / lc;
  std::vector<BigRat> s{rat(1)};
  // Comparing coefficients of t^k in s² = u gives 2·s_k + Σ s_j·s_(k−j) = u_k, summed over 0 < j <
  // k. For P = x² + 1, u = [1, 0, 1] gives s₁ = 0 and s₂ = 1/2.
  for (std::int64_t k = 1; k < std::max<std::int64_t>(q, 1); ++k) {
    BigRat acc = k <= deg ? u[static_cast<std::size_t>(k)] : BigRat();
    for (std::int64_t j = 1; j < k; ++j)
      acc -= s[static_cast<std::size_t>(j)] * s[static_cast<std::size_t>(k - j)];
    s.push_back(acc / rat(2));
  }
  LocalSeries root;
  for (std::size_t k = 0; k < s.size(); ++k)
    if (!s[k].is_zero()) root.emplace(static_cast<std::int64_t>(k), s[k]);
  const LocalSeries s1 = ratfn_series_at_infinity(entry(d, 1), 1, q);
  const LocalSeries t = vanhoeij::series_mul(s1, root, deg / 2 + 2);
  // y contributes x^(deg/2) and dx contributes −t^−2, so the residue sits at t^(deg/2+1) of
  // D[1]·root. For dx/y on y² = x² + 1, D[1] = 1/P = t² − …, the coefficient of t² is 1 and the
  // stored value is −1.
  const auto c1_it = t.find(deg / 2 + 1);
  BigRat c1 = c1_it == t.end() ? BigRat() : c1_it->second;
  return InfinityResidues{-c, -c1, lc, InfinityResidues::Kind::EvenDegree};
}

std::vector<ResidueComponent> algebraic_components(std::uint64_t n, const QList& p_in,
                                                   const std::vector<RatFn>& d) {
  std::vector<ResidueComponent> out;
  if (n != 2) return out;
  const QList p = poly_rde::trim(p_in);
  const RatFn a0 = entry(d, 0), a1 = entry(d, 1);
  const QList den0 = RatFn::denominator_or_one(a0), den1 = RatFn::denominator_or_one(a1);
  const QList l = poly_rde::trim(dense::lcm(den0, den1));
  if (poly_rde::degree(l) < 1) return out;
  const QList dl = poly_rde::trim(dense::derivative(l));
  // The quotient by L′ used below gives the residue at simple poles only, so a repeated factor in
  // L yields no components at all.
  if (!coprime(l, dl)) return out;
  const QList g0 = poly_rde::mul(a0.num, rational_rde::quo(l, den0));
  const QList g1 = poly_rde::mul(a1.num, rational_rde::quo(l, den1));
  for (const puiseux::RationalFactor& f : irreducible_factors(l)) {
    if (!coprime(f.factor, p)) continue;
    if (f.degree == 1) {
      // The factor is monic, so x + a has the root −a. When P is a rational square there, both
      // places are rational and finite_places covers them; keeping the factor here would count
      // them twice.
      const BigRat r = f.factor.empty() ? BigRat() : -f.factor[0];
      if (is_rational_square(eval_at(p, r))) continue;
    }
    const QList m = poly_rde::trim(f.factor);
    // At a simple root α of L the residue of (g/L)·dx is g(α)/L′(α), computed modulo the factor.
    // For A0 = 1/(x² + 1), L′ = 2x has inverse −x/2, so residue_const is −x/2.
    auto inv = number_field::inverse_mod(number_field::Rationals{}, rem(dl, m), m);
    if (!inv) continue;
    const NumberField k(m);
    out.push_back({f.factor, k.mul(rem(g0, m), *inv), k.mul(rem(g1, m), *inv), f.degree});
  }
  return out;
}

std::optional<ResidueDivisor> residue_divisor(std::uint64_t n, const QList& p_in,
                                              const std::vector<RatFn>& d) {
  if (n != 2) return std::nullopt;
  const QList p = poly_rde::trim(p_in);
  if (poly_rde::degree(p) < 1) return std::nullopt;
  if (!coprime(p, poly_rde::trim(dense::derivative(p)))) return std::nullopt;
  const auto data = residue_data(p, d);
  if (!data) return std::nullopt;
  const RatFn a0 = entry(d, 0), a1 = entry(d, 1);
  if (!coprime(RatFn::denominator_or_one(a0), p)) return std::nullopt;
  const QList l = dense::lcm(RatFn::denominator_or_one(a0), RatFn::denominator_or_one(a1));
  // The part of L coprime to P.
  QList rest = l;
  // One gcd removes a shared factor only once per pass, so the division repeats: with P² in the
  // denominator of A1, two passes are needed before rest is coprime to P.
  for (QList h = rational_rde::gcd(rest, p); poly_rde::degree(h) >= 1;
       h = rational_rde::gcd(rest, p))
    rest = rational_rde::quo(rest, h);
  if (poly_rde::degree(rest) >= 1) {
    bool needs_components = false;
    for (const puiseux::RationalFactor& f : irreducible_factors(rest)) {
      const BigRat r = f.factor.empty() ? BigRat() : -f.factor[0];
      needs_components = needs_components || f.degree != 1 || !is_rational_square(eval_at(p, r));
    }
    // l, an lcm of denominators, is not zero.
    if (needs_components && !dense::is_squarefree(l)) return std::nullopt;
  }
  BigRat s;
  // √lc(P) enters only through the D[1] part. If that part has a residue and the root is
  // irrational, the two places at infinity have no rational residues and the divisor is refused.
  if (!data->sqrt_coefficient.is_zero()) {
    auto root = exp_case::rational_sqrt(data->leading);
    if (!root) return std::nullopt;
    s = *root;
  }
  ResidueDivisor out{finite_places(2, p, d), algebraic_components(2, p, d)};
  if (!data->const_residue.is_zero() || !data->sqrt_coefficient.is_zero()) {
    if (data->kind == InfinityResidues::Kind::OddDegree) {
      if (!data->const_residue.is_zero())
        out.places.push_back({BigRat(), BigRat(), data->const_residue, 0, 2, true});
    } else {
      for (std::uint64_t branch : {0u, 1u}) {
        // The two signs of √lc(P) are the two places. For dx/y on y² = x² + 1 they get −1 and 1.
        // Each residue is tested by itself, as one may cancel while the other does not.
        const BigRat sigma = branch == 0 ? rat(1) : rat(-1);
        BigRat residue = data->const_residue + sigma * s * data->sqrt_coefficient;
        if (!residue.is_zero())
          out.places.push_back({BigRat(), BigRat(), std::move(residue), branch, 1, true});
      }
    }
  }
  BigRat total;
  for (const Place& pl : out.places) total += pl.residue;
  for (const ResidueComponent& c : out.components)
    total += rat(2) * NumberField(poly_rde::trim(c.min_poly)).trace(c.residue_const);
  if (!total.is_zero()) return std::nullopt;
  return out;
}

// The same sum without the preconditions of residue_divisor, with the places at infinity taken
// from Puiseux branches instead of residue_data. For n ≠ 2 there are no components, so it covers
// the enumerated places only.
BigRat total_residue(std::uint64_t n, const QList& p, const std::vector<RatFn>& d) {
  BigRat total;
  for (const Place& pl : enumerate_places(n, p, d)) total += pl.residue;
  for (const ResidueComponent& c : algebraic_components(n, p, d))
    total += rat(2) * NumberField(poly_rde::trim(c.min_poly)).trace(c.residue_const);
  return total;
}

}  // namespace residues
}  // namespace vortanix
