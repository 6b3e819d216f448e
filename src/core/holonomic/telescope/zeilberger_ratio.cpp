// The integer form of a hypergeometric term's shift quotients for
// zeilberger: F(n + s, k)/F(n, k) and F(n, k + 1)/F(n, k) as coprime pairs in
// Z[k, n], built from the term's rational part, geometric factor and gamma
// factors (Γ(A + m)/Γ(A) as a product of linear forms); irregular cases go
// to hyperterm's rational quotients, which give their errors.
#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/flint/poly_inplace.hpp"
#include "core/holonomic/telescope/zeilberger_internal.hpp"

namespace vortanix::zeilberger::detail {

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
      if (!cn.is_zero()) flint::poly_lcm_to(L, L, cd);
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
      flint::poly_div_to(t, L, parts[i].second);
      flint::poly_mul_to(d[i - lo], parts[i].first, t);
    }
    return from_dense(d);
  };
  return {build(0, split), build(split, parts.size())};
}

namespace {

// den(c)·(a·n + b·k + c + off), an integer form of a gamma argument plus off.
ZP gamma_linear(const GammaFactor& g, std::int64_t off) {
  ZP r;
  const FlintInteger d = flint::integer_from_big_int(g.c.den());
  r.set_coeff(1, 0, d * FlintInteger::from_i64(g.b));
  r.set_coeff(0, 1, d * FlintInteger::from_i64(g.a));
  r.set_coeff(0, 0, d * FlintInteger::from_i64(off) + flint::integer_from_big_int(g.c.num()));
  return r;
}

}  // namespace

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

}  // namespace vortanix::zeilberger::detail
