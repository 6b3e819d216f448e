/*
 * Adjoins √β to Q[x]/(m) by linear algebra over Q. An element A + B·√β becomes a vector of 2n
 * rationals, n = deg m; the powers of a candidate θ = t·α + √β fill the columns of a square
 * matrix, and one solver then yields θ's monic polynomial and the expressions of α and √β in θ.
 * Irreducibility is a separate question, put to FLINT.
 */
#include "core/integrate/algebraic/verdict/alg_tower.hpp"

#include "core/budget/budget.hpp"
#include "core/flint/poly.hpp"
#include "core/poly/dense/echelon.hpp"

namespace vortanix::alg_tower {

namespace {
using Elem = std::pair<QList, QList>;  // A + B·√β over K

QList rem(const QList& a, const QList& m) {
  return poly_rde::trim(rational_rde::divrem(a, m).second);
}

// (A + B√β)(C + D√β) = (AC + βBD) + (AD + BC)√β, with both parts reduced modulo m so that
// coordinates loses nothing past n entries.
Elem mul(const Elem& a, const Elem& b, const QList& beta, const QList& m) {
  const QList bb = poly_rde::mul(beta, poly_rde::mul(a.second, b.second));
  return {
      rem(poly_rde::add(poly_rde::mul(a.first, b.first), bb), m),
      rem(poly_rde::add(poly_rde::mul(a.first, b.second), poly_rde::mul(a.second, b.first)), m)};
}
BigRat one() { return BigRat(BigInt(1)); }
}  // namespace

std::vector<BigRat> coordinates(const Elem& e, std::size_t n) {
  std::vector<BigRat> out(2 * n);
  for (std::size_t i = 0; i < n && i < e.first.size(); ++i) out[i] = e.first[i];
  for (std::size_t i = 0; i < n && i < e.second.size(); ++i) out[n + i] = e.second[i];
  return out;
}

std::optional<std::vector<BigRat>> solve_linear(const std::vector<std::vector<BigRat>>& columns,
                                                const std::vector<BigRat>& target) {
  const std::size_t k = columns.size();
  if (k != target.size()) return std::nullopt;
  for (const auto& c : columns)
    if (c.size() != k) return std::nullopt;
  std::vector<std::vector<BigRat>> a(k, std::vector<BigRat>(k + 1));
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t j = 0; j < k; ++j) a[i][j] = columns[j][i];
    a[i][k] = target[i];
  }
  return dense::solve_unique(dense::QField{}, std::move(a), dense::EliminationPolls::kNone);
}

std::optional<Adjoined> adjoin_sqrt(const QList& m_in, const QList& beta_in) {
  const QList m = poly_rde::trim(m_in);
  const std::int64_t deg = poly_rde::degree(m);
  if (deg < 2) return std::nullopt;
  const auto n = static_cast<std::size_t>(deg);
  const QList beta = rem(beta_in, m);
  for (long t = 0; t <= 8; ++t) {
    budget::poll();
    // With m = x² − 2 and β = 3, t = 0 gives θ = √3, whose powers 1, √3, 3, 3√3 are dependent, so
    // the loop goes on; t = 1 gives √2 + √3 with θ⁴ = 10θ² − 1, hence M = x⁴ − 10x² + 1.
    const Elem theta{rem(QList{BigRat(), BigRat(BigInt(t))}, m), QList{one()}};
    std::vector<std::vector<BigRat>> cols;
    Elem power{QList{one()}, QList{}};
    for (std::size_t i = 0; i < 2 * n; ++i) {
      cols.push_back(coordinates(power, n));
      power = mul(power, theta, beta, m);
    }
    // power is now θ²ⁿ; a singular matrix means lower powers are already dependent, so this t is
    // skipped.
    auto c = solve_linear(cols, coordinates(power, n));
    if (!c) continue;
    QList big_m;
    for (const BigRat& ci : *c) big_m.push_back(-ci);
    big_m.push_back(one());
    auto a = solve_linear(cols, coordinates({QList{BigRat(), one()}, QList{}}, n));
    auto s = solve_linear(cols, coordinates({QList{}, QList{one()}}, n));
    if (!a || !s) return std::nullopt;  // unreachable: the matrix is non-singular
    return Adjoined{poly_rde::trim(std::move(big_m)), poly_rde::trim(std::move(*a)),
                    poly_rde::trim(std::move(*s))};
  }
  return std::nullopt;
}

bool is_irreducible(const QList& p_in) {
  const QList p = poly_rde::trim(p_in);
  if (poly_rde::degree(p) < 1) return false;
  const std::vector<BigInt> z = rational_rde::to_integer_coeffs(p);
  auto f = FlintPoly::from_integers(z).factor();
  return f && f->factors.size() == 1 && f->factors[0].second == 1;
}

}  // namespace vortanix::alg_tower
