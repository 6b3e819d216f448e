#include "core/holonomic/telescope/zeilberger.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/holonomic/telescope/hyperterm.hpp"
#include "core/holonomic/telescope/qfield_expr.hpp"
#include "core/holonomic/telescope/qfrac_solve.hpp"
#include "core/kernel/display.hpp"

namespace vortanix::zeilberger {

namespace {

using Kind = HolonomicOpKind;

struct OrderAnsatz {
  std::vector<QFrac2> shift_ratios;
  QFracPoly common_den;
  QFracPoly gosper_a, gosper_b, gosper_c;
  std::vector<QFracPoly> p_polys;
};

QFracPoly shift_y_by(const QFracPoly& p, std::int64_t s) { return QFracPoly::shift_y(p, s); }

std::optional<OrderAnsatz> build_ansatz(std::vector<QFrac2> r, const QFrac2& rho) {
  OrderAnsatz z;
  QFracPoly D = QFracPoly::one();
  for (const QFrac2& ri : r) D = QFracPoly::lcm(D, ri.den);
  if (D.is_zero()) return std::nullopt;
  std::vector<QFracPoly> p;
  for (const QFrac2& ri : r) {
    auto q = QFracPoly::exquo(QFracPoly::mul(D, ri.num), ri.den);
    if (!q) return std::nullopt;
    p.push_back(std::move(*q));
  }
  const QFracPoly u = QFracPoly::mul(rho.num, D);
  const QFracPoly v = QFracPoly::mul(rho.den, shift_y_by(D, 1));
  if (v.is_zero() || u.is_zero()) return std::nullopt;
  const QFrac lu = QFracPoly::leading_coeff(u), lv = QFracPoly::leading_coeff(v);
  const QFrac Z = *QFrac::div(lu, lv);
  QFracPoly A = QFracPoly::scale(u, QFrac::from_coprime(lu.den, lu.num));
  QFracPoly B = QFracPoly::scale(v, QFrac::from_coprime(lv.den, lv.num));
  QFracPoly C = QFracPoly::one();
  const std::int64_t s = std::max(A.degree(), 0) + std::max(B.degree(), 0);
  const std::int64_t H = s < 2 ? 33 : s + 32;
  for (std::int64_t h = 0; h <= H; ++h) {
    budget::poll();
    const QFracPoly g = QFracPoly::gcd(A, shift_y_by(B, h));
    if (g.degree() < 1) continue;
    auto a2 = QFracPoly::exquo(A, g);
    auto b2 = QFracPoly::exquo(B, shift_y_by(g, -h));
    if (!a2 || !b2) continue;
    A = std::move(*a2);
    B = std::move(*b2);
    for (std::int64_t i = 1; i <= h; ++i) C = QFracPoly::mul(C, shift_y_by(g, -i));
    h = -1;  // start again at 0
  }
  z.gosper_a = QFracPoly::scale(A, Z);
  z.gosper_b = shift_y_by(B, -1);
  for (const QFracPoly& pi : p) z.p_polys.push_back(QFracPoly::mul(C, pi));
  z.gosper_c = std::move(C);
  z.common_den = std::move(D);
  z.shift_ratios = std::move(r);
  return z;
}

struct Found {
  std::vector<RatUniPoly> a;
  QFrac2 R;
};

QFrac2 constant_of(const RatUniPoly& p) {
  return QFrac2::from_qfrac(QFrac::from_poly_normalized(p));
}

std::optional<Found> try_candidate(const OrderAnsatz& z, const QFrac2& rho, std::uint64_t J,
                                   std::uint64_t d) {
  const std::size_t cols = d + 1 + J;
  std::vector<QFracPoly> colpolys;
  colpolys.reserve(cols);
  for (std::uint64_t e = 0; e <= d; ++e) {
    budget::poll();
    const QFracPoly m = monomial(e);
    colpolys.push_back(QFracPoly::sub(QFracPoly::mul(z.gosper_a, shift_y_by(m, 1)),
                                      QFracPoly::mul(z.gosper_b, m)));
  }
  for (std::uint64_t j = 0; j < J; ++j) colpolys.push_back(QFracPoly::neg(z.p_polys[j]));
  std::int32_t m = 0;
  for (const QFracPoly& c : colpolys) m = std::max(m, c.degree());
  for (const QFracPoly& p : z.p_polys) m = std::max(m, p.degree());
  std::vector<std::vector<QFrac>> rows(static_cast<std::size_t>(m) + 1,
                                       std::vector<QFrac>(cols, QFrac::zero()));
  std::vector<QFrac> rhs(static_cast<std::size_t>(m) + 1, QFrac::zero());
  for (std::size_t c = 0; c < cols; ++c)
    for (std::int32_t r = 0; r <= m; ++r) rows[r][c] = QFracPoly::coeff(colpolys[c], r);
  for (std::int32_t r = 0; r <= m; ++r) rhs[r] = QFracPoly::coeff(z.p_polys[J], r);
  auto s = solve_qfrac_system(std::move(rows), std::move(rhs));
  if (!s) return std::nullopt;
  QFracPoly x{std::vector<QFrac>(s->begin(), s->begin() + static_cast<std::ptrdiff_t>(d + 1))};
  x = QFracPoly::trim(std::move(x));
  std::vector<QFrac> a(s->begin() + static_cast<std::ptrdiff_t>(d + 1), s->end());
  a.push_back(QFrac::one());
  QFrac2 R =
      QFrac2::normalize(QFracPoly::mul(z.gosper_b, x), QFracPoly::mul(z.gosper_c, z.common_den));
  std::vector<RatUniPoly> ai = qfield::clear_common_denominator(a);
  if (std::all_of(ai.begin(), ai.end(), [](const RatUniPoly& p) { return p.is_zero(); }))
    return std::nullopt;
  // a_J was 1, so its new value is the factor every coefficient took.
  R = QFrac2::mul(R, constant_of(ai.back()));
  QFrac2 L = QFrac2::zero();
  for (std::size_t i = 0; i < ai.size(); ++i)
    L = QFrac2::add(L, QFrac2::mul(constant_of(ai[i]), z.shift_ratios[i]));
  const QFrac2 T = QFrac2::sub(QFrac2::mul(QFrac2::shift_y(R, 1), rho), R);
  if (!QFrac2::sub(L, T).is_zero()) return std::nullopt;
  return Found{std::move(ai), std::move(R)};
}

}  // namespace

QFracPoly monomial(std::uint64_t e) {
  QFracPoly p;
  p.coeffs.assign(e, QFrac::zero());
  p.coeffs.push_back(QFrac::one());
  return p;
}

CandidatePlan::CandidatePlan(std::uint64_t max_order, std::uint64_t max_degree, bool minimal)
    : max_order_(max_order), max_degree_(max_degree), minimal_(minimal) {
  done_ = max_order == 0;
}

bool CandidatePlan::next(std::uint64_t& order, std::uint64_t& degree) {
  if (done_) return false;
  if (minimal_) {
    order = j_;
    degree = d_;
    if (d_ == max_degree_) {
      d_ = 0;
      if (j_ == max_order_) done_ = true;
      ++j_;
    } else {
      ++d_;
    }
    return true;
  }
  using U = unsigned __int128;
  const U last = U{max_degree_} + 3 * U{max_order_} - 3;
  while (w_ <= last) {
    // The first order whose degree w − 3(J − 1) is at most max_degree.
    if (j_ == 0)
      j_ = w_ > max_degree_ ? static_cast<std::uint64_t>((w_ - max_degree_ + 2) / 3) + 1 : 1;
    const U off = 3 * U{j_ - 1};
    if (j_ > max_order_ || off > w_) {
      j_ = 0;
      ++w_;
      continue;
    }
    order = j_;
    degree = static_cast<std::uint64_t>(w_ - off);
    if (j_ == max_order_) {
      j_ = 0;
      ++w_;
    } else {
      ++j_;
    }
    return true;
  }
  done_ = true;
  return false;
}

std::expected<ZeilbergerCertificate, HolonomicOpError> search(ExprId term, ExprId n, ExprId k,
                                                              const ExprPool& pool,
                                                              const ZeilbergerOpts& opts,
                                                              bool minimal) {
  if (n == k)
    return std::unexpected(
        HolonomicOpError{Kind::InvalidInput,
                         "the outer index n and the summation index k must be distinct symbols"});
  if (opts.max_order == 0 || opts.max_degree == 0)
    return std::unexpected(
        HolonomicOpError{Kind::InvalidInput, "max_order and max_degree must both be at least 1"});
  auto F = hyperterm::parse_term(term, n, k, pool);
  if (!F) return std::unexpected(F.error());
  auto rho = hyperterm::shift_quotient(*F);
  if (!rho) return std::unexpected(rho.error());

  std::vector<std::uint64_t> counters;  // counters[J − 1], grown as orders are reached
  std::vector<std::optional<OrderAnsatz>> ansatz;
  std::vector<QFrac2> ratios{QFrac2::one()};  // F(n + i, k)/F(n, k), shared by all orders
  CandidatePlan plan(opts.max_order, opts.max_degree, minimal);
  std::uint64_t J = 0, d = 0;
  while (plan.next(J, d)) {
    budget::poll();
    if (counters.size() < J) counters.resize(J, 0);
    ++counters[J - 1];
    while (ansatz.size() < J) {
      const std::uint64_t order = ansatz.size() + 1;
      while (ratios.size() <= order) {
        auto r = hyperterm::n_shift_quotient(*F, static_cast<std::int64_t>(ratios.size()));
        if (!r) return std::unexpected(r.error());
        ratios.push_back(std::move(*r));
      }
      ansatz.push_back(
          build_ansatz(std::vector<QFrac2>(ratios.begin(),
                                           ratios.begin() + static_cast<std::ptrdiff_t>(order + 1)),
                       *rho));
    }
    const auto& z = ansatz[J - 1];
    if (!z) continue;
    auto found = try_candidate(*z, *rho, J, d);
    if (!found) continue;
    ZeilbergerCertificate cert;
    for (const RatUniPoly& a : found->a) cert.coeffs.push_back(qfield::poly_to_expr(pool, n, a));
    cert.order = J;
    cert.certificate = qfield::frac2_to_expr(pool, n, k, found->R);
    for (std::uint64_t c : counters) cert.probes += c;
    cert.order_is_minimal = true;
    for (std::uint64_t j = 1; j < J; ++j)
      if (counters[j - 1] != opts.max_degree + 1) cert.order_is_minimal = false;
    cert.steps.push_back(RewriteStep{{}, "zeilberger_certificate", term, cert.certificate});
    return cert;
  }
  return std::unexpected(HolonomicOpError{
      Kind::SearchExhausted,
      fmt::format("no verified P-recursive relation of order <= {} with certificate degree <= {} "
                  "in k was found for {}",
                  opts.max_order, opts.max_degree, ExprDisplay{pool, term}.to_string())});
}

std::vector<RatUniPoly> normalize_coefficients(const std::vector<QFrac>& coeffs) {
  return qfield::clear_common_denominator(coeffs);
}

}  // namespace vortanix::zeilberger
