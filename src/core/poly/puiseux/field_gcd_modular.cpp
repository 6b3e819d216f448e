// The gcd over K = Q[t]/(m) of a polynomial over K and one with rational
// coefficients, when its degree is known: Euclid modulo word primes, where
// the coefficients cannot swell, then CRT and rational reconstruction. The
// candidate is proved by exact division over K, so a bad prime costs time,
// never a wrong answer.
#include <iterator>
#include <vector>

#include "core/flint/word.hpp"
#include "core/flint/nmod_poly.hpp"
#include "core/modular/modular.hpp"
#include "core/poly/dense/dense_poly_impl.hpp"
#include "core/poly/puiseux/flint_elem.hpp"
#include "core/poly/puiseux/internal.hpp"

namespace vortanix::puiseux::detail {

namespace {

// Word primes tried before the caller falls back to Euclid over K: enough
// for reconstructed coefficients of some 1800 bits.
constexpr int kMaxPrimes = 30;

class NElem : public NmodPoly {
 public:
  explicit NElem(std::uint64_t p) : NmodPoly(p) {}
  NElem(const NElem& o) : NmodPoly(o.modulus()) { set(o); }
  NElem(NElem&& o) noexcept = default;
  NElem& operator=(const NElem& o) {
    set(o);
    return *this;
  }
  NElem& operator=(NElem&& o) noexcept = default;
  ~NElem() = default;
};

using NPoly = std::vector<NElem>;  // trimmed: no zero leading element

void trim(NPoly& a) {
  while (!a.empty() && a.back().is_zero()) a.pop_back();
}

// F_p[t]/(m mod p) with m mod p squarefree: a product of fields, where a
// leading coefficient without inverse only marks the prime as unlucky. The
// layer's field object for its Euclid: one poll per pass and one per
// quotient term (the hooks), as over K.
struct ModGcdRing {
  using Elem = NElem;
  std::uint64_t p;
  NElem m;
  NElem unit;
  ModGcdRing(std::uint64_t prime, NElem modulus)
      : p(prime), m(std::move(modulus)), unit(prime), tmp(prime) {
    unit.set_coeff(0, 1);
  }
  NElem zero() const { return NElem(p); }
  const NElem& one() const { return unit; }
  static bool is_zero(const NElem& a) { return a.is_zero(); }
  NElem sub(const NElem& a, const NElem& b) const {
    NElem out(p);
    NmodPoly::sub(out, a, b);
    return out;
  }
  NElem mul(const NElem& a, const NElem& b) const {
    NElem out(p);
    NmodPoly::mul(out, a, b);
    NmodPoly::rem(out, out, m);
    return out;
  }
  std::optional<NElem> inv(const NElem& a) const {
    NElem out(p);
    if (!NmodPoly::invmod(out, a, m)) return std::nullopt;
    return out;
  }
  void submul(NElem& acc, const NElem& a, const NElem& b) const {
    NmodPoly::mul(tmp, a, b);
    NmodPoly::rem(tmp, tmp, m);
    NmodPoly::sub(acc, acc, tmp);
  }
  static void gcd_step() { budget::poll(); }
  static void division_step() { budget::poll(); }
  mutable NElem tmp;
};

// The primes above 2^62 in order; the first ones from a table, since a
// search costs as much as a whole gcd image.
std::uint64_t next_prime(int index, std::uint64_t previous) {
  static constexpr std::uint64_t kFirst[] = {
      4611686018427388039u, 4611686018427388073u, 4611686018427388081u, 4611686018427388091u,
      4611686018427388093u, 4611686018427388097u, 4611686018427388157u, 4611686018427388181u};
  if (index < static_cast<int>(std::size(kFirst))) return kFirst[index];
  return flint::word_next_prime(previous);
}

bool reduce_poly(NPoly& out, const std::vector<Elem>& a, std::uint64_t p) {
  out.assign(a.size(), NElem(p));
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!out[i].set_reduced(a[i])) return false;
  trim(out);
  return out.size() == a.size();
}

// The monic gcd modulo p, as d·n residues (coefficients below the leading
// one, each t^0 … t^(n−1)); false when the prime is unlucky.
bool gcd_image(std::vector<std::uint64_t>& out, const std::vector<Elem>& a,
               const std::vector<Elem>& r, const Elem& m, std::size_t d, std::uint64_t p) {
  NElem mp(p);
  if (!mp.set_reduced(m)) return false;
  const std::int64_t n = mp.degree();
  if (n != m.degree()) return false;
  NmodPoly::make_monic(mp, mp);
  {
    NElem dm(p), g(p);
    NmodPoly::derivative(dm, mp);
    NmodPoly::gcd(g, mp, dm);
    if (g.degree() != 0) return false;
  }
  const ModGcdRing ring(p, std::move(mp));
  NPoly x, y;
  if (!reduce_poly(x, r, p) || !reduce_poly(y, a, p)) return false;
  // Reduced modulo m_p, as the inverse modulo m_p requires.
  for (NPoly* v : {&x, &y}) {
    for (NElem& c : *v) NmodPoly::rem(c, c, ring.m);
    if (v->empty() || v->back().is_zero()) return false;
  }
  // A shorter first operand costs a pass of its own, which polls and needs
  // the other's leading coefficient invertible; the layer's Euclid swaps.
  if (x.size() < y.size()) {
    budget::poll();
    if (!ring.inv(y.back())) return false;
  }
  auto g = dense::list::gcd(ring, x, y, {.step = true, .division = false});
  if (!g || g->size() != d + 1) return false;
  out.assign(d * static_cast<std::size_t>(n), 0);
  for (std::size_t i = 0; i < d; ++i)
    for (std::int64_t j = 0; j < (*g)[i].length(); ++j)
      out[i * static_cast<std::size_t>(n) + static_cast<std::size_t>(j)] = (*g)[i].get_coeff(j);
  return true;
}

// The residues read as rationals: a candidate gcd, or nothing while some
// coefficient does not reconstruct yet.
std::optional<KPoly> reconstruct(const std::vector<BigInt>& crt, const BigInt& modulus,
                                 std::size_t d, std::size_t n) {
  const modular::ReconstructionRule rule = modular::unique_rule(modulus);
  KPoly out;
  out.coeffs.resize(d + 1);
  for (std::size_t i = 0; i < d; ++i) {
    FieldElem& c = out.coeffs[i];
    c.resize(n);
    for (std::size_t j = 0; j < n; ++j)
      if (!modular::reconstruct_rational(c[j], crt[i * n + j], modulus, rule)) return std::nullopt;
    c = trimmed(std::move(c));
  }
  out.coeffs[d] = FieldElem{BigRat(BigInt(1))};
  return out;
}

}  // namespace

