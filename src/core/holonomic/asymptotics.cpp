// Poincaré–Perron asymptotics of P-recursive sequences: the characteristic
// polynomial from the top-degree parts of the coefficients, its roots with
// exact multiplicities, the exponent α, and the connection constant fitted
// from the sequence run forward exactly.
#include "core/holonomic/asymptotics.hpp"

#include <fmt/format.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <complex>

#include "core/budget/budget.hpp"
#include "core/kernel/derivation.hpp"
#include "core/poly/dense/dense_q.hpp"
#include "core/poly/dense/qlist.hpp"
#include "core/poly/dense/squarefree.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::asymptotics {

namespace qlist = dense::qlist;

namespace {

using asymptotic::AsymptoticError;
using support::kMaxBits;

// Largest magnitude whose divisors are enumerated. Trial division in divisors() runs to the square
// root, so this cap means at most 2^17 = 131072 steps.
constexpr std::uint64_t kSearchCap = std::uint64_t{1} << 34;
// Limit in bits on the numerator and on the denominator of a term computed by run_forward, which
// stops at the first term beyond it.
constexpr std::uint64_t kTermBits = std::uint64_t{1} << 22;
// Relative to the largest modulus. It decides both whether two moduli count as equal and whether
// the dominant root counts as real.
constexpr double kModulusTolerance = 1e-6;
// Offsets from the base index d of from_recurrence. The last one, 1024, is also the length of the
// forward run there, so the two have to change together.
constexpr std::int64_t kFit[] = {256, 512, 1024};
// Each index is half of its partner in kFit, which gives a second extrapolation to measure the
// drift against.
constexpr std::int64_t kRefit[] = {128, 256, 512};
// None of these offsets occurs in kFit or kRefit, so the gate tests the constant at indices that
// did not produce it.
constexpr std::int64_t kGate[] = {80, 160, 320, 640};
constexpr mpfr_prec_t kPrec = 192;

const BigRat kOne{BigInt{1}};

RatUniPoly to_rat(const QList& d) { return RatUniPoly::trim(RatUniPoly{d}); }

// Coefficient lists are trimmed, so an index past the end stands for a zero coefficient and not
// for an error.
BigRat coeff_at(const QList& p, std::uint64_t i) { return i < p.size() ? p[i] : BigRat{}; }

std::string rat_text(const BigRat& q) {
  return q.is_integer() ? q.num().to_string() : q.to_string();
}

// Writes from the highest power down and skips zeros. The list −1, −1, 1 becomes "t^2 - t - 1":
// the first term carries a bare sign, later ones a spaced sign, and a coefficient of 1 is shown in
// the constant term alone.
std::string chi_text(const QList& chi) {
  std::string out;
  for (std::size_t k = chi.size(); k-- > 0;) {
    const BigRat& c = chi[k];
    if (c.is_zero()) continue;
    const bool neg = c.sign() < 0;
    const BigRat a = neg ? -c : c;
    if (out.empty())
      out += neg ? "-" : "";
    else
      out += neg ? " - " : " + ";
    const bool unit = a == kOne;
    if (k == 0)
      out += rat_text(a);
    else if (k == 1)
      out += unit ? "t" : rat_text(a) + "·t";
    else
      out += (unit ? std::string("t^") : rat_text(a) + "·t^") + std::to_string(k);
  }
  return out.empty() ? "0" : out;
}

// Divisors in ascending order, for a ≥ 1. For 12 the loop ends after j = 3 with lo = 1, 2, 3 and
// hi = 12, 6, 4, and hi is appended reversed.
std::vector<std::uint64_t> divisors(std::uint64_t a) {
  std::vector<std::uint64_t> lo, hi;
  for (std::uint64_t j = 1; j * j <= a; ++j)
    if (a % j == 0) {
      lo.push_back(j);
      // The root of a square pairs with itself and must be listed once, as 3 for 9.
      if (j != a / j) hi.push_back(a / j);
    }
  lo.insert(lo.end(), hi.rbegin(), hi.rend());
  return lo;
}

// The magnitude as a word when its divisors can be searched. Zero is refused because every integer
// divides it, so it would bound no candidates. Values up to the cap fit the signed conversion.
std::optional<std::uint64_t> small_magnitude(const BigInt& v) {
  const BigInt a = v.abs();
  if (a.is_zero() || a > BigInt{static_cast<unsigned long>(kSearchCap)}) return std::nullopt;
  return static_cast<std::uint64_t>(a.to_i64());
}

// Integer zeros n ≥ start of p and whether the search was exhaustive.
std::pair<std::vector<std::int64_t>, bool> integer_zeros(const QList& p, std::int64_t start) {
  std::vector<std::int64_t> out;
  // A nonzero constant has no zeros, so the empty list is a complete answer.
  if (qlist::degree(p) <= 0) return {out, true};
  const std::vector<BigInt> c = qlist::to_integer_coeffs(qlist::trim(p));
  // m becomes the index of the lowest nonzero coefficient. If it is above 0 then 0 itself is a
  // zero of p, and any other integer zero has to divide c[m].
  std::size_t m = 0;
  while (m < c.size() && c[m].is_zero()) ++m;
  if (m > 0 && start <= 0) out.push_back(0);
  const auto mag = small_magnitude(c[m]);
  // Without the divisors the search is unfinished. The list may still hold 0, which was found
  // without them.
  if (!mag) return {out, false};
  for (std::uint64_t s : divisors(*mag)) {
    // For n² − n − 6 with start 0 the candidates are ±1, ±2, ±3, ±6. Both 3 and −2 are zeros, but
    // −2 lies below start, so the list is 3.
    for (const std::int64_t cand : {static_cast<std::int64_t>(s), -static_cast<std::int64_t>(s)})
      if (cand >= start && qlist::eval(p, BigRat{BigInt{static_cast<long>(cand)}}).is_zero() &&
          std::find(out.begin(), out.end(), cand) == out.end())
        out.push_back(cand);
  }
  // from_recurrence's hypotheses read the last entry as the largest zero, so ascending order
  // matters.
  std::sort(out.begin(), out.end());
  return {out, true};
}

RatUniPoly derivative(const RatUniPoly& p) {
  RatUniPoly r;
  for (std::size_t i = 1; i < p.coeffs.size(); ++i)
    r.coeffs.push_back(p.coeffs[i] * BigRat{BigInt{static_cast<unsigned long>(i)}});
  return RatUniPoly::trim(std::move(r));
}

// Scaling leaves the roots as they are. The zero polynomial has no leading coefficient to divide
// by and is returned unchanged.
RatUniPoly monic(const RatUniPoly& p) {
  if (p.is_zero()) return p;
  return RatUniPoly::scale(p, kOne / p.lc());
}

// Newton polish of a root of the double polynomial c.
std::complex<double> polish(const std::vector<double>& c, std::complex<double> z) {
  for (int step = 0; step < 8; ++step) {
    std::complex<double> v(0), dv(0);
    // Horner's rule for the value and the derivative together. dv has to be updated before v,
    // since it uses the value of the previous step. For t² − 2 at 1.5 this gives v = 0.25 and dv =
    // 3.
    for (std::size_t i = c.size(); i-- > 0;) {
      dv = dv * z + v;
      v = v * z + c[i];
    }
    // Next to a vanishing derivative the Newton step would blow up, so the last z is kept.
    if (std::abs(dv) < 1e-300) break;
    const std::complex<double> delta = v / dv;
    z -= delta;
    if (std::abs(delta) < 1e-18 * (std::abs(z) + 1)) break;
  }
  return z;
}

// One entry per distinct root, with its multiplicity in a field and not as repeated entries. An
// empty list means χ is constant; an absent result means the numeric root finder failed.
std::optional<std::vector<CharRoot>> characteristic_roots(const QList& chi) {
  RatUniPoly f = monic(to_rat(chi));
  if (f.degree() <= 0) return std::vector<CharRoot>{};
  // The factor a_i of Yun's decomposition holds the roots of multiplicity i.
  const std::vector<RatUniPoly> parts = vortanix::dense::yun_squarefree(f);
  std::vector<CharRoot> out;
  for (std::uint64_t i = 1; i <= parts.size(); ++i) {
    const RatUniPoly& a = parts[i - 1];
    if (a.degree() < 1) continue;
    std::vector<double> dc;
    // Each part is squarefree with exact coefficients, so rounding to double happens after the
    // multiplicities are fixed. Its roots are simple, which is what the Newton polish needs to
    // converge quickly.
    for (const BigRat& v : a.coeffs) dc.push_back(v.to_double());
    auto roots = asymptotic_common::complex_roots(dc);
    // One failing part drops the whole result, since a missing root might have been the dominant
    // one.
    if (!roots) return std::nullopt;
    for (const auto& [re, im] : *roots) {
      const auto z = polish(dc, {re, im});
      out.push_back({z.real(), z.imag(), std::hypot(z.real(), z.imag()), i});
    }
  }
  // Descending modulus puts the dominant root first, where from_recurrence looks for it. Roots of
  // equal modulus keep the order in which they were found.
  std::stable_sort(out.begin(), out.end(),
                   [](const CharRoot& x, const CharRoot& y) { return x.modulus > y.modulus; });
  return out;
}

std::string join_roots(const std::vector<CharRoot>& roots) {
  std::string out;
  for (const CharRoot& r : roots) {
    if (!out.empty()) out += ", ";
    // A tiny imaginary part is taken as rounding in the text. The stored root keeps it.
    if (std::fabs(r.im) < 1e-12)
      out += fmt::format("{:.12f}", r.re);
    else
      out += fmt::format("{:.12f}{:+.12f}i", r.re, r.im);
    if (r.multiplicity >= 2) out += fmt::format(" (multiplicity {})", r.multiplicity);
  }
  return out;
}

// Looks for a rational root of χ close to the numeric rho by the rational root theorem: the
// numerator divides the lowest nonzero integer coefficient and the denominator the leading one. An
// absent result does not prove rho irrational, because either coefficient may exceed the search
// cap.
std::optional<BigRat> exact_rational_root(const QList& chi0, double rho) {
  const QList chi = qlist::trim(chi0);
  if (qlist::degree(chi) <= 0) return std::nullopt;
  const std::vector<BigInt> c = qlist::to_integer_coeffs(chi);
  std::size_t lo = 0;
  while (lo < c.size() && c[lo].is_zero()) ++lo;
  const auto g = small_magnitude(c[lo]);
  const auto h = small_magnitude(c.back());
  if (!g || !h) return std::nullopt;
  std::optional<BigRat> best;
  double best_dist = 0;
  // Relative to |rho|, but never narrower than 1e-6 absolute when |rho| is below 1.
  const double window = std::max(std::fabs(rho), 1.0) * 1e-6;
  for (std::uint64_t x : divisors(*g))
    for (std::uint64_t zz : divisors(*h))
      for (int sign : {1, -1}) {
        // For 2t² − 5t + 2 near 2 the candidates are ±1 and ±2 over 1 and 2. The value 2/1 lies in
        // the window and is an exact zero, while the other root 1/2 is too far away.
        const BigRat r{BigInt{static_cast<unsigned long>(x)} * BigInt{sign},
                       BigInt{static_cast<unsigned long>(zz)}};
        const double dist = std::fabs(r.to_double() - rho);
        // The cheap distance test comes first, so the exact evaluation runs for nearby candidates
        // alone.
        if (dist > window || !qlist::eval(chi, r).is_zero()) continue;
        if (!best || dist < best_dist) {
          best = r;
          best_dist = dist;
        }
      }
  return best;
}

// exact is set when α came from an exact root; value is then its rounding to double.
struct Alpha {
  double value;
  std::optional<BigRat> exact;
};

// Putting ρⁿ·n^α into the recurrence, the order n^(d−1) leaves χ₁(ρ) + α·ρ·χ'(ρ) = 0, which is
// solved for α. With χ = t − 4, χ₁ = t − 2 and ρ = 4 this gives −(4 − 2)/(4·1) = −1/2.
std::optional<Alpha> exponent_alpha(const QList& chi, const QList& chi1, double rho,
                                    const std::optional<BigRat>& rho_exact) {
  const QList dchi = derivative(to_rat(chi)).coeffs;
  if (rho_exact) {
    const BigRat t = *rho_exact * qlist::eval(dchi, *rho_exact);
    if (!t.is_zero()) {
      // χ₁ is empty when the recurrence has constant coefficients, and α is then 0.
      const BigRat c1 = chi1.empty() ? BigRat{} : qlist::eval(chi1, *rho_exact);
      const BigRat a = -c1 / t;
      return Alpha{a.to_double(), a};
    }
  }
  // Same formula in double, for a root without an exact value or with an exact divisor of 0.
  const auto ev = [&](const QList& p) {
    double v = 0;
    for (std::size_t i = p.size(); i-- > 0;) v = v * rho + p[i].to_double();
    return v;
  };
  const double s = rho * ev(dchi);
  // A zero divisor means ρ = 0 or a vanishing derivative, where the formula has no value.
  if (s == 0 || !std::isfinite(s)) return std::nullopt;
  const double num = chi1.empty() ? 0.0 : ev(chi1);
  const double a = (-num) / s;
  if (!std::isfinite(a)) return std::nullopt;
  return Alpha{a, std::nullopt};
}

// MPFR at 192 bits, freed on scope exit.
struct Mp {
  mpfr_t v;
  Mp() { mpfr_init2(v, kPrec); }
  ~Mp() { mpfr_clear(v); }
  Mp(const Mp&) = delete;
  Mp& operator=(const Mp&) = delete;
};

// z must be nonzero, or the logarithm is −∞. settled_samples checks its terms first, and the exact
// root is built from divisors ≥ 1.
void log_abs_int(mpfr_t out, const BigInt& z) {
  mpfr_set_z(out, z.abs().raw(), MPFR_RNDN);
  mpfr_log(out, out, MPFR_RNDN);
}

// Subtracts the logarithms of numerator and denominator, so the quotient itself is never rounded
// or brought into double range. The terms can have millions of bits.
void log_abs_rat(mpfr_t out, const BigRat& q) {
  Mp d;
  log_abs_int(out, q.num());
  log_abs_int(d.v, q.den());
  mpfr_sub(out, out, d.v, MPFR_RNDN);
}

// rho keeps its sign, and its logarithms are taken of the absolute value. rho_exact, when present,
// is the same root as a fraction and is preferred wherever both would serve.
struct Growth {
  double rho;
  std::optional<BigRat> rho_exact;
  double alpha;
};

// Term u[i] belongs to the index start + i.
struct Sequence {
  std::vector<BigRat> u;
  std::int64_t start;
  // Null outside the known range. The pointer refers into u and lasts until u is changed.
  const BigRat* at(std::int64_t n) const {
    const std::int64_t i = n - start;
    if (i < 0 || i >= static_cast<std::int64_t>(u.size())) return nullptr;
    return &u[static_cast<std::size_t>(i)];
  }
};

// Returns the pairs (N, u(N)/(ρ^N·N^α)) at the indices d + offs[i], or nothing when these ratios
// do not look like approaching one nonzero constant. count must be at least 1, and each N must be
// positive for log N to exist.
std::optional<std::vector<std::pair<double, double>>> settled_samples(const Sequence& s,
                                                                      std::int64_t d,
                                                                      const std::int64_t* offs,
                                                                      std::size_t count,
                                                                      const Growth& g) {
  Mp lr;
  if (g.rho_exact)
    log_abs_rat(lr.v, *g.rho_exact);
  else {
    mpfr_set_d(lr.v, std::fabs(g.rho), MPFR_RNDN);
    mpfr_log(lr.v, lr.v, MPFR_RNDN);
  }
  std::vector<std::pair<double, int>> raw;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t N = d + offs[i];
    const BigRat* u = s.at(N);
    // A missing term cannot be sampled and a zero term has no logarithm; either one counts as
    // unsettled.
    if (u == nullptr || u->is_zero()) return std::nullopt;
    Mp l, t;
    log_abs_rat(l.v, *u);
    // The division by ρ^N is done on logarithms because the powers leave double range: 4^1024 is
    // 2^2048. Large logarithms of nearly equal size cancel here, which is why the subtraction is
    // done in MPFR and the small difference L alone is rounded to double.
    mpfr_mul_si(t.v, lr.v, N, MPFR_RNDN);
    mpfr_sub(l.v, l.v, t.v, MPFR_RNDN);
    mpfr_set_si(t.v, N, MPFR_RNDN);
    mpfr_log(t.v, t.v, MPFR_RNDN);
    mpfr_mul_d(t.v, t.v, g.alpha, MPFR_RNDN);
    mpfr_sub(l.v, l.v, t.v, MPFR_RNDN);
    const double L = mpfr_get_d(l.v, MPFR_RNDN);
    if (!std::isfinite(L)) return std::nullopt;
    int sign = u->sign();
    // For negative ρ the power ρ^N is negative at odd N, so the sign of the ratio flips there.
    if (g.rho < 0 && (N % 2 != 0)) sign = -sign;
    raw.push_back({L, sign});
  }
  double lo = raw[0].first, hi = raw[0].first;
  for (const auto& [L, sg] : raw) {
    // Ratios of changing sign cannot approach a nonzero constant.
    if (sg != raw[0].second) return std::nullopt;
    lo = std::min(lo, L);
    hi = std::max(hi, L);
  }
  // The spread is measured in logarithms, so the largest ratio may exceed the smallest by a factor
  // of e^0.25, about 1.28.
  if (hi - lo > 0.25) return std::nullopt;
  std::vector<std::pair<double, double>> out;
  for (std::size_t i = 0; i < count; ++i)
    out.push_back({static_cast<double>(d + offs[i]), raw[i].second * std::exp(raw[i].first)});
  return out;
}

