// The gcd over K = Q[t]/(m) of a polynomial over K and one with rational
// coefficients, when its degree is known: Euclid modulo word primes, where
// the coefficients cannot swell, then CRT and rational reconstruction. The
// candidate is proved by exact division over K, so a bad prime costs time,
// never a wrong answer.
#include <flint/fmpq.h>
#include <flint/fmpq_poly.h>
#include <flint/fmpz.h>
#include <flint/fmpz_vec.h>
#include <flint/nmod_poly.h>
#include <flint/ulong_extras.h>

#include <iterator>
#include <vector>

#include "core/flint/integer.hpp"
#include "core/poly/puiseux/flint_elem.hpp"
#include "core/poly/puiseux/internal.hpp"

namespace vortanix::puiseux::detail {

namespace {

// Word primes tried before the caller falls back to Euclid over K: enough
// for reconstructed coefficients of some 1800 bits.
constexpr int kMaxPrimes = 30;

class NElem {
 public:
  explicit NElem(mp_limb_t p) { nmod_poly_init(p_, p); }
  NElem(const NElem& o) {
    nmod_poly_init(p_, o.p_->mod.n);
    nmod_poly_set(p_, o.p_);
  }
  NElem& operator=(const NElem& o) {
    nmod_poly_set(p_, o.p_);
    return *this;
  }
  ~NElem() { nmod_poly_clear(p_); }
  nmod_poly_struct* get() { return p_; }
  const nmod_poly_struct* get() const { return p_; }
  bool is_zero() const { return nmod_poly_is_zero(p_) != 0; }

 private:
  nmod_poly_t p_;
};

using NPoly = std::vector<NElem>;  // trimmed: no zero leading element

void trim(NPoly& a) {
  while (!a.empty() && a.back().is_zero()) a.pop_back();
}

// F_p[t]/(m mod p) with m mod p squarefree: a product of fields, where a
// leading coefficient without inverse only marks the prime as unlucky.
struct ModRing {
  mp_limb_t p;
  NElem m;
  NElem tmp;
  void mul_sub(NElem& acc, const NElem& a, const NElem& b) {
    nmod_poly_mul(tmp.get(), a.get(), b.get());
    nmod_poly_rem(tmp.get(), tmp.get(), m.get());
    nmod_poly_sub(acc.get(), acc.get(), tmp.get());
  }
  bool make_monic(NPoly& a) {
    NElem& lead = a.back();
    if (nmod_poly_is_one(lead.get())) return true;
    NElem inv(p);
    if (!nmod_poly_invmod(inv.get(), lead.get(), m.get())) return false;
    for (NElem& c : a) {
      nmod_poly_mul(tmp.get(), c.get(), inv.get());
      nmod_poly_rem(c.get(), tmp.get(), m.get());
    }
    return true;
  }
  // a mod b for monic b, in place.
  void rem_monic(NPoly& a, const NPoly& b) {
    while (a.size() >= b.size()) {
      budget::poll();
      const NElem lead = a.back();
      const std::size_t shift = a.size() - b.size();
      for (std::size_t j = 0; j + 1 < b.size(); ++j) mul_sub(a[shift + j], lead, b[j]);
      a.pop_back();
      trim(a);
    }
  }
};

// The primes above 2^62 in order; the first ones from a table, since a
// search costs as much as a whole gcd image.
mp_limb_t next_prime(int index, mp_limb_t previous) {
  static constexpr mp_limb_t kFirst[] = {
      UWORD(4611686018427388039), UWORD(4611686018427388073), UWORD(4611686018427388081),
      UWORD(4611686018427388091), UWORD(4611686018427388093), UWORD(4611686018427388097),
      UWORD(4611686018427388157), UWORD(4611686018427388181)};
  if (index < static_cast<int>(std::size(kFirst))) return kFirst[index];
  return n_nextprime(previous, 1);
}

// e mod p into out; false when p divides e's denominator.
bool reduce(NElem& out, const Elem& e, mp_limb_t p, nmod_t mod) {
  const fmpq_poly_struct* q = e.get();
  const mp_limb_t den = fmpz_fdiv_ui(fmpq_poly_denref(q), p);
  if (den == 0) return false;
  const mp_limb_t inv = n_invmod(den, p);
  nmod_poly_zero(out.get());
  const slong len = fmpq_poly_length(q);
  for (slong i = 0; i < len; ++i) {
    const mp_limb_t c = fmpz_fdiv_ui(fmpq_poly_numref(q) + i, p);
    if (c != 0) nmod_poly_set_coeff_ui(out.get(), i, n_mulmod2_preinv(c, inv, mod.n, mod.ninv));
  }
  return true;
}

bool reduce_poly(NPoly& out, const std::vector<Elem>& a, mp_limb_t p, nmod_t mod) {
  out.assign(a.size(), NElem(p));
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!reduce(out[i], a[i], p, mod)) return false;
  trim(out);
  return out.size() == a.size();
}

// The monic gcd modulo p, as d·n residues (coefficients below the leading
// one, each t^0 … t^(n−1)); false when the prime is unlucky.
bool gcd_image(std::vector<mp_limb_t>& out, const std::vector<Elem>& a, const std::vector<Elem>& r,
               const Elem& m, std::size_t d, mp_limb_t p) {
  nmod_t mod;
  nmod_init(&mod, p);
  ModRing ring{p, NElem(p), NElem(p)};
  if (!reduce(ring.m, m, p, mod)) return false;
  const slong n = nmod_poly_degree(ring.m.get());
  if (n != fmpq_poly_degree(m.get())) return false;
  nmod_poly_make_monic(ring.m.get(), ring.m.get());
  {
    NElem dm(p), g(p);
    nmod_poly_derivative(dm.get(), ring.m.get());
    nmod_poly_gcd(g.get(), ring.m.get(), dm.get());
    if (nmod_poly_degree(g.get()) != 0) return false;
  }
  NPoly x, y;
  if (!reduce_poly(x, r, p, mod) || !reduce_poly(y, a, p, mod)) return false;
  // Reduced modulo m_p, as the inverse modulo m_p requires.
  for (NPoly* v : {&x, &y}) {
    for (NElem& c : *v) nmod_poly_rem(c.get(), c.get(), ring.m.get());
    if (v->empty() || v->back().is_zero()) return false;
  }
  while (!y.empty()) {
    budget::poll();
    if (!ring.make_monic(y)) return false;
    ring.rem_monic(x, y);
    std::swap(x, y);
  }
  if (x.size() != d + 1 || !ring.make_monic(x)) return false;
  out.assign(d * static_cast<std::size_t>(n), 0);
  for (std::size_t i = 0; i < d; ++i)
    for (slong j = 0; j < nmod_poly_length(x[i].get()); ++j)
      out[i * static_cast<std::size_t>(n) + static_cast<std::size_t>(j)] =
          nmod_poly_get_coeff_ui(x[i].get(), j);
  return true;
}

class FmpzVec {
 public:
  explicit FmpzVec(std::size_t n) : v_(_fmpz_vec_init(static_cast<slong>(n))), n_(n) {}
  FmpzVec(const FmpzVec&) = delete;
  FmpzVec& operator=(const FmpzVec&) = delete;
  ~FmpzVec() { _fmpz_vec_clear(v_, static_cast<slong>(n_)); }
  fmpz* operator[](std::size_t i) { return v_ + i; }

