// LLL reduction. A full-rank basis is first reduced by FLINT's floating-point
// LLL (fast, but its size condition is only approximate and its δ a double),
// then finished by an exact integral LLL that decides every size reduction and
// Lovász test on exact integers, so the result is reduced for the exact δ. A
// rank-deficient basis, which FLINT's reduction cannot take, goes through the
// plain rational algorithm.
#include "core/lattice/lll.hpp"

#include <flint/fmpz_lll.h>
#include <flint/nmod_mat.h>
#include <flint/ulong_extras.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/flint/raw.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix::lll {

namespace {

using lattice_op_error::SwapLimit;

LllError budget_stop(const BudgetError& e) { return LllError(lattice_op_error::Budget{e}); }

// An owning n × m matrix of fmpz.
class Mat {
 public:
  Mat(std::size_t r, std::size_t c) {
    fmpz_mat_init(m_, static_cast<slong>(r), static_cast<slong>(c));
  }
  ~Mat() { fmpz_mat_clear(m_); }
  Mat(const Mat&) = delete;
  Mat& operator=(const Mat&) = delete;
  fmpz* at(std::size_t i, std::size_t j) {
    return fmpz_mat_entry(m_, static_cast<slong>(i), static_cast<slong>(j));
  }
  fmpz_mat_struct* raw() { return m_; }
  void swap_rows(std::size_t a, std::size_t b) {
    fmpz_mat_swap_rows(m_, nullptr, static_cast<slong>(a), static_cast<slong>(b));
  }

 private:
  fmpz_mat_t m_;
};

// One scratch fmpz.
class Tmp {
 public:
  Tmp() { fmpz_init(v_); }
  ~Tmp() { fmpz_clear(v_); }
  Tmp(const Tmp&) = delete;
  Tmp& operator=(const Tmp&) = delete;
  fmpz* get() { return v_; }
  operator fmpz*() { return v_; }  // NOLINT: a scratch value passed to FLINT calls

 private:
  fmpz_t v_;
};

bool full_rank_mod_p(Mat& b, std::size_t n, std::size_t d) {
  if (n > d) return false;
  // A prime near 2^62: rank n modulo it proves rank n over ℤ.
  const ulong p = n_nextprime(UWORD(1) << 62, 1);
  nmod_mat_t m;
  nmod_mat_init(m, static_cast<slong>(n), static_cast<slong>(d), p);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < d; ++j) nmod_mat_entry(m, i, j) = fmpz_fdiv_ui(b.at(i, j), p);
  const slong r = nmod_mat_rank(m);
  nmod_mat_clear(m);
  return r == static_cast<slong>(n);
}

// The exact integral LLL: λ(i, j) = d_{j+1}·μ(i, j) and D[i + 1] = d_i =
// B_0·…·B_i are integers, D[0] = 1, so every test compares integers.
class Integral {
 public:
  Integral(Mat& b, std::size_t n, std::size_t d, const BigRat& delta)
      : b_(b), n_(n), d_(d), lam_(n, n), dd_(1, n + 1) {
    fmpz_set_mpz(p_, mpq_numref(delta.raw()));
    fmpz_set_mpz(q_, mpq_denref(delta.raw()));
  }

  // False when some B_i is zero (the rows are dependent after all). A row
  // costs O(k^2) products of numbers of up to n·(entry bits) bits: the
  // budget is polled per row.
  std::expected<bool, LllError> init() {
    fmpz_one(D(0));
    for (std::size_t k = 0; k < n_; ++k) {
      if (auto ok = budget::checkpoint(); !ok) return std::unexpected(budget_stop(ok.error()));
      for (std::size_t j = 0; j <= k; ++j) {
        Tmp u;
        fmpz_zero(u);
        for (std::size_t c = 0; c < d_; ++c) fmpz_addmul(u, b_.at(k, c), b_.at(j, c));
        for (std::size_t i = 0; i < j; ++i) {
          fmpz_mul(u, u, D(i + 1));
          fmpz_submul(u, lam_.at(k, i), lam_.at(j, i));
          fmpz_divexact(u, u, D(i));
        }
        fmpz_swap(j < k ? lam_.at(k, j) : D(k + 1), u);
      }
      if (fmpz_is_zero(D(k + 1))) return false;
    }
    return true;
  }

