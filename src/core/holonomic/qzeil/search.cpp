// The q-Zeilberger ansatz: a q-Gosper form per order, one linear system over
// Q(q)(q^n) per (order, degree), and the exact check of every solution.
#include "core/holonomic/qzeil/search.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/holonomic/telescope/qfield_expr.hpp"
#include "core/holonomic/telescope/zeilberger.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::qzeil {

namespace {

using Kind = QHolonomicKind;

// Looking at the numerator alone is enough for a fraction with a non-zero denominator.
bool zero2(const QFrac2& w) { return w.num.is_zero(); }

QFrac2 mul2(const QFrac2& a, const QFrac2& b) { return mul_frac2(a, b); }

// Zero has to be refused first, because swapping the two parts would put it in the denominator.
// Normalising again restores the canonical form after the swap.
std::optional<QFrac2> inv2(const QFrac2& w) {
  if (zero2(w)) return std::nullopt;
  return QFrac2::normalize(w.den, w.num);
}

// What one order J needs, independent of the certificate degree, so the search builds it once and
// reuses it for each degree tried at that order.
struct OrderData {
  // The entry at i is the quotient F(n+i,k)/F(n,k), with i running from 0 to J.
  std::vector<QFrac3> rhos;
  // The least common multiple of the denominators of rhos, as a polynomial in z = q^k.
  QFrac2Poly common_den;
  QFrac2Poly a_part, b_part, c_part;
  // The numerators of rhos over common_den, each multiplied by c_part, so that the ansatz becomes
  // an equation between polynomials.
  std::vector<QFrac2Poly> rhs_polys;
};

// The zero polynomial has no degree; counting it as 0 lets it take part in size bounds.
std::size_t deg_or_zero(const QFrac2Poly& p) { return QFrac2Poly::degree(p).value_or(0); }

// Z·a·c(qz)/(b·c(z)) = num/den with no common factor of a(z) and b(q^j·z) for
// the scanned shifts.
std::optional<OrderData> gosper_form(const QFrac3& kq, std::vector<QFrac3> rhos) {
  OrderData o;
  QFrac2Poly L = QFrac2Poly::one();
  for (const QFrac3& r : rhos) L = QFrac2Poly::lcm(L, r.den);
  if (QFrac2Poly::is_zero(L)) return std::nullopt;
  // Each quotient is rewritten over L, so its numerator grows by L divided by its own denominator.
  // The division is exact because L is a common multiple.
  for (const QFrac3& r : rhos) {
    auto f = QFrac2Poly::exact_div(L, r.den);
    if (!f) return std::nullopt;
    o.rhs_polys.push_back(QFrac2Poly::mul(r.num, *f));
  }
  // The unknown combination of the F(n+i,k) is F/L times a polynomial, so what must be factored is
  // the k-shift quotient of F/L. Moving k to k+1 replaces z by q·z, which gives kq·L(z)/L(q·z).
  const QFrac2Poly num = QFrac2Poly::mul(kq.num, L);
  const QFrac2Poly den = QFrac2Poly::mul(kq.den, QFrac2Poly::shift(L, 1));
  QFrac2Poly a, b, c = QFrac2Poly::one();
  QFrac2 Z = QFrac2::zero();
  if (QFrac2Poly::is_zero(num)) {
    a = {};
    b = QFrac2Poly::one();
  } else {
    if (QFrac2Poly::is_zero(den)) return std::nullopt;
    // The ratio of leading coefficients is split off as Z, so that the gcd steps work on monic
    // polynomials; Z is multiplied back into a_part at the end.
    auto z =
        QFrac2::div(QFrac2Poly::leading_coefficient(num), QFrac2Poly::leading_coefficient(den));
    if (!z) return std::nullopt;
    Z = std::move(*z);
    a = QFrac2Poly::monic(num);
    b = QFrac2Poly::monic(den);
    const std::size_t s = deg_or_zero(a) + deg_or_zero(b);
    // The scan limit is fixed from the starting degrees and does not shrink with a and b: a degree
    // sum of 0 or 1 gives 17, and a sum of 6 gives 22.
    const std::int64_t bound = s < 2 ? 17 : static_cast<std::int64_t>(s) + 16;
    for (std::int64_t j = 0; j <= bound; ++j) {
      budget::poll();
      const QFrac2Poly g = QFrac2Poly::gcd(a, QFrac2Poly::shift(b, j));
      if (QFrac2Poly::degree(g).value_or(0) < 1) continue;
      auto a2 = QFrac2Poly::exact_div(a, g);
      // The factor g divides b(q^j·z), so its counterpart in b itself is g shifted back by j.
      auto b2 = QFrac2Poly::exact_div(b, QFrac2Poly::shift(g, -j));
      if (!a2 || !b2) return std::nullopt;
      a = std::move(*a2);
      b = std::move(*b2);
      // The removed pair leaves a telescoping product behind, which c absorbs: for j = 2 it gains
      // g(z/q)·g(z/q^2), and for j = 0 it gains nothing.
      for (std::int64_t i = 1; i <= j; ++i) c = QFrac2Poly::mul(c, QFrac2Poly::shift(g, -i));
      // The increment turns this into 0, so the scan starts over with the reduced a and b. It
      // terminates because each restart has lowered the degree of a by at least one.
      j = -1;
    }
  }
  o.a_part = QFrac2Poly::scale(a, Z);
  // Shifting b back by one makes the equation to solve a_part·X(q·z) - b_part·X(z) = the
  // combination of rhs_polys.
  o.b_part = QFrac2Poly::shift(b, -1);
  o.c_part = c;
  for (QFrac2Poly& p : o.rhs_polys) p = QFrac2Poly::mul(c, p);
  o.common_den = std::move(L);
  o.rhos = std::move(rhos);
  return o;
}

// z^j·w.
QFrac2Poly z_power(std::size_t j, QFrac2 w) {
  QFrac2Poly p;
  p.coeffs.assign(j + 1, QFrac2::zero());
  p.coeffs[j] = std::move(w);
  return QFrac2Poly::trim(std::move(p));
}

struct Candidate {
  std::vector<QFracPoly> polys;
  QFrac3 cert;
};

// Looks for X of degree at most d in z together with a_0 to a_{J-1}, with a_J fixed at 1 to rule
// out the trivial zero solution. The columns hold the d + 1 coefficients of X first and then the J
// unknown a_i, so J = 2 and d = 3 give six. Any result has passed the exact identity check at the
// end.
std::optional<Candidate> solve_candidate(const OrderData& o, const QFrac3& kq, std::uint64_t J,
                                         std::uint64_t d) {
  std::vector<QFrac2Poly> cols;
  for (std::uint64_t j = 0; j <= d; ++j) {
    // Replacing z by q·z in X multiplies its z^j coefficient by q^j, so for j = 3 the column
    // starts from q^3·z^3.
    const QFrac2Poly zq = z_power(j, QFrac2::from_qfrac(q_power(static_cast<std::int64_t>(j))));
    cols.push_back(QFrac2Poly::sub(QFrac2Poly::mul(o.a_part, zq),
                                   QFrac2Poly::mul(o.b_part, z_power(j, QFrac2::one()))));
  }
  // The unknown a_i terms move to the left with a minus sign, which leaves the polynomial of the
  // fixed a_J as the right-hand side.
  for (std::uint64_t i = 0; i < J; ++i) cols.push_back(QFrac2Poly::neg(o.rhs_polys[i]));
  const QFrac2Poly& rhs = o.rhs_polys[J];
  // N is the highest power of z on either side. Comparing coefficients gives one equation per
  // power, so N = 4 yields five rows.
  std::size_t N = 0;
  for (const QFrac2Poly& c : cols) N = std::max(N, deg_or_zero(c));
  N = std::max(N, deg_or_zero(rhs));
  std::vector<std::vector<QFrac2>> rows(N + 1, std::vector<QFrac2>(cols.size(), QFrac2::zero()));
  std::vector<QFrac2> b(N + 1, QFrac2::zero());
  for (std::size_t c = 0; c < cols.size(); ++c)
    for (std::size_t r = 0; r < cols[c].coeffs.size(); ++r) rows[r][c] = cols[c].coeffs[r];
  for (std::size_t r = 0; r < rhs.coeffs.size(); ++r) b[r] = rhs.coeffs[r];
  auto x = solve_frac2_system(std::move(rows), std::move(b));
  if (!x) return std::nullopt;
  QFrac2Poly X;
  // The solution is cut at d + 1, matching the column order above, and the fixed a_J = 1 is
  // appended after the other a_i.
  X.coeffs.assign(x->begin(), x->begin() + static_cast<std::ptrdiff_t>(d + 1));
  X = QFrac2Poly::trim(std::move(X));
  std::vector<QFrac2> a(x->begin() + static_cast<std::ptrdiff_t>(d + 1), x->end());
  a.push_back(QFrac2::one());
  QFrac3 R =
      QFrac3::normalize(QFrac2Poly::mul(o.b_part, X), QFrac2Poly::mul(o.c_part, o.common_den));
  auto [P, D] = clear_denominators(a);
  bool all_zero = true;
  for (const QFracPoly& p : P) all_zero = all_zero && p.is_zero();
  // A zero last polynomial would mean a recurrence of lower order than J, so such a candidate is
  // dropped.
  if (all_zero || P.back().is_zero()) return std::nullopt;
  // Clearing denominators multiplied every a_i by D, so the certificate takes the same factor;
  // otherwise the two sides of the identity would differ by D.
  R = QFrac3::normalize(QFrac2Poly::scale(R.num, QFrac2::from_poly(D)), R.den);
  // Integer coefficients in q, jointly primitive, positive leading sign.
  std::vector<QFrac> flat;
  for (const QFracPoly& p : P) flat.insert(flat.end(), p.coeffs.begin(), p.coeffs.end());
  const std::vector<RatUniPoly> normed = qfield::clear_common_denominator(flat);
  // All coefficients were rescaled together, so the ratio at the first non-zero one is the common
  // factor. It is applied to R below to keep the identity balanced.
  std::optional<QFrac> factor;
  for (std::size_t i = 0; i < flat.size() && !factor; ++i)
    if (!flat[i].is_zero()) factor = QFrac::div(QFrac::from_poly(normed[i]), flat[i]);
  if (!factor) return std::nullopt;
  // This index walks normed in the order in which flat was filled. Trimming has to wait until a
  // polynomial's coefficients have all been replaced, or the positions would drift.
  std::size_t at = 0;
  for (QFracPoly& p : P) {
    for (QFrac& c : p.coeffs) c = QFrac::from_poly(normed[at++]);
    p = QFracPoly::trim(std::move(p));
  }
  R = QFrac3::normalize(QFrac2Poly::scale(R.num, QFrac2::from_qfrac(*factor)), R.den);
  // The identity itself.
  QFrac3 lhs = QFrac3::zero();
  for (std::size_t i = 0; i < P.size(); ++i)
    lhs = QFrac3::add(lhs, QFrac3::mul(QFrac3::constant(QFrac2::from_poly(P[i])), o.rhos[i]));
  // Both sides are the telescoping identity divided by F(n,k): the sum of a_i·rhos[i] must equal
  // R(q·z)·kq - R(z). The comparison uses the normalised values that are returned, so an error in
  // any earlier step leads to rejection.
  const QFrac3 rhs_v = QFrac3::sub(QFrac3::mul(QFrac3::shift(R, 1), kq), R);
  if (!QFrac3::eq(lhs, rhs_v)) return std::nullopt;
  return Candidate{std::move(P), std::move(R)};
}

}  // namespace

