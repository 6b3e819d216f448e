// Closed-form eigenvalues: the rational road factors the characteristic
// polynomial over the integers and solves each factor; the symbolic road
// writes the roots of 1×1, 2×2 and 3×3 matrices directly.
#include <algorithm>
#include <string>

#include "core/kernel/display.hpp"
#include "core/matrix/eigen/build.hpp"
#include "core/matrix/eigen/eigen.hpp"
#include "core/matrix/eigen/poly_reading.hpp"
#include "core/matrix/null_space.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/poly/uni_poly.hpp"

namespace vortanix::eigen {
namespace {

using Error = EigenOpError;

// Computes eigenvalues with their multiplicities as closed-form expressions. eigenvals builds the
// characteristic polynomial and tries to read it with rational coefficients; if that works,
// rational_road factors it and solves each factor, otherwise symbolic_road picks a formula by
// matrix size. Factors of degree 4 or more, and symbolic matrices larger than 3×3, end in an
// error. Lists with several values are put in order of their display text, by order_by_text or
// sort_eigenvalues.
ExprId neg(ExprId e, const ExprPool& pool) { return pool.mul({pool.integer(-1), e}); }

bool is_zero(ExprId e, const ExprPool& pool) {
  return zero_test::is_zero(pool, e) == ZeroVerdict::Zero;
}

std::expected<EigenvalueList, Error> rational_road(const UniPoly& p, const ExprPool& pool) {
  auto factored = p.factor_z();
  if (!factored) return std::unexpected(Error(eigen_op_error::Factorization{factored.error()}));
  EigenvalueList out;
  for (const auto& [f, e] : factored->factors) {
    const std::int64_t d = f.degree();
    // A constant factor has no roots.
    if (d <= 0) continue;
    // One such factor fails the whole call, even when other factors have been solved.
    if (d >= 4)
      return std::unexpected(
          Error(eigen_op_error::IrreducibleDegree{static_cast<std::uint64_t>(d)}));
    if (d == 1) {
      // The factor's exponent is the multiplicity of each of its roots: (λ − 2)²(λ² − 2) gives 2
      // twice and both square roots of 2 once.
      out.emplace_back(linear_root(f, pool), e);
    } else if (d == 2) {
      const auto r = quadratic_roots(f, pool);
      const auto [a, b] = order_by_text(r[0], r[1], pool);
      out.emplace_back(a, e);
      out.emplace_back(b, e);
    } else {
      for (ExprId r : cubic_roots(f, pool)) out.emplace_back(r, e);
    }
  }
  return sort_eigenvalues(std::move(out), pool);
}

// Solves λ² − tr·λ + det = 0 by the quadratic formula: tr = 4 and det = 3 give disc = 4, s = 2 and
// the roots 3 and 1.
EigenvalueList two_by_two(const Matrix& m, const ExprPool& pool) {
  const ExprId a = m.at(0, 0), b = m.at(0, 1), c = m.at(1, 0), d = m.at(1, 1);
  const ExprId tr = simp(pool.add({a, d}), pool);
  const ExprId det = simp(pool.add({pool.mul({a, d}), neg(pool.mul({b, c}), pool)}), pool);
  const ExprId disc = simp(
      pool.add({pool.pow(tr, pool.integer(2)), neg(pool.mul({pool.integer(4), det}), pool)}), pool);
  const ExprId half = pool.rational(1, 2);
  // Only a proved zero takes this exit; an undecided discriminant goes on to the general formula,
  // which holds in either case.
  if (is_zero(disc, pool)) return {{simp(pool.mul({half, tr}), pool), 2}};
  const ExprId s = simp(pool.func(fn::sqrt(), {disc}), pool);
  const ExprId x1 = simp(pool.mul({half, simp(pool.add({tr, s}), pool)}), pool);
  const ExprId x2 =
      simp(pool.mul({half, simp(pool.add({tr, simp(neg(s, pool), pool)}), pool)}), pool);
  // Catches roots that simplify to the same expression although disc was not proved zero.
  if (x1 == x2) return {{x1, 2}};
  const auto [first, second] = order_by_text(x1, x2, pool);
  return {{first, 1}, {second, 1}};
}

// Cardano's method: the cubic is made monic, λ = t − A/3 removes the square term, t³ + p·t + q = 0
// is solved, and the roots are shifted back. For λ³ − 6λ² + 11λ − 6 this gives p = −1, q = 0 and
// shift = 2, so t = −1, 0, 1 become 1, 2, 3.
std::expected<EigenvalueList, Error> three_by_three(const Matrix& m, const ExprPool& pool) {
  auto cp = charpoly(m, pool);
  if (!cp) return std::unexpected(cp.error());
  // This call to charpoly makes its own fresh symbol, so the coefficients must be read in this λ
  // and not in the one eigenvals received.
  const ExprId lambda = cp->lambda;
  const ExprId p_full = simp_expanded(cp->polynomial, pool);
  const Error not_cubic(eigen_op_error::IrreducibleDegree{3});
  const auto deg = degree_in(p_full, lambda, pool);
  if (!deg || *deg > 3) return std::unexpected(not_cubic);
  // c[k] belongs to λ^k, constant term first, so c[3] is the leading coefficient that the steps
  // below divide by.
  std::vector<ExprId> c(*deg + 1, pool.integer(0));
  if (!collect_coefficients(p_full, lambda, c, pool)) return std::unexpected(not_cubic);
  for (ExprId& x : c) x = simp(x, pool);
  if (c.size() != 4) return std::unexpected(not_cubic);

  const ExprId third = pool.rational(1, 3);
  const ExprId i3 = simp(pool.pow(c[3], pool.integer(-1)), pool);
  const ExprId A = simp(pool.mul({c[2], i3}), pool);
  const ExprId B = simp(pool.mul({c[1], i3}), pool);
  const ExprId C = simp(pool.mul({c[0], i3}), pool);
  const ExprId a3 = simp(pool.mul({third, A}), pool);
  const ExprId p =
      simp(pool.add({B, pool.mul({pool.integer(-1), third, pool.pow(A, pool.integer(2))})}), pool);
  const ExprId q = simp(pool.add({pool.mul({pool.rational(2, 27), pool.pow(A, pool.integer(3))}),
                                  pool.mul({pool.rational(-1, 3), A, B}), C}),
                        pool);
  const ExprId shift = simp(neg(a3, pool), pool);
  const bool p_zero = is_zero(p, pool);
  // With p = q = 0 the equation is t³ = 0, a triple root at the shift.
  if (p_zero && is_zero(q, pool)) return EigenvalueList{{shift, 3}};
  ExprId u;
  ExprId v;
  if (!p_zero) {
    const ExprId disc =
        simp(pool.add({pool.pow(simp(pool.mul({pool.rational(1, 2), q}), pool), pool.integer(2)),
                       pool.pow(simp(pool.mul({third, p}), pool), pool.integer(3))}),
             pool);
    u = simp(pool.pow(simp(pool.add({simp(pool.mul({pool.rational(-1, 2), q}), pool),
                                     simp(pool.func(fn::sqrt(), {disc}), pool)}),
                           pool),
                      third),
             pool);
    // v follows from u rather than from a cube root of its own, because the roots need u·v = −p/3
    // and two separately chosen principal cube roots can break that.
    v = simp(pool.mul({pool.integer(-1), p,
                       simp(pool.pow(simp(pool.mul({pool.integer(3), u}), pool), pool.integer(-1)),
                            pool)}),
             pool);
  } else {
    // With p = 0 the general formula can give u = 0, as for q = 2 where −1 + sqrt(1) = 0, and v
    // would then divide by zero. Here t³ = −q, so a single cube root is enough.
    u = simp(pool.pow(simp(neg(q, pool), pool), third), pool);
    v = pool.integer(0);
  }
  const ExprId rho = pool.func(fn::sqrt(), {pool.integer(3)});
  const ExprId iota = imaginary_unit(pool);
  const ExprId w =
      simp(pool.add({pool.rational(-1, 2), pool.mul({pool.rational(1, 2), rho, iota})}), pool);
  const ExprId wb =
      simp(pool.add({pool.rational(-1, 2), pool.mul({pool.rational(-1, 2), rho, iota})}), pool);
  const ExprId one = pool.integer(1);
  // w and wb are the complex cube roots of 1. Each pair multiplies to 1, so the weighted u and v
  // keep the product −p/3.
  const std::array<std::pair<ExprId, ExprId>, 3> weights{{{one, one}, {w, wb}, {wb, w}}};
  EigenvalueList out;
  for (const auto& [wu, wv] : weights) {
    const ExprId x =
        simp(pool.add({simp(pool.add({pool.mul({wu, u}), pool.mul({wv, v})}), pool), shift}), pool);
    // Roots merge when they are the same expression, adding to the multiplicity; no zero test is
    // run on their difference.
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == x; });
    if (it != out.end())
      ++it->second;
    else
      out.emplace_back(x, 1);
  }
  return sort_eigenvalues(std::move(out), pool);
}

