// Polynomials over K = Q[t]/(m): norms over Q, roots in K and the
// factorisation over K by the squarefree norm of a shift.
#include <flint/fmpq.h>
#include <flint/fmpq_poly.h>
#include <flint/fmpz_poly.h>
#include <flint/fmpz_poly_mat.h>
#include <flint/fmpz_vec.h>
#include <flint/nmod_poly.h>

#include <algorithm>

#include "core/flint/integer.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/puiseux/flint_elem.hpp"
#include "core/poly/puiseux/internal.hpp"

namespace vortanix::puiseux {

namespace {

// Res(a, b) of two rational polynomials, through FLINT.
BigRat resultant(const RatPoly& a, const RatPoly& b) {
  flint::install_abort_handler();
  fmpq_poly_t fa, fb;
  fmpq_poly_init(fa);
  fmpq_poly_init(fb);
  for (std::size_t i = 0; i < a.size(); ++i)
    fmpq_poly_set_coeff_mpq(fa, static_cast<slong>(i), a[i].raw());
  for (std::size_t i = 0; i < b.size(); ++i)
    fmpq_poly_set_coeff_mpq(fb, static_cast<slong>(i), b[i].raw());
  fmpq_t r;
  fmpq_init(r);
  fmpq_poly_resultant(r, fa, fb);
  BigRat out;
  fmpq_get_mpq(out.raw(), r);
  fmpq_clear(r);
  fmpq_poly_clear(fa);
  fmpq_poly_clear(fb);
  return out;
}

// The polynomial of degree < n through the points (i, ys_i), i = 0 … n − 1:
// FLINT's interpolation of the integer values D·ys_i, divided by D.
RatPoly interpolate(const std::vector<BigRat>& ys) {
  const std::size_t n = ys.size();
  BigInt d(1);
  for (const BigRat& v : ys) d = detail::lcm(d, v.den());
  fmpz* xs = _fmpz_vec_init(static_cast<slong>(n));
  fmpz* vs = _fmpz_vec_init(static_cast<slong>(n));
  for (std::size_t i = 0; i < n; ++i) {
    fmpz_set_ui(xs + i, i);
    fmpz_set_mpz(vs + i, (ys[i] * BigRat(d)).num().raw());
  }
  fmpq_poly_t p;
  fmpq_poly_init(p);
  fmpq_poly_interpolate_fmpz_vec(p, xs, vs, static_cast<slong>(n));
  fmpz_t den;
  fmpz_init(den);
  fmpz_set_mpz(den, d.raw());
  fmpq_poly_scalar_div_fmpz(p, p, den);
  RatPoly out(static_cast<std::size_t>(fmpq_poly_length(p)));
  fmpq_t c;
  fmpq_init(c);
  for (std::size_t i = 0; i < out.size(); ++i) {
    fmpq_poly_get_coeff_fmpq(c, p, static_cast<slong>(i));
    fmpq_get_mpq(out[i].raw(), c);
  }
  fmpq_clear(c);
  fmpz_clear(den);
  fmpq_poly_clear(p);
  _fmpz_vec_clear(xs, static_cast<slong>(n));
  _fmpz_vec_clear(vs, static_cast<slong>(n));
  return detail::trimmed(std::move(out));
}

// A squarefree image modulo a prime that keeps the degree proves f
// squarefree, for a fraction of the exact test; the images of a norm that is
// not squarefree never are, and those go on to the exact test.
bool squarefree_modulo_a_prime(const fmpq_poly_t f) {
  const slong len = fmpq_poly_length(f);
  if (len < 3) return false;
  bool found = false;
  for (const mp_limb_t q : {UWORD(4611686018427388039), UWORD(4611686018427388073)}) {
    nmod_poly_t a, da, g;
    nmod_poly_init(a, q);
    nmod_poly_init(da, q);
    nmod_poly_init(g, q);
    for (slong i = 0; i < len; ++i)
      nmod_poly_set_coeff_ui(a, i, fmpz_fdiv_ui(fmpq_poly_numref(f) + i, q));
    if (nmod_poly_length(a) == len) {
      nmod_poly_derivative(da, a);
      nmod_poly_gcd(g, a, da);
      found = nmod_poly_degree(g) == 0;
    }
    nmod_poly_clear(g);
    nmod_poly_clear(da);
    nmod_poly_clear(a);
    if (found) break;
  }
  return found;
}

// Whether p is squarefree, by FLINT's gcd over Z rather than a rational
// Euclid on the norm's large coefficients.
bool squarefree(const detail::Elem& p) {
  flint::install_abort_handler();
  return squarefree_modulo_a_prime(p.get()) || fmpq_poly_is_squarefree(p.get()) != 0;
}
bool squarefree(const RatPoly& p) { return squarefree(detail::Elem(p)); }

// factor_rational_poly on a FLINT rational polynomial: its numerator is the
// integer polynomial that one factors (the denominator of a canonical
// fmpq_poly is the lcm of its coefficients' denominators).
std::vector<RationalFactor> factor_norm(const detail::Elem& p) {
  budget::poll();
  const fmpq_poly_struct* q = p.get();
  const slong len = fmpq_poly_length(q);
  slong low = 0;
  while (low < len && fmpz_is_zero(fmpq_poly_numref(q) + low)) ++low;
  if (len - low < 2) return {};
  flint::install_abort_handler();
  fmpz_poly_t g;
  fmpz_poly_init2(g, len - low);
  for (slong i = low; i < len; ++i) fmpz_poly_set_coeff_fmpz(g, i - low, fmpq_poly_numref(q) + i);
  fmpz_poly_factor_t fac;
  fmpz_poly_factor_init(fac);
  fmpz_poly_factor(fac, g);
  std::vector<RationalFactor> out;
  BigInt c, lead;
  for (slong i = 0; i < fac->num; ++i) {
    const fmpz_poly_struct* h = fac->p + i;
    const slong deg = fmpz_poly_degree(h);
    if (deg < 1) continue;
    fmpz_get_mpz(lead.raw(), h->coeffs + deg);
    RatPoly monic(static_cast<std::size_t>(deg) + 1);
    for (slong j = 0; j <= deg; ++j) {
      fmpz_get_mpz(c.raw(), h->coeffs + j);
      monic[static_cast<std::size_t>(j)] = BigRat(c, lead);
    }
    out.push_back({std::move(monic), static_cast<std::uint64_t>(deg)});
  }
  fmpz_poly_factor_clear(fac);
  fmpz_poly_clear(g);
  return out;
}

// k.inverse(c), without the extended Euclid when c is 1, as it is for the
// monic factors.
std::optional<FieldElem> inverse_of(const NumberField& k, const FieldElem& c) {
  if (c.size() == 1 && c[0] == BigRat(BigInt(1))) return c;
  return k.inverse(c);
}

// KPoly::monic, with the inverse through inverse_of.
std::optional<KPoly> monic_of(const NumberField& k, const KPoly& p) {
  if (std::all_of(p.coeffs.begin(), p.coeffs.end(), [](const FieldElem& c) {
        return NumberField::is_zero(c);
      }))
    return KPoly{};
  const auto inv = inverse_of(k, p.coeffs[static_cast<std::size_t>(KPoly::degree(p))]);
  if (!inv) return std::nullopt;
  KPoly r;
  r.coeffs.reserve(p.coeffs.size());
  for (const FieldElem& c : p.coeffs) r.coeffs.push_back(k.mul(c, *inv));
  return KPoly::normalize(std::move(r));
}

KPoly lift(const NumberField& k, const RatPoly& p) {
  KPoly out;
  for (const BigRat& c : p) out.coeffs.push_back(k.from_rational(c));
  return KPoly::normalize(std::move(out));
}

FieldElem generator(const NumberField& k) { return k.reduce(QList{BigRat(), BigRat(BigInt(1))}); }

RatPoly norm_by_resultants(const NumberField& k, const KPoly& g) {
  const RatPoly& m = k.minpoly();
  const std::uint64_t v =
      (m.empty() || g.coeffs.empty()) ? 1 : (m.size() - 1) * (g.coeffs.size() - 1) + 1;
  budget::poll_size(v);
  const RatPoly mt = detail::trimmed(m);
  std::vector<BigRat> ys;
  ys.reserve(v);
  for (std::uint64_t x0 = 0; x0 < v; ++x0) {
    budget::poll();
    const BigRat xr{BigInt(x0)};
    RatPoly acc;
    BigRat p(BigInt(1));
    for (const FieldElem& gi : g.coeffs) {
      if (acc.size() < gi.size()) acc.resize(gi.size());
      for (std::size_t j = 0; j < gi.size(); ++j) acc[j] += gi[j] * p;
      p *= xr;
    }
    acc = detail::trimmed(std::move(acc));
    ys.push_back(mt.empty() || acc.empty() ? BigRat() : resultant(mt, acc));
  }
  return interpolate(ys);
}

// For monic m the norm is the determinant of multiplication by g on
// Q(x)[t]/(m): one polynomial determinant in place of a resultant at each
// of deg m · deg g + 1 points and the interpolation through them.
detail::Elem norm_by_determinant(const NumberField& k, const KPoly& g) {
  const detail::Elem m(detail::trimmed(k.minpoly()));
  const auto n = static_cast<std::size_t>(fmpq_poly_degree(m.get()));
  const std::size_t len = g.coeffs.size();
  budget::poll_size(n * n * len);
  flint::install_abort_handler();
  // cols[i·n + j]: t^j · g_i reduced modulo m.
  std::vector<detail::Elem> cols(len * n);
  for (std::size_t i = 0; i < len; ++i) {
    budget::poll();
    detail::Elem c(g.coeffs[i]);
    if (fmpq_poly_length(c.get()) > static_cast<slong>(n)) fmpq_poly_rem(c.get(), c.get(), m.get());
    for (std::size_t j = 0; j < n; ++j) {
      cols[i * n + j] = c;
      fmpq_poly_shift_left(c.get(), c.get(), 1);
      if (fmpq_poly_length(c.get()) > static_cast<slong>(n))
        fmpq_poly_rem(c.get(), c.get(), m.get());
    }
  }
  // No stop below: the raw FLINT values cannot leak.
  fmpz_t den, z, scale;
  fmpz_init_set_ui(den, 1);
  fmpz_init(z);
  fmpz_init(scale);
  for (const detail::Elem& c : cols) fmpz_lcm(den, den, fmpq_poly_denref(c.get()));
  fmpz_poly_mat_t a;
  fmpz_poly_mat_init(a, static_cast<slong>(n), static_cast<slong>(n));
  for (std::size_t i = 0; i < len; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      const fmpq_poly_struct* c = cols[i * n + j].get();
      fmpz_divexact(scale, den, fmpq_poly_denref(c));
      for (slong r = 0; r < fmpq_poly_length(c); ++r) {
        const fmpz* v = fmpq_poly_numref(c) + r;
        if (fmpz_is_zero(v)) continue;
        fmpz_mul(z, v, scale);
        fmpz_poly_set_coeff_fmpz(fmpz_poly_mat_entry(a, r, static_cast<slong>(j)),
                                 static_cast<slong>(i), z);
      }
    }
  fmpz_poly_t det;
  fmpz_poly_init(det);
  fmpz_poly_mat_det(det, a);
  fmpz_poly_mat_clear(a);
  // det(D·M) = D^n · det(M).
  detail::Elem out;
  fmpq_poly_set_fmpz_poly(out.get(), det);
  fmpz_pow_ui(den, den, n);
  fmpq_poly_scalar_div_fmpz(out.get(), out.get(), den);
  fmpz_poly_clear(det);
  fmpz_clear(scale);
  fmpz_clear(z);
  fmpz_clear(den);
  return out;
}

bool monic_modulus(const NumberField& k) {
  const std::int64_t d = detail::last_nonzero(k.minpoly());
  return d >= 1 && k.minpoly()[static_cast<std::size_t>(d)] == BigRat(BigInt(1));
}

detail::Elem norm_in_flint(const NumberField& k, const KPoly& g) {
  if (monic_modulus(k) && !g.coeffs.empty()) return norm_by_determinant(k, g);
  return detail::Elem(norm_by_resultants(k, g));
}

RatPoly norm_of(const NumberField& k, const KPoly& g) {
  if (monic_modulus(k) && !g.coeffs.empty())
    return detail::trimmed(norm_by_determinant(k, g).to_list());
  return norm_by_resultants(k, g);
}

// Whether K is a field: then each factor of a squarefree norm has a gcd
// with g of degree deg N_i / deg m, which the modular gcd needs to know.
// The recursions factor over one field many times in a row, so the answer
// for the last modulus is kept.
bool modulus_is_irreducible(const NumberField& k) {
  RatPoly m = detail::trimmed(k.minpoly());
  if (m.size() == 2) return true;
  if (m.size() < 2) return false;
  thread_local std::optional<std::pair<RatPoly, bool>> last;
  if (last && last->first == m) return last->second;
  const std::vector<RationalFactor> parts = factor_rational_poly(m);
  const bool out = parts.size() == 1 && parts[0].degree + 1 == m.size();
  last.emplace(std::move(m), out);
  return out;
}

// The factor of g over K that the norm factor nf (of a squarefree norm)
// stands for; rest := rest / h when rest still holds.
std::optional<KPoly> factor_for(const NumberField& k, bool field, const KPoly& g,
                                const RationalFactor& nf, std::optional<KPoly>& rest,
                                bool update_rest) {
  const std::size_t n = k.minpoly().empty() ? 0 : detail::trimmed(k.minpoly()).size() - 1;
  if (field && rest && n > 0 && nf.degree % n == 0) {
    // gcd(rest, nf) = gcd(g, nf): the factors already taken out of g are
    // prime to nf.
    if (auto mg = detail::field_gcd_modular(k, *rest, nf.factor, nf.degree / n)) {
      if (update_rest) rest = std::move(mg->quotient);
      return std::move(mg->gcd);
    }
  }
  std::optional<KPoly> h = detail::field_gcd(k, g, lift(k, nf.factor));
  if (h && KPoly::degree(*h) >= 1 && update_rest && rest)
    rest = detail::field_exact_quotient(k, *rest, *h);
  return h;
}

// The factors of the winning shift, or nothing when this shift fails.
std::optional<std::vector<FieldFactor>> factors_at_shift(const NumberField& k, bool field,
                                                         const KPoly& f, std::int64_t s) {
  // With rational coefficients the unshifted norm is f^(deg m): not
  // squarefree once deg m ≥ 2, so that try fails without computing it.
  if (s == 0 && detail::last_nonzero(k.minpoly()) >= 2 &&
      std::all_of(f.coeffs.begin(), f.coeffs.end(),
                  [](const FieldElem& c) { return NumberField::element_degree(c) <= 0; }))
    return std::nullopt;
  const FieldElem alpha = generator(k);
  const KPoly g = s == 0 ? f : taylor_shift_in_field(k, f, k.mul(k.from_int(-s), alpha));
  const detail::Elem n = norm_in_flint(k, g);
  if (fmpq_poly_length(n.get()) < 2) return std::nullopt;
  if (!squarefree(n)) return std::nullopt;
  std::vector<FieldFactor> out;
  const std::vector<RationalFactor> parts = factor_norm(n);
  // The norm is squarefree, so monic g is the product of its gcds with the
  // parts: the last one is what the others leave of g, and a lone part is g.
  std::optional<KPoly> rest = g;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::optional<KPoly> h;
    if (i > 0 && i + 1 == parts.size() && rest) h = std::move(rest);
    if (!h && field && parts.size() == 1) h = g;
    if (!h) h = factor_for(k, field, g, parts[i], rest, i + 1 < parts.size());
    if (!h || KPoly::degree(*h) < 1) return std::nullopt;
    KPoly back = s == 0 ? *h : taylor_shift_in_field(k, *h, k.mul(k.from_int(s), alpha));
    // The gcd and the quotient are monic and a shift keeps the leading
    // coefficient, so the division by it is only a check.
    auto monic = back.coeffs.empty() || back.coeffs.back() != k.from_int(1)
                     ? KPoly::monic(k, back)
                     : std::optional<KPoly>(std::move(back));
    if (!monic) return std::nullopt;
    const auto deg = static_cast<std::uint64_t>(KPoly::degree(*monic));
    out.push_back({std::move(*monic), deg});
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The shift search on monic squarefree f; f whole when no shift of the
// search gives a squarefree norm.
std::vector<FieldFactor> factors_by_shifts(const NumberField& k, bool field, const KPoly& f) {
  std::optional<std::vector<FieldFactor>> found;
  for (std::int64_t s = 0; s <= 8 && !found; ++s) found = factors_at_shift(k, field, f, s);
  if (!found) found = std::vector<FieldFactor>{{f, static_cast<std::uint64_t>(KPoly::degree(f))}};
  return std::move(*found);
}

// A squarefree f with rational coefficients is split over Q first: the
// norms of its rational factors are far cheaper to factor over Z than the
// norm of f, whose degree is deg m times deg f. Nothing when f is not of
// that kind or is irreducible over Q.
std::optional<std::vector<FieldFactor>> factors_over_rationals_first(const NumberField& k,
                                                                     bool field, const KPoly& f) {
  RatPoly r;
  r.reserve(f.coeffs.size());
  for (const FieldElem& c : f.coeffs) {
    if (NumberField::element_degree(c) > 0) return std::nullopt;
    r.push_back(c.empty() ? BigRat() : c[0]);
  }
  if (!squarefree(r)) return std::nullopt;
  const std::vector<RationalFactor> parts = factor_rational_poly(r);
  if (parts.size() < 2) return std::nullopt;
  std::vector<FieldFactor> out;
  for (const RationalFactor& p : parts) {
    KPoly h = lift(k, p.factor);
    if (p.degree == 1) {
      out.push_back({std::move(h), 1});
      continue;
    }
    for (FieldFactor& g : factors_by_shifts(k, field, h)) out.push_back(std::move(g));
  }
  return out;
}

// f with its trailing zeros removed; `x_divides` set when f(0) = 0 and f ≠ 0;
// the rest is f / x^k.
KPoly strip_x_power(const KPoly& f0, bool& x_divides) {
  const KPoly f = KPoly::normalize(f0);
  std::size_t low = 0;
  while (low < f.coeffs.size() && NumberField::is_zero(f.coeffs[low])) ++low;
  x_divides = !f.coeffs.empty() && low > 0;
  return KPoly{
      std::vector<FieldElem>(f.coeffs.begin() + static_cast<std::ptrdiff_t>(low), f.coeffs.end())};
}

}  // namespace

RatPoly rat_poly_rem(const RatPoly& a0, const RatPoly& b0) {
  RatPoly a = detail::trimmed(a0);
  const RatPoly b = detail::trimmed(b0);
  if (b.empty()) internal_fault("puiseux::rat_poly_rem: division by the zero polynomial");
  const BigRat inv = BigRat(BigInt(1)) / b.back();
  while (a.size() >= b.size()) {
    const BigRat q = a.back() * inv;
    const std::size_t shift = a.size() - b.size();
    for (std::size_t i = 0; i < b.size(); ++i) a[shift + i] -= q * b[i];
    a = detail::trimmed(std::move(a));
  }
  return a;
}

KPoly taylor_shift_in_field(const NumberField& k, const KPoly& f, const FieldElem& c) {
  return detail::fast_taylor_shift(k, f, c);
}

Result<RatPoly> norm_poly(const NumberField& k, const KPoly& g) {
  return detail::entry([&] { return norm_of(k, g); });
}

namespace detail {

FieldFactorization factor_in_field(const NumberField& k, const KPoly& f0) {
  FieldFactorization out;
  bool x_divides = false;
  const KPoly f1 = strip_x_power(f0, x_divides);
  if (x_divides) out.roots.emplace_back();
  if (KPoly::degree(f1) < 1) return out;
  const auto f = monic_of(k, f1);
  if (!f) return out;
  // A linear factor is its own root: every shift of the search finds it.
  if (KPoly::degree(*f) == 1) {
    out.roots.push_back(k.negate(f->coeffs[0]));
    return out;
  }
  const bool field = modulus_is_irreducible(k);
  std::optional<std::vector<FieldFactor>> found = factors_over_rationals_first(k, field, *f);
  if (!found) found = factors_by_shifts(k, field, *f);
  for (FieldFactor& h : *found) {
    if (h.degree != 1) {
      out.factors.push_back(std::move(h));
      continue;
    }
    const auto inv = inverse_of(k, h.factor.coeffs[1]);
    if (!inv) continue;
    out.roots.push_back(k.negate(k.mul(h.factor.coeffs[0], *inv)));
  }
  return out;
}

FieldRoots roots_in_field(const NumberField& k, const KPoly& f0) {
  FieldRoots out;
  bool x_divides = false;
  const KPoly f1 = strip_x_power(f0, x_divides);
  if (x_divides) out.roots.emplace_back();
  if (f1.coeffs.size() < 2) return out;
  if (f1.coeffs.size() == 2) {
    // One root, and the norm's factor through it has f1 as its gcd.
    if (const auto u = k.inverse(f1.coeffs[1])) {
      out.roots.push_back(k.negate(k.mul(f1.coeffs[0], *u)));
      return out;
    }
  }
  for (const RationalFactor& nf : factor_rational_poly(norm_of(k, f1))) {
    const auto g = field_gcd(k, f1, lift(k, nf.factor));
    // "No gcd" only comes from a reducible modulus; the roots it hides are
    // counted rather than dropped.
    if (!g) {
      out.missed += nf.degree;
      continue;
    }
    const std::int64_t d = KPoly::degree(*g);
    if (d == 1) {
      const auto u = k.inverse(g->coeffs[1]);
      if (!u) {
        out.missed += 1;
        continue;
      }
      out.roots.push_back(k.negate(k.mul(g->coeffs[0], *u)));
    } else if (d >= 2) {
      out.missed += static_cast<std::uint64_t>(d);
    }
  }
  return out;
}

}  // namespace detail

Result<FieldFactorization> factor_in_field(const NumberField& k, const KPoly& f) {
  return detail::entry([&] { return detail::factor_in_field(k, f); });
}

Result<FieldRoots> roots_in_field(const NumberField& k, const KPoly& f) {
  return detail::entry([&] { return detail::roots_in_field(k, f); });
}

}  // namespace vortanix::puiseux