// Puts C + b/N + c/N² through the first three samples and returns C, the value at N → ∞. Samples
// lying on 2 + 1/N would give 2. The list needs three entries with distinct N.
std::optional<double> extrapolate(const std::vector<std::pair<double, double>>& smp) {
  double a[3][4];
  for (int r = 0; r < 3; ++r) {
    const double N = smp[static_cast<std::size_t>(r)].first;
    a[r][0] = 1;
    a[r][1] = 1 / N;
    a[r][2] = 1 / (N * N);
    a[r][3] = smp[static_cast<std::size_t>(r)].second;
  }
  // Gauss–Jordan elimination with row exchange. The largest entry of the column becomes the pivot,
  // which matters because the 1/N² column is very small.
  for (int col = 0; col < 3; ++col) {
    int piv = col;
    for (int r = col; r < 3; ++r)
      if (std::fabs(a[r][col]) >= std::fabs(a[piv][col])) piv = r;
    // A vanishing pivot would mean a singular system, so no constant is returned.
    if (std::fabs(a[piv][col]) < 1e-300) return std::nullopt;
    for (int j = 0; j < 4; ++j) std::swap(a[col][j], a[piv][j]);
    for (int r = 0; r < 3; ++r) {
      if (r == col) continue;
      const double f = a[r][col] / a[col][col];
      for (int j = col; j < 4; ++j) a[r][j] -= f * a[col][j];
    }
  }
  // After the elimination row 0 holds nothing but its diagonal and the right side, so C needs no
  // back substitution.
  const double c = a[0][3] / a[0][0];
  if (!std::isfinite(c)) return std::nullopt;
  return c;
}

