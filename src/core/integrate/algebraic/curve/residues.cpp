/*
 * Finds places by expanding the curve into Puiseux branches and reading one coefficient of Σ
 * d[i]·yⁱ along each. Finite places come from the rational roots of P and of the denominators; at
 * infinity the branches of 1/y are expanded in 1/x and inverted to recover y. On both sides one
 * branch stands for each set of conjugates, and the coefficient is scaled by the ramification e
 * because x is a power t^±e of the local parameter. The combined list puts finite places first,
 * and the PlaceResidue variants run the same search and then drop y. An error inside an expansion
 * leaves through budget::stop instead of giving a partial list.
 */
#include "core/integrate/algebraic/curve/residues.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "core/budget/budget.hpp"

namespace vortanix::residues {

namespace {

using vanhoeij::kNoTruncation;

// Starts from 0, so an empty list or constant entries give 0 and the result can be cast to
// unsigned.
std::int64_t largest_degree(const std::vector<RatFn>& d, bool numerators) {
  std::int64_t m = 0;
  for (const RatFn& a : d) {
    m = std::max(m, poly_rde::degree(a.den));
    if (numerators) m = std::max(m, poly_rde::degree(a.num));
  }
  return m;
}

// A term budget summed in 64 bits; nothing past what the expansions take.
std::optional<std::uint32_t> term_budget(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  // Added in 128 bits so that large arguments cannot wrap to a small sum that passes the limit.
  const unsigned __int128 s = static_cast<unsigned __int128>(a) + b + c;
  if (s > static_cast<unsigned __int128>(INT32_MAX)) return std::nullopt;
  return static_cast<std::uint32_t>(s);
}

std::vector<puiseux::RatPuiseuxExpansion> unwrap(
    puiseux::Result<std::vector<puiseux::RatPuiseuxExpansion>> r) {
  // budget::stop must not return, since the next line reads the value.
  if (!r) budget::stop(r.error());
  return std::move(*r);
}

// Conjugate branches of a place of ramification e come as e branches of
// equal e: the first of each run represents the place.
struct ConjugateRule {
  std::map<std::uint64_t, std::uint64_t> seen;
  // Counts branches separately for each e and accepts numbers 0, e, 2e and so on: four branches
  // with e = 2 give two places. It has to see every branch of one point in list order, so callers
  // ask it before any other skip and use a fresh rule per point.
  bool represents(std::uint64_t e) {
    const std::uint64_t c = seen[e]++;
    return c % std::max<std::uint64_t>(e, 1) == 0;
  }
};

LocalSeries coefficient_sum_at_infinity(const std::vector<RatFn>& d, std::uint64_t e,
                                        std::int64_t n, const LocalSeries& y) {
  LocalSeries acc;
  const std::int64_t vy = y.empty() ? 0 : y.begin()->first;
  for (std::size_t i = 0; i < d.size(); ++i) {
    // On a branch where y is zero, only the term with i = 0 remains.
    if (d[i].is_zero() || (i > 0 && y.empty())) continue;
    // y^i may have a pole: expand the coefficient that much further.
    const std::int64_t lift = std::max<std::int64_t>(0, -vy * static_cast<std::int64_t>(i));
    const LocalSeries sa = ratfn_series_at_infinity(d[i], static_cast<std::int64_t>(e), n + lift);
    // times_power needs the coefficient exact below n plus the pole order of yⁱ, which is what
    // lift adds: with val(y) = −3 and i = 2 it is 6.
    acc = vanhoeij::series_add(acc, vanhoeij::times_power(sa, y, i, n));
  }
  return acc;
}

}  // namespace

std::vector<BigRat> rational_roots(const QList& p) { return puiseux::rational_roots(p); }

std::vector<Place> finite_places(std::uint64_t n, const QList& p_in, const std::vector<RatFn>& d) {
  std::vector<Place> out;
  if (n < 2) return out;
  const auto m = static_cast<std::uint64_t>(largest_degree(d, false));
  const auto b = term_budget(n, m, 3);
  if (!b) return out;
  const QList p = poly_rde::trim(p_in);
  // The curve as yⁿ − P(x) = 0, each term holding the exponent of x, the exponent of y and the
  // coefficient.
  std::vector<puiseux::BivariateTerm> curve{{0, static_cast<std::uint32_t>(n), BigRat(BigInt(1))}};
  for (std::size_t i = 0; i < p.size(); ++i)
    if (!p[i].is_zero()) curve.push_back({static_cast<std::uint32_t>(i), 0, -p[i]});
  // The set merges a root shared by P and several denominators, which would otherwise be reported
  // repeatedly, and yields the points by increasing x.
  std::set<BigRat> candidates;
  for (BigRat& r : rational_roots(p)) candidates.insert(std::move(r));
  for (const RatFn& a : d)
    for (BigRat& r : rational_roots(a.den)) candidates.insert(std::move(r));
  for (const BigRat& x0 : candidates) {
    const auto branches = unwrap(puiseux::expand_at_point(curve, x0, *b));
    ConjugateRule rule;
    for (std::size_t k = 0; k < branches.size(); ++k) {
      const auto& br = branches[k];
      const std::uint64_t e = br.ramification;
      if (!rule.represents(e)) continue;
      const auto y = vanhoeij::branch_series(br);
      if (!y) continue;
      const auto ei = static_cast<std::int64_t>(e);
      const LocalSeries f = vanhoeij::element_series(d, x0, e, 2 * ei + 4, *y);
      // With x = x0 + t^e, dx = e·t^(e−1)·dt, so the residue is e times the coefficient of t^−e.
      // For dx/x on y² = x at 0, e = 2 and the residue is 2. Series hold nonzero coefficients
      // only, so a missing key means residue zero.
      auto it = f.find(-ei);
      if (it == f.end()) continue;
      BigRat residue = it->second * BigRat(BigInt(e));
      BigRat y0;
      for (const puiseux::RatTerm& t : br.terms)
        if (t.exp.is_zero()) {
          y0 = t.coeff;
          break;
        }
      // k is the position among all branches at x0, conjugates included, not the number of places
      // reported so far.
      out.push_back({std::move(y0), x0, std::move(residue), k, e, false});
    }
  }
  return out;
}

std::vector<puiseux::RatPuiseuxExpansion> branches_at_infinity(std::uint64_t n, const QList& p_in,
                                                               std::uint32_t budget) {
  const QList p = poly_rde::trim(p_in);
  // Exponents of the curve's terms are 32 bits wide, so a larger n is refused before the cast
  // could cut it.
  if (p.empty() || n > UINT32_MAX) return {};
  const auto d = static_cast<std::uint32_t>(p.size() - 1);
  const auto ny = static_cast<std::uint32_t>(n);
  // y^n = P(x) with u = 1/x, w = 1/y: Σ aᵢ·u^(d−i)·w^n − u^d = 0.
  std::vector<puiseux::BivariateTerm> curve;
  // For y² = x³ + 1 this builds (1 + u³)·w² − u³ = 0, whose branches start w = ±u^(3/2), with
  // ramification 2.
  for (std::uint32_t i = 0; i <= d; ++i)
    if (!p[i].is_zero()) curve.push_back({d - i, ny, p[i]});
  curve.push_back({d, 0, BigRat(BigInt(-1))});
  return unwrap(puiseux::rational_branches(curve, budget));
}

LocalSeries poly_series_at_infinity(const QList& p, std::int64_t e, std::int64_t n) {
  LocalSeries s;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i].is_zero()) continue;
    // x^i becomes t^(−e·i). The product is formed in 128 bits, so the range test comes before the
    // key is narrowed.
    const __int128 key = -static_cast<__int128>(e) * static_cast<__int128>(i);
    if (key >= n || key < INT64_MIN) continue;
    auto [it, fresh] = s.try_emplace(static_cast<std::int64_t>(key));
    it->second += p[i];
  }
  // With e = 0 all powers share key 0 and may cancel. Zeros must go, because callers take the
  // first key as the valuation.
  std::erase_if(s, [](const auto& kv) { return kv.second.is_zero(); });
  return s;
}

