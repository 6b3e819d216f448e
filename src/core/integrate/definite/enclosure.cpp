// A rigorous enclosure of ∫ N/D over the real line: [−1, 1] directly and each
// tail mapped onto [0, 1] by x = ±1/t (only [0, 1] and one tail, doubled, for
// an even integrand). Each piece is covered by dyadic boxes;
// on a box f = N/D is replaced by a polynomial p with dyadic coefficients
// (its Taylor series, computed in doubles: any p will do, since the error is
// bounded exactly), and
//   |∫ (f − p)| ≤ width · max|N − p·D| / min|D|,
// where max and min come from the exact coefficients of the polynomials
// shifted to the box's centre. ∫ p and the bounds are exact rationals; only
// the final ends are rounded, outward.
#include <flint/fmpq.h>
#include <flint/fmpq_poly.h>
#include <flint/fmpz_poly.h>
#include <mpfr.h>

#include <cmath>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/integrate/definite/definite.hpp"

namespace vortanix::residue_theorem {

namespace {

RatUniPoly reverse(const RatUniPoly& p, std::size_t v) {
  RatUniPoly out(v + 1);
  for (std::size_t i = 0; i <= v; ++i) out[i] = coeff_or_zero(p, v - i);
  return poly_rde::trim(std::move(out));
}

std::size_t degree_or_zero(const RatUniPoly& p) { return p.empty() ? 0 : p.size() - 1; }

struct QPoly {
  fmpq_poly_t v;
  QPoly() { fmpq_poly_init(v); }
  ~QPoly() { fmpq_poly_clear(v); }
  QPoly(const QPoly&) = delete;
  QPoly& operator=(const QPoly&) = delete;
};

struct Q {
  fmpq_t v;
  Q() { fmpq_init(v); }
  ~Q() { fmpq_clear(v); }
  Q(const Q& o) {
    fmpq_init(v);
    fmpq_set(v, o.v);
  }
  Q& operator=(const Q& o) {
    fmpq_set(v, o.v);
    return *this;
  }
};

struct Z {
  fmpz_t v;
  Z() { fmpz_init(v); }
  ~Z() { fmpz_clear(v); }
  Z(const Z&) = delete;
  Z& operator=(const Z&) = delete;
};

void to_flint(fmpq_poly_t out, const RatUniPoly& p) {
  fmpq_poly_zero(out);
  Q c;
  for (std::size_t i = 0; i < p.size(); ++i) {
    fmpq_set_mpq(c.v, p[i].raw());
    fmpq_poly_set_coeff_fmpq(out, static_cast<slong>(i), c.v);
  }
}

// Σ |c_k| of a polynomial, exactly.
void abs_coeff_sum(fmpq_t out, const fmpq_poly_t p, slong from) {
  Z s;
  const fmpz* c = fmpq_poly_numref(p);
  for (slong k = from; k < fmpq_poly_length(p); ++k)
    if (fmpz_sgn(c + k) >= 0)
      fmpz_add(s.v, s.v, c + k);
    else
      fmpz_sub(s.v, s.v, c + k);
  fmpq_set_fmpz_frac(out, s.v, fmpq_poly_denref(p));
}

double rounded(const fmpq_t q, mpfr_rnd_t rnd) {
  mpfr_t r;
  mpfr_init2(r, 53);
  fmpq_get_mpfr(r, q, rnd);
  const double d = mpfr_get_d(r, rnd);
  mpfr_clear(r);
  return d;
}

// Taylor coefficients 0..K of n/d at s = 0, in doubles.
std::vector<double> series_quotient(const fmpq_poly_t n, const fmpq_poly_t d, slong K) {
  Q c;
  auto coeff = [&](const fmpq_poly_t p, slong k) {
    fmpq_poly_get_coeff_fmpq(c.v, p, k);
    return fmpq_get_d(c.v);
  };
  std::vector<double> dd(static_cast<std::size_t>(fmpq_poly_length(d)));
  for (std::size_t k = 0; k < dd.size(); ++k) dd[k] = coeff(d, static_cast<slong>(k));
  std::vector<double> out(static_cast<std::size_t>(K + 1));
  for (slong k = 0; k <= K; ++k) {
    double v = coeff(n, k);
    for (slong j = 1; j <= k && j < static_cast<slong>(dd.size()); ++j)
      v -= dd[static_cast<std::size_t>(j)] * out[static_cast<std::size_t>(k - j)];
    out[static_cast<std::size_t>(k)] = v / dd[0];
  }
  return out;
}

struct PieceSum {
  Q value;  // Σ ∫ p over the boxes, exact
  Q error;  // Σ of the boxes' error bounds, exact
};

constexpr slong kOrder = 24;
constexpr std::uint64_t kMaxBoxes = 4096;

// ∫_a^b n/d (d without zeros on [a, b]) as an exact value and error bound,
// or nothing when some box cannot be bounded within the box budget.
std::optional<PieceSum> integrate_piece(const RatUniPoly& n_, const RatUniPoly& d_, double a,
                                        double b, double tol) {
  QPoly n, d;
  to_flint(n.v, n_);
  to_flint(d.v, d_);
  Q A, B;
  fmpq_set_si(A.v, static_cast<slong>(a), 1);
  fmpq_set_si(B.v, static_cast<slong>(b), 1);
  const double total = b - a;
  PieceSum out;
  std::vector<std::pair<Q, Q>> stack{{A, B}};
  std::uint64_t boxes = 0;
  QPoly lin, ns, ds, p, r;
  Q m, h, num, den, err, q, ip;
  while (!stack.empty()) {
    budget::poll();
    auto [lo, hi] = stack.back();
    stack.pop_back();
    ++boxes;
    fmpq_add(m.v, lo.v, hi.v);
    fmpq_div_2exp(m.v, m.v, 1);
    fmpq_sub(h.v, hi.v, lo.v);
    fmpq_div_2exp(h.v, h.v, 1);
    fmpq_poly_zero(lin.v);
    fmpq_poly_set_coeff_fmpq(lin.v, 0, m.v);
    fmpq_poly_set_coeff_fmpq(lin.v, 1, h.v);
    fmpq_poly_compose(ns.v, n.v, lin.v);
    fmpq_poly_compose(ds.v, d.v, lin.v);
    // min |D| on the box ≥ |d_0| − Σ_{k≥1} |d_k|.
    fmpq_poly_get_coeff_fmpq(den.v, ds.v, 0);
    fmpq_abs(den.v, den.v);
    abs_coeff_sum(q.v, ds.v, 1);
    fmpq_sub(den.v, den.v, q.v);
    const double width = 2 * rounded(h.v, MPFR_RNDN);
    auto split = [&]() {
      stack.emplace_back(m, hi);
      stack.emplace_back(lo, m);
    };
    if (fmpq_sgn(den.v) <= 0) {
      if (boxes >= kMaxBoxes || width < total * 0x1p-40) return std::nullopt;
      split();
      continue;
    }
    const std::vector<double> c = series_quotient(ns.v, ds.v, kOrder);
    double big = 0;
    for (double v : c) big = std::max(big, std::abs(v));
    if (!std::isfinite(big)) return std::nullopt;
    fmpq_poly_zero(p.v);
    if (big > 0) {
      const int e = std::max(0, 60 - std::ilogb(big));
      Z k;
      for (std::size_t i = 0; i < c.size(); ++i) {
        fmpz_set_d(k.v, std::rint(std::ldexp(c[i], e)));
        fmpq_poly_set_coeff_fmpz(p.v, static_cast<slong>(i), k.v);
      }
      Z two_e;
      fmpz_one(two_e.v);
      fmpz_mul_2exp(two_e.v, two_e.v, static_cast<ulong>(e));
      fmpq_poly_scalar_div_fmpz(p.v, p.v, two_e.v);
    }
    // Error of the box: 2h · Σ|N − pD| / (|d_0| − Σ|d_k|), in x units.
    fmpq_poly_mul(r.v, p.v, ds.v);
    fmpq_poly_sub(r.v, ns.v, r.v);
    abs_coeff_sum(num.v, r.v, 0);
    fmpq_div(err.v, num.v, den.v);
    fmpq_mul(err.v, err.v, h.v);
    fmpq_mul_2exp(err.v, err.v, 1);
    const double e_up = rounded(err.v, MPFR_RNDU);
    // ∫_{-1}^{1} p(s) ds = Σ_{k even} 2 p_k / (k + 1), scaled by h.
    fmpq_zero(ip.v);
    for (slong k = 0; k < fmpq_poly_length(p.v); k += 2) {
      fmpq_poly_get_coeff_fmpq(q.v, p.v, k);
      fmpq_set_si(num.v, 2, static_cast<ulong>(k + 1));
      fmpq_mul(q.v, q.v, num.v);
      fmpq_add(ip.v, ip.v, q.v);
    }
    fmpq_mul(ip.v, ip.v, h.v);
    // The box's share of the width, relative to the box's own value where
    // that is the larger: doubles carry p, so large values need it.
    const double allowed = tol * std::max(width / total, std::abs(fmpq_get_d(ip.v)));
    if (e_up > allowed && boxes < kMaxBoxes) {
      split();
      continue;
    }
    fmpq_add(out.value.v, out.value.v, ip.v);
    // The double rounded up is exact and keeps the sum's numbers small.
    const auto e_exact = BigRat::from_double(e_up);
    if (!e_exact) return std::nullopt;
    fmpq_set_mpq(err.v, e_exact->raw());
    fmpq_add(out.error.v, out.error.v, err.v);
  }
  return out;
}

}  // namespace

std::pair<double, double> outward_sum(std::span<const std::pair<double, double>> pieces) {
  double lo = 0, hi = 0;
  for (const auto& [l, h] : pieces) {
    // Each sum may be off by half an ulp; one step outward keeps the ends
    // rigorous.
    lo = std::nextafter(lo + l, -INFINITY);
    hi = std::nextafter(hi + h, INFINITY);
  }
  return {lo, hi};
}

std::optional<std::pair<double, double>> rigorous_enclosure(const RatUniPoly& n,
                                                            const RatUniPoly& d, ExprId,
                                                            const ExprPool&) {
  const std::int64_t dn = static_cast<std::int64_t>(n.size()) - 1;
  const std::int64_t dd = static_cast<std::int64_t>(d.size()) - 1;
  const std::int64_t g = dd - dn;
  if (g <= 1) return std::nullopt;
  // x = 1/t on [1, ∞): ∫ N/D dx = ∫_0^1 t^(g−2) rev(N)/rev(D) dt.
  auto tail_num = [&](const RatUniPoly& N) {
    return shift_up(reverse(N, degree_or_zero(N)), static_cast<std::size_t>(g - 2));
  };
  struct Piece {
    RatUniPoly n, d;
    double a, b;
  };
  // An even integrand is twice its integral over [0, ∞): half the boxes.
  const bool even = is_even_poly(n) && is_even_poly(d);
  std::vector<Piece> pieces{{n, d, even ? 0.0 : -1.0, 1.0},
                            {tail_num(n), reverse(d, degree_or_zero(d)), 0.0, 1.0}};
  if (!even)
    pieces.push_back({tail_num(reflect(n)), reverse(reflect(d), degree_or_zero(d)), 0.0, 1.0});
  std::vector<std::pair<double, double>> ends;
  Q t;
  for (const Piece& p : pieces) {
    auto r = integrate_piece(p.n, p.d, p.a, p.b, even ? 0.5e-10 : 1e-10);
    if (!r) return std::nullopt;
    if (even) {
      fmpq_mul_2exp(r->value.v, r->value.v, 1);
      fmpq_mul_2exp(r->error.v, r->error.v, 1);
    }
    fmpq_sub(t.v, r->value.v, r->error.v);
    const double lo = rounded(t.v, MPFR_RNDD);
    fmpq_add(t.v, r->value.v, r->error.v);
    ends.emplace_back(lo, rounded(t.v, MPFR_RNDU));
  }
  const auto [lo, hi] = outward_sum(ends);
  if (!(hi >= lo) || !std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
  return std::pair{lo, hi};
}

}  // namespace vortanix::residue_theorem