std::optional<ModularGcd> field_gcd_modular(const NumberField& k, const KPoly& a, const RatPoly& r,
                                            std::size_t d) {
  const Elem m(trimmed(k.minpoly()));
  const std::int64_t deg_m = m.degree();
  if (deg_m < 1 || d < 1) return std::nullopt;
  const auto n = static_cast<std::size_t>(deg_m);
  std::vector<Elem> ae, re;
  ae.reserve(a.coeffs.size());
  for (const FieldElem& c : a.coeffs) ae.emplace_back(c);
  for (const BigRat& c : trimmed(r)) re.emplace_back(FieldElem{c});
  while (!ae.empty() && ae.back().is_zero()) ae.pop_back();
  if (ae.size() < d + 1 || re.size() < d + 1) return std::nullopt;

  // Rational constants are reduced elements as they stand (deg m ≥ 1).
  const KPoly r_k = [&] {
    KPoly out;
    for (const BigRat& c : trimmed(r))
      out.coeffs.push_back(c.is_zero() ? FieldElem{} : FieldElem{c});
    return out;
  }();
  std::vector<BigInt> crt(d * n);
  BigInt modulus(1);
  std::vector<std::uint64_t> image;
  std::optional<ModularGcd> out;
  std::uint64_t p = std::uint64_t{1} << 62;
  for (int used = 0, tried = 0; used < kMaxPrimes && tried < 4 * kMaxPrimes && !out; ++tried) {
    budget::poll();
    p = next_prime(tried, p);
    if (!gcd_image(image, ae, re, m, d, p)) continue;
    ++used;
    const std::uint64_t m_inv = modular::crt_inverse(modulus, p);
    for (std::size_t i = 0; i < image.size(); ++i)
      modular::crt_step(crt[i], modulus, image[i], p, m_inv);
    modulus *= BigInt(p);
    std::optional<KPoly> h = reconstruct(crt, modulus, d, n);
    if (!h) continue;
    // h | a and h | r with the degree of gcd(a, r): h is that gcd.
    std::optional<KPoly> q = field_exact_quotient(k, a, *h);
    if (!q || !field_exact_quotient(k, r_k, *h)) continue;
    out = ModularGcd{std::move(*h), std::move(*q)};
  }
  return out;
}

}  // namespace vortanix::puiseux::detail