// Shows the real indices and not the offsets: with d = 10 kRefit reads [138, 266, 522].
std::string index_list(std::int64_t d, const std::int64_t* offs, std::size_t n) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) s += (i ? ", " : "") + std::to_string(d + offs[i]);
  return s + "]";
}

BigRat eval_at(const QList& p, std::int64_t m) {
  return qlist::eval(p, BigRat{BigInt{static_cast<long>(m)}});
}

// The first supplied term beyond the first J that the recurrence does not
// give from the terms before it.
std::optional<std::int64_t> first_disagreeing_term(const std::vector<QList>& p,
                                                   const std::vector<BigRat>& terms,
                                                   std::int64_t start) {
  // p.size() − 1 is the order J, and the recurrence reads Σ p_i(m)·u(m+i) = 0. For p = −1, −1, 1
  // the position v = 2 tests −u₀ − u₁ + u₂. Testing the sum, without dividing by p_J(m), also
  // works where that coefficient vanishes.
  const std::size_t j = p.size() - 1;
  for (std::size_t v = j; v < terms.size(); ++v) {
    const std::int64_t m = start + static_cast<std::int64_t>(v - j);
    BigRat s;
    for (std::size_t i = 0; i <= j; ++i) s += eval_at(p[i], m) * terms[v - j + i];
    // Returns the index n of the term and not its position in the list.
    if (!s.is_zero()) return start + static_cast<std::int64_t>(v);
    // Polls once in 256 terms so that a long list can still be stopped.
    if ((v & 255u) == 255u) budget::poll();
  }
  return std::nullopt;
}