LocalSeries ratfn_series_at_infinity(const RatFn& a, std::int64_t e, std::int64_t n) {
  const LocalSeries s = poly_series_at_infinity(a.num, e, kNoTruncation);
  const LocalSeries q = poly_series_at_infinity(a.den, e, kNoTruncation);
  // The numerator's pole at t = 0 needs that many more terms of 1/den.
  const std::int64_t vs = s.empty() ? 0 : s.begin()->first;
  // A numerator x² with e = 1 starts at t^−2, so a result below t^5 needs 1/den below t^7. A zero
  // denominator has no inverse and gives the empty series.
  auto inv = vanhoeij::series_inverse(q, n - std::min<std::int64_t>(0, vs));
  if (!inv) return {};
  return vanhoeij::series_mul(s, *inv, n);
}

std::vector<Place> infinite_places(std::uint64_t n, const QList& p_in,
                                   const std::vector<RatFn>& d) {
  std::vector<Place> out;
  const QList p = poly_rde::trim(p_in);
  const auto deg = static_cast<std::uint64_t>(std::max<std::int64_t>(0, poly_rde::degree(p)));
  // Numerators count here, unlike at finite points, because a polynomial coefficient has its pole
  // at infinity.
  const auto m = static_cast<std::uint64_t>(largest_degree(d, true));
  const auto b = term_budget(m, deg, n);
  // Leaves room for the 4 added in the next call.
  if (!b || *b > INT32_MAX - 4) return out;
  const auto branches = branches_at_infinity(n, p, *b + 4);
  ConjugateRule rule;
  for (std::size_t k = 0; k < branches.size(); ++k) {
    const auto& br = branches[k];
    const std::uint64_t e = br.ramification;
    if (!rule.represents(e)) continue;
    const auto ei = static_cast<std::int64_t>(e);
    const std::int64_t q = ei * (2 * static_cast<std::int64_t>(deg) + 2) + 8;
    const auto w = vanhoeij::branch_series(br);
    if (!w || w->empty()) continue;
    // Y = 1/w has valuation −val(w); each power of it and each pole of a
    // coefficient takes that much more of Y.
    const std::int64_t vw = std::max<std::int64_t>(0, w->begin()->first);
    const std::int64_t extra =
        ei * static_cast<std::int64_t>(m) + vw * static_cast<std::int64_t>(d.size() + 1);
    const auto y = vanhoeij::series_inverse(*w, q + extra);
    if (!y) continue;
    const LocalSeries f = coefficient_sum_at_infinity(d, e, q, *y);
    // Here x = t^−e and dx = −e·t^(−e−1)·dt, so the residue is −e times the coefficient of t^e.
    // For dx/x on y² = x³ + 1, e = 2 gives −2, which balances the residues 1 and 1 at the two
    // places over x = 0.
    auto it = f.find(ei);
    if (it == f.end()) continue;
    out.push_back({BigRat(), BigRat(), -(it->second * BigRat(BigInt(e))), k, e, true});
  }
  return out;
}

std::vector<Place> enumerate_places(std::uint64_t n, const QList& p, const std::vector<RatFn>& d) {
  std::vector<Place> out = finite_places(n, p, d);
  for (Place& pl : infinite_places(n, p, d)) out.push_back(std::move(pl));
  return out;
}

namespace {
// Keeps order and length, so entry i belongs to place i of the full list.
std::vector<PlaceResidue> projected(const std::vector<Place>& places) {
  std::vector<PlaceResidue> out;
  out.reserve(places.size());
  for (const Place& p : places) out.push_back(project(p));
  return out;
}
}  // namespace

std::vector<PlaceResidue> finite_place_residues(std::uint64_t n, const QList& p,
                                                const std::vector<RatFn>& d) {
  return projected(finite_places(n, p, d));
}
std::vector<PlaceResidue> infinite_place_residues(std::uint64_t n, const QList& p,
                                                  const std::vector<RatFn>& d) {
  return projected(infinite_places(n, p, d));
}
std::vector<PlaceResidue> place_residues(std::uint64_t n, const QList& p,
                                         const std::vector<RatFn>& d) {
  return projected(enumerate_places(n, p, d));
}

}  // namespace vortanix::residues
