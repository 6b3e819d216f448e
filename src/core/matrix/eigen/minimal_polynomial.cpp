// The minimal polynomial as the least divisor of the characteristic
// polynomial that annihilates M: each irreducible factor's exponent is
// lowered while the product still annihilates, which takes Σ e_i trials
// instead of trying all Π (e_i + 1) divisors.
#include "core/budget/budget.hpp"
#include "core/matrix/echelon.hpp"
#include "core/matrix/eigen/build.hpp"
#include "core/matrix/eigen/eigen.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/poly/uni_poly.hpp"

namespace vortanix::eigen {
namespace {

using Error = LinAlgError;
using support::BigRat;
using Grid = linear_algebra::RationalGrid;

// Horner's scheme over exact rationals: is c(M) the zero matrix?
std::expected<bool, Error> annihilates_exact(const UniPoly& c, const Grid& m) {
  const std::size_t n = m.size();
  const auto coeffs = c.coefficients();
  Grid a(n, std::vector<BigRat>(n));
  // Coefficients are stored lowest degree first, so the loop runs from the top, each round turning
  // a into a·M + c_k·I. For x² − 3x + 2 the values are I, then M − 3I, then M² − 3M + 2I.
  for (std::size_t k = coeffs.size(); k-- > 0;) {
    if (auto b = budget::checkpoint(); !b)
      return std::unexpected(Error(lin_alg_error::Budget{b.error()}));
    // The product goes into a fresh grid because entries of a are still being read while it is
    // formed.
    Grid next(n, std::vector<BigRat>(n));
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t l = 0; l < n; ++l) {
        if (a[i][l].is_zero()) continue;
        for (std::size_t j = 0; j < n; ++j)
          if (!m[l][j].is_zero()) next[i][j] += a[i][l] * m[l][j];
      }
    for (std::size_t i = 0; i < n; ++i) next[i][i] += BigRat(coeffs[k]);
    a = std::move(next);
  }
  for (const auto& row : a)
    for (const auto& x : row)
      if (!x.is_zero()) return false;
  return true;
}

// The same over expressions: every entry simplified and zero-tested.
std::expected<bool, Error> annihilates_symbolic(const UniPoly& c, const Matrix& m,
                                                const ExprPool& pool) {
  const std::size_t n = m.rows();
  const auto coeffs = c.coefficients();
  const Error failed(lin_alg_error::Nullspace{});
  Matrix a = Matrix::zeros(n, n, pool);
  for (std::size_t k = coeffs.size(); k-- > 0;) {
    auto am = Matrix::mul(a, m, pool);
    if (!am) return std::unexpected(failed);
    const Matrix ck = Matrix::scalar_mul(Matrix::identity(n, pool),
                                         pool.rational_big(coeffs[k], BigInt(1)), pool);
    auto sum = Matrix::add(*am, ck, pool);
    if (!sum) return std::unexpected(failed);
    // Simplifying each round keeps the expressions from piling up over the degree of c and gives
    // the final zero tests smaller input.
    a = Matrix::simplify(*sum, pool);
  }
  for (ExprId e : a.entries()) {
    const ExprId s = simp(e, pool);
    // The first entry not proven zero decides the outcome: a non-zero one answers false, an
    // undecided one becomes an error instead of a guess either way.
    switch (zero_test::is_zero(pool, s)) {
      case ZeroVerdict::Zero:
        continue;
      case ZeroVerdict::NonZero:
        return false;
      case ZeroVerdict::Undecided:
        return std::unexpected(Error(
            lin_alg_error::OutsideField{zero_test::undecided(pool, s, ZeroTestSubject::Entry)}));
    }
  }
  return true;
}

}  // namespace

// Zero coefficients are skipped, the constant stands alone and degree 1 uses var itself rather
// than a power, so 3x² − 1 is built from the terms −1 and 3·x^2.
ExprId poly_to_expr(const UniPoly& c, ExprId var, const ExprPool& pool) {
  const auto coeffs = c.coefficients();
  std::vector<ExprId> terms;
  for (std::size_t j = 0; j < coeffs.size(); ++j) {
    if (coeffs[j].is_zero()) continue;
    const ExprId cj = pool.rational_big(coeffs[j], BigInt(1));
    if (j == 0) {
      terms.push_back(cj);
      continue;
    }
    const ExprId x = j == 1 ? var : pool.pow(var, pool.integer_i64(static_cast<std::int64_t>(j)));
    terms.push_back(simp(pool.mul({cj, x}), pool));
  }
  // The zero polynomial leaves no terms and is returned as the number 0.
  if (terms.empty()) return pool.integer(0);
  return simp(pool.add(std::move(terms)), pool);
}

// Starts from the full factorization of the characteristic polynomial, which annihilates M by
// Cayley–Hamilton, and strips factors from it. The characteristic polynomial has to convert to a
// UniPoly with rational coefficients; otherwise the result is a CharPoly error.
std::expected<ExprId, LinAlgError> minimal_polynomial(const Matrix& m, const ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(Error(lin_alg_error::NotSquare{}));
  auto cp = charpoly(m, pool);
  if (!cp) return std::unexpected(linalg_from_eigen(cp.error()));
  auto p = UniPoly::from_symbolic_rational(cp->polynomial, cp->lambda, pool);
  if (!p) return std::unexpected(Error(lin_alg_error::CharPoly{p.error()}));
  auto factored = p->factor_z();
  if (!factored) return std::unexpected(Error(lin_alg_error::Factorization{factored.error()}));
  // The choice between exact and symbolic evaluation is made once for all trials, and the rational
  // grid is reused by each of them.
  const auto grid = linear_algebra::to_rational_grid(m, pool);
  auto annihilates = [&](const UniPoly& c) {
    return grid ? annihilates_exact(c, *grid) : annihilates_symbolic(c, m, pool);
  };
  std::vector<std::uint32_t> exps;
  for (const auto& f : factored->factors) exps.push_back(f.second);
  // Rebuilds the candidate from the current exponents on every call, starting from the constant 1,
  // so it follows each change made to exps below.
  auto product = [&] {
    UniPoly out = UniPoly::constant(cp->lambda, 1);
    for (std::size_t i = 0; i < exps.size(); ++i)
      for (std::uint32_t k = 0; k < exps[i]; ++k)
        out = UniPoly::mul(out, factored->factors[i].first);
    return out;
  };
  bool verified = false;  // whether the current exponents were seen to annihilate
  for (std::size_t i = 0; i < exps.size(); ++i) {
    if (factored->factors[i].first.degree() <= 0) continue;
    // The polynomials that annihilate M are exactly the multiples of the minimal one, so each
    // exponent can be lowered without regard to the others. For diag(2, 2, 3), (x − 2)² drops to x
    // − 2, going to 0 fails, and x − 3 has to stay: the result is (x − 2)(x − 3).
    while (exps[i] > 0) {
      --exps[i];
      auto ok = annihilates(product());
      if (!ok) return std::unexpected(ok.error());
      if (!*ok) {
        // The failed step is undone, so exps again describes the last product that annihilated, or
        // the untouched starting one.
        ++exps[i];
        break;
      }
      verified = true;
    }
  }
  const UniPoly result = product();
  // If no lowering succeeded, the result is the full product, which has not been evaluated yet. It
  // is checked once here, so a polynomial is returned only after it was seen to annihilate M.
  if (!verified) {
    auto ok = annihilates(result);
    if (!ok) return std::unexpected(ok.error());
    if (!*ok) return std::unexpected(Error(lin_alg_error::Nullspace{}));
  }
  return poly_to_expr(result, cp->lambda, pool);
}

}  // namespace vortanix::eigen