// Extends the supplied terms by solving the recurrence for its highest term, exactly and up to
// n_max. It needs at least J terms, since each step reads the last J. The result may end early,
// which the caller has to detect from its length.
Sequence run_forward(const std::vector<QList>& p, const std::vector<BigRat>& terms,
                     std::int64_t start, std::int64_t n_max) {
  const std::size_t j = p.size() - 1;
  Sequence s{terms, start};
  for (std::int64_t v = start + static_cast<std::int64_t>(terms.size()); v <= n_max; ++v) {
    budget::poll();
    const std::int64_t m = v - static_cast<std::int64_t>(j);
    const BigRat lead = eval_at(p[j], m);
    // A zero leading coefficient leaves the next term undetermined, so the run ends before it.
    if (lead.is_zero()) break;
    BigRat acc;
    const std::size_t base = s.u.size() - j;
    for (std::size_t i = 0; i < j; ++i) acc += eval_at(p[i], m) * s.u[base + i];
    // For p = −1, −1, 1 acc is −(u₀ + u₁) and the leading value 1, so the next term is u₀ + u₁.
    const BigRat next = -acc / lead;
    // Tested before the term is stored, so no computed term in the sequence exceeds the cap.
    if (mpz_sizeinbase(mpq_numref(next.raw()), 2) > kTermBits ||
        mpz_sizeinbase(mpq_denref(next.raw()), 2) > kTermBits)
      break;
    s.u.push_back(next);
  }
  return s;
}

