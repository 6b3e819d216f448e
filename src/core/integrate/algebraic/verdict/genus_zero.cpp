/*
 * Turns residues outside Q into two parallel lists, points of y² = P(x) with coordinates in a
 * field Q[t]/(M) and rows of rational residue coordinates, and passes both to
 * trager_log::qbasis_verdict. One route handles rational abscissae, where P(x₀) = d·c² and each
 * distinct d gets a column; the other handles a conjugate pair s ± √D, trying a field of degree 4
 * and then one of degree 8. Row i belongs to point i, and column 0 stands for the number 1.
 * Polynomials are coefficient lists, lowest degree first, with the empty list as zero. A failed
 * step returns nothing before any verdict is asked for.
 */
#include "core/integrate/algebraic/verdict/genus_zero.hpp"

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/flint/integer_ops.hpp"
#include "core/integrate/algebraic/curve/rational_constant.hpp"
#include "core/integrate/algebraic/curve/squarefree.hpp"
#include "core/integrate/algebraic/verdict/alg_tower.hpp"
#include "core/integrate/exact/number_field.hpp"

namespace vortanix::genus_zero {

namespace {
using Row = std::vector<BigRat>;
BigRat one() { return BigRat(BigInt(1)); }
using algebraic::rat;

// Trimmed lists drop their leading zeros, so they are widened back to n columns here. Entries past
// n would be lost silently, hence p must already be reduced below degree n.
Row padded(const QList& p, std::size_t n) {
  Row r(n);
  for (std::size_t i = 0; i < n && i < p.size(); ++i) r[i] = p[i];
  return r;
}

std::optional<BigInt> exact_isqrt(const BigInt& n) {
  if (n.sign() < 0 || mpz_perfect_square_p(n.raw()) == 0) return std::nullopt;
  BigInt r;
  mpz_sqrt(r.raw(), n.raw());
  return r;
}

// Proved prime (FLINT's primality proof); false when it cannot tell.
bool proved_prime(const BigInt& n) { return flint::proved_prime(n); }

// A rational residue c becomes (c, 0, …, 0), which is correct only while the first member of the
// family is 1.
std::vector<Row> place_rows(const std::vector<RationalPlace>& places, std::size_t n) {
  std::vector<Row> rows;
  for (const RationalPlace& pl : places) {
    Row r(n);
    if (n > 0) r[0] = pl.coefficient;
    rows.push_back(std::move(r));
  }
  return rows;
}

TorsionVerdict ask(const QList& p, const std::vector<RationalPlace>& places,
                   const std::vector<Row>& prow, const std::vector<AlgebraicPlace>& alg,
                   const std::vector<Row>& arow, std::size_t n,
                   const trager_log::TorsionSearch& search) {
  return trager_log::qbasis_verdict(p, places, prow, alg, arow, n, search);
}
}  // namespace

QList rem(const QList& p, const QList& q) {
  return poly_rde::trim(rational_rde::divrem(p, q).second);
}
QList poly_sub(const QList& p, const QList& q) { return poly_rde::add(p, dense::scale(q, -one())); }
// The modulus is the first argument here but the last one in compose_mod and rem.
QList mul_mod(const QList& r, const QList& p, const QList& q) {
  return rem(poly_rde::mul(p, q), r);
}
// f(g) mod r by Horner's rule from the top coefficient down, reducing after each product so the
// degrees stay below that of r. When g is a root of r in the field Q[t]/(r), this applies the
// automorphism t → g to f.
QList compose_mod(const QList& f, const QList& g, const QList& r) {
  QList acc;
  for (std::size_t i = f.size(); i > 0; --i) {
    acc = mul_mod(r, acc, g);
    if (!f[i - 1].is_zero()) acc = add_constant(acc, f[i - 1]);
  }
  return rem(acc, r);
}
// e(g) mod r for e of degree at most 1; higher coefficients of e would be ignored.
QList embed_linear(const QList& r, const QList& e, const QList& g) {
  const BigRat e0 = rational_rde::coeff(e, 0), e1 = rational_rde::coeff(e, 1);
  return rem(add_constant(dense::scale(g, e1), e0), r);
}
// e(t + s), again for degree at most 1: 3 + 2x with s = 1 becomes 5 + 2t.
QList shift_linear(const QList& e, const BigRat& s) {
  const BigRat e0 = rational_rde::coeff(e, 0), e1 = rational_rde::coeff(e, 1);
  return poly_rde::trim(QList{e0 + e1 * s, e1});
}
// Zero is the empty list, so a slot is made before adding; the trim restores the empty form when
// the constant cancels, which the emptiness tests of the callers rely on.
QList add_constant(const QList& p, const BigRat& c) {
  QList out = p;
  if (out.empty()) out.push_back(BigRat());
  out[0] += c;
  return poly_rde::trim(std::move(out));
}
// Testing numerator and denominator apart needs lowest terms: 8/18 left unreduced would be
// declined although it is (2/3)².
std::optional<BigRat> rational_sqrt(const BigRat& r) {
  if (r.sign() < 0) return std::nullopt;
  auto n = exact_isqrt(r.num());
  auto d = exact_isqrt(r.den());
  if (!n || !d) return std::nullopt;
  return BigRat(*n, *d);
}

// r = num/den has the same kernel as num·den, since they differ by den². For 12/5, m = 60: 2
// occurs twice and adds nothing, 3 occurs once, and the 5 left over is prime, giving 15 with c =
// 2/5.
std::optional<BigInt> squarefree_kernel(const BigRat& r) {
  if (r.is_zero()) return BigInt(0);
  BigInt m = (r.num() * r.den()).abs();
  const int sign = r.sign();
  BigInt acc(1);
  for (unsigned long p = 2; p < kTrialBound; ++p) {
    if ((p & 1023u) == 0) budget::poll();
    if (mpz_cmp_ui(m.raw(), p * p) < 0) break;
    unsigned count = 0;
    while (mpz_divisible_ui_p(m.raw(), p) != 0) {
      mpz_divexact_ui(m.raw(), m.raw(), p);
      ++count;
    }
    if (count % 2 == 1) acc *= BigInt(p);
  }
  // Every prime factor of m now exceeds the bound (or m < bound²: m is 1 or
  // a prime). A square contributes nothing; a prime is itself; below the
  // cube of the bound m is a prime, a prime squared or a product of two
  // distinct primes.
  BigInt bound(kTrialBound);
  const BigInt cube = bound * bound * bound;
  if (m == 1L || exact_isqrt(m)) return BigInt(sign) * acc;
  if (m < cube || proved_prime(m)) return BigInt(sign) * acc * m;
  return std::nullopt;
}

// From a² − b²·D = (u² − v²·D)² the root n gives u² = (a ± n)/2 and v = b/(2u). For 3 + 2√2, n =
// 1: (3 + 1)/2 = 2 is no square, (3 − 1)/2 = 1 is, so the root is 1 + √2. With b = 0 one of u, v
// must vanish, which the first branch covers.
std::optional<std::pair<BigRat, BigRat>> sqrt_in_quadratic_field(const BigRat& a, const BigRat& b,
                                                                 const BigRat& d) {
  if (b.is_zero()) {
    if (auto s = rational_sqrt(a)) return std::pair{*s, BigRat()};
    if (d.is_zero()) return std::nullopt;
    if (auto s = rational_sqrt(a / d)) return std::pair{BigRat(), *s};
    return std::nullopt;
  }
  auto n = rational_sqrt(a * a - b * b * d);
  if (!n) return std::nullopt;
  for (int tau : {1, -1}) {
    const BigRat t = (a + rat(tau) * *n) / rat(2);
    auto u = rational_sqrt(t);
    if (u && !u->is_zero()) return std::pair{*u, b / (rat(2) * *u)};
  }
  return std::nullopt;
}

// K(√e) is Galois over Q exactly when the conjugate ē of e is e times a square of K. For D = 2 and
// e = 2 + √2 the norm is 2, ē/e = 3 − 2√2 = (1 − √2)², and the step succeeds; for e = 1 + √2 the
// quotient −3 + 2√2 has no root in K and the caller turns to tower_step.
std::optional<QuarticStep> galois_quartic_step(const QList& k_in, const QList& e) {
  const QList k = poly_rde::trim(k_in);
  if (poly_rde::degree(k) != 2 || !k[1].is_zero()) return std::nullopt;
  const BigRat d = -k[0];
  auto adj = alg_tower::adjoin_sqrt(k, e);
  if (!adj || poly_rde::degree(adj->minimal_polynomial) != 4) return std::nullopt;
  // A square e (or K not a field) gives a reducible M: its "places" would
  // not be conjugates and the criterion would lose its proof.
  if (!alg_tower::is_irreducible(adj->minimal_polynomial)) return std::nullopt;
  const QList& m = adj->minimal_polynomial;
  const BigRat r0 = rational_rde::coeff(e, 0), r1 = rational_rde::coeff(e, 1);
  const BigRat norm = r0 * r0 - r1 * r1 * d;
  if (norm.is_zero()) return std::nullopt;
  // This is ē/e = ē²/norm, written out in the basis 1, w.
  auto omega = sqrt_in_quadratic_field((r0 * r0 + r1 * r1 * d) / norm, -rat(2) * r0 * r1 / norm, d);
  if (!omega) return std::nullopt;
  const QList& w = adj->alpha;
  const QList& s = adj->sqrt_beta;
  const QList s2 = mul_mod(m, add_constant(dense::scale(w, omega->second), omega->first), s);
  const QList theta{BigRat(), one()};
  // With θ = c·w + s for a rational c, these are the maps (w, s) → (w, s), (w, −s), (−w, s2) and
  // (−w, −s2), where s2² = ē.
  std::vector<QList> images = {rem(theta, m), rem(poly_sub(theta, dense::scale(s, rat(2))), m),
                               rem(poly_sub(poly_rde::add(s, s2), theta), m),
                               rem(poly_sub(poly_sub(s, s2), theta), m)};
  // Each image must be a root of M and all must differ; otherwise they are not the four
  // automorphisms.
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (!compose_mod(m, images[i], m).empty()) return std::nullopt;
    for (std::size_t j = 0; j < i; ++j)
      if (images[i] == images[j]) return std::nullopt;
  }
  return QuarticStep{m, w, s, std::move(images)};
}