std::expected<EigenvalueList, Error> symbolic_road(const Matrix& m, const ExprPool& pool) {
  switch (m.rows()) {
    case 1:
      return EigenvalueList{{simp(m.at(0, 0), pool), 1}};
    case 2:
      return two_by_two(m, pool);
    case 3:
      return three_by_three(m, pool);
    default:
      return std::unexpected(Error(eigen_op_error::SymbolicSize{m.rows()}));
  }
}

}  // namespace

std::pair<ExprId, ExprId> order_by_text(ExprId a, ExprId b, const ExprPool& pool) {
  // Asking whether b comes before a leaves the pair as given on a tie.
  if (display_order(pool, b, a)) return {b, a};
  return {a, b};
}

EigenvalueList sort_eigenvalues(EigenvalueList pairs, const ExprPool& pool) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(pairs.size());
  // Each text is built once, not at every comparison, and the index leads back to its pair.
  for (std::size_t i = 0; i < pairs.size(); ++i)
    keys.emplace_back(plain_text(pool, pairs[i].first), i);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  EigenvalueList out;
  out.reserve(pairs.size());
  for (const auto& k : keys) out.push_back(pairs[k.second]);
  return out;
}

std::expected<EigenvalueList, EigenOpError> eigenvals(const Matrix& m, const ExprPool& pool) {
  auto cp = charpoly(m, pool);
  if (!cp) return std::unexpected(cp.error());
  // Comes after charpoly so that its errors are reported first; an empty matrix has no eigenvalues
  // and never reaches symbolic_road.
  if (m.rows() == 0) return EigenvalueList{};
  // The polynomial decides the road, not the entries: a symbol in the matrix does no harm if it
  // drops out of the coefficients.
  auto p = UniPoly::from_symbolic_rational(cp->polynomial, cp->lambda, pool);
  if (!p) return symbolic_road(m, pool);
  return rational_road(*p, pool);
}

}  // namespace vortanix::eigen