// Asks for zeros in the last J + 1 known terms, then walks back to the last nonzero one and
// returns the index after it. With J = 1 and terms 3, 0, 0 from n = 0 the answer is 1; for a list
// of zeros it is start.
std::optional<std::int64_t> eventually_zero(const Sequence& s, std::size_t j) {
  if (s.u.size() < j + 1) return std::nullopt;
  for (std::size_t i = s.u.size() - j - 1; i < s.u.size(); ++i)
    if (!s.u[i].is_zero()) return std::nullopt;
  std::size_t last = s.u.size();
  while (last > 0 && s.u[last - 1].is_zero()) --last;
  return s.start + static_cast<std::int64_t>(last);
}

std::string sci3(double x) { return fmt::format("{:.3e}", x); }

// Builds C·ρⁿ·n^α, taking the exact ρ and α where they exist and rounded fractions otherwise. A
// zero α adds no factor.
ExprId leading_term_expr(const ExprPool& pool, double c, const Growth& g,
                         const std::optional<BigRat>& alpha_exact, ExprId n) {
  std::vector<ExprId> f{asymptotic_common::rounded_rational_expr(pool, c)};
  const ExprId rho = g.rho_exact ? pool.number(*g.rho_exact)
                                 : asymptotic_common::rounded_rational_expr(pool, g.rho);
  f.push_back(pool.pow(rho, n));
  if (alpha_exact && !alpha_exact->is_zero())
    f.push_back(pool.pow(n, pool.number(*alpha_exact)));
  else if (!alpha_exact && g.alpha != 0)
    f.push_back(pool.pow(n, asymptotic_common::rounded_rational_expr(pool, g.alpha)));
  return simplify::simplify(pool.mul(std::move(f)), pool).value;
}

// Has to run after the verdict, the follows_dominant_root flag and the fit are final, since the
// wording and the choice between checked and assumed_ are read from them. from_recurrence does
// this through its finish lambda.
void add_hypotheses(RecurrenceAsymptotics& r, std::int64_t start,
                    const std::optional<std::int64_t>& mismatch, bool checked_terms) {
  const std::uint64_t j = r.order;
  auto& h = r.hypotheses;
  h.push_back(Hypothesis::checked(
      "every coefficient of the recurrence is a polynomial in n with rational coefficients, so the "
      "characteristic polynomial is exact"));
  // The unfinished search is handled first, because an empty list then proves nothing about zeros.
  if (!r.singular_indices_complete) {
    h.push_back(
        Hypothesis::assumed_(fmt::format("the leading coefficient p_{}(n) was not proved free of "
                                         "integer zeros: its coefficients were too "
                                         "large to factor within the search cap",
                                         j)));
  } else if (!r.singular_indices.empty()) {
    h.push_back(Hypothesis::checked(
        fmt::format("the leading coefficient p_{}(n) is non-zero for every integer n > {}; its "
                    "integer zeros were "
                    "enumerated exactly and are [{}]",
                    j, r.singular_indices.back(), fmt::join(r.singular_indices, ", "))));
  } else {
    h.push_back(
        Hypothesis::checked(fmt::format("the leading coefficient p_{}(n) is non-zero for every "
                                        "integer n ≥ {}; its integer zeros were "
                                        "enumerated exactly and there are none",
                                        j, start)));
  }
  h.push_back(Hypothesis::checked(
      "the multiplicity of every characteristic root is exact — it is read off the squarefree "
      "decomposition of χ over ℚ, not from clustering numeric roots"));
  h.push_back(Hypothesis::assumed_(
      "the roots of χ were located numerically, so the separation of their moduli — which is what "
      "decides whether Poincaré–Perron applies — is judged against a relative tolerance of 1e-6 "
      "rather "
      "than proved"));
  if (std::holds_alternative<verdict::SingleDominantRoot>(r.verdict))
    h.push_back(Hypothesis::checked(
        "the growth rate ρ and the polynomial exponent α are derived from the recurrence by "
        "Poincaré–Perron; neither of them was fitted"));
  else
    h.push_back(Hypothesis::checked(verdict_reason(r.verdict)));
  if (checked_terms) {
    if (mismatch)
      h.push_back(Hypothesis::assumed_(fmt::format(
          "the supplied terms do not all satisfy the recurrence: u({}) differs from the value the "
          "recurrence gives from the terms before it, so what was fitted is not the recurrence's "
          "sequence",
          *mismatch)));
    else
      h.push_back(Hypothesis::checked(
          "every supplied term beyond the first J satisfies the recurrence exactly"));
  }
  // When a supplied term contradicts the recurrence, the numeric evidence concerns a different
  // sequence, so the statements drawn from it are lowered from checked to assumed_.
  const bool trusted = !mismatch;
  // The flag has three states. Unset means that no comparison was made, and it falls through to
  // the last branch.
  if (r.follows_dominant_root == true) {
    const std::string s =
        "the sequence's component along the dominant characteristic root is non-zero: "
        "u(N)/(ρ^N·N^α) "
        "was computed from the exact terms and settles";
    h.push_back(trusted ? Hypothesis::checked(s) : Hypothesis::assumed_(s));
  } else if (r.follows_dominant_root == false) {
    const std::string s =
        "the sequence's component along the dominant characteristic root is zero — it grows more "
        "slowly than the recurrence's generic solution, so ρ is not its growth rate";
    h.push_back(trusted ? Hypothesis::checked(s) : Hypothesis::assumed_(s));
  } else {
    h.push_back(Hypothesis::assumed_(
        "the sequence's component along the dominant characteristic root is non-zero; Poincaré's "
        "conclusion is only that u(n+1)/u(n) tends to *some* root, and this was not checked — no "
        "terms "
        "were supplied, or the verdict left no dominant root to check against"));
  }
  // A converged constant is listed as assumed_, since fitting does not prove it. The cases that
  // claim no constant are checked, because they state just that.
  if (!r.fit)
    h.push_back(
        Hypothesis::checked("no numerically fitted connection constant is part of this result"));
  else if (r.fit->converged)
    h.push_back(Hypothesis::assumed_(fmt::format(
        "the connection constant was fitted numerically from the exact terms, not derived; "
        "extrapolating "
        "again from a smaller triple of indices moved it by {} relative, within the 1e-3 required",
        sci3(r.fit->relative_drift))));
  else
    h.push_back(
        Hypothesis::checked(fmt::format("no connection constant is claimed: the two extrapolations "
                                        "disagree by {} relative, so the fit "
                                        "has not converged",
                                        sci3(r.fit->relative_drift))));
}

}  // namespace