// Adjoins √e and then √(e·ē), so that the root of ē is a quotient and needs no third extension.
// Elements of the quartic field are carried up by composing with a2->alpha.
std::optional<TowerStep> tower_step(const QList& k_in, const QList& e) {
  const QList k = poly_rde::trim(k_in);
  if (poly_rde::degree(k) != 2 || !k[1].is_zero()) return std::nullopt;
  const BigRat d = -k[0];
  auto a1 = alg_tower::adjoin_sqrt(k, e);
  if (!a1 || poly_rde::degree(a1->minimal_polynomial) != 4) return std::nullopt;
  const BigRat r0 = rational_rde::coeff(e, 0), r1 = rational_rde::coeff(e, 1);
  const BigRat norm = r0 * r0 - r1 * r1 * d;
  if (norm.is_zero()) return std::nullopt;
  auto a2 = alg_tower::adjoin_sqrt(a1->minimal_polynomial, QList{norm});
  if (!a2 || poly_rde::degree(a2->minimal_polynomial) != 8) return std::nullopt;
  if (!alg_tower::is_irreducible(a2->minimal_polynomial)) return std::nullopt;
  const QList& m2 = a2->minimal_polynomial;
  const QList w2 = compose_mod(a1->alpha, a2->alpha, m2);
  const QList s_e = compose_mod(a1->sqrt_beta, a2->alpha, m2);
  auto s1_inv =
      number_field::inverse_mod(number_field::Rationals{}, a1->sqrt_beta, a1->minimal_polynomial);
  if (!s1_inv) return std::nullopt;
  const QList s_conj = mul_mod(m2, a2->sqrt_beta, compose_mod(*s1_inv, a2->alpha, m2));
  const auto sq = [&](const QList& v) { return mul_mod(m2, v, v); };
  const auto lin = [&](int sign) { return add_constant(dense::scale(w2, rat(sign) * r1), r0); };
  // Confirms w2² = D, s_e² = e(w2) and s_conj² = e(−w2) in the final field before the points are
  // built on them.
  if (!rem(poly_sub(sq(w2), QList{d}), m2).empty() || !rem(poly_sub(sq(s_e), lin(1)), m2).empty() ||
      !rem(poly_sub(sq(s_conj), lin(-1)), m2).empty())
    return std::nullopt;
  return TowerStep{m2, w2, s_e, s_conj};
}

