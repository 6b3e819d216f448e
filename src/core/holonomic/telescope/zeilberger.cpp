#include "core/holonomic/telescope/zeilberger.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/flint/integer.hpp"
#include "core/flint/mpoly2.hpp"
#include "core/flint/poly.hpp"
#include "core/flint/poly_inplace.hpp"
#include "core/flint/poly_q.hpp"
#include "core/flint/qpoly.hpp"
#include "core/holonomic/telescope/hyperterm.hpp"
#include "core/holonomic/telescope/qfield_expr.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/fault.hpp"
#include "core/modular/word.hpp"

namespace vortanix::zeilberger {

namespace {

using Kind = HolonomicOpKind;

// Residues modulo the Mersenne prime 2^61 - 1, whose products reduce by folding.
namespace fp = modular::m61;

// A cheap screen before the exact solve: the candidate's system with n set to
// a fixed point, over F_p. A system consistent over Q(n) stays consistent at
// every point where its solution has no pole, so a point where it is not
// rules the candidate out unless that point is one of the finitely many bad
// ones; two unrelated points must both rule it out. Only the candidates that
// pass are solved (and verified) exactly.
constexpr std::uint64_t kScreenPrime = fp::kPrime;
constexpr std::uint64_t kScreenPoints[] = {1000000007u * 7919u + 13u, 2305843009213693917u};

// p(k + h) over F_p.
std::vector<std::uint64_t> taylor_shift(std::vector<std::uint64_t> p, std::uint64_t h) {
  for (std::size_t i = 0; i + 1 < p.size(); ++i)
    for (std::size_t j = p.size() - 1; j > i; --j) p[j - 1] = fp::add(p[j - 1], fp::mul(h, p[j]));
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
    const std::uint64_t inv = fp::inv(b.back());
    while (a.size() >= b.size()) {
      const std::uint64_t f = fp::mul(a.back(), inv);
      const std::size_t off = a.size() - b.size();
      for (std::size_t i = 0; i < b.size(); ++i) a[off + i] = fp::sub(a[off + i], fp::mul(f, b[i]));
      trim_mod(a);
      if (a.empty()) break;
    }
    std::swap(a, b);
  }
  return static_cast<int>(a.size()) - 1;
}

// Z[n] polynomials, Z[k, n] polynomials (k is x0, n is x1) and Q(n)
// fractions, all FLINT's. The search works on integer forms throughout: every
// step is a FLINT call instead of rational-function arithmetic with a gcd per
// coefficient.
using FP = FlintPoly;
using FQ = FlintPolyQ;
using ZP = FlintMPoly2;

using flint::poly_div_to;
using flint::poly_gcd_to;
using flint::poly_lcm_to;
using flint::poly_mul_to;

std::int64_t deg_k(const ZP& a) { return a.degree(0); }

constexpr std::int64_t kSmallGcdDegree = 4;

ZP gcd(const ZP& a, const ZP& b) {
  // On small inputs the subresultant sequence costs less than the general
  // routine's set-up; past a few degrees in k the general routine wins.
  const bool small = std::max(deg_k(a), deg_k(b)) <= kSmallGcdDegree;
  std::optional<ZP> g;
  if (small) g = ZP::gcd_subresultant(a, b);
  if (!g) g = ZP::gcd(a, b);
  if (!g) internal_fault("zeilberger: gcd in Z[k, n] failed");
  return std::move(*g);
}
// a/b, known to be exact.
ZP exact_div(const ZP& a, const ZP& b) {
  std::optional<ZP> q = ZP::divides(a, b);
  if (!q) internal_fault("zeilberger: an exact division in Z[k, n] left a remainder");
  return std::move(*q);
}

// Dense in k: entry i is the coefficient of k^i, a polynomial in n.
std::vector<FP> to_dense(const ZP& a) { return a.x0_coefficients(); }
ZP from_dense(const std::vector<FP>& d) { return ZP::from_x0_coefficients(d); }
ZP from_fp(const FP& p) { return ZP::from_x1_poly(p); }

ZP shift_k(const ZP& a, std::int64_t h) { return a.shift_x0(h); }

// An integer polynomial and the common denominator of a rational one.
void from_rat(const RatUniPoly& r, FP& num, FlintInteger& den) {
  const FlintQPoly q = FlintQPoly::from_rationals(r.coeffs);
  num = q.numerator_shifted_right(0);
  den = q.denominator_integer();
}

RatUniPoly to_rat(const FP& p) {
  RatUniPoly r;
  for (BigInt& c : p.coefficients()) r.coeffs.emplace_back(std::move(c));
  return RatUniPoly::trim(std::move(r));
}

// num/den over Z[n] as the reduced element of Q(n).
QFrac to_qfrac(const FP& num, const FP& den) {
  if (num.is_zero()) return QFrac::zero();
  FP g, a, b;
  poly_gcd_to(g, num, den);
  poly_div_to(a, num, g);
  poly_div_to(b, den, g);
  return QFrac::from_coprime(to_rat(a), to_rat(b));
}

// Both polynomials of an element of Q(n)(k) over one denominator: a pair in
// Z[k, n] with the same ratio.
std::pair<ZP, ZP> integer_pair(const QFrac2& f) {
  std::vector<std::pair<FP, FP>> parts;  // (numerator, denominator) of each coefficient
  FP L;
  flint::poly_set_one(L);
  FlintInteger a, b;
  auto take = [&](const QFracPoly& p) {
    for (const QFrac& c : p.coeffs) {
      FP cn, cd;
      from_rat(c.num, cn, a);
      from_rat(c.den, cd, b);
      // (cn/a)/(cd/b) = cn·b/(cd·a)
      flint::poly_scalar_mul_to(cn, cn, b);
      flint::poly_scalar_mul_to(cd, cd, a);
      if (!cn.is_zero()) poly_lcm_to(L, L, cd);
      parts.emplace_back(std::move(cn), std::move(cd));
    }
  };
  take(f.num);
  const std::size_t split = parts.size();
  take(f.den);
  auto build = [&](std::size_t lo, std::size_t hi) {
    std::vector<FP> d(hi - lo);
    FP t;
    for (std::size_t i = lo; i < hi; ++i) {
      if (parts[i].first.is_zero()) continue;
      poly_div_to(t, L, parts[i].second);
      poly_mul_to(d[i - lo], parts[i].first, t);
    }
    return from_dense(d);
  };
  return {build(0, split), build(split, parts.size())};
}

// p(n + s), k untouched.
ZP shift_n(const ZP& a, std::int64_t s) { return a.shift_x1(s); }

ZP scalar(const BigInt& v) { return ZP::constant(flint::integer_from_big_int(v)); }

// den(c)·(a·n + b·k + c + off), an integer form of a gamma argument plus off.
ZP gamma_linear(const GammaFactor& g, std::int64_t off) {
  ZP r;
  const FlintInteger d = flint::integer_from_big_int(g.c.den());
  r.set_coeff(1, 0, d * FlintInteger::from_i64(g.b));
  r.set_coeff(0, 1, d * FlintInteger::from_i64(g.a));
  r.set_coeff(0, 0, d * FlintInteger::from_i64(off) + flint::integer_from_big_int(g.c.num()));
  return r;
}

// F(n + s, k)/F(n, k), or with `in_k` F(n, k + 1)/F(n, k), as a pair in
// Z[k, n] without a common factor. `R` is the integer pair of the term's
// rational part. The same products as hyperterm's quotients, on integer
// forms; anything irregular (a zero term, a shift past the limits, a pole)
// goes to hyperterm's own quotient, which gives its error.
hyperterm::Result<std::pair<ZP, ZP>> integer_quotient(const HyperTerm& t,
                                                      const std::pair<ZP, ZP>& R, bool in_k,
                                                      std::int64_t s) {
  auto fallback = [&]() -> hyperterm::Result<std::pair<ZP, ZP>> {
    auto q = in_k ? hyperterm::shift_quotient(t) : hyperterm::n_shift_quotient(t, s);
    if (!q) return std::unexpected(q.error());
    return integer_pair(*q);
  };
  if (!in_k && s == 0) return std::pair{ZP::one(), ZP::one()};
  if (R.first.is_zero()) return fallback();
  ZP N = (in_k ? shift_k(R.first, 1) : shift_n(R.first, s)) * R.second;
  ZP E = (in_k ? shift_k(R.second, 1) : shift_n(R.second, s)) * R.first;
  BigRat c = t.z;
  if (!in_k) {
    auto ws = hyperterm::try_geometric_factor(t.w, s);
    if (!ws) return fallback();
    c = std::move(*ws);
  }
  // A zero factor still goes through the gamma factors' checks below.
  N = N * scalar(c.num());
  E = E * scalar(c.den());
  for (const GammaFactor& g : t.gammas) {
    std::int64_t sg = g.b;
    if (!in_k && __builtin_mul_overflow(g.a, s, &sg)) return fallback();
    if (sg == 0) continue;
    if (sg > 512 || sg < -512) return fallback();
    if (g.e == 0) continue;
    // Γ(A + sg)/Γ(A) = ∏ (A + off), over den(c)^|sg| in integer form.
    ZP prod = ZP::one();
    const std::int64_t m = sg > 0 ? sg : -sg;
    for (std::int64_t i = 0; i < m; ++i) {
      budget::poll();
      prod = prod * gamma_linear(g, sg > 0 ? i : -(i + 1));
    }
    if (prod.is_zero()) return fallback();
    // A power past the size cap cannot come from a parsed term; should one
    // come, the rational quotient refuses it with its own error.
    std::optional<ZP> dm = ZP::pow(scalar(g.c.den()), static_cast<std::uint64_t>(m));
    if (!dm) return fallback();
    ZP up = sg > 0 ? std::move(prod) : std::move(*dm);
    ZP down = sg > 0 ? std::move(*dm) : std::move(prod);
    if (g.e < 0) std::swap(up, down);
    const std::uint64_t count = g.e < 0
                                    ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(g.e))
                                    : static_cast<std::uint64_t>(g.e);
    // The size the rational version refuses before it builds the power.
    budget::poll_size(static_cast<std::uint64_t>(std::max<std::int64_t>(deg_k(up), 0) +
                                                 std::max<std::int64_t>(deg_k(down), 0) + 1) *
                      count);
    std::optional<ZP> pu = ZP::pow(up, count), pd = ZP::pow(down, count);
    if (!pu || !pd) return fallback();
    N = N * *pu;
    E = E * *pd;
  }
  if (N.is_zero()) return std::pair{ZP{}, ZP::one()};
  const ZP g = gcd(N, E);
  return std::pair{exact_div(N, g), exact_div(E, g)};
}

