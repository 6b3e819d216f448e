// The Gosper form of one order of zeilberger's ansatz: the shift ratios over
// a common denominator, then A, B, C with gcd(A(k), B(k + h)) = 1 for every
// h >= 0, so that the telescoper becomes the polynomial equation
// A·x(k+1) − B(k−1)·x(k) = Σ_j a_j·p_j (Gosper, PNAS 75 (1978); Petkovšek,
// Wilf and Zeilberger, A = B, §5.2 and §6.3). A mod-p gcd at one point skips
// the shifts whose exact gcd is constant.
#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/holonomic/telescope/zeilberger_internal.hpp"

namespace vortanix::zeilberger::detail {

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
  NmodPoly Am = image(A, kScreenPoints[0]), Bm = image(B, kScreenPoints[0]);
  const auto leads_survive = [&] {
    return deg_k(A) >= 0 && deg_k(B) >= 0 && Am.degree() == deg_k(A) && Bm.degree() == deg_k(B);
  };
  bool screened = leads_survive();
  for (std::int64_t h = 0; h <= H; ++h) {
    budget::poll();
    if (screened && shifted_gcd_degree(Am, Bm, static_cast<std::uint64_t>(h)) < 1) continue;
    const ZP g = gcd(A, shift_k(B, h));
    if (deg_k(g) < 1) continue;
    // A/B keeps its value exactly: u/v = A/B · C(k+1)/C(k) throughout.
    A = exact_div(A, g);
    B = exact_div(B, shift_k(g, -h));
    Am = image(A, kScreenPoints[0]);
    Bm = image(B, kScreenPoints[0]);
    screened = leads_survive();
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

}  // namespace vortanix::zeilberger::detail