// Gauss-Jordan elimination with exact fractions. An inconsistent system yields nothing, and an
// underdetermined one yields the solution whose free unknowns are zero. Each row needs a matching
// entry in rhs.
std::optional<std::vector<QFrac2>> solve_frac2_system(std::vector<std::vector<QFrac2>> rows,
                                                      std::vector<QFrac2> rhs) {
  if (rows.empty()) return std::vector<QFrac2>{};
  const std::size_t m = rows.size(), cols = rows[0].size();
  std::size_t p = 0;
  for (std::size_t c = 0; c < cols && p < m; ++c) {
    budget::poll();
    // Any non-zero entry will do as pivot, since exact arithmetic has no rounding to control. A
    // column without one is skipped without using up a row, and its unknown stays free.
    std::size_t i = p;
    while (i < m && zero2(rows[i][c])) ++i;
    if (i == m) continue;
    std::swap(rows[i], rows[p]);
    std::swap(rhs[i], rhs[p]);
    const QFrac2 pinv = *inv2(rows[p][c]);
    // Starting at c is enough because the pivot row is already zero in all earlier columns.
    for (std::size_t j = c; j < cols; ++j) rows[p][j] = mul2(rows[p][j], pinv);
    rhs[p] = mul2(rhs[p], pinv);
    for (std::size_t l = 0; l < m; ++l) {
      if (l == p || zero2(rows[l][c])) continue;
      budget::poll();
      // The factor must be a copy: the first pass of the inner loop overwrites rows[l][c], and the
      // later columns and rhs still need the old value.
      const QFrac2 f = rows[l][c];
      for (std::size_t j = c; j < cols; ++j)
        if (!zero2(rows[p][j])) rows[l][j] = QFrac2::sub(rows[l][j], mul2(f, rows[p][j]));
      rhs[l] = QFrac2::sub(rhs[l], mul2(f, rhs[p]));
    }
    ++p;
  }
  for (std::size_t l = 0; l < m; ++l) {
    bool zero_row = std::all_of(rows[l].begin(), rows[l].end(), zero2);
    // A row reading 0 = non-zero makes the system unsolvable.
    if (zero_row && !zero2(rhs[l])) return std::nullopt;
  }
  std::vector<QFrac2> x(cols, QFrac2::zero());
  // Each non-zero row is solved for its first non-zero column, bottom to top, so unknowns further
  // right are already set. Columns that lead no row keep their initial zero.
  for (std::size_t l = m; l > 0; --l) {
    const auto& row = rows[l - 1];
    std::size_t j = 0;
    while (j < cols && zero2(row[j])) ++j;
    if (j == cols) continue;
    QFrac2 acc = rhs[l - 1];
    for (std::size_t c = j + 1; c < cols; ++c)
      if (!zero2(row[c]) && !zero2(x[c])) acc = QFrac2::sub(acc, mul2(row[c], x[c]));
    auto v = QFrac2::div(acc, row[j]);
    if (!v) return std::nullopt;
    x[j] = std::move(*v);
  }
  return x;
}

