#include "core/matrix/forms/rational_canonical.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/matrix/forms/poly_matrix.hpp"
#include "core/matrix/forms/shape_check.hpp"
#include "core/matrix/forms/similarity_invariants.hpp"
#include "core/matrix/forms/smith_poly.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix {

using Vec = std::vector<BigRat>;

namespace linear_algebra {

std::expected<RatUniPoly, LinAlgError> constant_to_rat_poly(ExprId e, const ExprPool& pool) {
  if (const BigInt* n = pool.integer_view(e)) return RatUniPoly::constant(BigRat(*n));
  if (const BigRat* q = pool.rational_view(e)) return RatUniPoly::constant(*q);
  if (auto terms = pool.as_add(e)) {
    RatUniPoly sum;
    for (ExprId t : *terms) {
      auto p = constant_to_rat_poly(t, pool);
      if (!p) return p;
      sum = RatUniPoly::add(sum, *p);
    }
    return sum;
  }
  if (auto factors = pool.as_mul(e)) {
    RatUniPoly product = RatUniPoly::one();
    for (ExprId f : *factors) {
      auto p = constant_to_rat_poly(f, pool);
      if (!p) return p;
      product = RatUniPoly::mul(product, *p);
    }
    return product;
  }
  return std::unexpected(lin_alg_error::NotRationalEntry{});
}

}  // namespace linear_algebra

Matrix Matrix::block_diagonal(std::span<const Matrix> blocks, const ExprPool& pool) {
  std::size_t n = 0;
  for (const Matrix& b : blocks) n += b.rows();
  forms_detail::check_entries(n, n);
  std::vector<ExprId> entries(n * n, pool.integer(0));
  std::size_t f = 0;
  for (const Matrix& b : blocks) {
    for (std::size_t i = 0; i < b.rows(); ++i)
      for (std::size_t j = 0; j < b.cols(); ++j) entries[(f + i) * n + f + j] = b.at(i, j);
    f += b.rows();
  }
  return Matrix(n, n, std::move(entries));
}

namespace {

BigRat value_of(const RatUniPoly& constant) {
  return constant.is_zero() ? BigRat() : constant.coeffs[0];
}

Vec times(const std::vector<Vec>& m, const Vec& v) {
  Vec out(m.size());
  for (std::size_t i = 0; i < m.size(); ++i)
    for (std::size_t j = 0; j < v.size(); ++j)
      if (!m[i][j].is_zero() && !v[j].is_zero()) out[i] += m[i][j] * v[j];
  return out;
}

bool is_zero_vec(const Vec& v) {
  for (const BigRat& x : v)
    if (!x.is_zero()) return false;
  return true;
}

// An echelon basis of the columns gathered so far: adding a vector tells
// whether it was independent of them.
class Span {
 public:
  bool add(Vec w) {
    for (std::size_t k = 0; k < rows_.size(); ++k) {
      // A reduction is n rational updates whose entries grow: a 60×60
      // integer matrix's chains ran a second between the polls around them.
      forms_detail::poll();
      const BigRat f = w[pivots_[k]];
      if (f.is_zero()) continue;
      for (std::size_t j = 0; j < w.size(); ++j)
        if (!rows_[k][j].is_zero()) w[j] -= f * rows_[k][j];
    }
    std::size_t p = 0;
    while (p < w.size() && w[p].is_zero()) ++p;
    if (p == w.size()) return false;
    const BigRat inv = BigRat(1) / w[p];
    for (BigRat& x : w) x *= inv;
    rows_.push_back(std::move(w));
    pivots_.push_back(p);
    return true;
  }

 private:
  std::vector<Vec> rows_;
  std::vector<std::size_t> pivots_;
};

// Start vectors tried for a factor, one at a time: e_j for j ≥ offset, then
// for degree ≥ 2 the sums e_i + e_j, offset ≤ i < j.
class Candidates {
 public:
  Candidates(std::size_t n, std::size_t offset, std::size_t degree)
      : n_(n), offset_(offset), pairs_(degree >= 2), i_(offset), j_(offset) {}

  std::optional<Vec> next() {
    Vec v(n_);
    if (!in_pairs_) {
      if (j_ < n_) {
        v[j_++] = BigRat(1);
        return v;
      }
      if (!pairs_) return std::nullopt;
      in_pairs_ = true;
      i_ = offset_;
      j_ = offset_ + 1;
    }
    while (i_ < n_ && j_ >= n_) {
      ++i_;
      j_ = i_ + 1;
    }
    if (i_ >= n_) return std::nullopt;
    v[i_] = BigRat(1);
    v[j_++] = BigRat(1);
    return v;
  }

