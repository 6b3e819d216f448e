// LLL reduction. A full-rank basis is first reduced by our floating-point
// LLL (fast, polled, but its size condition is only approximate and its δ a
// double), then finished by an exact integral LLL that decides every size
// reduction and Lovász test on exact integers, so the result is reduced for
// the exact δ. A rank-deficient basis goes through the plain rational
// algorithm.
#include "core/lattice/lll.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/flint/integer.hpp"
#include "core/flint/mat.hpp"
#include "core/flint/mat_rows.hpp"
#include "core/kernel/fault.hpp"
#include "core/lattice/float_lll.hpp"

namespace vortanix::lll {

namespace {

using lattice_op_error::SwapLimit;
using Int = FlintInteger;

LllError budget_stop(const BudgetError& e) { return LllError(lattice_op_error::Budget{e}); }

// The exact integral LLL: λ(i, j) = d_{j+1}·μ(i, j) and D[i + 1] = d_i =
// B_0·…·B_i are integers, D[0] = 1, so every test compares integers.
class Integral {
 public:
  Integral(FlintMat& b, const BigRat& delta)
      : b_(b), n_(b.rows()), lam_(n_ * n_), dd_(n_ + 1) {
    flint::set_big(p_, delta.num());
    flint::set_big(q_, delta.den());
  }

  // False when some B_i is zero (the rows are dependent after all).
  std::expected<bool, LllError> init() {
    flint::set_one(D(0));
    Int u;
    for (std::size_t k = 0; k < n_; ++k) {
      for (std::size_t j = 0; j <= k; ++j) {
        // A row's entries cost up to k products of numbers of k·(entry
        // bits) bits each: polled per entry.
        if (auto ok = budget::checkpoint(); !ok) return std::unexpected(budget_stop(ok.error()));
        flint::row_dot(u, b_, k, j);
        for (std::size_t i = 0; i < j; ++i) {
          flint::mul(u, u, D(i + 1));
          flint::submul(u, lam(k, i), lam(j, i));
          flint::divexact(u, D(i));
        }
        std::swap(j < k ? lam(k, j) : D(k + 1), u);
      }
      if (D(k + 1).is_zero()) return false;
    }
    return true;
  }

  std::expected<void, LllError> run() {
    std::size_t k = 1;
    for (std::uint64_t t = 0; k < n_; ++t) {
      if (t == kMaxIterations) return std::unexpected(LllError(SwapLimit{kMaxIterations + 1}));
      for (std::size_t j = k; j-- > 0;) {
        // One step is a row operation of d products and j more: polled each.
        if (auto ok = budget::checkpoint(); !ok) return std::unexpected(budget_stop(ok.error()));
        reduce(k, j);
      }
      if (lovasz(k)) {
        ++k;
      } else {
        swap(k);
        k = std::max<std::size_t>(k - 1, 1);
      }
    }
    return {};
  }

 private:
  Int& D(std::size_t i) { return dd_[i]; }
  Int& lam(std::size_t i, std::size_t j) { return lam_[i * n_ + j]; }

  // b_k ← b_k − r·b_j with r the integer nearest μ(k, j), halves away from
  // zero, when |2μ(k, j)| > 1.
  void reduce(std::size_t k, std::size_t j) {
    Int& l = lam(k, j);
    const Int& dj = D(j + 1);
    flint::mul_2exp(twice_, l, 1);
    if (flint::cmpabs(twice_, dj) <= 0) return;
    // r = ⌊(|2λ| + d_j) / 2d_j⌋ with the sign of λ.
    Int num = twice_.sign() < 0 ? -twice_ : twice_;
    num = num + dj;
    Int den;
    flint::mul_2exp(den, dj, 1);
    Int r;
    flint::fdiv_q(r, num, den);
    if (l.sign() < 0) r = -r;
    flint::row_submul(b_, k, j, r);
    flint::submul(l, r, dj);
    for (std::size_t i = 0; i < j; ++i) flint::submul(lam(k, i), r, lam(j, i));
  }

  // B_k ≥ (δ − μ²)·B_{k−1}, i.e. q·(d_k·d_{k−2} + λ²) ≥ p·d_{k−1}² for δ = p/q.
  bool lovasz(std::size_t k) {
    Int lhs, rhs;
    flint::mul(lhs, D(k + 1), D(k - 1));
    flint::addmul(lhs, lam(k, k - 1), lam(k, k - 1));
    flint::mul(lhs, lhs, q_);
    flint::mul(rhs, D(k), D(k));
    flint::mul(rhs, rhs, p_);
    return flint::cmp(lhs, rhs) >= 0;
  }