// A polynomial in k over Z[n] at n = x, coefficients mod p, dense to its k-degree.
std::vector<std::uint64_t> image(const ZP& a, std::uint64_t x) {
  std::vector<std::uint64_t> out(static_cast<std::size_t>(std::max<std::int64_t>(deg_k(a) + 1, 0)),
                                 0);
  std::uint64_t e0 = 0, e1 = 0;
  const std::int64_t len = a.length();
  for (std::int64_t i = 0; i < len; ++i) {
    a.term_exponents(i, e0, e1);
    out[e0] = fp::add(out[e0], fp::mul(a.term_coeff_mod(i, kScreenPrime), fp::pow(x, e1)));
  }
  return out;
}

// The Gosper form of one order, over Z[k, n]: the polynomial equation
// gosper_a·x(k+1) − gosper_b·x(k) = Σ_j a_j·p_polys[j] for x in Q(n)[k].
// Every polynomial is an integer form; those of one side may differ from a
// normalised choice by a factor in Q(n), which the certificate cancels.
struct OrderAnsatz {
  ZP common_den;  // D, a common denominator in k of the shift ratios
  ZP gosper_a, gosper_b, gosper_c;
  std::vector<ZP> p_polys;  // C·D·F(n + i, k)/F(n, k)
};

// The shift ratios and ρ as integer pairs, shared by every order.
struct Ratios {
  std::vector<std::pair<ZP, ZP>> r;
  std::pair<ZP, ZP> rho;
};