 private:
  std::size_t n_;
  std::size_t offset_;
  bool pairs_;
  bool in_pairs_ = false;
  std::size_t i_;
  std::size_t j_;
};

// Checks a chain against `span` and closes it: f(M)·chain[0] = 0.
bool accept_chain(const std::vector<Vec>& m, const RatUniPoly& f, const std::vector<Vec>& chain,
                  Span& span) {
  Span trial = span;
  for (const Vec& v : chain)
    if (!trial.add(v)) return false;
  Vec rest = times(m, chain.back());
  for (std::size_t k = 0; k < chain.size(); ++k)
    for (std::size_t i = 0; i < rest.size(); ++i) rest[i] += f.coeffs[k] * chain[k][i];
  if (!is_zero_vec(rest)) return false;
  span = std::move(trial);
  return true;
}

// The chain v, M·v, …, M^(d−1)·v of a start vector when it passes
// accept_chain, so that M acts on it as f's companion block. `span` takes the
// chain only when it is accepted.
std::optional<std::vector<Vec>> chain_for(const std::vector<Vec>& m, const RatUniPoly& f, Vec v,
                                          Span& span) {
  forms_detail::poll();
  std::vector<Vec> chain{std::move(v)};
  while (chain.size() < static_cast<std::size_t>(f.degree()))
    chain.push_back(times(m, chain.back()));
  if (!accept_chain(m, f, chain, span)) return std::nullopt;
  return chain;
}

// The cyclic basis read off the Smith form of x·I − M: with U·(xI − M)·V = S,
// the columns w_i of U⁻¹ generate Q[x]ⁿ / (xI − M)·Q[x]ⁿ ≅ Qⁿ (x acting as
// M) with annihilators S[i][i], so v_i = w_i(M) starts a chain for the i-th
// invariant factor and the chains together are a basis. Start vectors that
// the plain candidates miss (e₀ in the image of a nilpotent block, say) come
// from here.
std::optional<std::vector<Vec>> module_basis(const std::vector<Vec>& m, const PolyMatrix& xm) {
  const std::size_t n = m.size();
  const auto sw = smith_poly::smith_normal_form_with_inverse(xm);
  std::vector<Vec> columns;
  Span span;
  for (std::size_t i = 0; i < n; ++i) {
    const RatUniPoly& f = sw.form.s.at(i, i);
    if (f.degree() < 1) continue;
    std::int64_t top = -1;
    for (std::size_t j = 0; j < n; ++j) top = std::max(top, sw.u_inverse.at(j, i).degree());
    Vec v(n);
    for (std::int64_t k = top; k >= 0; --k) {
      forms_detail::poll();
      v = times(m, v);
      for (std::size_t j = 0; j < n; ++j) {
        const RatUniPoly& p = sw.u_inverse.at(j, i);
        if (k <= p.degree()) v[j] += p.coeffs[static_cast<std::size_t>(k)];
      }
    }
    std::vector<Vec> chain{v};
    while (chain.size() < static_cast<std::size_t>(f.degree()))
      chain.push_back(times(m, chain.back()));
    if (!accept_chain(m, f, chain, span)) return std::nullopt;
    for (Vec& c : chain) columns.push_back(std::move(c));
  }
  if (columns.size() != n) return std::nullopt;
  return columns;
}

ExprId number(const BigRat& q, const ExprPool& pool) {
  if (q.is_integer()) return pool.integer_big(q.num());
  return pool.rational_big(q.num(), q.den());
}

Matrix companion(const RatUniPoly& f, const ExprPool& pool) {
  const std::size_t d = static_cast<std::size_t>(f.degree());
  std::vector<ExprId> entries(d * d, pool.integer(0));
  for (std::size_t k = 0; k + 1 < d; ++k) entries[(k + 1) * d + k] = pool.integer(1);
  const ExprId minus_one = pool.integer(-1);
  for (std::size_t k = 0; k < d; ++k) {
    const ExprId c = pool.rational_big(f.coeffs[k].num(), f.coeffs[k].den());
    entries[k * d + d - 1] = simplify::simplify(pool.mul({minus_one, c}), pool).value;
  }
  return Matrix(d, d, std::move(entries));
}

}  // namespace

std::expected<RationalCanonicalForm, LinAlgError> rational_canonical_form(const Matrix& m,
                                                                          const ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(lin_alg_error::NotSquare{});
  const std::size_t n = m.rows();
  std::vector<Vec> values(n, Vec(n));
  std::vector<std::vector<RatUniPoly>> char_rows(n, std::vector<RatUniPoly>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      auto p = linear_algebra::constant_to_rat_poly(m.at(i, j), pool);
      if (!p) return std::unexpected(p.error());
      values[i][j] = value_of(*p);
      const RatUniPoly neg = RatUniPoly::scale(*p, BigRat(-1));
      char_rows[i][j] = i == j ? RatUniPoly::add(RatUniPoly::x(), neg) : neg;
    }
  auto char_matrix = PolyMatrix::from_rows(std::move(char_rows));
  if (!char_matrix) {
    return std::unexpected(lin_alg_error::OutsideField{});
  }
  // The invariant factors are those of the Smith form of x·I − M (which is
  // unique); integer linear algebra finds them without the coefficient swell
  // of polynomial elimination.
  std::vector<RatUniPoly> factors;
  if (n > 0) factors = forms_detail::similarity_invariants(values);
  if (factors.empty()) {
    return std::unexpected(lin_alg_error::OutsideField{});
  }

  std::vector<Matrix> blocks;
  for (const RatUniPoly& f : factors) blocks.push_back(companion(f, pool));
  Matrix c = Matrix::block_diagonal(blocks, pool);

  // Unit vectors and their pairwise sums first, as the simplest transforms;
  // when they run out, or after a few failed starts (they rarely serve more
  // than small or special matrices), the basis the Smith transform gives.
  std::vector<Vec> columns;
  Span span;
  std::size_t attempts = 2 * n + 8;
  for (const RatUniPoly& f : factors) {
    std::optional<std::vector<Vec>> chain;
    Candidates starts(n, columns.size(), static_cast<std::size_t>(f.degree()));
    while (attempts > 0) {
      auto v = starts.next();
      if (!v) break;
      --attempts;
      if ((chain = chain_for(values, f, std::move(*v), span))) break;
    }
    if (!chain) {
      columns.clear();
      break;
    }
    for (Vec& col : *chain) columns.push_back(std::move(col));
  }
  if (columns.size() != n) {
    auto basis = module_basis(values, *char_matrix);
    if (!basis) return std::unexpected(lin_alg_error::SingularSimilarity{});
    columns = std::move(*basis);
  }
  std::vector<ExprId> p(n * n);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) p[i * n + j] = number(columns[j][i], pool);
  return RationalCanonicalForm{Matrix(n, n, std::move(p)), std::move(c)};
}

}  // namespace vortanix