// The counter at j - 1 holds the number of degrees tried at order j, and a complete order has
// tried 0 to max_degree: with max_degree = 4 it must read 5. An order with no counter counts as
// untried, and J = 1 has no lower orders to check.
bool lower_orders_incomplete(const std::vector<std::uint64_t>& counters, std::uint64_t J,
                             std::uint64_t max_degree) {
  for (std::uint64_t j = 1; j < J; ++j) {
    const std::uint64_t c = j - 1 < counters.size() ? counters[j - 1] : 0;
    if (c != max_degree + 1) return true;
  }
  return false;
}

// Takes (order, degree) pairs from the plan and returns the first candidate that solve_candidate
// verifies. A failed shift quotient ends the search with its error, while a pair without a
// solution just moves on to the next.
static std::expected<QSearchResult, QHolonomicError> search_impl(const QHyperTerm& term, ExprId q,
                                                                 ExprId n, ExprId k,
                                                                 const ExprPool& pool,
                                                                 const QZeilbergerOptions& opts) {
  if (opts.max_order == 0 || opts.max_degree == 0)
    return std::unexpected(
        QHolonomicError{Kind::InvalidInput, "max_order and max_degree must both be at least 1"});
  auto kq = QHyperTerm::k_shift_quotient(term);
  if (!kq) return std::unexpected(kq.error());
  zeilberger::CandidatePlan plan(opts.max_order, opts.max_degree, opts.minimal);
  std::vector<std::uint64_t> counters;
  std::vector<std::optional<OrderData>> data;
  std::vector<QFrac3> rhos{QFrac3::one()};
  std::uint64_t J = 0, d = 0, probes = 0;
  while (plan.next(J, d)) {
    budget::poll();
    ++probes;
    if (counters.size() < J) counters.resize(static_cast<std::size_t>(J), 0);
    ++counters[static_cast<std::size_t>(J - 1)];
    // Data for every order up to J is filled in, so that index J - 1 exists even if the plan skips
    // orders. The quotients are shared between orders and computed once each; order 3 uses rhos[0]
    // to rhos[3], the first being the seeded 1.
    while (data.size() < J) {
      const std::uint64_t j = data.size() + 1;
      while (rhos.size() <= j) {
        auto r = QHyperTerm::n_shift_quotient(term, static_cast<std::int64_t>(rhos.size()));
        if (!r) return std::unexpected(r.error());
        rhos.push_back(std::move(*r));
      }
      data.push_back(gosper_form(
          *kq,
          std::vector<QFrac3>(rhos.begin(), rhos.begin() + static_cast<std::ptrdiff_t>(j + 1))));
    }
    const auto& od = data[static_cast<std::size_t>(J - 1)];
    // A failed form is stored as an empty entry, so later degrees of this order skip it without
    // recomputing. The attempt has already been counted.
    if (!od) continue;
    auto cand = solve_candidate(*od, *kq, J, d);
    if (!cand) continue;
    QSearchResult res;
    // The expressions are built before the polynomials and the certificate are moved out of the
    // candidate.
    for (const QFracPoly& p : cand->polys) res.coeffs.push_back(qn_poly_to_expr(pool, p, q, n));
    res.coeff_polys = std::move(cand->polys);
    res.certificate = simplify_value(pool, qfrac3_to_expr(pool, cand->cert, q, n, k));
    res.certificate_frac = std::move(cand->cert);
    res.order = J;
    for (std::uint64_t c : counters) res.probes += c;
    // Minimality is claimed only if every lower order went through all degrees up to max_degree,
    // so the claim is relative to that limit.
    res.order_is_minimal = !lower_orders_incomplete(counters, J, opts.max_degree);
    return res;
  }
  return std::unexpected(QHolonomicError{
      Kind::SearchExhausted,
      fmt::format("no verified q-recurrence of order <= {} with certificate degree <= {} in q^k "
                  "was found",
                  opts.max_order, opts.max_degree)});
}