std::optional<OrderAnsatz> build_ansatz(const Ratios& q, std::size_t order) {
  OrderAnsatz z;
  ZP D = ZP::one();
  for (std::size_t i = 0; i <= order; ++i) {
    budget::poll();
    const ZP& den = q.r[i].second;
    if (den.is_zero()) return std::nullopt;
    D = exact_div(D * den, gcd(D, den));
  }
  std::vector<ZP> p;
  for (std::size_t i = 0; i <= order; ++i) {
    budget::poll();
    std::optional<ZP> t = ZP::divides(D * q.r[i].first, q.r[i].second);
    if (!t) return std::nullopt;
    p.push_back(std::move(*t));
  }
  ZP A = q.rho.first * D;
  ZP B = q.rho.second * shift_k(D, 1);
  if (A.is_zero() || B.is_zero()) return std::nullopt;
  ZP C = ZP::one();
  const std::int64_t s =
      std::max<std::int64_t>(deg_k(A), 0) + std::max<std::int64_t>(deg_k(B), 0);
  const std::int64_t H = s < 2 ? 33 : s + 32;
  // At a point where the leading coefficients of A and B survive, the gcd
  // only grows: a constant gcd there proves a constant one over Q(n).
  auto Am = image(A, kScreenPoints[0]), Bm = image(B, kScreenPoints[0]);
  for (std::int64_t h = 0; h <= H; ++h) {
    budget::poll();
    if (!Am.empty() && !Bm.empty() && Am.back() != 0 && Bm.back() != 0 &&
        gcd_degree_mod(Am, taylor_shift(Bm, static_cast<std::uint64_t>(h))) < 1)
      continue;
    const ZP g = gcd(A, shift_k(B, h));
    if (deg_k(g) < 1) continue;
    // A/B keeps its value exactly: u/v = A/B · C(k+1)/C(k) throughout.
    A = exact_div(A, g);
    B = exact_div(B, shift_k(g, -h));
    Am = image(A, kScreenPoints[0]);
    Bm = image(B, kScreenPoints[0]);
    for (std::int64_t i = 1; i <= h; ++i) C = C * shift_k(g, -i);
    h = -1;  // start again at 0
  }
  z.gosper_a = std::move(A);
  z.gosper_b = shift_k(B, -1);
  for (const ZP& pi : p) z.p_polys.push_back(C * pi);
  z.gosper_c = std::move(C);
  z.common_den = std::move(D);
  return z;
}