 private:
  fmpz* v_;
  std::size_t n_;
};

// The residues read as rationals: a candidate gcd, or nothing while some
// coefficient does not reconstruct yet.
std::optional<KPoly> reconstruct(FmpzVec& crt, const fmpz* modulus, std::size_t d, std::size_t n) {
  KPoly out;
  out.coeffs.resize(d + 1);
  fmpq_t q;
  fmpq_init(q);
  bool ok = true;
  for (std::size_t i = 0; i < d && ok; ++i) {
    FieldElem& c = out.coeffs[i];
    c.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
      if (!fmpq_reconstruct_fmpz(q, crt[i * n + j], modulus)) {
        ok = false;
        break;
      }
      fmpq_get_mpq(c[j].raw(), q);
    }
    c = trimmed(std::move(c));
  }
  fmpq_clear(q);
  if (!ok) return std::nullopt;
  out.coeffs[d] = FieldElem{BigRat(BigInt(1))};
  return out;
}

}  // namespace

std::optional<ModularGcd> field_gcd_modular(const NumberField& k, const KPoly& a, const RatPoly& r,
                                            std::size_t d) {
  flint::install_abort_handler();
  const Elem m(trimmed(k.minpoly()));
  const slong deg_m = fmpq_poly_degree(m.get());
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
  // Owned, since a stop may leave the loop below.
  FmpzVec crt(d * n), product(1);
  fmpz* modulus = product[0];
  fmpz_one(modulus);
  std::vector<mp_limb_t> image;
  std::optional<ModularGcd> out;
  mp_limb_t p = UWORD(1) << 62;
  for (int used = 0, tried = 0; used < kMaxPrimes && tried < 4 * kMaxPrimes && !out; ++tried) {
    budget::poll();
    p = next_prime(tried, p);
    if (!gcd_image(image, ae, re, m, d, p)) continue;
    ++used;
    for (std::size_t i = 0; i < image.size(); ++i)
      fmpz_CRT_ui(crt[i], crt[i], modulus, image[i], p, 0);
    fmpz_mul_ui(modulus, modulus, p);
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
