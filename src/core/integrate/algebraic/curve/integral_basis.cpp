/*
 * Tests integrality over Q[x] through traces, and builds a basis of scaled powers of y for a
 * radical curve. trace is the shared tool: is_integral turns the traces of w, w², … into
 * characteristic polynomial coefficients, and discriminant fills a matrix with the traces of
 * powers of y. compute writes its candidates down from the squarefree decomposition of P and
 * accepts each only after is_integral confirms it. rational_multiple_roots works on P alone.
 */
#include "core/integrate/algebraic/curve/integral_basis.hpp"

#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/curve/squarefree.hpp"
#include "core/integrate/exact/number_field.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/dense/linear_solve_impl.hpp"
#include "core/poly/dense/squarefree.hpp"
#include "core/poly/puiseux/puiseux.hpp"

namespace vortanix::integral_basis {

namespace {
RatFn coeff(const AlgElem& a, std::size_t i) { return i < a.size() ? a[i] : RatFn::from_int(0); }
}  // namespace

// Sums the diagonal of the matrix of multiplication by a: the coefficient of y^i in a·y^i, with u
// holding y^i.
RatFn trace(const AlgField& k, const AlgElem& a) {
  const auto n = static_cast<std::size_t>(k.degree_in_y());
  RatFn t = RatFn::from_int(0);
  AlgElem u = k.from_int(1);
  for (std::size_t i = 0; i < n; ++i) {
    t = RatFn::add(t, coeff(k.mul(a, u), i));
    if (i + 1 < n) u = k.mul(u, AlgField::generator());
  }
  return t;
}

bool is_integral(const AlgField& k, const AlgElem& w) {
  const auto n = static_cast<std::size_t>(k.degree_in_y());
  std::vector<RatFn> p(n + 1, RatFn::from_int(0)), e(n + 1, RatFn::from_int(0));
  AlgElem power = k.from_int(1);
  for (std::size_t j = 1; j <= n; ++j) {
    budget::poll();
    power = k.mul(power, w);
    p[j] = trace(k, power);
  }
  e[0] = RatFn::one();
  // Newton's identity m·e[m] = Σ (−1)^(i−1)·e[m−i]·p[i] needs all lower e, so m ascends. For w = y
  // on y² = P: p = 0, 2P gives e[1] = 0 and e[2] = −2P/2 = −P, both polynomials.
  for (std::size_t m = 1; m <= n; ++m) {
    RatFn s = RatFn::from_int(0);
    for (std::size_t i = 1; i <= m; ++i) {
      const RatFn term = RatFn::mul(e[m - i], p[i]);
      s = i % 2 ? RatFn::add(s, term) : RatFn::sub(s, term);
    }
    auto inv = RatFn::recip(RatFn::from_int(static_cast<std::int64_t>(m)));
    if (!inv) internal_fault("k≠0 is invertible in ℚ(x)");
    e[m] = RatFn::mul(s, *inv);
    if (!e[m].is_zero() && poly_rde::degree(e[m].den) > 0) return false;
  }
  return true;
}

bool is_integral(const std::vector<QList>& q, const AlgElem& w) {
  return is_integral(AlgField::make(q), w);
}

std::optional<IntegralBasis> compute(std::uint64_t n, const QList& p_in) {
  const QList p = poly_rde::trim(p_in);
  if (n <= 1 || p.empty()) return std::nullopt;
  auto k = AlgField::radical(n, p);
  if (!k) return std::nullopt;
  const std::vector<QList> f = dense::squarefree_decomposition(p);
  IntegralBasis basis;
  for (std::uint64_t i = 0; i < n; ++i) {
    QList d = poly_rde::one();
    for (std::size_t j = 0; j < f.size(); ++j) {
      // f[j] has multiplicity j + 1. For n = 3, P = f₁·f₂² and i = 2, f₂ gets ⌊2·2/3⌋ = 1, so w₂ =
      // y²/f₂, whose cube is f₁²·f₂. As i < n, e stays below j + 1.
      const std::uint64_t e = (j + 1) * i / n;
      if (e == 0) continue;
      auto pw = rational_rde::pow(f[j], static_cast<std::uint32_t>(e));
      if (!pw) return std::nullopt;
      d = poly_rde::mul(d, *pw);
    }
    AlgElem w(i + 1, RatFn::from_int(0));
    w[i] = RatFn::make({BigRat(BigInt(1))}, d);
    if (!is_integral(*k, w)) return std::nullopt;
    basis.push_back(std::move(w));
  }
  return basis;
}

QList discriminant(const std::vector<QList>& q) {
  const AlgField k = AlgField::make(q);
  const auto n = static_cast<std::size_t>(k.degree_in_y());
  std::vector<RatFn> t;
  AlgElem yk = k.from_int(1);
  // The matrix reads t[0] to t[2n−2]. For y² = P these are 2, 0, 2P, and the determinant is 4P.
  for (std::size_t i = 0; i + 1 < 2 * n || i == 0; ++i) {
    t.push_back(trace(k, yk));
    yk = k.mul(yk, AlgField::generator());
  }
  std::vector<std::vector<RatFn>> m(n, std::vector<RatFn>(n, RatFn::from_int(0)));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) m[i][j] = t[i + j];
  // RatFn's normal form makes the value, so its numerator, independent of
  // the elimination's order of operations.
  const RatFn det = dense::determinant(number_field::RationalFunctions{}, std::move(m),
                                       dense::EliminationPolls::kPerColumn);
  return poly_rde::trim(det.num);
}

std::vector<BigRat> rational_multiple_roots(const QList& p_in) {
  const QList p = poly_rde::trim(p_in);
  if (poly_rde::degree(p) < 2) return {};
  const QList g = dense::repeated_part(p);
  if (poly_rde::degree(g) < 1) return {};
  return puiseux::rational_roots(g);
}

}  // namespace vortanix::integral_basis