  std::expected<void, LllError> run() {
    std::size_t k = 1;
    for (std::uint64_t t = 0; k < n_; ++t) {
      if (t == kMaxIterations) return std::unexpected(LllError(SwapLimit{kMaxIterations + 1}));
      if (auto ok = budget::checkpoint(); !ok) return std::unexpected(budget_stop(ok.error()));
      for (std::size_t j = k; j-- > 0;) reduce(k, j);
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
  fmpz* D(std::size_t i) { return dd_.at(0, i); }

  // b_k ← b_k − r·b_j with r the integer nearest μ(k, j), halves away from
  // zero, when |2μ(k, j)| > 1.
  void reduce(std::size_t k, std::size_t j) {
    fmpz* lam = lam_.at(k, j);
    fmpz* dj = D(j + 1);
    Tmp twice;
    fmpz_mul_2exp(twice, lam, 1);
    if (fmpz_cmpabs(twice, dj) <= 0) return;
    Tmp r, num, den;
    fmpz_abs(num, twice);
    fmpz_add(num, num, dj);
    fmpz_mul_2exp(den, dj, 1);
    fmpz_fdiv_q(r, num, den);
    if (fmpz_sgn(lam) < 0) fmpz_neg(r, r);
    for (std::size_t c = 0; c < d_; ++c) fmpz_submul(b_.at(k, c), r, b_.at(j, c));
    fmpz_submul(lam, r, dj);
    for (std::size_t i = 0; i < j; ++i) fmpz_submul(lam_.at(k, i), r, lam_.at(j, i));
  }

  // B_k ≥ (δ − μ²)·B_{k−1}, i.e. q·(d_k·d_{k−2} + λ²) ≥ p·d_{k−1}² for δ = p/q.
  bool lovasz(std::size_t k) {
    Tmp lhs, rhs;
    fmpz_mul(lhs, D(k + 1), D(k - 1));
    fmpz_addmul(lhs, lam_.at(k, k - 1), lam_.at(k, k - 1));
    fmpz_mul(lhs, lhs, q_);
    fmpz_mul(rhs, D(k), D(k));
    fmpz_mul(rhs, rhs, p_);
    return fmpz_cmp(lhs, rhs) >= 0;
  }

  void swap(std::size_t k) {
    b_.swap_rows(k, k - 1);
    for (std::size_t j = 0; j + 1 < k; ++j) fmpz_swap(lam_.at(k, j), lam_.at(k - 1, j));
    fmpz* lam = lam_.at(k, k - 1);
    Tmp bnew, t;
    fmpz_mul(bnew, D(k - 1), D(k + 1));
    fmpz_addmul(bnew, lam, lam);
    fmpz_divexact(bnew, bnew, D(k));
    for (std::size_t i = k + 1; i < n_; ++i) {
      fmpz_set(t, lam_.at(i, k));
      fmpz* lik = lam_.at(i, k);
      fmpz* lik1 = lam_.at(i, k - 1);
      fmpz_mul(lik, D(k + 1), lik1);
      fmpz_submul(lik, lam, t);
      fmpz_divexact(lik, lik, D(k));
      fmpz_mul(lik1, bnew, t);
      fmpz_addmul(lik1, lam, lik);
      fmpz_divexact(lik1, lik1, D(k + 1));
    }
    fmpz_swap(D(k), bnew);
  }

  Mat& b_;
  std::size_t n_, d_;
  Mat lam_, dd_;
  Tmp p_, q_;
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

// Bounds the work before any arithmetic: FLINT's reduction cannot be
// interrupted, so the basis it gets must be of a size that finishes.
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

void flint_prereduce(Mat& b, const BigRat& delta) {
  // A little stronger than δ, so the exact pass mostly only confirms.
  const double dd = delta.to_double();
  fmpz_lll_t fl;
  fmpz_lll_context_init(fl, dd + (1.0 - dd) * 0.01, 0.501, Z_BASIS, APPROX);
  fmpz_lll(b.raw(), nullptr, fl);
}

// Whether the basis is [I | c]: an identity block and one more column, the
// shape of an integer-relation search.
bool identity_and_column(Mat& b, std::size_t n, std::size_t d) {
  if (d != n + 1) return false;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      if (fmpz_cmp_ui(b.at(i, j), i == j ? 1 : 0) != 0) return false;
  return true;
}

// Bits of the column added per stage of the staged pre-reduction.
constexpr ulong kStageBits = 128;

// [I | c] pre-reduced in stages: the column is taken to kStageBits more of
// its leading bits at a time, the transform U found so far applied to it and
// [U | U·c'] reduced again, with the budget polled between reductions. Every
// stage's basis spans the lattice of [U | U·c] (U is unimodular), and the
// last stage is that basis at full precision; one reduction of the full
// column at once nothing interrupts, and it runs for many seconds.
// A FLINT reduction of an n × (n + 1) basis costs at least about
// 1e-8·n^3 s here whatever the bits added (its Gram–Schmidt data at working
// precision: 0.2 s at n = 200), and a stage at least about half the one
// before it (later stages carry more bits). Nothing interrupts a stage, and
// one may run for many seconds, so the stages left are refused before the
// next one starts when together they cannot finish within the wall budget.
BudgetDuration least_time_left(std::size_t n, ulong stages_left, std::chrono::nanoseconds last) {
  const double cube = static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(n);
  const double stage = std::max(10.0 * cube, static_cast<double>(last.count()) / 2.0);
  return BudgetDuration::from_nanos(
      static_cast<std::uint64_t>(std::min(1e18, stage * static_cast<double>(stages_left))));
}

std::expected<void, LllError> staged_prereduce(Mat& b, std::size_t n, const BigRat& delta) {
  std::chrono::nanoseconds last{0};
  ulong bits = 0;
  for (std::size_t i = 0; i < n; ++i) bits = std::max<ulong>(bits, fmpz_bits(b.at(i, n)));
  Mat u(n, n);
  for (std::size_t i = 0; i < n; ++i) fmpz_one(u.at(i, i));
  Tmp t;
  for (ulong keep = kStageBits;; keep += kStageBits) {
    const ulong left = bits > keep ? (bits - keep + kStageBits - 1) / kStageBits + 1 : 1;
    if (auto ok = budget::check_time(least_time_left(n, left, last)); !ok)
      return std::unexpected(budget_stop(ok.error()));
    const ulong shift = bits > keep ? bits - keep : 0;
    Mat m(n, n + 1);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = 0; k < n; ++k) {
        fmpz_set(m.at(i, k), u.at(i, k));
        fmpz_fdiv_q_2exp(t, b.at(k, n), shift);
        fmpz_addmul(m.at(i, n), u.at(i, k), t);
      }
    }
    const auto started = std::chrono::steady_clock::now();
    flint_prereduce(m, delta);
    last = std::chrono::steady_clock::now() - started;
    if (shift == 0) {
      fmpz_mat_swap(b.raw(), m.raw());
      return {};
    }
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t k = 0; k < n; ++k) fmpz_swap(u.at(i, k), m.at(i, k));
  }
}

}  // namespace