  void swap(std::size_t k) {
    flint::swap_rows(b_, k, k - 1);
    for (std::size_t j = 0; j + 1 < k; ++j) std::swap(lam(k, j), lam(k - 1, j));
    const Int l = lam(k, k - 1);
    Int bnew;
    flint::mul(bnew, D(k - 1), D(k + 1));
    flint::addmul(bnew, l, l);
    flint::divexact(bnew, D(k));
    for (std::size_t i = k + 1; i < n_; ++i) {
      const Int t = lam(i, k);
      Int& lik = lam(i, k);
      Int& lik1 = lam(i, k - 1);
      flint::mul(lik, D(k + 1), lik1);
      flint::submul(lik, l, t);
      flint::divexact(lik, D(k));
      flint::mul(lik1, bnew, t);
      flint::addmul(lik1, l, lik);
      flint::divexact(lik1, D(k + 1));
    }
    std::swap(D(k), bnew);
  }

  FlintMat& b_;
  std::size_t n_;
  std::vector<Int> lam_, dd_;
  Int p_, q_, twice_;
};

BigInt nearest_integer(const BigRat& m) {
  // floor((2|m| + 1) / 2) with the sign of m: halves go away from zero.
  BigRat a = m.sign() < 0 ? -m : m;
  BigRat s = a + BigRat(BigInt(1), BigInt(2));
  BigInt r;
  mpz_fdiv_q(r.raw(), mpq_numref(s.raw()), mpq_denref(s.raw()));
  return m.sign() < 0 ? -r : r;
}

// The plain algorithm: fresh rational Gram–Schmidt data after every change.
std::expected<Rows, LllError> reduce_rational(Rows b, const BigRat& delta) {
  const std::size_t n = b.size();
  std::size_t k = 1;
  for (std::uint64_t t = 0; k < n; ++t) {
    if (t == kMaxIterations) return std::unexpected(LllError(SwapLimit{kMaxIterations + 1}));
    for (std::uint64_t s = 1;; ++s) {
      if (s == kMaxReductionSteps + 1)
        return std::unexpected(LllError(SwapLimit{kMaxReductionSteps + 1}));
      if (auto ok = budget::checkpoint(); !ok) return std::unexpected(budget_stop(ok.error()));
      const GramSchmidtData g = gram_schmidt(b);
      std::size_t j = k;
      while (j-- > 0) {
        if (g.norms[j].is_zero()) continue;
        BigRat twice = g.mu[k][j] * BigRat(BigInt(2));
        if (twice.sign() < 0) twice = -twice;
        if (twice > BigRat(BigInt(1))) break;
      }
      if (j == static_cast<std::size_t>(-1)) break;
      const BigInt r = nearest_integer(g.mu[k][j]);
      for (std::size_t c = 0; c < b[k].size(); ++c) b[k][c] -= r * b[j][c];
    }
    if (auto ok = budget::checkpoint(); !ok) return std::unexpected(budget_stop(ok.error()));
    if (lovasz_holds(gram_schmidt(b), delta, k)) {
      ++k;
    } else {
      std::swap(b[k], b[k - 1]);
      k = std::max<std::size_t>(k - 1, 1);
    }
  }
  return b;
}

std::expected<void, LllError> check_shape(const Rows& rows) {
  if (rows.empty()) return std::unexpected(LllError(lattice_op_error::NoRows{}));
  const std::size_t e = rows[0].size();
  for (std::size_t i = 1; i < rows.size(); ++i)
    if (rows[i].size() != e)
      return std::unexpected(LllError(lattice_op_error::RowLength{i, rows[i].size(), e}));
  return {};
}

// Bounds the size of the basis before any arithmetic.
std::expected<void, LllError> check_size(const Rows& rows) {
  const std::size_t n = rows.size(), d = rows[0].size();
  if (n > kMaxRows || d > kMaxCols) return std::unexpected(LllError(SwapLimit{0}));
  if (auto ok = budget::check_size(std::uint64_t{n} * d); !ok)
    return std::unexpected(budget_stop(ok.error()));
  for (const auto& r : rows)
    for (const BigInt& x : r)
      if (x.bit_length() > kMaxEntryBits) return std::unexpected(LllError(SwapLimit{0}));
  return {};
}

// A little stronger than δ, so the exact pass mostly only confirms, and no
// weaker than about 3/4: a basis reduced for a larger δ is reduced for a
// smaller one, and a small δ would give needlessly long vectors.
double float_delta(const BigRat& delta) {
  const double dd = std::max(delta.to_double(), 0.75);
  return dd + (1.0 - dd) * 0.01;
}
constexpr double kFloatEta = 0.501;

// Whether the basis is [I | c]: an identity block and one more column, the
// shape of an integer-relation search.
bool identity_and_column(const FlintMat& b) {
  const std::size_t n = b.rows();
  if (b.cols() != n + 1) return false;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      const Int e = b.entry(i, j);
      if (i == j ? !(e.fits_i64() && e.to_i64() == 1) : !e.is_zero()) return false;
    }
  return true;
}

// Bits of the column added per stage of the staged pre-reduction.
constexpr std::uint64_t kStageBits = 64;

// [I | c] pre-reduced in stages: the column is taken to kStageBits more of
// its leading bits at a time, the transform U found so far applied to it and
// [U | U·c'] reduced again. Every stage's basis spans the lattice of
// [U | U·c] (U is unimodular), and the last stage is that basis at full
// precision. Each stage reduces a basis that is reduced but for the new
// bits, which is much cheaper than the full column at once.
std::expected<void, LllError> staged_prereduce(FlintMat& b, double delta) {
  const std::size_t n = b.rows();
  std::vector<Int> c(n);
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < n; ++i) {
    c[i] = b.entry(i, n);
    bits = std::max(bits, flint::bits(c[i]));
  }
  FlintMat u(n, n);
  for (std::size_t i = 0; i < n; ++i) u.set_entry(i, i, Int::from_i64(1));
  Int t, s;
  for (std::uint64_t keep = kStageBits;; keep += kStageBits) {
    const std::uint64_t shift = bits > keep ? bits - keep : 0;
    std::vector<Int> cs(n);
    for (std::size_t k = 0; k < n; ++k) flint::fdiv_q_2exp(cs[k], c[k], shift);
    FlintMat m(n, n + 1);
    for (std::size_t i = 0; i < n; ++i) {
      if (auto ok = budget::checkpoint(); !ok) return std::unexpected(budget_stop(ok.error()));
      s = Int();
      for (std::size_t k = 0; k < n; ++k) {
        t = u.entry(i, k);
        if (t.is_zero()) continue;
        m.set_entry(i, k, t);
        flint::addmul(s, t, cs[k]);
      }
      m.set_entry(i, n, s);
    }
    if (auto ok = detail::float_reduce(m, delta, kFloatEta); !ok)
      return std::unexpected(ok.error());
    if (shift == 0) {
      flint::swap_mats(b, m);
      return {};
    }
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t k = 0; k < n; ++k) u.set_entry(i, k, m.entry(i, k));
  }
}