struct ScreenImage {
  std::vector<std::uint64_t> a, b;
  std::vector<std::vector<std::uint64_t>> p;
};

ScreenImage screen_image(const OrderAnsatz& z, std::uint64_t x) {
  ScreenImage s;
  s.a = image(z.gosper_a, x);
  s.b = image(z.gosper_b, x);
  for (const ZP& pi : z.p_polys) s.p.push_back(image(pi, x));
  return s;
}

std::vector<std::uint64_t> mul_poly(const std::vector<std::uint64_t>& a,
                                    const std::vector<std::uint64_t>& b) {
  if (a.empty() || b.empty()) return {};
  std::vector<std::uint64_t> r(a.size() + b.size() - 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j) r[i + j] = fp::add(r[i + j], fp::mul(a[i], b[j]));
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
    for (std::size_t i = 0; i < v.size(); ++i) u[i] = fp::sub(u[i], v[i]);
    cols.push_back(std::move(u));
    kp = mul_poly(kp, k);
    k1p = mul_poly(k1p, k1);
  }
  for (std::uint64_t j = 0; j < J; ++j) {
    std::vector<std::uint64_t> c = s.p[j];
    for (auto& x : c) x = fp::sub(0, x);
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
    const std::uint64_t inv = fp::inv(M[r][c]);
    for (std::size_t j = c; j < ncols; ++j) M[r][j] = fp::mul(M[r][j], inv);
    for (std::size_t i = r + 1; i < rows; ++i) {
      if (M[i][c] == 0) continue;
      const std::uint64_t f = M[i][c];
      for (std::size_t j = c; j < ncols; ++j) M[i][j] = fp::sub(M[i][j], fp::mul(f, M[r][j]));
    }
    ++r;
  }
  for (std::size_t i = r; i < rows; ++i)
    if (M[i][ncols - 1] != 0) return false;
  return true;
}

