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
#include <cmath>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/flint/qpoly.hpp"
#include "core/flint/rational.hpp"
#include "core/integrate/definite/definite.hpp"

namespace vortanix::residue_theorem {

namespace {

RatUniPoly reverse(const RatUniPoly& p, std::size_t v) {
  RatUniPoly out(v + 1);
  for (std::size_t i = 0; i <= v; ++i) out[i] = coeff_or_zero(p, v - i);
  return poly_rde::trim(std::move(out));
}

std::size_t degree_or_zero(const RatUniPoly& p) { return p.empty() ? 0 : p.size() - 1; }

using Q = FlintRational;

FlintQPoly to_flint(const RatUniPoly& p) { return FlintQPoly::from_rationals(p); }

// Taylor coefficients 0..K of n/d at s = 0, in doubles.
std::vector<double> series_quotient(const FlintQPoly& n, const FlintQPoly& d, std::int64_t K) {
  std::vector<double> dd(static_cast<std::size_t>(d.length()));
  d.coeffs_to_double(dd);
  std::vector<double> nn(static_cast<std::size_t>(K + 1));
  n.coeffs_to_double(nn);
  std::vector<double> out(static_cast<std::size_t>(K + 1));
  for (std::int64_t k = 0; k <= K; ++k) {
    double v = nn[static_cast<std::size_t>(k)];
    for (std::int64_t j = 1; j <= k && j < static_cast<std::int64_t>(dd.size()); ++j)
      v -= dd[static_cast<std::size_t>(j)] * out[static_cast<std::size_t>(k - j)];
    out[static_cast<std::size_t>(k)] = v / dd[0];
  }
  return out;
}

struct PieceSum {
  Q value;  // Σ ∫ p over the boxes, exact
  Q error;  // Σ of the boxes' error bounds, exact
};

constexpr std::int64_t kOrder = 24;
constexpr std::uint64_t kMaxBoxes = 4096;

// ∫_a^b n/d (d without zeros on [a, b]) as an exact value and error bound,
// or nothing when some box cannot be bounded within the box budget.
std::optional<PieceSum> integrate_piece(const RatUniPoly& n_, const RatUniPoly& d_, double a,
                                        double b, double tol) {
  const FlintQPoly n = to_flint(n_), d = to_flint(d_);
  Q A, B;
  A.set_fraction(static_cast<std::int64_t>(a), 1);
  B.set_fraction(static_cast<std::int64_t>(b), 1);
  const double total = b - a;
  PieceSum out;
  std::vector<std::pair<Q, Q>> stack{{A, B}};
  std::uint64_t boxes = 0;
  FlintQPoly lin, ns, ds, p, r;
  Q m, h, num, den, err, q, ip;
  while (!stack.empty()) {
    budget::poll();
    auto [lo, hi] = stack.back();
    stack.pop_back();
    ++boxes;
    Q::add(m, lo, hi);
    Q::div_2exp(m, m, 1);
    Q::sub(h, hi, lo);
    Q::div_2exp(h, h, 1);
    lin.zero();
    lin.set_coeff(0, m);
    lin.set_coeff(1, h);
    FlintQPoly::compose(ns, n, lin);
    FlintQPoly::compose(ds, d, lin);
    // min |D| on the box ≥ |d_0| − Σ_{k≥1} |d_k|.
    ds.get_coeff(den, 0);
    Q::abs(den, den);
    ds.abs_coeff_sum(q, 1);
    Q::sub(den, den, q);
    const double width = 2 * h.to_double_rounded(Q::Round::nearest);
    auto split = [&]() {
      stack.emplace_back(m, hi);
      stack.emplace_back(lo, m);
    };
    if (den.sign() <= 0) {
      if (boxes >= kMaxBoxes || width < total * 0x1p-40) return std::nullopt;
      split();
      continue;
    }
    const std::vector<double> c = series_quotient(ns, ds, kOrder);
    double big = 0;
    for (double v : c) big = std::max(big, std::abs(v));
    if (!std::isfinite(big)) return std::nullopt;
    p.zero();
    if (big > 0) {
      const int e = std::max(0, 60 - std::ilogb(big));
      for (std::size_t i = 0; i < c.size(); ++i)
        p.set_coeff_integral_double(static_cast<std::int64_t>(i), std::rint(std::ldexp(c[i], e)));
      FlintQPoly::scalar_div(p, p, FlintInteger::from_i64(2).pow(static_cast<std::uint64_t>(e)));
    }
    // Error of the box: 2h · Σ|N − pD| / (|d_0| − Σ|d_k|), in x units.
    FlintQPoly::mul(r, p, ds);
    FlintQPoly::sub(r, ns, r);
    r.abs_coeff_sum(num, 0);
    Q::div(err, num, den);
    Q::mul(err, err, h);
    Q::mul_2exp(err, err, 1);
    const double e_up = err.to_double_rounded(Q::Round::up);
    // ∫_{-1}^{1} p(s) ds = Σ_{k even} 2 p_k / (k + 1), scaled by h.
    ip.zero();
    for (std::int64_t k = 0; k < p.length(); k += 2) {
      p.get_coeff(q, k);
      num.set_fraction(2, static_cast<std::uint64_t>(k + 1));
      Q::mul(q, q, num);
      Q::add(ip, ip, q);
    }
    Q::mul(ip, ip, h);
    // The box's share of the width, relative to the box's own value where
    // that is the larger: doubles carry p, so large values need it.
    const double allowed = tol * std::max(width / total, std::abs(ip.to_double()));
    if (e_up > allowed && boxes < kMaxBoxes) {
      split();
      continue;
    }
    Q::add(out.value, out.value, ip);
    // The double rounded up is exact and keeps the sum's numbers small.
    const auto e_exact = BigRat::from_double(e_up);
    if (!e_exact) return std::nullopt;
    err.set(*e_exact);
    Q::add(out.error, out.error, err);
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
      Q::mul_2exp(r->value, r->value, 1);
      Q::mul_2exp(r->error, r->error, 1);
    }
    Q::sub(t, r->value, r->error);
    const double lo = t.to_double_rounded(Q::Round::down);
    Q::add(t, r->value, r->error);
    ends.emplace_back(lo, t.to_double_rounded(Q::Round::up));
  }
  const auto [lo, hi] = outward_sum(ends);
  if (!(hi >= lo) || !std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
  return std::pair{lo, hi};
}

}  // namespace vortanix::residue_theorem
