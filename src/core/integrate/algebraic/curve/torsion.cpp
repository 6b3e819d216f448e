/*
 * Decides whether an integer-weighted sum of points on y² = P(x) has finite order in the Jacobian.
 * find_order clears denominators and common factors from the weights, passes odd-degree curves
 * straight to search_order, and for even degree first moves a rational root to infinity.
 * search_order gathers orders from order_mod at up to four small primes and combines them into one
 * candidate m. When the divisor holds rational points alone, confirm then tests m·D = 0 over Q. A
 * helper that cannot handle its input returns nothing, which the callers turn into a skipped prime
 * or an undecided verdict.
 */
#include "core/integrate/algebraic/curve/torsion.hpp"

#include <algorithm>
#include <cmath>

#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/curve/jacobian.hpp"
#include "core/modular/modular.hpp"
#include "core/modular/number_theory.hpp"
#include "core/modular/word.hpp"
#include "core/poly/puiseux/puiseux.hpp"

namespace vortanix::jacobian_torsion {

namespace {
using V = TorsionVerdict;
constexpr V kUndecided{V::kUndecided, 0};

BigRat one() { return BigRat(BigInt(1)); }
// f(x) mod p by Horner's rule, for residues x and coefficients.
std::uint64_t eval_mod(const ModPoly& f, std::uint64_t x, std::uint64_t p) {
  std::uint64_t r = 0;
  for (std::size_t i = f.size(); i > 0; --i)
    r = modular::add_mod(modular::mul_mod(r, x, p), f[i - 1], p);
  return r;
}
// The sign is lost here, since GMP limbs hold the magnitude; both callers look at w.sign()
// afterwards and negate the divisor themselves. More than 64 bits would not fit the single limb
// that is read.
std::optional<std::uint64_t> magnitude_u64(const BigInt& w) {
  if (w.bit_length() > 64) return std::nullopt;
  return static_cast<std::uint64_t>(mpz_getlimbn(w.raw(), 0));
}

// |w|·(X, Y), negated for w < 0, added to acc.
bool add_term(const HyperellipticCurveModP& c, MumfordDivisorModP& acc, std::uint64_t X,
              std::uint64_t Y, const BigInt& w) {
  if (w.is_zero()) return true;
  // The group law holds for points of the curve, so a pair (X, Y) that misses y² = f(x) is refused
  // before it can reach the Cantor arithmetic. A zero weight has already returned and is not
  // checked.
  if (modular::mul_mod(Y, Y, c.p) != eval_mod(c.f, X, c.p)) return false;
  auto mag = magnitude_u64(w);
  if (!mag) return false;
  MumfordDivisorModP t = mul_mod(c, *mag, point_divisor_mod(c.p, X, Y));
  if (w.sign() < 0) t = neg_mod(c.p, t);
  acc = cantor_add_mod(c, acc, t);
  return true;
}

// The order of D modulo p, or nothing when the prime is unusable.
std::optional<std::uint64_t> order_mod(const QList& P, const std::vector<DivisorPoint>& points,
                                       const std::vector<AlgebraicPlace>& algebraic,
                                       std::uint64_t p, std::uint64_t g) {
  auto red = poly_mod(P, p);
  const std::size_t d = P.size() - 1;
  // A shorter reduction means that p divides the leading coefficient: the degree, and with it the
  // genus, would drop, so the prime is passed over.
  if (!red || red->size() != d + 1) return std::nullopt;
  const std::uint64_t lc = red->back();
  ModPoly f(d + 1);
  // Builds the monic model. Multiplying y² = P(x) by lc^(d−1) and setting X = lc·x, Y = lc^g·y
  // gives f(X) with coefficients P[i]·lc^(d−1−i); this works because d − 1 = 2g. For 2x⁵ + 1, lc =
  // 2 and g = 2, so f = X⁵ + 16, and the point (0, 1) becomes (0, 4) with 4² = 16.
  for (std::size_t i = 0; i < d; ++i)
    f[i] = modular::mul_mod((*red)[i], modular::pow_mod(lc, d - 1 - i, p), p);
  f[d] = 1;
  // Squarefree modulo p.
  ModPoly df;
  // In characteristic p the derivative can lose its top term or vanish when p divides an exponent,
  // hence the trimming before the gcd. A gcd of one coefficient is a nonzero constant, so f has no
  // repeated root and the curve stays smooth modulo p.
  for (std::size_t i = 1; i <= d; ++i) df.push_back(modular::mul_mod(f[i], i % p, p));
  while (!df.empty() && df.back() == 0) df.pop_back();
  if (df.empty() || poly_xgcd_mod(f, df, p).g.size() != 1) return std::nullopt;
  const std::uint64_t lambda = modular::pow_mod(lc, g, p);
  const HyperellipticCurveModP c{f, p, g};
  // u = 1 with v = 0 is the Mumford form of the zero divisor, the start value of the sum.
  MumfordDivisorModP acc{{1}, {}};
  for (const DivisorPoint& pt : points) {
    auto x = modular::reduce_rational(pt.x, p), y = modular::reduce_rational(pt.y, p);
    if (!x || !y ||
        !add_term(c, acc, modular::mul_mod(*x, lc, p), modular::mul_mod(*y, lambda, p), pt.weight))
      return std::nullopt;
  }
  for (const AlgebraicPlace& a : algebraic) {
    auto m = poly_mod(poly_rde::trim(a.minimal_polynomial), p);
    auto ax = poly_mod(a.x, p), ay = poly_mod(a.y, p);
    const std::int64_t dm = poly_rde::degree(a.minimal_polynomial);
    if (!m || !ax || !ay || static_cast<std::int64_t>(m->size()) - 1 != dm) return std::nullopt;
    std::vector<std::uint64_t> roots;
    for (std::uint64_t r = 0; r < p; ++r)
      if (eval_mod(*m, r, p) == 0) roots.push_back(r);
    // The place is usable modulo p only when its polynomial keeps its degree and has that many
    // distinct roots among the residues. Otherwise some of its points would lie in an extension
    // field, which this arithmetic over F_p cannot represent. The test runs even for a zero
    // multiplicity.
    if (static_cast<std::int64_t>(roots.size()) != dm) return std::nullopt;
    if (a.multiplicity.is_zero()) continue;
    // With flag set each root contributes a point; without it the smallest root stands for the
    // place.
    for (std::size_t i = 0; i < (a.flag ? roots.size() : std::min<std::size_t>(1, roots.size()));
         ++i) {
      const std::uint64_t X = modular::mul_mod(eval_mod(*ax, roots[i], p), lc, p);
      const std::uint64_t Y = modular::mul_mod(eval_mod(*ay, roots[i], p), lambda, p);
      if (!add_term(c, acc, X, Y, a.multiplicity)) return std::nullopt;
    }
  }
  if (is_zero_divisor(acc)) return 1;
  // Upper Hasse–Weil bound (√p + 1)^(2g) on the size of the Jacobian over F_p, which the order
  // cannot exceed. For p = 3, g = 2 it is 55.7, rounded up to 56, so 60 steps are made. For g = 3
  // the prime 23 gives about 37900 and is kept, while 29 gives about 67800, above the cap of
  // 65536, and is skipped.
  const double bound = std::ceil(std::pow(std::sqrt(static_cast<double>(p)) + 1.0, 2.0 * g));
  // A bound past the cap (or not finite) would step without end in practice.
  if (!std::isfinite(bound) || bound + 4 > static_cast<double>(kMaxStepsPerPrime))
    return std::nullopt;
  const auto steps = static_cast<std::uint64_t>(bound) + 4;
  MumfordDivisorModP k_d = acc;
  // At the top of each pass k_d equals k·D, so the first k that gives zero is the exact order and
  // not just a multiple of it.
  for (std::uint64_t k = 1; k <= steps; ++k) {
    if (k % 1024 == 0) budget::poll();
    if (is_zero_divisor(k_d)) return k;
    k_d = cantor_add_mod(c, k_d, acc);
  }
  return std::nullopt;
}

// Exponent of l in n, so valuation(24, 2) = 3. n must be nonzero, since 0 % l stays 0 and the loop
// would not end; the orders passed in are at least 1.
std::uint64_t valuation(std::uint64_t n, std::uint64_t l) {
  std::uint64_t v = 0;
  while (n % l == 0) {
    n /= l;
    ++v;
  }
  return v;
}

bool too_big(const MumfordDivisor& d) {
  for (const QList* l : {&d.u, &d.v})
    for (const BigRat& c : *l)
      if (c.bit_length() > kMaxConfirmBits) return true;
  return false;
}

// m·D = 0 over Q: true, false, or nothing when the numbers grow too large.
std::optional<bool> confirm(const QList& P, const std::vector<DivisorPoint>& points,
                            std::uint64_t m, std::uint64_t g) {
  const std::size_t d = P.size() - 1;
  const BigRat lc = P.back();
  QList f(d + 1);
  // Same monic model as in order_mod, now with exact rationals, so that the result speaks about
  // the same divisor.
  for (std::size_t i = 0; i < d; ++i) {
    auto c = dense::qlist::rat_pow(lc, static_cast<std::int64_t>(d - 1 - i));
    if (!c) return std::nullopt;
    f[i] = P[i] * *c;
  }
  f[d] = one();
  f = poly_rde::trim(std::move(f));
  auto lambda = dense::qlist::rat_pow(lc, static_cast<std::int64_t>(g));
  if (!lambda) return std::nullopt;
  const HyperellipticCurve c{f, g};
  MumfordDivisor acc{poly_rde::one(), {}};
  for (const DivisorPoint& pt : points) {
    const BigRat X = lc * pt.x, Y = *lambda * pt.y;
    if (!(Y * Y == dense::eval(f, X))) return std::nullopt;
    auto mag = magnitude_u64(pt.weight);
    // The weight is capped as well, because the coefficients of a multiple grow quickly over Q and
    // mul_q runs before the next size check.
    if (!mag || *mag > kMaxStepsPerPrime) return std::nullopt;
    MumfordDivisor t{{-X, one()}, Y.is_zero() ? QList{} : QList{Y}};
    t = mul_q(c, *mag, t);
    // Negation maps v to −v modulo u. When u is constant the divisor is zero, there is nothing to
    // negate, and reduction by u is skipped.
    if (pt.weight.sign() < 0 && poly_rde::degree(t.u) >= 1)
      t.v = poly_rde::trim(rational_rde::divrem(dense::scale(t.v, -one()), t.u).second);
    acc = cantor_add(c, acc, t);
    if (too_big(acc)) return std::nullopt;
  }
  // Double-and-add, watching the size of the numbers.
  MumfordDivisor r{poly_rde::one(), {}}, base = acc;
  // The invariant is r + k·base = m·acc. For m = 5, r takes D, base goes to 2D and 4D, and r ends
  // at 5D.
  for (std::uint64_t k = m; k > 0;) {
    budget::poll();
    if (k & 1u) r = cantor_add(c, r, base);
    k >>= 1;
    // The doubling after the last bit is left out: its result would not be used, yet its larger
    // numbers could trip the size limit.
    if (k > 0) base = cantor_add(c, base, base);
    if (too_big(r) || too_big(base)) return std::nullopt;
  }
  return is_zero_divisor(r);
}
}  // namespace

AlgebraicPlace weight_algebraic_place(const AlgebraicPlace& place, BigInt multiplicity) {
  AlgebraicPlace r = place;
  r.multiplicity = std::move(multiplicity);
  return r;
}

TorsionVerdict search_order(const QList& p_in, const std::vector<DivisorPoint>& points,
                            const std::vector<AlgebraicPlace>& algebraic) {
  const QList P = poly_rde::trim(p_in);
  const std::int64_t d = poly_rde::degree(P);
  // Odd degree gives a single place at infinity, the base point of the Mumford representation;
  // degree 5 is the smallest with genus 2.
  if (d < 5 || d % 2 == 0) return kUndecided;
  const auto g = static_cast<std::uint64_t>((d - 1) / 2);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  // Starts at 3 because y² = f(x) is not smooth in characteristic 2. Four usable primes end the
  // search; fewer than two leave nothing to compare.
  for (std::uint64_t p = 3; p < 200 && pairs.size() < 4; p += 2) {
    if (!modular::is_prime_word(p)) continue;
    if (auto n = order_mod(P, points, algebraic, p, g)) pairs.emplace_back(p, *n);
  }
  if (pairs.size() < 2) return kUndecided;
  std::vector<std::uint64_t> primes;
  for (const auto& [p, n] : pairs) {
    std::uint64_t r = n;
    // Trial division. Once l² exceeds r, what remains is prime and l jumps to it. For n = 12, l =
    // 2 leaves r = 3, then l = 3 leaves 1 and the loop ends.
    for (std::uint64_t l = 2; l * l <= r || r > 1; ++l) {
      if (l * l > r) l = r;
      if (r % l != 0) continue;
      if (std::find(primes.begin(), primes.end(), l) == primes.end()) primes.push_back(l);
      while (r % l == 0) r /= l;
    }
  }
  BigInt m(1);
  for (std::uint64_t l : primes) {
    std::optional<std::uint64_t> e;
    for (const auto& [p, n] : pairs) {
      // Reduction at a good prime p keeps the part of a torsion order that is prime to p. So for p
      // ≠ l the exponents of l must agree: orders 5 at p = 3 and 10 at p = 7 give exponents 0 and
      // 1 for l = 2, which no torsion divisor allows.
      if (p == l) continue;
      const std::uint64_t v = valuation(n, l);
      if (e && *e != v) return {V::kNonTorsion, 0};
      e = v;
    }
    // At p = l reduction may shrink the l-part but cannot enlarge it, so a smaller exponent is
    // accepted here and a larger one rules torsion out.
    for (const auto& [p, n] : pairs)
      if (p == l && n % l == 0 && valuation(n, l) > e.value_or(0)) return {V::kNonTorsion, 0};
    for (std::uint64_t i = 0; i < e.value_or(0); ++i) m = m * BigInt(static_cast<long>(l));
  }
  if (m.bit_length() > 64) return {V::kNonTorsion, 0};
  // The verdict stores its order in 32 bits, so a wider candidate is not reported.
  if (m.bit_length() > 32) return kUndecided;
  const auto mm = static_cast<std::uint32_t>(m.to_i64());
  if (!algebraic.empty()) {
    // A point with y = 0 is killed by 2, so a sum of such points is torsion without any exact
    // multiplication. confirm takes rational points alone and cannot be used once algebraic places
    // are present.
    bool weierstrass = true;
    for (const DivisorPoint& pt : points) weierstrass = weierstrass && pt.y.is_zero();
    for (const AlgebraicPlace& a : algebraic)
      weierstrass = weierstrass && poly_rde::trim(a.y).empty();
    if (weierstrass) return {V::kTorsion, mm};
    return mm == 1 ? V{V::kTorsion, 1} : V{V::kUndecided, 1};
  }
  auto ok = confirm(P, points, mm, g);
  if (!ok) return kUndecided;
  // If D were torsion its order would have to be mm, so a nonzero mm·D settles the question the
  // other way.
  return *ok ? V{V::kTorsion, mm} : V{V::kNonTorsion, mm};
}

std::optional<std::pair<QList, std::vector<DivisorPoint>>> move_root_to_infinity(
    const QList& p_in, const BigRat& a, const std::vector<DivisorPoint>& points) {
  const QList P = poly_rde::trim(p_in);
  const std::int64_t N = poly_rde::degree(P);
  QList q, power = poly_rde::one();
  // Builds q(x) = P(x + a) as Σ c·(x + a)^i, with power holding the current (x + a)^i.
  for (const BigRat& c : P) {
    if (!c.is_zero()) q = poly_rde::add(q, dense::scale(power, c));
    power = poly_rde::mul(power, {a, one()});
  }
  q.resize(static_cast<std::size_t>(N) + 1);
  QList r(q.rbegin(), q.rend());
  r = poly_rde::trim(std::move(r));
  // Reversing q gives t^N·P(a + 1/t), whose top coefficient is P(a) and the next one P′(a). Degree
  // N − 1 therefore means a simple root; a non-root gives N and a multiple root gives less. For x⁶
  // − 1 and a = 1 the result is 6t⁵ + 15t⁴ + 20t³ + 15t² + 6t + 1.
  if (poly_rde::degree(r) != N - 1) return std::nullopt;
  std::vector<DivisorPoint> out;
  for (const DivisorPoint& pt : points) {
    if (pt.x == a) return std::nullopt;
    // y² = P(x) times t^N gives (y·t^(N/2))² = r(t), hence the factor on y. With a = 1 a point at
    // x = 3 gets t = 1/2, and for N = 6 its y is divided by 8. A point at x = a would itself go to
    // infinity and is refused above.
    const BigRat t = one() / (pt.x - a);
    auto tp = dense::qlist::rat_pow(t, N / 2);
    if (!tp) return std::nullopt;
    out.push_back({t, pt.y * *tp, pt.weight});
  }
  return std::pair{std::move(r), std::move(out)};
}

TorsionVerdict find_order(std::uint64_t d, const QList& p_in,
                          const std::vector<RationalPlace>& places,
                          const std::vector<AlgebraicPlace>& algebraic) {
  if (d != 2) return kUndecided;
  const QList P = poly_rde::trim(p_in);
  if (poly_rde::degree(P) < 5) return kUndecided;
  BigInt L(1);
  for (const RationalPlace& pl : places)
    if (!pl.at_infinity) number_theory::lcm_assign_den(L, pl.coefficient);
  // w lists the finite rational places first and then the algebraic ones. The later loops walk it
  // with one index i, so they must visit and skip places in exactly this order.
  std::vector<BigInt> w;
  for (const RationalPlace& pl : places)
    if (!pl.at_infinity) w.push_back((pl.coefficient * BigRat(L)).num());
  for (const AlgebraicPlace& a : algebraic) w.push_back(a.multiplicity * L);
  // Dividing by the gcd makes the divisor primitive, and the order found belongs to that divisor.
  // Coefficients 2/3 and −2/3 give L = 3, weights 2 and −2, G = 2 and finally 1 and −1. G = 0
  // means that no finite place has weight.
  BigInt G(0);
  for (const BigInt& x : w) G = BigInt::gcd(G, x);
  if (G.is_zero()) return kUndecided;
  std::vector<DivisorPoint> points;
  std::vector<AlgebraicPlace> alg;
  std::size_t i = 0;
  for (const RationalPlace& pl : places) {
    if (pl.at_infinity) continue;
    BigInt wi = w[i++].tdiv(G);
    if (!wi.is_zero()) points.push_back({pl.x, pl.y, std::move(wi)});
  }
  for (const AlgebraicPlace& a : algebraic) {
    BigInt wi = w[i++].tdiv(G);
    if (!wi.is_zero()) alg.push_back(weight_algebraic_place(a, std::move(wi)));
  }
  if (points.empty() && alg.empty()) return kUndecided;
  if (poly_rde::degree(P) % 2 == 1) return search_order(P, points, alg);
  // move_root_to_infinity transforms rational points alone, so algebraic places end the
  // even-degree case.
  if (!alg.empty()) return kUndecided;
  // The change of variable takes x = ∞ to t = 0, but points holds finite places only, so weight at
  // infinity would be lost on the way.
  for (const RationalPlace& pl : places)
    if (pl.at_infinity && !pl.coefficient.is_zero()) return kUndecided;
  // A simple rational root that is the abscissa of no point; the roots come
  // from the factorisation, so no coefficient size makes this slow.
  std::optional<BigRat> root;
  for (const BigRat& r : puiseux::rational_roots(P)) {
    bool used = false;
    for (const DivisorPoint& pt : points) used = used || pt.x == r;
    if (!used) {
      root = r;
      break;
    }
  }
  if (!root) return kUndecided;
  auto moved = move_root_to_infinity(P, *root, points);
  if (!moved) return kUndecided;
  return search_order(moved->first, moved->second, {});
}

TorsionVerdict find_order_rational(std::uint64_t d, const QList& p,
                                   const std::vector<RationalPlace>& places) {
  return find_order(d, p, places, {});
}

}  // namespace vortanix::jacobian_torsion