// The solution of M·x = rhs over Q(n) whose free unknowns are 0 (the one
// reduced row echelon form gives), or absent when there is none. M and rhs
// hold Z[n] entries; the elimination stays fraction-free, each row divided
// by its content, and only the back-substitution forms fractions.
std::optional<std::vector<FQ>> solve_integer_system(std::vector<std::vector<FP>> M,
                                                    std::size_t cols) {
  const std::size_t rows = M.size();
  std::vector<std::size_t> pivots;
  FP g, f, p, t;
  std::size_t r = 0;
  for (std::size_t c = 0; c < cols && r < rows; ++c) {
    budget::poll();
    std::size_t best = rows;
    for (std::size_t i = r; i < rows; ++i)
      if (!M[i][c].is_zero() &&
          (best == rows || M[i][c].length() < M[best][c].length()))
        best = i;
    if (best == rows) continue;
    std::swap(M[best], M[r]);
    for (std::size_t l = r + 1; l < rows; ++l) {
      if (M[l][c].is_zero()) continue;
      poly_gcd_to(g, M[l][c], M[r][c]);
      poly_div_to(f, M[l][c], g);
      poly_div_to(p, M[r][c], g);
      FP content;
      for (std::size_t j = c; j <= cols; ++j) {
        poly_mul_to(M[l][j], M[l][j], p);
        poly_mul_to(t, M[r][j], f);
        flint::poly_sub_to(M[l][j], M[l][j], t);
        if (!M[l][j].is_zero()) poly_gcd_to(content, content, M[l][j]);
      }
      if (!content.is_zero() && !flint::poly_is_one(content))
        for (std::size_t j = c; j <= cols; ++j)
          if (!M[l][j].is_zero()) poly_div_to(M[l][j], M[l][j], content);
    }
    pivots.push_back(c);
    ++r;
  }
  for (std::size_t l = r; l < rows; ++l)
    if (!M[l][cols].is_zero()) return std::nullopt;
  std::vector<FQ> x(cols);
  FQ acc, term, e;
  for (std::size_t l = r; l-- > 0;) {
    budget::poll();
    acc.set_poly(M[l][cols]);
    for (std::size_t i = l + 1; i < r; ++i) {
      const std::size_t c = pivots[i];
      if (M[l][c].is_zero() || x[c].is_zero()) continue;
      e.set_poly(M[l][c]);
      FQ::mul(term, e, x[c]);
      FQ::sub(acc, acc, term);
    }
    e.set_poly(M[l][pivots[l]]);
    FQ::div(x[pivots[l]], acc, e);
  }
  return x;
}

struct Found {
  std::vector<RatUniPoly> a;
  QFrac2 R;
};