std::expected<QSearchResult, QHolonomicError> search(const QHyperTerm& term, ExprId q, ExprId n,
                                                     ExprId k, const ExprPool& pool,
                                                     const QZeilbergerOptions& opts) {
  return qterm::dense_guarded([&] { return search_impl(term, q, n, k, pool, opts); });
}

// The empty result for j = 0 tells the caller to leave the factor out instead of multiplying by
// q**0. For j = 1 the exponent is v alone, and j = 3 gives q**(3*v).
std::optional<ExprId> q_var_power_expr(const ExprPool& pool, ExprId q, ExprId v, std::uint64_t j) {
  if (j == 0) return std::nullopt;
  if (j == 1) return pool.pow(q, v);
  return pool.pow(q, pool.mul({pool.integer_big(BigInt{static_cast<unsigned long>(j)}), v}));
}

namespace {

// Builds the sum of cs[j]·q^(j·v) and skips zero coefficients. The callback converts a
// coefficient, so the same code serves polynomials in q^n over Q(q) and polynomials in q^k over
// fractions in q^n.
template <class C, class Term>
ExprId poly_expr(const ExprPool& pool, const std::vector<C>& cs, ExprId q, ExprId v, Term term_of) {
  std::vector<ExprId> terms;
  for (std::size_t j = 0; j < cs.size(); ++j) {
    if (cs[j].num.is_zero()) continue;
    const ExprId t = term_of(cs[j]);
    if (auto p = q_var_power_expr(pool, q, v, j))
      terms.push_back(pool.mul({t, *p}));
    else
      terms.push_back(t);
  }
  // A sum node is made only for two or more terms; no terms give the integer 0, and a single term
  // is returned as it is.
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

bool is_one_poly(const QFracPoly& p) { return p.coeffs.size() == 1 && p.coeffs[0] == QFrac::one(); }

}  // namespace

ExprId qn_poly_to_expr(const ExprPool& pool, const QFracPoly& p, ExprId q, ExprId n) {
  return poly_expr(pool, p.coeffs, q, n,
                   [&](const QFrac& c) { return qfield::frac_to_expr(pool, q, c); });
}

ExprId qfrac2_to_expr(const ExprPool& pool, const QFrac2& c, ExprId q, ExprId n) {
  const ExprId num = qn_poly_to_expr(pool, c.num, q, n);
  // A denominator of one is left out, which avoids a needless factor with exponent -1.
  if (is_one_poly(c.den)) return num;
  return pool.mul({num, pool.pow(qn_poly_to_expr(pool, c.den, q, n), pool.integer(-1))});
}

ExprId qk_poly_to_expr(const ExprPool& pool, const QFrac2Poly& p, ExprId q, ExprId n, ExprId k) {
  return poly_expr(pool, p.coeffs, q, k,
                   [&](const QFrac2& c) { return qfrac2_to_expr(pool, c, q, n); });
}

// The nesting follows the types: the parts are polynomials in q^k, whose coefficients are
// fractions of polynomials in q^n, whose coefficients are in turn fractions in q.
ExprId qfrac3_to_expr(const ExprPool& pool, const QFrac3& r, ExprId q, ExprId n, ExprId k) {
  const ExprId num = qk_poly_to_expr(pool, r.num, q, n, k);
  if (r.den.coeffs.size() == 1 && QFrac2::equals(r.den.coeffs[0], QFrac2::one())) return num;
  return pool.mul({num, pool.pow(qk_poly_to_expr(pool, r.den, q, n, k), pool.integer(-1))});
}

ExprId simplify_value(const ExprPool& pool, ExprId e) { return simplify::simplify(e, pool).value; }

}  // namespace vortanix::qzeil
