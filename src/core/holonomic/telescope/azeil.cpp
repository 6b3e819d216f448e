/*
 * Searches for rational certificates R for hyperexponential terms F(n, x): a relation Σ
 * a_i(n)·F(n+i, x) = d/dx(R·F), or, for a single variable, (R·F)' = F. Dividing by F leaves Σ
 * a_i·r_i = R' + theta·R, with theta = F'/F and r_i = F(n+i, x)/F(n, x). build_system clears the
 * denominators of the r_i, solve_rde solves for R and the a_i at one fixed shape of R, and
 * verify_relation tests each candidate exactly in the original equation before it is returned. The
 * public functions parse the term, run through the shapes within the limits of the options, and
 * convert the result back to expressions.
 */
#include "core/holonomic/telescope/azeil.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/budget/budget.hpp"
#include "core/holonomic/telescope/node_text.hpp"
#include "core/holonomic/telescope/qfield_expr.hpp"
#include "core/holonomic/telescope/qfrac_solve.hpp"

namespace vortanix::azeil {

namespace {

using Kind = AzeilErrorKind;
// Columns of one system: d + 1 numerator coefficients and J coefficients a_i.
constexpr std::uint64_t kMaxUnknowns = 256;

std::unexpected<AzeilError> fail(Kind k, std::string text) {
  return std::unexpected(AzeilError{k, std::move(text)});
}

// Plain repeated multiplication with a budget poll before each step; e = 0 gives 1.
QFracPoly power_of(const QFracPoly& p, std::uint64_t e) {
  QFracPoly r = QFracPoly::one();
  for (std::uint64_t i = 0; i < e; ++i) {
    budget::poll();
    r = QFracPoly::mul(r, p);
  }
  return r;
}

QFrac2 times(const QFrac2& a, const QFrac2& b) {
  return QFrac2::normalize(QFracPoly::mul(a.num, b.num), QFracPoly::mul(a.den, b.den));
}

}  // namespace

// Stands in for n when a term has only the variable x, so the two-variable parser and field can be
// reused. Callers must reject an x equal to it.
ExprId no_outer_index(const ExprPool& pool) {
  return pool.symbol("__azeil_no_outer_index", Domain::Real, true);
}

// x^j, with coefficients stored from the constant term upwards.
QFracPoly monomial(std::uint64_t j) {
  QFracPoly p;
  p.coeffs.assign(j, QFrac::zero());
  p.coeffs.push_back(QFrac::one());
  return p;
}

// Writes each ratio r_i as P_i/D over the least common denominator D, with P in the order of the
// ratios. Absent when D is zero or a division leaves a remainder.
std::optional<AzeilSystem> build_system(const QFrac2& theta, std::vector<QFrac2> shift_ratios) {
  QFracPoly D = QFracPoly::one();
  for (const QFrac2& r : shift_ratios) D = QFracPoly::lcm(D, r.den);
  if (D.is_zero()) return std::nullopt;
  std::vector<QFracPoly> P;
  for (const QFrac2& r : shift_ratios) {
    auto q = QFracPoly::exquo(QFracPoly::mul(D, r.num), r.den);
    if (!q) return std::nullopt;
    P.push_back(std::move(*q));
  }
  return AzeilSystem{theta, std::move(D), std::move(P), std::move(shift_ratios)};
}

// Solves R' + theta·R = Σ a_i·r_i with the ansatz R = P/M, M = Ld^c·D and deg P <= d, where theta
// = Ln/Ld. Multiplied by Ld·M², it becomes U·P' - K·P = Σ a_i·Q_i, which is linear in the
// coefficients of P and the a_i. a_J is fixed at 1, which excludes the zero solution and makes the
// order exactly J. Expects at least one ratio.
std::optional<AzeilRelation> solve_rde(const AzeilSystem& s, std::uint64_t c, std::uint64_t d) {
  const std::uint64_t J = s.shift_ratios.size() - 1;
  if (J + 1 + d > kMaxUnknowns) return std::nullopt;
  const QFracPoly& Ld = s.theta.den;
  const QFracPoly& Ln = s.theta.num;
  const QFracPoly E = power_of(Ld, c);
  const QFracPoly M = QFracPoly::mul(E, s.common_den);
  if (M.is_zero()) return std::nullopt;
  const QFracPoly U = QFracPoly::mul(Ld, M);
  const QFracPoly K =
      QFracPoly::sub(QFracPoly::mul(Ld, QFracPoly::derivative(M)), QFracPoly::mul(Ln, M));
  std::vector<QFracPoly> Nj;
  for (std::uint64_t j = 0; j <= d; ++j) {
    // Nj[j] is the image of P = x^j under U·P' - K·P, that is j·x^(j-1)·U - x^j·K. The derivative
    // part is missing for j = 0.
    QFracPoly img = QFracPoly::neg(QFracPoly::mul(K, monomial(j)));
    if (j > 0)
      img = QFracPoly::add(QFracPoly::scale(QFracPoly::mul(U, monomial(j - 1)),
                                            QFrac::from_i64(static_cast<std::int64_t>(j))),
                           img);
    Nj.push_back(std::move(img));
  }
  // Ld·M²/D = Ld^(2c+1)·D, the factor left on each P_i after D cancels.
  const QFracPoly T = QFracPoly::mul(power_of(Ld, 2 * c + 1), s.common_den);
  std::vector<QFracPoly> Q;
  for (const QFracPoly& P : s.p_polys) Q.push_back(QFracPoly::mul(T, P));
  std::int64_t h = -1;
  for (const QFracPoly& p : Nj) h = std::max(h, p.degree());
  for (const QFracPoly& p : Q) h = std::max(h, p.degree());
  // One equation per power of x up to the highest degree on either side, and at least one row even
  // if all polynomials are zero.
  const std::size_t rows_n = static_cast<std::size_t>(std::max<std::int64_t>(h, 0)) + 1;
  std::vector<std::vector<QFrac>> rows(rows_n);
  std::vector<QFrac> rhs(rows_n);
  for (std::size_t r = 0; r < rows_n; ++r) {
    const auto ri = static_cast<std::int64_t>(r);
    // The column order is p_0..p_d, then a_0..a_(J-1) with negated sign; the known Q_J is the
    // right side. The solution is cut apart in the same order below.
    for (const QFracPoly& p : Nj) rows[r].push_back(QFracPoly::coeff(p, ri));
    for (std::uint64_t i = 0; i < J; ++i) rows[r].push_back(QFrac::neg(QFracPoly::coeff(Q[i], ri)));
    rhs[r] = QFracPoly::coeff(Q[J], ri);
  }
  auto sol = solve_qfrac_system(std::move(rows), std::move(rhs));
  if (!sol) return std::nullopt;
  QFracPoly P;
  P.coeffs.assign(sol->begin(), sol->begin() + static_cast<std::ptrdiff_t>(d + 1));
  P = QFracPoly::trim(std::move(P));
  std::vector<QFrac> coeffs(sol->begin() + static_cast<std::ptrdiff_t>(d + 1), sol->end());
  coeffs.push_back(QFrac::one());
  return AzeilRelation{std::move(coeffs), QFrac2::normalize(std::move(P), M)};
}

// Recomputes both sides from the original theta and ratios, independently of the linear system.
// All-zero coefficients are refused, since with R = 0 they would satisfy the equation trivially.
bool verify_relation(const AzeilSystem& s, const std::vector<QFrac>& coeffs, const QFrac2& R) {
  if (coeffs.size() != s.shift_ratios.size()) return false;
  if (std::all_of(coeffs.begin(), coeffs.end(), [](const QFrac& a) { return a.is_zero(); }))
    return false;
  QFrac2 L = QFrac2::zero();
  for (std::size_t i = 0; i < coeffs.size(); ++i)
    L = QFrac2::add(L, times(QFrac2::from_poly(QFracPoly::constant(coeffs[i])), s.shift_ratios[i]));
  const QFrac2 rhs = QFrac2::add(QFrac2::derivative_y(R), times(s.theta, R));
  return QFrac2::sub(L, rhs).num.is_zero();
}

// Multiplies the coefficients and the certificate by the same s. The equation is linear and s is
// free of x, so the relation still holds.
AzeilRelation scale_relation(const std::vector<QFrac>& coeffs, const QFrac2& certificate,
                             const QFrac& s) {
  AzeilRelation r;
  for (const QFrac& a : coeffs) r.coeffs.push_back(QFrac::mul(a, s));
  r.certificate = QFrac2::normalize(QFracPoly::scale(certificate.num, s), certificate.den);
  return r;
}

// Removes zeros from the end only; zeros further in keep their place, so the index of an entry
// does not change.
std::vector<QFrac2> trim_frac2_list(std::vector<QFrac2> list) {
  while (!list.empty() && list.back().num.is_zero()) list.pop_back();
  return list;
}

// Tries orders J from 0 upwards, for each J the denominator powers c, and for each c the numerator
// degrees d. The first verified relation is returned, so its order is the lowest that this search
// can reach.
Result<AzeilCertificate> almkvist_zeilberger(ExprId term, ExprId n, ExprId x, const ExprPool& pool,
                                             const AzeilOpts& opts) {
  if (n == x)
    return fail(Kind::InvalidInput,
                "the outer index n and the integration variable x must be distinct symbols");
  auto F = parse(term, n, x, pool, 0);
  if (!F) return std::unexpected(F.error());
  auto theta = HyperexpTerm::log_derivative(*F);
  if (!theta) return std::unexpected(theta.error());
  std::vector<QFrac2> ratios;
  std::uint64_t probes = 0;
  for (std::uint64_t J = 0; J <= opts.max_order; ++J) {
    // The ratios are kept between orders, so each J adds just one. The system is built anew, as
    // the common denominator may change.
    while (ratios.size() <= J) {
      auto r = HyperexpTerm::shift_ratio(*F, static_cast<std::int64_t>(ratios.size()));
      if (!r) return std::unexpected(r.error());
      ratios.push_back(std::move(*r));
    }
    auto system = build_system(*theta, ratios);
    if (system) {
      for (std::uint64_t c = 0; c <= opts.max_den_power; ++c) {
        for (std::uint64_t d = 0; d <= opts.max_num_degree; ++d) {
          budget::poll();
          ++probes;
          auto rel = solve_rde(*system, c, d);
          if (!rel) continue;
          const std::vector<RatUniPoly> p = qfield::clear_common_denominator(rel->coeffs);
          if (std::all_of(p.begin(), p.end(), [](const RatUniPoly& q) { return q.is_zero(); }))
            continue;
          // solve_rde left the last coefficient at 1, so after clearing denominators the last
          // polynomial is the multiplier itself. {1/(n+1), 1} becomes {1, n+1} with s = n + 1, and
          // the certificate must be scaled by the same s.
          const QFrac s = QFrac::make(p.back(), RatUniPoly::one());
          if (s.is_zero()) continue;
          const AzeilRelation scaled = scale_relation(rel->coeffs, rel->certificate, s);
          // Checks the scaled relation, the one that is returned; a candidate that fails is
          // skipped and the search goes on.
          if (!verify_relation(*system, scaled.coeffs, scaled.certificate)) continue;
          AzeilCertificate out;
          for (const RatUniPoly& q : p) out.coeffs.push_back(qfield::poly_to_expr(pool, n, q));
          out.order = J;
          out.probes = probes;
          out.certificate = qfield::frac2_to_expr(pool, n, x, scaled.certificate);
          out.steps.push_back(
              RewriteStep{{}, "almkvist_zeilberger_certificate", term, out.certificate});
          return out;
        }
        // With the largest 64-bit limit, c <= limit always holds and ++c would wrap to 0; this
        // ends the loop.
        if (c == ~std::uint64_t{0}) break;
      }
    }
    if (J == ~std::uint64_t{0}) break;
  }
  return fail(Kind::SearchExhausted,
              fmt::format("no verified relation of order <= {} with certificate numerator degree "
                          "<= {} and denominator power <= {} was found for {} ({} probes)",
                          opts.max_order, opts.max_num_degree, opts.max_den_power,
                          telescope_text::text_of(pool, term), probes));
}

// The case of the single ratio 1: J = 0, so P is the only unknown and the equation is R' + theta·R
// = 1. For F = x·e^x, theta = (x+1)/x; no polynomial R works, but c = 1, d = 1 gives R = (x-1)/x.
Result<QFrac2> dgosper_search(const HyperexpTerm& F, const AzeilOpts& opts) {
  auto theta = HyperexpTerm::log_derivative(F);
  if (!theta) return theta;
  auto system = build_system(*theta, {QFrac2::one()});
  if (!system)
    return fail(Kind::SearchExhausted, "the logarithmic derivative has a degenerate denominator");
  // Separates two outcomes: candidates were found but none passed the check, or there was no
  // candidate at all.
  bool failed = false;
  for (std::uint64_t c = 0; c <= opts.max_den_power; ++c) {
    for (std::uint64_t d = 0; d <= opts.max_num_degree; ++d) {
      budget::poll();
      auto rel = solve_rde(*system, c, d);
      if (!rel) continue;
      if (verify_relation(*system, rel->coeffs, rel->certificate)) return rel->certificate;
      failed = true;
    }
    if (c == ~std::uint64_t{0}) break;
  }
  if (failed)
    return fail(Kind::CertificateFailed,
                "every candidate R found by the ansatz search failed the exact R' + theta*R = 1 "
                "check in Q(n)(x)");
  return fail(Kind::SearchExhausted,
              fmt::format("no rational R with (R*F)' = F was found with deg R numerator <= {} and "
                          "certificate denominator power <= {}; this is a limit of the search, not "
                          "a proof that no elementary antiderivative exists",
                          opts.max_num_degree, opts.max_den_power));
}

// Antiderivative search in x alone: the result R satisfies (R·F)' = F, so R·F is the
// antiderivative.
Result<DgosperCertificate> dgosper(ExprId term, ExprId x, const ExprPool& pool,
                                   const AzeilOpts& opts) {
  const ExprId nu = no_outer_index(pool);
  if (x == nu)
    return fail(Kind::InvalidInput,
                "the integration variable collides with the internal outer index");
  auto F = parse(term, nu, x, pool, 0);
  if (!F) return std::unexpected(F.error());
  auto R = dgosper_search(*F, opts);
  if (!R) return std::unexpected(R.error());
  DgosperCertificate out;
  out.certificate = qfield::frac2_to_expr(pool, nu, x, *R);
  out.steps.push_back(RewriteStep{{}, "dgosper_certificate", term, out.certificate});
  return out;
}

Result<ExprId> log_derivative_expr(ExprId term, ExprId x, const ExprPool& pool) {
  const ExprId nu = no_outer_index(pool);
  if (x == nu)
    return fail(Kind::InvalidInput,
                "the outer index n and the integration variable x must be distinct symbols");
  auto F = parse(term, nu, x, pool, 0);
  if (!F) return std::unexpected(F.error());
  auto theta = HyperexpTerm::log_derivative(*F);
  if (!theta) return std::unexpected(theta.error());
  return qfield::frac2_to_expr(pool, nu, x, *theta);
}

}  // namespace vortanix::azeil
