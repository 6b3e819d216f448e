#include "core/holonomic/telescope/zeilberger.hpp"

#include <fmt/format.h>
#include <gmp.h>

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

// A cheap screen before the exact solve: the candidate's system with n set to
// a fixed point, over F_p. A system consistent over Q(n) stays consistent at
// every point where its solution has no pole, so a point where it is not
// rules the candidate out unless that point is one of the finitely many bad
// ones; two unrelated points must both rule it out. Only the candidates that
// pass are solved (and verified) exactly.
constexpr std::uint64_t kScreenPrime = (std::uint64_t{1} << 61) - 1;
constexpr std::uint64_t kScreenPoints[] = {1000000007u * 7919u + 13u, 2305843009213693917u};

// Reduction modulo the Mersenne prime 2^61 - 1 by folding, without a division.
std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 t = static_cast<unsigned __int128>(a) * b;
  std::uint64_t r =
      (static_cast<std::uint64_t>(t) & kScreenPrime) + static_cast<std::uint64_t>(t >> 61);
  if (r >= kScreenPrime) r -= kScreenPrime;
  return r;
}
std::uint64_t add_mod(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t s = a + b;
  return s >= kScreenPrime ? s - kScreenPrime : s;
}
std::uint64_t sub_mod(std::uint64_t a, std::uint64_t b) {
  return a >= b ? a - b : a + kScreenPrime - b;
}
std::uint64_t pow_mod(std::uint64_t a, std::uint64_t e) {
  std::uint64_t r = 1;
  for (; e > 0; e >>= 1, a = mul_mod(a, a))
    if (e & 1u) r = mul_mod(r, a);
  return r;
}
std::uint64_t inv_mod(std::uint64_t a) { return pow_mod(a, kScreenPrime - 2); }

std::optional<std::uint64_t> rat_mod(const BigRat& q) {
  const std::uint64_t num = mpz_fdiv_ui(mpq_numref(q.raw()), kScreenPrime);
  const std::uint64_t den = mpz_fdiv_ui(mpq_denref(q.raw()), kScreenPrime);
  if (den == 0) return std::nullopt;
  return mul_mod(num, inv_mod(den));
}

std::optional<std::uint64_t> poly_at(const RatUniPoly& p, std::uint64_t x) {
  std::uint64_t acc = 0;
  for (std::size_t i = p.coeffs.size(); i-- > 0;) {
    auto c = rat_mod(p.coeffs[i]);
    if (!c) return std::nullopt;
    acc = add_mod(mul_mod(acc, x), *c);
  }
  return acc;
}

// A polynomial in k over Q(n) at n = x, coefficients mod p.
std::optional<std::vector<std::uint64_t>> image(const QFracPoly& p, std::uint64_t x) {
  std::vector<std::uint64_t> out;
  for (const QFrac& c : p.coeffs) {
    auto num = poly_at(c.num, x), den = poly_at(c.den, x);
    if (!num || !den || *den == 0) return std::nullopt;
    out.push_back(mul_mod(*num, inv_mod(*den)));
  }
  return out;
}

// p(k + h) over F_p.
std::vector<std::uint64_t> taylor_shift(std::vector<std::uint64_t> p, std::uint64_t h) {
  for (std::size_t i = 0; i + 1 < p.size(); ++i)
    for (std::size_t j = p.size() - 1; j > i; --j) p[j - 1] = add_mod(p[j - 1], mul_mod(h, p[j]));
  return p;
}

void trim_mod(std::vector<std::uint64_t>& p) {
  while (!p.empty() && p.back() == 0) p.pop_back();
}