std::expected<FlintMat, LllError> prepare(const Rows& rows) {
  if (auto ok = check_size(rows); !ok) return std::unexpected(ok.error());
  const std::size_t n = rows.size(), d = rows[0].size();
  FlintMat b(n, d);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < d; ++j)
      if (!rows[i][j].is_zero()) b.set_entry_big(i, j, rows[i][j]);
  return b;
}

Rows to_rows(const FlintMat& b) {
  Rows out(b.rows(), std::vector<BigInt>(b.cols()));
  for (std::size_t i = 0; i < b.rows(); ++i)
    for (std::size_t j = 0; j < b.cols(); ++j) out[i][j] = b.entry_big(i, j);
  return out;
}

// The floating-point pre-reduction, staged for [I | c].
std::expected<void, LllError> prereduce(FlintMat& b, double delta) {
  if (identity_and_column(b)) return staged_prereduce(b, delta);
  if (auto ok = detail::float_reduce(b, delta, kFloatEta); !ok) return std::unexpected(ok.error());
  return {};
}

}  // namespace

std::expected<Rows, LllError> reduce(const Rows& rows, BigRat delta) {
  if (auto ok = check_shape(rows); !ok) return std::unexpected(ok.error());
  if (auto ok = check_delta(delta); !ok) return std::unexpected(ok.error());
  auto prepared = prepare(rows);
  if (!prepared) return std::unexpected(prepared.error());
  FlintMat& b = *prepared;
  if (rows.size() == 1) return rows;
  // Dependent rows stop the floating-point pass early (a zero vector) and
  // show in the exact data as a zero d_i: they take the rational algorithm.
  if (auto ok = prereduce(b, float_delta(delta)); !ok) return std::unexpected(ok.error());
  Integral exact(b, delta);
  auto ranked = exact.init();
  if (!ranked) return std::unexpected(ranked.error());
  if (!*ranked) return reduce_rational(rows, delta);
  if (auto ok = exact.run(); !ok) return std::unexpected(ok.error());
  return to_rows(b);
}

std::expected<Rows, LllError> reduce_default(const Rows& rows) {
  return reduce(rows, BigRat(BigInt(3), BigInt(4)));
}

std::expected<Rows, LllError> reduce_floating(const Rows& rows) {
  if (auto ok = check_shape(rows); !ok) return std::unexpected(ok.error());
  auto prepared = prepare(rows);
  if (!prepared) return std::unexpected(prepared.error());
  FlintMat& b = *prepared;
  if (rows.size() == 1) return rows;
  if (auto ok = prereduce(b, 0.75); !ok) return std::unexpected(ok.error());
  return to_rows(b);
}

}  // namespace vortanix::lll