std::expected<Rows, LllError> reduce(const Rows& rows, BigRat delta) {
  if (auto ok = check_shape(rows); !ok) return std::unexpected(ok.error());
  if (auto ok = check_delta(delta); !ok) return std::unexpected(ok.error());
  if (auto ok = check_size(rows); !ok) return std::unexpected(ok.error());
  const std::size_t n = rows.size(), d = rows[0].size();
  if (n == 1) return rows;

  Mat b(n, d);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < d; ++j) fmpz_set_mpz(b.at(i, j), rows[i][j].raw());
  if (!full_rank_mod_p(b, n, d)) return reduce_rational(rows, delta);

  if (!identity_and_column(b, n, d)) {
    flint_prereduce(b, delta);
  } else if (auto ok = staged_prereduce(b, n, delta); !ok) {
    return std::unexpected(ok.error());
  }
  Integral exact(b, n, d, delta);
  auto ranked = exact.init();
  if (!ranked) return std::unexpected(ranked.error());
  if (!*ranked) internal_fault("LLL: a full-rank basis lost its rank");
  if (auto ok = exact.run(); !ok) return std::unexpected(ok.error());

  Rows out(n, std::vector<BigInt>(d));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < d; ++j) fmpz_get_mpz(out[i][j].raw(), b.at(i, j));
  return out;
}

std::expected<Rows, LllError> reduce_default(const Rows& rows) {
  return reduce(rows, BigRat(BigInt(3), BigInt(4)));
}

}  // namespace vortanix::lll