// deg gcd(a, b) over F_p.
int gcd_degree_mod(std::vector<std::uint64_t> a, std::vector<std::uint64_t> b) {
  trim_mod(a);
  trim_mod(b);
  while (!b.empty()) {
    // a mod b
    const std::uint64_t inv = inv_mod(b.back());
    while (a.size() >= b.size()) {
      const std::uint64_t f = mul_mod(a.back(), inv);
      const std::size_t off = a.size() - b.size();
      for (std::size_t i = 0; i < b.size(); ++i) a[off + i] = sub_mod(a[off + i], mul_mod(f, b[i]));
      trim_mod(a);
      if (a.empty()) break;
    }
    std::swap(a, b);
  }
  return static_cast<int>(a.size()) - 1;
}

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
  // At a point where the leading coefficients of A and B survive, the gcd
  // only grows: a constant gcd there proves a constant one over Q(n).
  auto Am = image(A, kScreenPoints[0]), Bm = image(B, kScreenPoints[0]);
  for (std::int64_t h = 0; h <= H; ++h) {
    budget::poll();
    if (Am && Bm && !Am->empty() && !Bm->empty() && Am->back() != 0 && Bm->back() != 0 &&
        gcd_degree_mod(*Am, taylor_shift(*Bm, static_cast<std::uint64_t>(h))) < 1)
      continue;
    const QFracPoly g = QFracPoly::gcd(A, shift_y_by(B, h));
    if (g.degree() < 1) continue;
    auto a2 = QFracPoly::exquo(A, g);
    auto b2 = QFracPoly::exquo(B, shift_y_by(g, -h));
    if (!a2 || !b2) continue;
    A = std::move(*a2);
    B = std::move(*b2);
    Am = image(A, kScreenPoints[0]);
    Bm = image(B, kScreenPoints[0]);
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

struct ScreenImage {
  std::vector<std::uint64_t> a, b;
  std::vector<std::vector<std::uint64_t>> p;
};

std::optional<ScreenImage> screen_image(const OrderAnsatz& z, std::uint64_t x) {
  ScreenImage s;
  auto a = image(z.gosper_a, x), b = image(z.gosper_b, x);
  if (!a || !b) return std::nullopt;
  s.a = std::move(*a);
  s.b = std::move(*b);
  for (const QFracPoly& pi : z.p_polys) {
    auto q = image(pi, x);
    if (!q) return std::nullopt;
    s.p.push_back(std::move(*q));
  }
  return s;
}

std::vector<std::uint64_t> mul_poly(const std::vector<std::uint64_t>& a,
                                    const std::vector<std::uint64_t>& b) {
  if (a.empty() || b.empty()) return {};
  std::vector<std::uint64_t> r(a.size() + b.size() - 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j) r[i + j] = add_mod(r[i + j], mul_mod(a[i], b[j]));
  return r;
}

// Whether the candidate's system is consistent at this image.
bool consistent_at(const ScreenImage& s, std::uint64_t J, std::uint64_t d) {
  std::vector<std::vector<std::uint64_t>> cols;
  std::vector<std::uint64_t> kp{1}, k1p{1};  // k^e and (k + 1)^e
  const std::vector<std::uint64_t> k{0, 1}, k1{1, 1};
  for (std::uint64_t e = 0; e <= d; ++e) {
    auto u = mul_poly(s.a, k1p), v = mul_poly(s.b, kp);
    if (u.size() < v.size()) u.resize(v.size(), 0);
    for (std::size_t i = 0; i < v.size(); ++i) u[i] = sub_mod(u[i], v[i]);
    cols.push_back(std::move(u));
    kp = mul_poly(kp, k);
    k1p = mul_poly(k1p, k1);
  }
  for (std::uint64_t j = 0; j < J; ++j) {
    std::vector<std::uint64_t> c = s.p[j];
    for (auto& x : c) x = sub_mod(0, x);
    cols.push_back(std::move(c));
  }
  cols.push_back(s.p[J]);  // the right-hand side, last
  std::size_t rows = 0;
  for (const auto& c : cols) rows = std::max(rows, c.size());
  const std::size_t ncols = cols.size();
  std::vector<std::vector<std::uint64_t>> M(rows, std::vector<std::uint64_t>(ncols, 0));
  for (std::size_t c = 0; c < ncols; ++c)
    for (std::size_t r = 0; r < cols[c].size(); ++r) M[r][c] = cols[c][r];
  std::size_t r = 0;
  for (std::size_t c = 0; c + 1 < ncols && r < rows; ++c) {
    std::size_t piv = r;
    while (piv < rows && M[piv][c] == 0) ++piv;
    if (piv == rows) continue;
    std::swap(M[piv], M[r]);
    const std::uint64_t inv = inv_mod(M[r][c]);
    for (std::size_t j = c; j < ncols; ++j) M[r][j] = mul_mod(M[r][j], inv);
    for (std::size_t i = r + 1; i < rows; ++i) {
      if (M[i][c] == 0) continue;
      const std::uint64_t f = M[i][c];
      for (std::size_t j = c; j < ncols; ++j) M[i][j] = sub_mod(M[i][j], mul_mod(f, M[r][j]));
    }
    ++r;
  }
  for (std::size_t i = r; i < rows; ++i)
    if (M[i][ncols - 1] != 0) return false;
  return true;
}

struct Found {
  std::vector<RatUniPoly> a;
  QFrac2 R;
};

QFrac2 constant_of(const RatUniPoly& p) {
  return QFrac2::from_qfrac(QFrac::from_poly_normalized(p));
}

// Σ a_i·r_i = R(k+1)·ρ − R in Q(n)(k), checked by cross-multiplication over
// the fixed denominators (r_i = P_i/D exactly): the same identity without a
// gcd in two variables.
bool identity_holds(const std::vector<RatUniPoly>& a, const OrderAnsatz& z, const QFrac2& rho,
                    const QFrac2& R) {
  QFracPoly lhs;
  for (std::size_t i = 0; i < a.size(); ++i) {
    budget::poll();
    // P_i is C·D·r_i; C·D is the denominator on this side.
    lhs = QFracPoly::add(lhs, QFracPoly::scale(z.p_polys[i], QFrac::from_poly_normalized(a[i])));
  }
  const QFracPoly lhs_den = QFracPoly::mul(z.gosper_c, z.common_den);
  const QFracPoly rn1 = QFracPoly::shift_y(R.num, 1), rd1 = QFracPoly::shift_y(R.den, 1);
  const QFracPoly rhs = QFracPoly::sub(QFracPoly::mul(QFracPoly::mul(rn1, rho.num), R.den),
                                       QFracPoly::mul(R.num, QFracPoly::mul(rd1, rho.den)));
  const QFracPoly rhs_den = QFracPoly::mul(QFracPoly::mul(rd1, rho.den), R.den);
  budget::poll();
  return QFracPoly::sub(QFracPoly::mul(lhs, rhs_den), QFracPoly::mul(rhs, lhs_den)).is_zero();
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
  if (!identity_holds(ai, z, rho, R)) return std::nullopt;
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
  std::vector<std::vector<std::optional<ScreenImage>>> screens;  // per order, per point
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
    while (screens.size() < J) {
      std::vector<std::optional<ScreenImage>> at;
      const auto& order_ansatz = ansatz[screens.size()];
      for (std::uint64_t x : kScreenPoints)
        at.push_back(order_ansatz ? screen_image(*order_ansatz, x) : std::nullopt);
      screens.push_back(std::move(at));
    }
    const auto& sc = screens[J - 1];
    if (std::none_of(sc.begin(), sc.end(), [&](const std::optional<ScreenImage>& s) {
          return !s || consistent_at(*s, J, d);
        }))
      continue;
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