// Two passes, because the row width is known only once every kernel is collected. With P(x₀) = 12,
// d = 3 and c = 2, so a₀ = 1 and b₀ = 5 give the rows (1, 10) and (1, −10) over (1, √3). Roots of
// distinct squarefree integers are independent over Q, even √2, √3 and √6.
RouteVerdict rational_abscissa_verdict(const QList& p, const std::vector<RationalPlace>& places,
                                       const std::vector<ResidueComponent>& components,
                                       const trager_log::TorsionSearch& search) {
  struct Abscissa {
    BigRat x0;
    std::size_t slot;
    BigRat c;
  };
  std::vector<BigInt> kernels;
  std::vector<Abscissa> abscissae;
  for (const ResidueComponent& comp : components) {
    budget::poll();
    const QList q = poly_rde::trim(comp.q);
    if (comp.kind != 1 || poly_rde::degree(q) != 1) return std::nullopt;
    const BigRat x0 = -q[0];
    const BigRat v = dense::eval(p, x0);
    // At a zero of P the points for the two signs coincide.
    if (v.is_zero()) return std::nullopt;
    auto d = squarefree_kernel(v);
    // Kernel 1: P(x₀) is a square, so the residue is rational and its slot
    // would repeat the member 1 of the family.
    if (!d || *d == 1L) return std::nullopt;
    // Abscissae with equal kernels share a column; a second √d would make the family dependent.
    auto it = std::find(kernels.begin(), kernels.end(), *d);
    if (it == kernels.end()) it = kernels.insert(kernels.end(), *d);
    auto c = rational_sqrt(v / BigRat(*d));
    if (!c) return std::nullopt;  // unreachable for a true kernel
    abscissae.push_back({x0, static_cast<std::size_t>(it - kernels.begin()) + 1, *c});
  }
  const std::size_t n = 1 + kernels.size();
  std::vector<AlgebraicPlace> alg;
  std::vector<Row> arow;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const Abscissa& ab = abscissae[i];
    const BigRat a0 = rational_rde::coeff(components[i].a, 0);
    const BigRat b0 = rational_rde::coeff(components[i].b, 0);
    const BigRat d(kernels[ab.slot - 1]);
    for (int sigma : {1, -1}) {
      const BigRat yc = rat(sigma) * ab.c;
      alg.push_back({QList{-d, BigRat(), one()}, QList{ab.x0}, poly_rde::trim(QList{BigRat(), yc}),
                     BigInt(0), 0});
      Row r(n);
      r[0] = a0;
      r[ab.slot] = yc * b0;
      arow.push_back(std::move(r));
    }
  }
  return ask(p, places, place_rows(places, n), alg, arow, n, search);
}

