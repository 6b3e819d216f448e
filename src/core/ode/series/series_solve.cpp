/*
 * Solves p·y'' + q·y' + r·y = 0 by power series around x0 in exact rational arithmetic.
 * series_solve replaces x by x0 + t, expands the three coefficients and picks the ordinary or the
 * regular singular path by whether p vanishes at x0. Either path divides by p, computes two
 * solutions by recurrence and checks each against the undivided p, q and r before returning it. A
 * solution is t^exponent times a coefficient list, plus an optional multiple of ln t times another
 * solution; solution_to_expr turns it back into an expression.
 */
#include "core/ode/series/series_solve.hpp"

#include <fmt/format.h>
#include <gmp.h>

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/calculus/fps.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/walk.hpp"
#include "core/simplify/simplify.hpp"
#include "support/overload.hpp"

namespace vortanix {

std::string SeriesSolveError::message() const {
  using namespace series_solve_error;
  return std::visit(support::Overload{
                        [](const NotAnalyticAtPoint& v) {
                          return fmt::format("series_solve: not analytic at x₀: {}", v.text);
                        },
                        [](const IrregularSingularPoint&) -> std::string {
                          return "series_solve: irregular singular point (no Frobenius series)";
                        },
                        [](const IrrationalIndicialRoots&) -> std::string {
                          return "series_solve: irrational indicial roots are not handled";
                        },
                        [](const LeadingCoefficientZero&) -> std::string {
                          return "series_solve: leading coefficient p(x) is identically zero";
                        },
                        [](const ResidualCheckFailed& v) {
                          return fmt::format(
                              "series_solve: candidate failed exact-residual check: {}", v.text);
                        },
                    },
                    variant());
}

namespace series_solve {

namespace {

using Result = std::expected<SeriesSolveResult, SeriesSolveError>;

// Past the end of the list a coefficient reads as zero, so the convolution sums need no bounds
// tests.
BigRat at(const Coefficients& c, std::size_t i) { return i < c.size() ? c[i] : BigRat(0); }
bool is_zero(const BigRat& v) { return v == BigRat(0); }

SeriesSolveError not_analytic(const FpsError& e) {
  return SeriesSolveError(series_solve_error::NotAnalyticAtPoint{e.message()});
}

Coefficients shifted(Coefficients c, std::uint64_t k) {
  c.insert(c.begin(), k, BigRat(0));
  return c;
}

// Holds t·q and t²·r next to p. For y = t^ρ·Σ c_i·t^i, multiplying the equation by t^(2−ρ) clears
// the powers that differentiation lowers, and these two products are what then multiplies the
// weighted series of y' and y.
struct Raw {
  Fps p, q, r, tq, t2r;
  explicit Raw(const Coefficients& pc, const Coefficients& qc, const Coefficients& rc)
      : p(Fps::from_poly(pc)),
        q(Fps::from_poly(qc)),
        r(Fps::from_poly(rc)),
        tq(q.mul_x_pow(1)),
        t2r(r.mul_x_pow(1).mul_x_pow(1)) {}
};

// t^{2−ρ}·(p·y'' + q·y' + r·y) as a lazy series.
Fps residual_series(const Raw& raw, const BigRat& rho, const Coefficients& c,
                    const std::optional<BigRat>& gamma, const LogBase* base) {
  Fps main = raw.p.mul(Fps::theta2_weighted(c, rho))
                 .add(raw.tq.mul(Fps::theta_weighted(c, rho)))
                 .add(raw.t2r.mul(Fps::from_poly(c)));
  if (!gamma || base == nullptr) return main;
  // γ·ln t·y_b adds γ·t^k·(P·W₃ + tQ·B) with k = ρ_b − ρ, since L[y_b] = 0.
  const BigRat k = base->exponent - rho;
  // The extra part is shifted by a whole, non-negative power of t, so a log base with a lower
  // exponent or at a fractional distance has no place in this series.
  if (!k.is_integer() || k < BigRat(0) || !k.num().fits_i64())
    internal_fault("series_solve: the log base's exponent is not an integer step above");
  const auto shift = static_cast<std::uint64_t>(k.num().to_i64());
  Fps extra = raw.p.mul(Fps::theta2_dr_weighted(base->coeffs, base->exponent))
                  .add(raw.tq.mul(Fps::from_poly(base->coeffs)))
                  .scale(*gamma)
                  .mul_x_pow(shift);
  return main.add(extra);
}

BigRat coeff_or_fault(const Fps& f, std::uint64_t i) {
  auto v = f.coeff(i);
  if (!v) internal_fault("series_solve: a polynomial series failed");
  return std::move(*v);
}

// Arithmetic is exact, so the test is for zero and not for smallness. Orders from n upward are
// left out, because there the cut-off coefficients of the solution would contribute.
std::expected<void, SeriesSolveError> check_with(const Raw& raw, const SeriesSolution& s,
                                                 std::uint64_t n) {
  const LogBase* base = s.log_base ? &*s.log_base : nullptr;
  const Fps res = residual_series(raw, s.exponent, s.coeffs, s.log_coeff, base);
  for (std::uint64_t i = 0; i < n; ++i) {
    budget::poll();
    const BigRat v = coeff_or_fault(res, i);
    if (!is_zero(v))
      return std::unexpected(SeriesSolveError(series_solve_error::ResidualCheckFailed{
          fmt::format("residual coefficient at order {} is {} (exponent {})", i, v.to_string(),
                      s.exponent.to_string())}));
  }
  return {};
}

// Gives the first m coefficients of num / den. A failure may show at the division or when the
// coefficients are read; both become NotAnalyticAtPoint.
std::expected<Coefficients, SeriesSolveError> quotient(const Coefficients& num,
                                                       const Coefficients& den, std::uint64_t m) {
  auto q = Fps::from_poly(num).div(Fps::from_poly(den));
  if (!q) return std::unexpected(not_analytic(q.error()));
  auto c = q->coeffs(m);
  if (!c) return std::unexpected(not_analytic(c.error()));
  return std::move(*c);
}

Result solve_ordinary(const Coefficients& p, const Coefficients& q, const Coefficients& r,
                      ExprId x0, std::uint64_t n) {
  auto qh = quotient(q, p, n + 2);
  if (!qh) return std::unexpected(qh.error());
  auto rh = quotient(r, p, n + 2);
  if (!rh) return std::unexpected(rh.error());
  SeriesSolveResult out{{}, n, x0, PointKind::Ordinary};
  const Raw raw(p, q, r);
  // Value 1 with slope 0, then value 0 with slope 1, which makes the two solutions linearly
  // independent.
  for (auto [c0, c1] : {std::pair{1, 0}, std::pair{0, 1}}) {
    SeriesSolution s{BigRat(0), ordinary_recurrence(*qh, *rh, BigRat(c0), BigRat(c1), n), {}, {}};
    if (auto ok = check_with(raw, s, n); !ok) return std::unexpected(ok.error());
    out.solutions.push_back(std::move(s));
  }
  return out;
}

// Returns the list length for an all-zero list, which callers use as the zero test; {0, 0, 3}
// gives 2.
std::size_t valuation(const Coefficients& c) {
  for (std::size_t i = 0; i < c.size(); ++i)
    if (!is_zero(c[i])) return i;
  return c.size();
}

std::expected<Coefficients, SeriesSolveError> normalized_quotient(const Coefficients& a,
                                                                  const Coefficients& p,
                                                                  std::size_t v, std::uint64_t m) {
  const std::size_t j = valuation(a);
  if (j == a.size()) return Coefficients(m, BigRat(0));
  // a/p has a pole if a starts at a lower power than p. For p = t² and q = 1, a is t·q = t with j
  // = 1 < v = 2, so the point is irregular; q = t would pass.
  if (j < v) return std::unexpected(SeriesSolveError(series_solve_error::IrregularSingularPoint{}));
  // Dropping v leading entries from both cancels t^v and leaves a non-zero constant term in the
  // divisor.
  return quotient(Coefficients(a.begin() + static_cast<std::ptrdiff_t>(v), a.end()),
                  Coefficients(p.begin() + static_cast<std::ptrdiff_t>(v), p.end()), m);
}

// The rational square root of a non-negative rational, if it has one.
std::optional<BigRat> rational_sqrt(const BigRat& d) {
  if (is_zero(d)) return BigRat(0);
  const BigInt a = d.num(), b = d.den();
  // Numerator and denominator are tested apart, which needs a fraction in lowest terms: 9/4 gives
  // 3/2, but an unreduced 8/2 would be refused.
  if (mpz_perfect_square_p(a.raw()) == 0 || mpz_perfect_square_p(b.raw()) == 0) return std::nullopt;
  BigInt ra, rb;
  mpz_sqrt(ra.raw(), a.raw());
  mpz_sqrt(rb.raw(), b.raw());
  return BigRat(ra, rb);
}

// The indicial polynomial f and its derivative df. The roots of f are the possible exponents, and
// f(ρ + k) is the divisor for coefficient k in the recurrences.
struct Indicial {
  BigRat p0, q0;
  BigRat f(const BigRat& s) const { return s * (s - BigRat(1)) + p0 * s + q0; }
  BigRat df(const BigRat& s) const { return BigRat(2) * s - BigRat(1) + p0; }
};

BigRat idx(std::uint64_t n) { return BigRat(BigInt(static_cast<std::int64_t>(n))); }

// Finds y2 = ln t·y1 + t^ρ·Σ b_k·t^k, where y1 has the coefficients c. b_0 stays 0, as another
// value would just add a multiple of y1. Differentiating the logarithm adds the df term and the
// pj·c terms to the usual recurrence. For p0 = 1, q_2 = 1, all else 0 and ρ = 0, c_2 is −1/4, so t
// = 4·(−1/4) = −1 and b_2 = 1/4.
SeriesSolution equal_roots_log_solution(const Coefficients& ph, const Coefficients& qh,
                                        const BigRat& rho, const Coefficients& c, std::uint64_t n,
                                        const Indicial& ind) {
  Coefficients b(n, BigRat(0));
  for (std::uint64_t k = 1; k < n; ++k) {
    budget::poll();
    BigRat t = ind.df(rho + idx(k)) * c[k];
    for (std::uint64_t j = 1; j <= k; ++j) {
      const BigRat pj = at(ph, j), qj = at(qh, j);
      if (!is_zero(pj)) t += pj * c[k - j];
      const BigRat bracket = (rho + idx(k - j)) * pj + qj;
      if (!is_zero(bracket)) t += bracket * b[k - j];
    }
    // With a double root f(ρ + k) equals k², so the divisor is non-zero for k ≥ 1.
    b[k] = -t / ind.f(rho + idx(k));
  }
  return SeriesSolution{rho, std::move(b), BigRat(1), LogBase{rho, c}};
}

// Coefficient m of residual_series, summed directly: the same value without
// forcing every lower coefficient of each product, so one probe costs O(m).
BigRat residual_coefficient(const Coefficients& p, const Coefficients& q, const Coefficients& r,
                            const BigRat& rho, const Coefficients& c,
                            const std::optional<BigRat>& gamma, const LogBase* base,
                            std::uint64_t m) {
  BigRat sum(0);
  for (std::uint64_t j = 0; j <= m; ++j) {
    const std::uint64_t i = m - j;  // index into the candidate's lists
    if (i >= c.size() || is_zero(c[i])) continue;
    const BigRat e = idx(i) + rho;
    const BigRat pj = at(p, j);
    const BigRat tq = j >= 1 ? at(q, j - 1) : BigRat(0);
    const BigRat t2r = j >= 2 ? at(r, j - 2) : BigRat(0);
    sum += (pj * e * (e - BigRat(1)) + tq * e + t2r) * c[i];
  }
  if (!gamma || base == nullptr) return sum;
  const BigRat k = base->exponent - rho;
  const std::uint64_t shift = static_cast<std::uint64_t>(k.num().to_i64());
  BigRat extra(0);
  for (std::uint64_t j = 0; j <= m; ++j) {
    const std::uint64_t s = m - j;
    // The logarithmic part starts shift orders later. The test s < shift must come first, since
    // the unsigned difference would wrap.
    if (s < shift || s - shift >= base->coeffs.size()) continue;
    const BigRat& bi = base->coeffs[s - shift];
    if (is_zero(bi)) continue;
    const BigRat e = idx(s - shift) + base->exponent;
    const BigRat tq = j >= 1 ? at(q, j - 1) : BigRat(0);
    // 2e − 1 is the derivative of e·(e − 1) by e: the second derivative of t^e·ln t leaves it
    // beside the ln t term.
    extra += (at(p, j) * (BigRat(2) * e - BigRat(1)) + tq) * bi;
  }
  return sum + *gamma * extra;
}

// Finds the solution for the smaller exponent when the gap r1 − r2 is a positive integer. The
// residual at order v + k is linear in b[k], so two probes give its constant and slope, and a
// division gives b[k]. At k equal to the gap the slope vanishes, and the factor gamma of ln t·y1
// is solved for instead; later coefficients then use that gamma.
SeriesSolution integer_gap_solution(const Coefficients& pl, const Coefficients& ql,
                                    const Coefficients& rl, std::size_t v, const BigRat& r1,
                                    const BigRat& r2, const Coefficients& c, std::uint64_t n) {
  Coefficients b(n, BigRat(0));
  b[0] = BigRat(1);
  BigRat gamma(0);
  const LogBase base{r1, c};
  auto probe = [&](std::uint64_t m) {
    budget::poll();
    const std::optional<BigRat> g = is_zero(gamma) ? std::nullopt : std::optional<BigRat>(gamma);
    return residual_coefficient(pl, ql, rl, r2, b, g, &base, m);
  };
  for (std::uint64_t k = 1; k < n; ++k) {
    const std::uint64_t m = v + k;
    b[k] = BigRat(0);
    const BigRat r0 = probe(m);
    b[k] = BigRat(1);
    const BigRat delta = probe(m) - r0;
    b[k] = BigRat(0);
    if (!is_zero(delta)) {
      b[k] = -r0 / delta;
      continue;
    }
    // Here r2 + k = r1, and b[k] stays 0 because it would just add a multiple of y1. For p = t², q
    // = t, r = t² − 1 the exponents are 1 and −1; at k = 2 the probes give s0 = 1 and e = 2, so
    // gamma = −1/2.
    const BigRat saved = gamma;
    gamma = BigRat(0);
    const BigRat s0 = probe(m);
    gamma = BigRat(1);
    const BigRat e = probe(m) - s0;
    gamma = saved;
    // e is the first non-zero coefficient of p times the gap r1 − r2, and the gap is positive on
    // this path.
    if (is_zero(e)) internal_fault("series_solve: the logarithmic term does not enter");
    gamma = -s0 / e;
  }
  SeriesSolution s{r2, std::move(b), {}, {}};
  // If the residual at the gap was already zero, gamma is 0 and the solution carries no logarithm.
  if (!is_zero(gamma)) {
    s.log_coeff = gamma;
    s.log_base = base;
  }
  return s;
}

// Multiplying by t²/p gives t²·y'' + ph·t·y' + qh·y = 0, whose constant terms fix the exponents.
// The larger exponent r1 goes first because its recurrence cannot meet the other root; the gap s
// then selects how the second solution is built. For ph_0 = 1 and qh_0 = −1, d = 4 and s = 2, so
// the exponents are 1 and −1.
Result solve_regular_singular(const Coefficients& p, const Coefficients& q, const Coefficients& r,
                              ExprId x0, std::uint64_t n) {
  const std::size_t v = valuation(p);
  auto ph = normalized_quotient(shifted(q, 1), p, v, n + 2);
  if (!ph) return std::unexpected(ph.error());
  auto qh = normalized_quotient(shifted(r, 2), p, v, n + 2);
  if (!qh) return std::unexpected(qh.error());
  const Indicial ind{(*ph)[0], (*qh)[0]};
  const BigRat d = (ind.p0 - BigRat(1)) * (ind.p0 - BigRat(1)) - BigRat(4) * ind.q0;
  // A negative discriminant means complex exponents, reported under the same error as irrational
  // ones.
  if (d < BigRat(0))
    return std::unexpected(SeriesSolveError(series_solve_error::IrrationalIndicialRoots{}));
  auto s = rational_sqrt(d);
  if (!s) return std::unexpected(SeriesSolveError(series_solve_error::IrrationalIndicialRoots{}));
  const BigRat half(BigInt(1), BigInt(2));
  const BigRat r1 = (BigRat(1) - ind.p0 + *s) * half, r2 = (BigRat(1) - ind.p0 - *s) * half;
  const Raw raw(p, q, r);
  SeriesSolveResult out{{}, n, x0, PointKind::RegularSingular};
  SeriesSolution first{r1, frobenius_coefficients(*ph, *qh, r1, n), {}, {}};
  if (auto ok = check_with(raw, first, n); !ok) return std::unexpected(ok.error());
  SeriesSolution second;
  if (!s->is_integer())
    second = SeriesSolution{r2, frobenius_coefficients(*ph, *qh, r2, n), {}, {}};
  else if (is_zero(*s))
    second = equal_roots_log_solution(*ph, *qh, r1, first.coeffs, n, ind);
  else
    second = integer_gap_solution(p, q, r, v, r1, r2, first.coeffs, n);
  if (auto ok = check_with(raw, second, n); !ok) return std::unexpected(ok.error());
  out.solutions.push_back(std::move(first));
  out.solutions.push_back(std::move(second));
  return out;
}

ExprId rational_expr(const ExprPool& pool, const BigRat& c) { return pool.number(c); }

// Zero coefficients are skipped, and a sum left empty becomes 0. With c = {1, 0, −1/2}, n = 3 and
// order_term set, the result is 1 − u²/2 + O(u³).
ExprId truncated_sum(const ExprPool& pool, const Coefficients& c, ExprId u, std::uint64_t n,
                     bool order_term) {
  std::vector<ExprId> terms;
  for (std::uint64_t i = 0; i < std::min<std::uint64_t>(c.size(), n); ++i) {
    if (is_zero(c[i])) continue;
    const ExprId k = rational_expr(pool, c[i]);
    if (i == 0)
      terms.push_back(k);
    else if (i == 1)
      terms.push_back(pool.mul({k, u}));
    else
      terms.push_back(pool.mul({k, pool.pow(u, pool.integer_i64(static_cast<std::int64_t>(i)))}));
  }
  if (terms.empty()) terms.push_back(pool.integer(0));
  if (order_term)
    terms.push_back(pool.big_o(pool.pow(u, pool.integer_i64(static_cast<std::int64_t>(n)))));
  return pool.add(std::move(terms));
}

ExprId power_of(const ExprPool& pool, ExprId u, const BigRat& e) {
  if (is_zero(e)) return pool.integer(1);
  if (e == BigRat(1)) return u;
  return pool.pow(u, rational_expr(pool, e));
}

}  // namespace

// Matches by name; series_solve creates its expansion variable under the same name.
bool holds_expansion_symbol(const ExprPool& pool, ExprId id) {
  // Every child, the last first.
  return walk::pre_order_until(id, [&](ExprId e, std::vector<ExprId>& next) {
    if (auto s = pool.symbol_view(e); s && s->name == kExpansionSymbol) return true;
    expr::append_all_children(pool, e, next);
    std::reverse(next.begin(), next.end());
    return false;
  });
}

std::expected<Coefficients, SeriesSolveError> taylor_coefficients(ExprId e, ExprId t,
                                                                  std::uint64_t n,
                                                                  const ExprPool& pool) {
  auto f = Fps::from_expr(pool, e, t, static_cast<std::uint32_t>(n));
  if (!f) return std::unexpected(not_analytic(f.error()));
  // A coefficient that fails stays failed: the error is reported, never a 0.
  auto c = f->coeffs(n);
  if (!c) return std::unexpected(not_analytic(c.error()));
  return std::move(*c);
}

std::expected<void, SeriesSolveError> check_residual(const Coefficients& p, const Coefficients& q,
                                                     const Coefficients& r, const SeriesSolution& s,
                                                     std::uint64_t n) {
  return check_with(Raw(p, q, r), s, n);
}

// Solves y'' + qh·y' + rh·y = 0 by setting the factor of each t^l to zero, which gives c[l + 2]
// from the entries below it. n must be at least 2, as c[0] and c[1] are written unconditionally.
// For qh = 0, rh = 1, c0 = 1 and c1 = 0, c[2] = −1/2 and c[4] = 1/24.
Coefficients ordinary_recurrence(const Coefficients& qh, const Coefficients& rh, BigRat c0,
                                 BigRat c1, std::uint64_t n) {
  Coefficients c(n, BigRat(0));
  c[0] = std::move(c0);
  c[1] = std::move(c1);
  // Written as l + 3 <= n because n − 3 would wrap for n = 2.
  for (std::uint64_t l = 0; l + 3 <= n; ++l) {
    budget::poll();
    BigRat s(0);
    for (std::uint64_t j = 0; j <= l; ++j) {
      const BigRat qj = at(qh, j), rj = at(rh, j);
      if (!is_zero(qj)) s += qj * idx(l - j + 1) * c[l - j + 1];
      if (!is_zero(rj)) s += rj * c[l - j];
    }
    c[l + 2] = -s / (idx(l + 1) * idx(l + 2));
  }
  return c;
}

// Scaled to c[0] = 1. f(ρ + k) must be non-zero for 1 ≤ k < n, so the other root may not lie such
// a k above ρ; solve_regular_singular passes the larger root, or the smaller one when the gap is
// not an integer.
Coefficients frobenius_coefficients(const Coefficients& ph, const Coefficients& qh,
                                    const BigRat& rho, std::uint64_t n) {
  const Indicial ind{at(ph, 0), at(qh, 0)};
  Coefficients c(n, BigRat(0));
  c[0] = BigRat(1);
  for (std::uint64_t k = 1; k < n; ++k) {
    budget::poll();
    BigRat s(0);
    for (std::uint64_t j = 1; j <= k; ++j) {
      const BigRat pj = at(ph, j), qj = at(qh, j);
      if (is_zero(pj) && is_zero(qj)) continue;
      s += ((rho + idx(k - j)) * pj + qj) * c[k - j];
    }
    c[k] = -s / ind.f(rho + idx(k));
  }
  return c;
}

std::expected<SeriesSolveResult, SeriesSolveError> series_solve(const ExprPool& pool, ExprId x,
                                                                ExprId p, ExprId q, ExprId r,
                                                                ExprId x0, std::uint64_t order) {
  if (order > kMaxOrder) internal_fault("series_solve: order above the checked maximum");
  // ordinary_recurrence writes two starting values, so smaller orders are raised to 2.
  const std::uint64_t n = std::max<std::uint64_t>(order, 2);
  const ExprId t = pool.symbol(kExpansionSymbol, Domain::Real, true);
  const ExprId shift = pool.add({x0, t});
  std::vector<Coefficients> lists;
  for (ExprId e : {p, q, r}) {
    // Simplified first: the expansion refuses unfolded numeric products such as (−1)·1.
    const ExprId shifted_e = simplify::simplify(pool.substitute(e, {{x, shift}}), pool).value;
    auto c = taylor_coefficients(shifted_e, t, n + 8, pool);
    if (!c) return std::unexpected(c.error());
    lists.push_back(std::move(*c));
  }
  // Tested first, because on the singular path an all-zero p would leave nothing to divide by once
  // its leading zeros are dropped.
  if (valuation(lists[0]) == lists[0].size())
    return std::unexpected(SeriesSolveError(series_solve_error::LeadingCoefficientZero{}));
  // p(x0) alone decides: p = t, q = 0, r = t goes the singular way with exponents 1 and 0,
  // although t cancels.
  if (!is_zero(lists[0][0])) return solve_ordinary(lists[0], lists[1], lists[2], x0, n);
  return solve_regular_singular(lists[0], lists[1], lists[2], x0, n);
}

ExprId solution_to_expr(const ExprPool& pool, const SeriesSolution& s, ExprId x, ExprId x0,
                        std::uint64_t order) {
  // For x0 = 0 the variable itself serves, without a sum x + (−1)·0.
  const ExprId u =
      walk::is_integer_zero(pool, x0) ? x : pool.add({x, pool.mul({pool.integer(-1), x0})});
  // The order term is attached to this part and not to the logarithmic one, which leaves a single
  // O in the result.
  const ExprId main =
      pool.mul({power_of(pool, u, s.exponent), truncated_sum(pool, s.coeffs, u, order, true)});
  if (!s.log_coeff || !s.log_base) return main;
  const ExprId log_part =
      pool.mul({rational_expr(pool, *s.log_coeff),
                pool.mul({power_of(pool, u, s.log_base->exponent),
                          truncated_sum(pool, s.log_base->coeffs, u, order, false)}),
                pool.func("ln", {u})});
  return pool.add({log_part, main});
}

}  // namespace series_solve
}  // namespace vortanix