// The variant index selects the name, so this array has to stay in the order of the alternatives
// of Verdict.
std::string_view verdict_name(const Verdict& v) {
  static constexpr std::string_view kNames[] = {
      "single_dominant_root", "equal_modulus_roots", "repeated_dominant_root",
      "degenerate_leading_coefficient", "eventually_zero"};
  return kNames[v.index()];
}

// One sentence per verdict, used both in the derivation and in the hypotheses. The last return
// expects EventuallyZero, so a new alternative needs its own branch above it; std::get would throw
// otherwise.
std::string verdict_reason(const Verdict& v) {
  if (std::holds_alternative<verdict::SingleDominantRoot>(v))
    return "the characteristic polynomial has a unique root of largest modulus and it is simple "
           "and real, "
           "so Poincaré–Perron gives a single growth law";
  if (const auto* e = std::get_if<verdict::EqualModulusRoots>(&v))
    return fmt::format(
        "{} distinct characteristic roots share the largest modulus {}; the solutions carry an "
        "oscillating "
        "factor and no single power law describes them, so no growth rate is claimed",
        e->count, plain_decimal(e->modulus));
  if (const auto* r = std::get_if<verdict::RepeatedDominantRoot>(&v))
    return fmt::format(
        "the dominant characteristic root has multiplicity {}, so χ'(ρ) = 0 and the polynomial "
        "exponent is "
        "not given by the simple formula; the true behaviour carries extra powers of n that are "
        "not "
        "computed here",
        r->multiplicity);
  if (const auto* d = std::get_if<verdict::DegenerateLeadingCoefficient>(&v))
    return fmt::format(
        "the leading coefficient p_{}(n) has degree below the maximum over the coefficients, so "
        "the "
        "characteristic polynomial has degree {} < {} and a root has escaped to infinity; this is "
        "outside "
        "Poincaré's theorem and needs the full Birkhoff–Trjitzinsky theory",
        d->order, d->chi_degree, d->order);
  return fmt::format("the sequence is zero for every index from {} on, so it has no growth rate",
                     std::get<verdict::EventuallyZero>(v).index);
}