// Substituting x = s + w removes the linear term of q: x² − 2x − 1 gives s = 1, D = 2 and roots 1
// ± w. P, a and b then become linear in w, and s is added back to each abscissa at the end.
RouteVerdict quadratic_abscissa_verdict(const QList& p, const std::vector<RationalPlace>& places,
                                        const std::vector<ResidueComponent>& components,
                                        const trager_log::TorsionSearch& search) {
  if (components.size() != 1 || components[0].kind != 2) return std::nullopt;
  const ResidueComponent& comp = components[0];
  const QList q = poly_rde::trim(comp.q);
  if (poly_rde::degree(q) != 2) return std::nullopt;
  const BigRat lambda = q[1] / q[2], mu = q[0] / q[2];
  const BigRat s = -lambda / rat(2);
  const BigRat d = (lambda / rat(2)) * (lambda / rat(2)) - mu;
  const QList k{-d, BigRat(), one()};
  const QList e = shift_linear(rem(p, q), s);
  const QList aw = shift_linear(comp.a, s), bw = shift_linear(comp.b, s);

  std::vector<AlgebraicPlace> alg;
  std::vector<Row> arow;
  std::size_t n = 0;
  if (auto qs = galois_quartic_step(k, e)) {
    const QList& m = qs->m;
    n = std::max<std::int64_t>(poly_rde::degree(m), 1);
    // The residue a + b·y at one point; the loop sends it and the point's coordinates through the
    // same automorphism, which keeps row and point matched. Columns are the powers of θ, starting
    // with 1.
    const QList rho = rem(poly_rde::add(compose_mod(aw, qs->w, m),
                                        rem(poly_rde::mul(compose_mod(bw, qs->w, m), qs->s), m)),
                          m);
    for (const QList& img : qs->images) {
      arow.push_back(padded(compose_mod(rho, img, m), n));
      alg.push_back({m, add_constant(compose_mod(qs->w, img, m), s), compose_mod(qs->s, img, m),
                     BigInt(0), 0});
    }
  } else if (auto ts = tower_step(k, e)) {
    const QList& m2 = ts->m2;
    n = std::max<std::int64_t>(poly_rde::degree(m2), 1);
    const QList neg_w = dense::scale(ts->w2, -one());
    const QList a1 = embed_linear(m2, aw, ts->w2), b1 = embed_linear(m2, bw, ts->w2);
    const QList ab = embed_linear(m2, aw, neg_w), bb = embed_linear(m2, bw, neg_w);
    const QList t1 = mul_mod(m2, b1, ts->s_e), t2 = mul_mod(m2, bb, ts->s_conj);
    // xs, ys and res are indexed together: the first two points lie over w2 with y = ±s_e, the
    // last two over −w2 with y = ±s_conj. Reordering one array alone would attach residues to the
    // wrong points.
    const QList xs[4] = {ts->w2, ts->w2, neg_w, neg_w};
    const QList ys[4] = {ts->s_e, dense::scale(ts->s_e, -one()), ts->s_conj,
                         dense::scale(ts->s_conj, -one())};
    const QList res[4] = {poly_rde::add(a1, t1), poly_sub(a1, t1), poly_rde::add(ab, t2),
                          poly_sub(ab, t2)};
    for (int i = 0; i < 4; ++i) {
      alg.push_back({m2, add_constant(rem(xs[i], m2), s), rem(ys[i], m2), BigInt(0), 0});
      arow.push_back(padded(rem(res[i], m2), n));
    }
  } else {
    return std::nullopt;
  }
  return ask(p, places, place_rows(places, n), alg, arow, n, search);
}

}  // namespace vortanix::genus_zero
