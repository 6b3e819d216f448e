// Polynomials over K = Q[t]/(m): norms over Q, roots in K and the
// factorisation over K by the squarefree norm of a shift.
#include <algorithm>
#include <numeric>

#include "core/flint/integer.hpp"
#include "core/flint/nmod_poly.hpp"
#include "core/flint/poly.hpp"
#include "core/flint/poly_mat.hpp"
#include "core/flint/qpoly.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/puiseux/flint_elem.hpp"
#include "core/poly/puiseux/internal.hpp"

namespace vortanix::puiseux {

namespace {

// Res(a, b) of two rational polynomials, through FLINT.
BigRat resultant(const RatPoly& a, const RatPoly& b) {
  return FlintQPoly::resultant(FlintQPoly::from_rationals(a), FlintQPoly::from_rationals(b));
}

// The polynomial of degree < n through the points (i, ys_i), i = 0 … n − 1:
// FLINT's interpolation of the integer values D·ys_i, divided by D.
RatPoly interpolate(const std::vector<BigRat>& ys) {
  BigInt d(1);
  for (const BigRat& v : ys) d = number_theory::lcm(d, v.den());
  std::vector<BigInt> vs;
  vs.reserve(ys.size());
  for (const BigRat& v : ys) vs.push_back((v * BigRat(d)).num());
  FlintQPoly p = FlintQPoly::interpolate_naturals(vs);
  FlintQPoly::scalar_div(p, p, d);
  return detail::trimmed(p.coefficients());
}

// A squarefree image modulo a prime that keeps the degree proves f
// squarefree, for a fraction of the exact test; the images of a norm that is
// not squarefree never are, and those go on to the exact test.
bool squarefree_modulo_a_prime(const FlintQPoly& f) {
  const std::int64_t len = f.length();
  if (len < 3) return false;
  for (const std::uint64_t q : {4611686018427388039u, 4611686018427388073u}) {
    NmodPoly a(q), da(q), g(q);
    a.set_numerator_mod(f);
    if (a.length() != len) continue;
    NmodPoly::derivative(da, a);
    NmodPoly::gcd(g, a, da);
    if (g.degree() == 0) return true;
  }
  return false;
}

// Whether p is squarefree, by FLINT's gcd over Z rather than a rational
// Euclid on the norm's large coefficients.
bool squarefree(const detail::Elem& p) { return squarefree_modulo_a_prime(p) || p.is_squarefree(); }
bool squarefree(const RatPoly& p) { return squarefree(detail::Elem(p)); }

// factor_rational_poly on a FLINT rational polynomial: its numerator is the
// integer polynomial that one factors (the denominator of a canonical
// fmpq_poly is the lcm of its coefficients' denominators).
std::vector<RationalFactor> factor_norm(const detail::Elem& p) {
  budget::poll();
  const std::int64_t low = p.valuation();
  if (p.length() - low < 2) return {};
  const std::optional<FlintPolyFactors> fac = p.numerator_shifted_right(low).factor();
  std::vector<RationalFactor> out;
  if (!fac) return out;
  for (const auto& [h, e] : fac->factors) {
    const std::int64_t deg = h.degree();
    if (deg < 1) continue;
    const std::vector<BigInt> cs = h.coefficients();
    const BigInt& lead = cs.back();
    RatPoly monic(cs.size());
    for (std::size_t j = 0; j < cs.size(); ++j) monic[j] = BigRat(cs[j], lead);
    out.push_back({std::move(monic), static_cast<std::uint64_t>(deg)});
  }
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
  const auto n = static_cast<std::size_t>(m.degree());
  const std::size_t len = g.coeffs.size();
  budget::poll_size(n * n * len);
  const auto sn = static_cast<std::int64_t>(n);
  // cols[i·n + j]: t^j · g_i reduced modulo m.
  std::vector<detail::Elem> cols(len * n);
  for (std::size_t i = 0; i < len; ++i) {
    budget::poll();
    detail::Elem c(g.coeffs[i]);
    if (c.length() > sn) FlintQPoly::rem(c, c, m);
    for (std::size_t j = 0; j < n; ++j) {
      cols[i * n + j] = c;
      FlintQPoly::shift_left(c, c, 1);
      if (c.length() > sn) FlintQPoly::rem(c, c, m);
    }
  }
  FlintInteger den = FlintInteger::from_i64(1);
  for (const detail::Elem& c : cols) {
    const FlintInteger d = c.denominator_integer();
    den = den / FlintInteger::gcd(den, d) * d;
  }
  FlintPolyMat a(n, n);
  for (std::size_t i = 0; i < len; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      const detail::Elem& c = cols[i * n + j];
      a.set_scaled_numerator_column(j, static_cast<std::int64_t>(i), c,
                                    den / c.denominator_integer());
    }
  // det(D·M) = D^n · det(M).
  detail::Elem out(FlintQPoly::from_flint_poly(a.det()));
  FlintQPoly::scalar_div(out, out, den.pow(n));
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
  if (n.length() < 2) return std::nullopt;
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

// Whether a polynomial irreducible over Q of degree d stays irreducible over
// K: when K is a field of degree n prime to d, a root β of it has
// [K(β) : Q] divisible by both d and n, so by d·n, and [K(β) : K] = d. Then
// no norm is needed: the shift search could only find it whole.
bool stays_irreducible(const NumberField& k, bool field, std::uint64_t d) {
  const std::int64_t n = detail::last_nonzero(k.minpoly());
  return field && n >= 1 && std::gcd(d, static_cast<std::uint64_t>(n)) == 1;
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
  const auto deg = static_cast<std::uint64_t>(KPoly::degree(f));
  if (parts.size() == 1 && parts[0].degree == deg && stays_irreducible(k, field, deg))
    return std::vector<FieldFactor>{{f, deg}};
  if (parts.size() < 2) return std::nullopt;
  std::vector<FieldFactor> out;
  for (const RationalFactor& p : parts) {
    KPoly h = lift(k, p.factor);
    if (p.degree == 1 || stays_irreducible(k, field, p.degree)) {
      out.push_back({std::move(h), p.degree});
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

RatPoly rat_poly_rem(const RatPoly& a, const RatPoly& b) {
  if (dense::qlist::degree(b) < 0)
    internal_fault("puiseux::rat_poly_rem: division by the zero polynomial");
  return dense::qlist::divrem(a, b).second;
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
