// A denominator bound for the rational solutions of a' + M·a = G: the poles
// G forces where M is regular (one order less), times, at the simple poles
// of M, the factor (x − α)^m for every positive integer eigenvalue m of the
// residue matrix at α. The integers are found without algebraic numbers:
// a norm bound over Q, then det(L·M − m·L'·I) at the roots of L.
#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/radicals/sqrt_rde.hpp"
#include "core/integrate/algebraic/radicals/alg_rde.hpp"
#include "core/poly/dense/echelon.hpp"
#include "core/poly/dense/squarefree.hpp"

namespace vortanix::alg_rde {

namespace {

BigRat abs_of(const BigRat& v) { return v.sign() < 0 ? -v : v; }

QList poly_mod(const QList& a, const QList& m) { return rational_rde::divrem(a, m).second; }

// The determinant of a matrix of polynomials, by values at 0 … K and
// Lagrange interpolation; K bounds its degree.
QList poly_determinant(const std::vector<std::vector<QList>>& P) {
  const std::size_t n = P.size();
  std::int64_t K = 0;
  for (const auto& row : P) {
    std::int64_t top = -1;
    for (const QList& e : row) top = std::max(top, poly_rde::degree(e));
    if (top < 0) return {};
    K += top;
  }
  QList out;
  for (std::int64_t t = 0; t <= K; ++t) {
    budget::poll();
    std::vector<QList> rows(n, QList(n));
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = 0; i < n; ++i) rows[j][i] = dense::eval(P[j][i], BigRat(BigInt(t)));
    const BigRat d = determinant(std::move(rows));
    if (d.is_zero()) continue;
    QList basis = poly_rde::one();
    BigRat scale = d;
    for (std::int64_t u = 0; u <= K; ++u) {
      if (u == t) continue;
      basis = poly_rde::mul(basis, QList{BigRat(BigInt(-u)), BigRat(BigInt(1))});
      scale /= BigRat(BigInt(t - u));
    }
    out = poly_rde::add(out, dense::scale(basis, scale));
  }
  return poly_rde::trim(out);
}

}  // namespace

BigRat determinant(std::vector<QList> rows) {
  return dense::determinant(dense::QField{}, std::move(rows), dense::EliminationPolls::kNone);
}

std::expected<QList, RdeError> denominator_bound(const Matrix& M, const std::vector<RatFn>& G) {
  const std::size_t n = M.size();
  QList L = poly_rde::one();
  for (const auto& row : M)
    for (const RatFn& e : row) L = poly_lcm(L, e.den);
  L = rational_rde::monic(L);
  QList Gd = poly_rde::one();
  for (const RatFn& e : G) Gd = poly_lcm(Gd, e.den);
  Gd = rational_rde::monic(Gd);
  const QList h = dense::repeated_part(Gd);
  const std::int64_t d = poly_rde::degree(L);
  if (d <= 0) return h;
  const QList dL = dense::derivative(L);
  if (!dense::is_squarefree(L)) return std::unexpected(RdeError::NoCompleteBound);

  // s = 1/L' mod L from the extended Euclidean algorithm.
  const QList s = poly_mod(dense::qlist::xgcd(L, dL, true).t, L);

  std::vector<std::vector<QList>> P(n, std::vector<QList>(n)), S(n, std::vector<QList>(n));
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) {
      const RatFn& e = M[j][i];
      P[j][i] = poly_rde::mul(e.num, rational_rde::quo(L, e.den));
      S[j][i] = poly_mod(poly_rde::mul(P[j][i], s), L);
    }

  // Row and column sums of |entries| of multiplication by S on
  // (Q[x]/(L))^n, basis x^k·e_i: a bound on every residue eigenvalue.
  const auto du = static_cast<std::size_t>(d);
  std::vector<BigRat> rows(n * du), cols(n * du);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) {
      QList v = S[j][i];
      for (std::size_t k = 0; k < du; ++k) {
        budget::poll();
        for (std::size_t l = 0; l < v.size() && l < du; ++l) {
          const BigRat a = abs_of(v[l]);
          rows[j * du + l] += a;
          cols[i * du + k] += a;
        }
        v = poly_mod(poly_rde::mul(v, dense::monomial(1)), L);
      }
    }
  BigRat rmax, cmax;
  for (const BigRat& v : rows) rmax = std::max(rmax, v);
  for (const BigRat& v : cols) cmax = std::max(cmax, v);
  const BigRat rho = std::min(rmax, cmax);
  if (rho >= BigRat(BigInt(kResidueCap + 1))) return std::unexpected(RdeError::ResidueSearchCap);
  const std::int64_t R = (rho.num().tdiv(rho.den())).to_i64();

  QList acc = poly_rde::one();
  for (std::int64_t m = 1; m <= R; ++m) {
    auto Pm = P;
    const QList mdL = dense::scale(dL, BigRat(BigInt(m)));
    for (std::size_t j = 0; j < n; ++j) Pm[j][j] = rational_rde::sub(Pm[j][j], mdL);
    const QList delta = poly_determinant(Pm);
    const QList g = delta.empty() ? L : rational_rde::gcd(L, delta);
    if (poly_rde::degree(g) < 1) continue;
    auto gm = rational_rde::pow(g, static_cast<std::uint32_t>(m));
    if (!gm) return std::unexpected(RdeError::AnsatzSizeCap);
    acc = poly_rde::mul(acc, *gm);
    if (poly_rde::degree(acc) >= static_cast<std::int64_t>(kAnsatzCap) + 1)
      return std::unexpected(RdeError::AnsatzSizeCap);
  }
  return rational_rde::monic(poly_rde::mul(h, acc));
}

}  // namespace vortanix::alg_rde