// coeffs[i] is the coefficient of u(n+i) and terms[0] is u(start). The path runs from exact
// polynomials through χ and its roots to a verdict; ρ and α follow for a single dominant root, and
// the constant when enough terms are known. Inputs outside the method give an error, while a mere
// lack of evidence gives a result with fewer fields set and the reason in its derivation.
std::expected<RecurrenceAsymptotics, AsymptoticError> from_recurrence(
    const ExprPool& pool, const std::vector<ExprId>& coeffs, ExprId n,
    const std::vector<BigRat>& terms, std::int64_t start) {
  if (coeffs.size() < 2) return std::unexpected(AsymptoticError::NTermsZero);
  // Trimmed lists: a zero coefficient is the empty one.
  std::vector<QList> p;
  for (ExprId c : coeffs) {
    auto q = asymptotic_common::to_rational_function(pool, c, n);
    if (!q) return std::unexpected(AsymptoticError::ScaleUnsupported);
    const QList den = qlist::trim(q->den.coeffs);
    // A denominator that depends on n is refused. A constant one is divided into the numerator, so
    // (3n + 1)/2 becomes 3n/2 + 1/2.
    if (qlist::degree(den) != 0) return std::unexpected(AsymptoticError::ScaleUnsupported);
    QList num = q->num.coeffs;
    for (BigRat& v : num) v /= den[0];
    p.push_back(qlist::trim(std::move(num)));
  }
  while (p.size() > 2 && p.back().empty()) p.pop_back();
  // Vanishing highest coefficients were dropped above, which lowers the order. If the top one is
  // still zero, no recurrence of order ≥ 1 remains.
  if (p.size() < 2 || p.back().empty()) return std::unexpected(AsymptoticError::NTermsZero);
  RecurrenceAsymptotics r;
  r.var = n;
  r.order = p.size() - 1;
  const std::uint64_t j = r.order;
  for (const QList& pi : p)  // a zero coefficient counts as degree 0
    r.coefficient_degree =
        std::max<std::uint64_t>(r.coefficient_degree, pi.empty() ? 0 : pi.size() - 1);
  const std::uint64_t dd = r.coefficient_degree;
  r.derivation.push_back(fmt::format(
      "recurrence of order {} with coefficient polynomials of degree at most {}", j, dd));
  // χ collects the coefficients of n^dd and χ₁ those of n^(dd−1), both indexed by the shift i. For
  // p₀ = −4n − 2 and p₁ = n + 1 they are −4, 1 and −2, 1, so χ = t − 4 and χ₁ = t − 2.
  for (const QList& pi : p) {
    r.chi.push_back(coeff_at(pi, dd));
    if (dd > 0) r.chi1.push_back(coeff_at(pi, dd - 1));
  }
  r.derivation.push_back("characteristic polynomial χ(t) = " + chi_text(r.chi));
  std::tie(r.singular_indices, r.singular_indices_complete) = integer_zeros(p.back(), start);
  if (!r.singular_indices.empty())
    r.derivation.push_back(
        fmt::format("the leading coefficient p_{}(n) vanishes at n ∈ [{}]; Poincaré–Perron is "
                    "applied beyond the largest of them",
                    j, fmt::join(r.singular_indices, ", ")));
  // The first J terms are free initial values, so there is something to test from J + 1 terms on.
  const bool checked_terms = terms.size() > j;
  std::optional<std::int64_t> mismatch;
  if (checked_terms) mismatch = first_disagreeing_term(p, terms, start);
  // The common exit of all successful paths. It adds the hypotheses last and moves the result out,
  // so r must not be used afterwards.
  const auto finish = [&](RecurrenceAsymptotics& out) {
    add_hypotheses(out, start, mismatch, checked_terms);
    return std::move(out);
  };
  // p_J has a lower degree than dd, so χ loses its top coefficient. The roots are then reported
  // for information, and a failure to find them is no error.
  if (r.chi[j].is_zero()) {
    // χ is not zero: some p_i has degree dd.
    const auto deg_chi = static_cast<std::uint64_t>(qlist::degree(r.chi));
    r.verdict = verdict::DegenerateLeadingCoefficient{deg_chi, j};
    if (auto roots = characteristic_roots(r.chi)) r.roots = std::move(*roots);
    r.derivation.push_back(fmt::format("deg p_{} = {} < {}, so deg χ = {} < {}", j,
                                       qlist::degree(p.back()), dd, deg_chi, j));
    return finish(r);
  }
  auto roots = characteristic_roots(r.chi);
  // A largest modulus of 0 leaves no growth rate to work with. The negated comparison also rejects
  // a NaN.
  if (!roots || roots->empty() || !(roots->front().modulus > 0))
    return std::unexpected(AsymptoticError::ScaleUnsupported);
  r.roots = std::move(*roots);
  r.derivation.push_back("roots of χ, modulus-descending: " + join_roots(r.roots));
  const CharRoot& top = r.roots.front();
  // k counts distinct roots and includes the top one itself.
  std::uint64_t k = 0;
  for (const CharRoot& c : r.roots)
    if (std::fabs(c.modulus - top.modulus) <= kModulusTolerance * top.modulus) ++k;
  // The order of these tests matters. t² − 4 has 2 and −2 with equal modulus, so k = 2. (t − 2)²
  // has one entry of multiplicity 2, so k = 1 and the second test takes it. A complex root left
  // alone still implies its conjugate, hence the count of 2.
  if (k >= 2)
    r.verdict = verdict::EqualModulusRoots{top.modulus, k};
  else if (top.multiplicity >= 2)
    r.verdict = verdict::RepeatedDominantRoot{top.multiplicity};
  else if (std::fabs(top.im) > kModulusTolerance * top.modulus)
    r.verdict = verdict::EqualModulusRoots{top.modulus, 2};
  else
    r.verdict = verdict::SingleDominantRoot{};
  if (!std::holds_alternative<verdict::SingleDominantRoot>(r.verdict)) {
    r.derivation.push_back(verdict_reason(r.verdict));
    return finish(r);
  }
  // The verdict guarantees a root that is real within the tolerance, so its real part serves as ρ,
  // sign included.
  Growth g{top.re, exact_rational_root(r.chi, top.re), 0};
  auto alpha = exponent_alpha(r.chi, r.chi1, g.rho, g.rho_exact);
  if (!alpha) return std::unexpected(AsymptoticError::ScaleUnsupported);
  g.alpha = alpha->value;
  r.derivation.push_back(
      g.rho_exact ? fmt::format("dominant root ρ = {} (exact), simple", rat_text(*g.rho_exact))
                  : fmt::format("dominant root ρ ≈ {:.15f} , simple", g.rho));
  r.derivation.push_back(
      alpha->exact ? fmt::format("polynomial exponent α = −χ₁(ρ)/(ρ·χ'(ρ)) = {} (exact)",
                                 rat_text(*alpha->exact))
                   : fmt::format("polynomial exponent α = −χ₁(ρ)/(ρ·χ'(ρ)) ≈ {:.15f}", g.alpha));
  // Stored before the forward run, so the early returns below still report the derived ρ and α
  // without a constant.
  r.growth_rate = g.rho;
  r.polynomial_exponent = g.alpha;
  r.growth_rate_exact = g.rho_exact;
  r.polynomial_exponent_exact = alpha->exact;

  if (terms.size() < j) {
    r.derivation.push_back(
        fmt::format("no connection constant: {} initial terms were supplied and {} are needed to "
                    "run the recurrence forward",
                    terms.size(), j));
    return finish(r);
  }
  // The lower limit bounds the steps from a negative start up to 0. The upper one keeps start +
  // 1024 within 64 bits.
  if (start < -kMaxStartDistance || start > (std::int64_t{1} << 62)) {
    r.derivation.push_back(
        fmt::format("no connection constant: the terms start at n = {}, beyond the limit of {} "
                    "from the origin that "
                    "bounds the forward run",
                    start, kMaxStartDistance));
    return finish(r);
  }
  // A negative start is sampled from 0 on, which keeps the sample indices positive for log N and
  // 1/N.
  const std::int64_t d = std::max<std::int64_t>(start, 0);
  const std::int64_t n_max = d + 1024;
  const Sequence seq = run_forward(p, terms, start, n_max);
  // Tested before the check of the reached index, so a sequence that died out is reported as such
  // even when its run stopped early.
  if (auto z = eventually_zero(seq, j)) {
    r.verdict = verdict::EventuallyZero{*z};
    r.derivation.push_back(verdict_reason(r.verdict));
    // The rate stored above belongs to the recurrence and not to a sequence that ends in zeros, so
    // it is withdrawn.
    r.growth_rate.reset();
    r.polynomial_exponent.reset();
    r.growth_rate_exact.reset();
    r.polynomial_exponent_exact.reset();
    return finish(r);
  }
  const std::int64_t reached = seq.start + static_cast<std::int64_t>(seq.u.size()) - 1;
  if (reached < n_max) {
    r.derivation.push_back(
        fmt::format("no connection constant: the recurrence could only be run forward to n = {}, "
                    "short of the n = {} the fit "
                    "needs — the leading coefficient vanishes at an integer in range, or the terms "
                    "outgrew the size cap",
                    reached, n_max));
    return finish(r);
  }
  auto s1 = settled_samples(seq, d, kFit, 3, g);
  auto s2 = settled_samples(seq, d, kRefit, 3, g);
  std::optional<double> c1 = s1 ? extrapolate(*s1) : std::nullopt;
  std::optional<double> c2 = s2 ? extrapolate(*s2) : std::nullopt;
  // Either triple failing to settle or to extrapolate is read as a missing dominant component.
  if (!c1 || !c2) {
    r.derivation.push_back(
        "the sequence does not follow the dominant characteristic root: u(N)/(ρ^N·N^α) does not "
        "settle, so its "
        "dominant component is zero and no connection constant is claimed");
    r.follows_dominant_root = false;
    return finish(r);
  }
  ConnectionFit fit;
  fit.connection_constant = *c1;
  fit.fitted_at = d + 1024;
  fit.refit_constant = *c2;
  fit.refit_at = d + 512;
  // The drift is relative to the larger constant, and two zero constants count as no drift, which
  // avoids 0/0. Values 0.5642 and 0.5641 differ by about 1.8e-4 and pass the limit of 1e-3.
  const double big = std::max(std::fabs(*c1), std::fabs(*c2));
  fit.relative_drift = big == 0 ? 0 : std::fabs(*c1 - *c2) / big;
  fit.converged = fit.relative_drift <= 1e-3;
  r.derivation.push_back(
      fmt::format("connection constant fitted from the exact terms at N = {}: C = {} (refit at N = "
                  "{} gave {}, a relative move of {})",
                  index_list(d, kFit, 3), plain_decimal(*c1), index_list(d, kRefit, 3),
                  plain_decimal(*c2), sci3(fit.relative_drift)));
  r.fit = fit;
  // Set even when the fit has not converged, since both triples of ratios did settle.
  r.follows_dominant_root = true;
  if (fit.converged) {
    auto gs = settled_samples(seq, d, kGate, 4, g);
    std::size_t accepted = 0;
    std::vector<double> pts, ref;
    if (gs) {
      for (const auto& [N, v] : *gs) {
        pts.push_back(N);
        ref.push_back(v);
      }
      // The model is the fitted constant repeated at the four gate indices, compared with the
      // ratios computed there. If those ratios do not settle, accepted stays 0 and no leading term
      // is emitted.
      accepted = asymptotic_common::numeric_o_gate(ref, {std::vector<double>(4, *c1)}, 4.0);
    }
    if (accepted > 0) {
      r.verification =
          asymptotic_common::residuals(pts, ref, {std::vector<double>(4, *c1)}, accepted);
      r.leading_term = leading_term_expr(pool, *c1, g, alpha->exact, n);
      r.derivation.push_back(fmt::format(
          "u(n) ~ C·ρⁿ·n^α with the derived ρ, α and the fitted C = {}", plain_decimal(*c1)));
    } else {
      r.derivation.push_back(
          "the fitted constant did not survive the numeric gate, so no leading term is emitted");
    }
  }
  return finish(r);
}

AsymptoticReport report(const RecurrenceAsymptotics& r) {
  AsymptoticReport rep;
  if (r.leading_term) rep.terms.push_back(*r.leading_term);
  rep.hypotheses = r.hypotheses;
  rep.verification = r.verification;
  rep.derivation = r.derivation;
  rep.method = "poincare-perron";
  rep.var = r.var;
  // The rigor does not depend on the verdict, because even an exact ρ rests on a numerical
  // comparison of moduli.
  rep.rigor = Rigor::NumericallyConsistent;
  return rep;
}

std::optional<double> max_relative_error(const RecurrenceAsymptotics& r) {
  AsymptoticReport rep;
  // A temporary report carries just the verification data, so the error is computed by the same
  // method as for a full report.
  rep.verification = r.verification;
  return rep.max_relative_error();
}

}  // namespace vortanix::asymptotics