// The reduced element U/V of Q(n)(k): coprime, V monic in k.
QFrac2 to_frac2(const ZP& U, const ZP& V) {
  if (U.is_zero()) return QFrac2::zero();
  const std::vector<FP> un = to_dense(U), vd = to_dense(V);
  const FP& lc = vd.back();
  QFracPoly num, den;
  for (const FP& c : un) num.coeffs.push_back(to_qfrac(c, lc));
  for (const FP& c : vd) den.coeffs.push_back(to_qfrac(c, lc));
  return QFrac2{QFracPoly::trim(std::move(num)), QFracPoly::trim(std::move(den))};
}

ZP from_int_coeffs(const RatUniPoly& p, FlintInteger& den) {
  FP q;
  from_rat(p, q, den);
  return from_fp(q);
}

// Σ a_i·r_i = R(k+1)·ρ − R in Q(n)(k) for R = U/V, checked by
// cross-multiplication over Z[k, n] (r_i = P_i/(C·D) exactly).
bool identity_holds(const std::vector<ZP>& a, const OrderAnsatz& z, const Ratios& q, const ZP& U,
                    const ZP& V) {
  ZP lhs;
  for (std::size_t i = 0; i < a.size(); ++i) {
    budget::poll();
    lhs = lhs + a[i] * z.p_polys[i];
  }
  const ZP lhs_den = z.gosper_c * z.common_den;
  const ZP U1 = shift_k(U, 1), V1 = shift_k(V, 1);
  const ZP& P = q.rho.first;
  const ZP& Q = q.rho.second;
  budget::poll();
  const ZP rhs = U1 * P * V - U * V1 * Q;
  const ZP rhs_den = V1 * Q * V;
  return lhs * rhs_den == rhs * lhs_den;
}

// The columns' coefficients in k as rows over Z[n]: x_0 … x_d, then
// a_0 … a_{J−1}, then the right-hand side p_J.
std::vector<std::vector<FP>> ansatz_rows(const OrderAnsatz& z, std::uint64_t J, std::uint64_t d) {
  const std::size_t cols = d + 1 + J;
  std::vector<std::vector<FP>> colpolys;
  colpolys.reserve(cols + 1);
  ZP kp = ZP::one();  // k^e
  ZP k;
  k.set_coeff(1, 0, FlintInteger::from_i64(1));
  for (std::uint64_t e = 0; e <= d; ++e) {
    budget::poll();
    colpolys.push_back(to_dense(z.gosper_a * shift_k(kp, 1) - z.gosper_b * kp));
    kp = kp * k;
  }
  for (std::uint64_t j = 0; j < J; ++j) {
    colpolys.push_back(to_dense(-z.p_polys[j]));
  }
  colpolys.push_back(to_dense(z.p_polys[J]));
  std::size_t m = 0;
  for (const auto& c : colpolys) m = std::max(m, c.size());
  std::vector<std::vector<FP>> rows(m);
  for (std::vector<FP>& row : rows) row.resize(cols + 1);
  for (std::size_t c = 0; c <= cols; ++c)
    for (std::size_t r = 0; r < colpolys[c].size(); ++r) rows[r][c] = std::move(colpolys[c][r]);
  return rows;
}

std::optional<Found> try_candidate(const OrderAnsatz& z, const Ratios& q, std::uint64_t J,
                                   std::uint64_t d) {
  const std::size_t cols = d + 1 + J;
  auto s = solve_integer_system(ansatz_rows(z, J, d), cols);
  if (!s) return std::nullopt;
  std::vector<QFrac> a;
  for (std::size_t j = d + 1; j < cols; ++j)
    a.push_back(to_qfrac((*s)[j].numerator(), (*s)[j].denominator()));
  a.push_back(QFrac::one());
  std::vector<RatUniPoly> ai = qfield::clear_common_denominator(a);
  if (std::all_of(ai.begin(), ai.end(), [](const RatUniPoly& p) { return p.is_zero(); }))
    return std::nullopt;
  // x = X/δ over one denominator δ in Z[n].
  FP delta;
  flint::poly_set_one(delta);
  for (std::size_t e = 0; e <= d; ++e)
    if (!(*s)[e].is_zero()) poly_lcm_to(delta, delta, (*s)[e].denominator());
  std::vector<FP> X(d + 1);
  FP t;
  for (std::size_t e = 0; e <= d; ++e) {
    if ((*s)[e].is_zero()) continue;
    poly_div_to(t, delta, (*s)[e].denominator());
    poly_mul_to(X[e], (*s)[e].numerator(), t);
  }
  // a_J was 1, so its new value is the factor every coefficient took.
  std::vector<ZP> az;
  FlintInteger den;
  const FlintInteger one = FlintInteger::from_i64(1);
  for (const RatUniPoly& p : ai) {
    az.push_back(from_int_coeffs(p, den));
    if (!(den == one))
      internal_fault("zeilberger: cleared recurrence coefficients are not integral");
  }
  ZP U = z.gosper_b * from_dense(X) * az.back();
  ZP V = z.gosper_c * z.common_den * from_fp(delta);
  if (U.is_zero()) {
    V = ZP::one();
  } else {
    const ZP g = gcd(U, V);
    U = exact_div(U, g);
    V = exact_div(V, g);
  }
  if (!identity_holds(az, z, q, U, V)) return std::nullopt;
  return Found{std::move(ai), to_frac2(U, V)};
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
  const std::pair<ZP, ZP> rational = integer_pair(F->rational);
  auto rho = integer_quotient(*F, rational, true, 1);
  if (!rho) return std::unexpected(rho.error());

  std::vector<std::uint64_t> counters;  // counters[J − 1], grown as orders are reached
  std::vector<std::optional<OrderAnsatz>> ansatz;
  std::vector<std::vector<std::optional<ScreenImage>>> screens;  // per order, per point
  // F(n + i, k)/F(n, k) and ρ as integer pairs, shared by all orders.
  Ratios ratios;
  ratios.r.push_back({ZP::one(), ZP::one()});
  ratios.rho = std::move(*rho);
  CandidatePlan plan(opts.max_order, opts.max_degree, minimal);
  std::uint64_t J = 0, d = 0;
  while (plan.next(J, d)) {
    budget::poll();
    if (counters.size() < J) counters.resize(J, 0);
    ++counters[J - 1];
    while (ansatz.size() < J) {
      const std::uint64_t order = ansatz.size() + 1;
      while (ratios.r.size() <= order) {
        auto r = integer_quotient(*F, rational, false, static_cast<std::int64_t>(ratios.r.size()));
        if (!r) return std::unexpected(r.error());
        ratios.r.push_back(std::move(*r));
      }
      ansatz.push_back(build_ansatz(ratios, order));
    }
    const auto& z = ansatz[J - 1];
    if (!z) continue;
    while (screens.size() < J) {
      std::vector<std::optional<ScreenImage>> at;
      const auto& order_ansatz = ansatz[screens.size()];
      for (std::uint64_t x : kScreenPoints)
        at.push_back(order_ansatz ? std::optional{screen_image(*order_ansatz, x)} : std::nullopt);
      screens.push_back(std::move(at));
    }
    const auto& sc = screens[J - 1];
    if (std::none_of(sc.begin(), sc.end(), [&](const std::optional<ScreenImage>& s) {
          return !s || consistent_at(*s, J, d);
        }))
      continue;
    auto found = try_candidate(*z, ratios, J, d);
    if (!found) continue;
    ZeilbergerCertificate cert;
    for (const RatUniPoly& a : found->a) cert.coeffs.push_back(qfield::poly_to_expr(pool, n, a));
    cert.order = J;
    cert.certificate = qfield::frac2_to_expr(pool, n, k, found->R);
    ZeilbergerForms forms{term, n, k, std::move(*F), std::move(found->R), {}};
    for (const RatUniPoly& a : found->a) forms.coeffs.push_back(QFrac::from_poly_normalized(a));
    cert.forms = std::move(forms);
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
