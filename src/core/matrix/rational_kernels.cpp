// Determinant, reduced echelon form and inverse of rational grids through
// FLINT's fraction-free matrix code, far faster than elimination over GMP
// rationals once the entries grow.
#include "core/matrix/rational_kernels.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/flint/integer_ops.hpp"
#include "core/flint/mat.hpp"
#include "core/flint/nmod_mat.hpp"
#include "core/flint/qmat.hpp"
#include "core/flint/word.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::linear_algebra {

std::uint64_t grid_result_bits(const RationalGrid& g, std::size_t cols) {
  // Every value is a ratio of minors (Cramer): the bits of a product of n
  // rows scaled to integers, plus the log of n! from the expansion.
  std::uint64_t total = 0;
  for (const auto& row : g) {
    std::uint64_t row_bits = 0;
    for (const auto& q : row) row_bits += q.den().bit_length();
    std::uint64_t widest = 0;
    for (const auto& q : row) widest = std::max(widest, q.bit_length());
    total += row_bits + widest + std::bit_width(cols) + 1;
  }
  return total;
}

support::BigRat grid_det(const RationalGrid& g) {
  const bool integral = std::all_of(g.begin(), g.end(), [](const auto& row) {
    return std::all_of(row.begin(), row.end(), [](const auto& q) { return q.is_integer(); });
  });
  if (integral) {
    FlintMat z(g.size(), g.size());
    for (std::size_t i = 0; i < g.size(); ++i)
      for (std::size_t j = 0; j < g.size(); ++j) z.set_entry_big(i, j, g[i][j].num());
    return support::BigRat(flint::integer_to_big_int(z.det()));
  }
  FlintQMat m(g.size(), g.size());
  for (std::size_t i = 0; i < g.size(); ++i)
    for (std::size_t j = 0; j < g.size(); ++j) m.set_entry(i, j, g[i][j]);
  return m.det();
}

// --- matrices read from the pool ---

namespace {

// Integer and Rational nodes are read in place; only sums and products of
// numbers go through exact_rational.
bool load_entry(FlintQMat& m, std::size_t i, std::size_t j, const ExprPool& pool, ExprId id) {
  if (const BigInt* n = pool.integer_view(id)) {
    m.set_entry(i, j, *n);
    return true;
  }
  if (const BigRat* q = pool.rational_view(id)) {
    m.set_entry(i, j, *q);
    return true;
  }
  auto v = exact_rational(pool, id);
  if (!v) return false;
  m.set_entry(i, j, *v);
  return true;
}

// Interns canonical values as Rational nodes, the same nodes grid_to_matrix
// makes; a run of equal entries (the zeros and ones of reduced forms) is
// read and interned once.
Matrix to_matrix(const FlintQMat& m, const ExprPool& pool) {
  const auto rows = static_cast<std::size_t>(m.rows());
  const auto cols = static_cast<std::size_t>(m.cols());
  std::vector<ExprId> entries;
  entries.reserve(rows * cols);
  std::vector<FlintQMat::Run> runs = m.runs();
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::size_t end = r + 1 < runs.size() ? runs[r + 1].start : rows * cols;
    const ExprId id = pool.rational_of(std::move(runs[r].value));
    entries.resize(end, id);
  }
  return Matrix(rows, rows == 0 ? 0 : cols, std::move(entries));
}

}  // namespace

struct ExactMatrix::Impl {
  Impl(std::size_t rows, std::size_t cols) : m(rows, cols) {}
  FlintQMat m;
};

ExactMatrix::ExactMatrix(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ExactMatrix::ExactMatrix(ExactMatrix&&) noexcept = default;
ExactMatrix& ExactMatrix::operator=(ExactMatrix&&) noexcept = default;
ExactMatrix::~ExactMatrix() = default;

std::optional<ExactMatrix> ExactMatrix::load(const Matrix& m, const ExprPool& pool) {
  auto impl = std::make_unique<Impl>(m.rows(), m.cols());
  for (std::size_t i = 0; i < m.rows(); ++i)
    for (std::size_t j = 0; j < m.cols(); ++j)
      if (!load_entry(impl->m, i, j, pool, m.at(i, j))) return std::nullopt;
  return ExactMatrix(std::move(impl));
}

std::size_t ExactMatrix::rows() const { return impl_->m.rows(); }

support::BigRat exact_det(const ExactMatrix& a) { return a.impl().m.det(); }
std::size_t ExactMatrix::cols() const { return impl_->m.cols(); }

std::uint64_t ExactMatrix::result_bits() const {
  const FlintQMat& m = impl_->m;
  std::uint64_t total = 0;
  std::vector<std::uint64_t> num, den;
  const std::uint64_t rows = m.rows(), cols = m.cols();
  for (std::uint64_t i = 0; i < rows; ++i) {
    std::uint64_t row_bits = 0;
    std::uint64_t widest = 0;
    m.row_bits(i, num, den);
    for (std::uint64_t j = 0; j < cols; ++j) {
      row_bits += den[j];
      widest = std::max({widest, den[j], num[j]});
    }
    total += row_bits + widest + std::bit_width(cols) + 1;
  }
  return total;
}

ExactEchelon exact_rref(const ExactMatrix& a, const ExprPool& pool) {
  FlintQMat b(a.rows(), a.cols());
  const std::int64_t rank = FlintQMat::rref(b, a.impl().m);
  std::vector<std::size_t> pivots;
  std::uint64_t c = 0;
  for (std::int64_t r = 0; r < rank; ++r) {
    const auto row = static_cast<std::uint64_t>(r);
    while (c < b.cols() && b.is_zero_at(row, c)) ++c;
    pivots.push_back(static_cast<std::size_t>(c++));
  }
  return ExactEchelon{to_matrix(b, pool), std::move(pivots)};
}

// --- the inverse by images modulo word-size primes ---
//
// With the row denominators cleared, A = diag(r)^-1 C for an integer C, so
// A^-1 = adj(C) diag(r) / det(C). Both come from the same images modulo
// primes, det(C) mod p and the inverse scaled by it, joined by the Chinese
// remainder theorem under the Hadamard bound on det(C); when an image is
// singular, det(C) comes from FLINT and adj(C) from primes not dividing it.
// This skips the rational
// reconstruction of every entry that a general solver pays for, and leaves
// only the reduction of each x / det(C) to lowest terms.

namespace {

using Residues = std::vector<NmodMat>;

Residues residues(std::span<const std::uint64_t> primes, std::uint64_t n) {
  Residues out;
  out.reserve(primes.size());
  for (const std::uint64_t p : primes) out.emplace_back(n, n, p);
  return out;
}

// Bits of Hadamard bounds on |det(C)| (the product of all row norms) and on
// |adj(C)_ij| (an (n-1)-minor: all row norms but the smallest).
struct MinorBits {
  std::uint64_t det;
  std::uint64_t adj;
};
MinorBits minor_bits(FlintMat& c) {
  FlintInteger s, e;
  std::uint64_t total = 0;
  std::uint64_t least = UINT64_MAX;
  for (std::uint64_t i = 0; i < c.rows(); ++i) {
    s = FlintInteger{};
    for (std::uint64_t j = 0; j < c.cols(); ++j) {
      c.swap_entry(i, j, e);
      flint::addmul(s, e, e);
      c.swap_entry(i, j, e);
    }
    const std::uint64_t bits = flint::bits(s);  // s < 2^bits
    total += (bits + 1) / 2;
    least = std::min(least, bits == 0 ? 0 : (bits - 1) / 2);  // s >= 2^(bits-1)
  }
  return {total, total - least};
}

// The factors of |d| below kTrialBound with their multiplicities, and the
// cofactor left over.
constexpr std::uint64_t kTrialBound = 1u << 16;
struct SmallFactors {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> primes;
  FlintInteger rest;
};
// The primes below kTrialBound in groups whose product fits a word, so that
// one remainder of the cofactor tells which of a group may divide it.
struct PrimeGroup {
  std::uint64_t product;
  std::size_t first, last;
};
struct TrialPrimes {
  std::vector<std::uint64_t> primes;
  std::vector<PrimeGroup> groups;
};
const TrialPrimes& trial_primes() {
  static const TrialPrimes table = [] {
    TrialPrimes t;
    for (std::uint64_t p = 2; p < kTrialBound; p = flint::word_next_prime(p)) t.primes.push_back(p);
    for (std::size_t i = 0; i < t.primes.size();) {
      PrimeGroup g{1, i, i};
      while (g.last < t.primes.size() && g.product <= UINT64_MAX / t.primes[g.last])
        g.product *= t.primes[g.last++];
      t.groups.push_back(g);
      i = g.last;
    }
    return t;
  }();
  return table;
}

void split_small_factors(const FlintInteger& d, SmallFactors& out) {
  out.rest = d;
  flint::abs_in_place(out.rest);
  const TrialPrimes& t = trial_primes();
  for (const PrimeGroup& g : t.groups) {
    if (flint::is_one(out.rest)) break;
    const std::uint64_t r = flint::mod_word(out.rest, g.product);
    for (std::size_t i = g.first; i < g.last; ++i) {
      const std::uint64_t q = t.primes[i];
      if (r % q != 0) continue;
      std::uint64_t e = 0;
      while (flint::mod_word(out.rest, q) == 0) {
        flint::divexact_word(out.rest, q);
        ++e;
      }
      out.primes.emplace_back(q, e);
    }
  }
}

// Divides x by p as often as p divides it, at most `limit` times, a word of
// p's powers at a time; returns the count.
std::uint64_t remove_small(FlintInteger& x, std::uint64_t p, std::uint64_t limit) {
  std::uint64_t removed = 0;
  while (removed < limit) {
    std::uint64_t power = p;
    std::uint64_t k = 1;
    while (k < limit - removed && power <= UINT64_MAX / p) {
      power *= p;
      ++k;
    }
    std::uint64_t r = flint::mod_word(x, power);
    if (r == 0) {
      flint::divexact_word(x, power);
      removed += k;
      continue;
    }
    std::uint64_t v = 0;
    std::uint64_t q = 1;
    while (r % p == 0) {
      r /= p;
      q *= p;
      ++v;
    }
    if (v > 0) flint::divexact_word(x, q);
    return removed + v;
  }
  return removed;
}

// Entry (i, j) of out := x / d in lowest terms (d != 0), for a zero entry of
// out; x is consumed. The small primes of d are taken out of x by
// valuations; a large common factor is looked for only when the product of
// all numerators shares one with the rest of d (`rough`).
class LowestTerms {
 public:
  LowestTerms(const FlintInteger& d, bool rough, const SmallFactors& f)
      : d_(d), rough_(rough), f_(f) {}
  void operator()(FlintQMat& out, std::uint64_t i, std::uint64_t j, FlintInteger& x) {
    if (x.is_zero()) return;
    std::swap(num_, x);
    g_ = FlintInteger::from_i64(1);
    for (const auto& [p, e] : f_.primes) {
      const std::uint64_t k = remove_small(num_, p, e);
      for (std::uint64_t n = 0; n < k; ++n) flint::mul_word(g_, p);
    }
    if (rough_) {
      flint::gcd_into(h_, num_, f_.rest);
      if (!flint::is_one(h_)) {
        flint::divexact(num_, num_, h_);
        flint::mul_into(g_, g_, h_);
      }
    }
    flint::divexact(den_, d_, g_);
    if (den_.sign() < 0) {
      flint::negate(den_);
      flint::negate(num_);
    }
    out.swap_entry_parts(i, j, num_, den_);
  }

 private:
  const FlintInteger& d_;
  bool rough_;
  const SmallFactors& f_;
  FlintInteger num_, den_, g_, h_;
};

// True when some entry of x shares a factor with `rest`: then it divides
// the product of all entries modulo rest (row products in parallel).
bool shares_rough_factor(FlintMat& x, const FlintInteger& rest) {
  if (flint::is_one(rest)) return false;
  const std::uint64_t rows = x.rows();
  std::vector<FlintInteger> row_prod(rows);
  tbb::parallel_for(std::uint64_t{0}, rows, [&](std::uint64_t i) {
    FlintInteger& prod = row_prod[i];
    prod = FlintInteger::from_i64(1);
    FlintInteger e;
    for (std::uint64_t j = 0; j < x.cols(); ++j) {
      x.swap_entry(i, j, e);
      if (!e.is_zero()) {
        flint::mul_into(prod, prod, e);
        flint::mod_into(prod, prod, rest);
      }
      x.swap_entry(i, j, e);
    }
  });
  FlintInteger prod = FlintInteger::from_i64(1), t;
  for (std::uint64_t i = 0; i < rows; ++i) {
    flint::mul_into(prod, prod, row_prod[i]);
    flint::mod_into(prod, prod, rest);
  }
  flint::gcd_into(t, prod, rest);
  return !flint::is_one(t);
}

constexpr unsigned kPrimeBits = 64 - 5;  // the fastest images per bit here

// The images are independent: a batch at a time in parallel, polling the
// budget between batches on the calling thread.
template <class F>
std::expected<void, BudgetError> for_each_image(std::size_t count, F&& image) {
  constexpr std::size_t kBatch = 8;
  for (std::size_t k0 = 0; k0 < count; k0 += kBatch) {
    if (auto ok = budget::checkpoint(); !ok) return std::unexpected(ok.error());
    tbb::parallel_for(k0, std::min(k0 + kBatch, count), image);
  }
  return {};
}

// Joins the images into y by the Chinese remainder theorem (symmetric
// residues), a block of rows at a time in parallel.
void join_images(FlintMat& y, const Residues& res) {
  const std::uint64_t n = y.rows();
  constexpr std::uint64_t kRowBlock = 8;
  tbb::parallel_for(std::uint64_t{0}, (n + kRowBlock - 1) / kRowBlock, [&](std::uint64_t b) {
    const std::uint64_t r1 = b * kRowBlock;
    y.rows_from_images(r1, std::min(n, r1 + kRowBlock), res, true);
  });
}

// Primes above 2^kPrimeBits covering `need` bits, skipping divisors of d
// when d is given.
std::vector<std::uint64_t> image_primes(std::uint64_t need, const FlintInteger* d) {
  std::vector<std::uint64_t> primes;
  std::uint64_t p = std::uint64_t{1} << kPrimeBits;
  for (std::uint64_t got = 0; got < need;) {
    p = flint::word_next_prime(p);
    if (d != nullptr && flint::mod_word(*d, p) == 0) continue;
    primes.push_back(p);
    got += kPrimeBits;
  }
  return primes;
}

// det(C) into d and adj(C) into y from one set of images, enough for the
// det bound: each image gives det(C) mod p and (C mod p)^-1. Returns false,
// leaving d and y unset, when some image is singular: det(C) = 0 or p
// divides it.
std::expected<bool, BudgetError> det_and_adjugate(FlintMat& y, FlintInteger& d, FlintMat& c) {
  const std::uint64_t n = c.rows();
  const std::vector<std::uint64_t> primes = image_primes(minor_bits(c).det + 2, nullptr);
  Residues res = residues(primes, n);
  std::vector<std::uint64_t> dets(primes.size());
  std::atomic<bool> singular = false;
  std::atomic<bool> failed = false;
  auto ok = for_each_image(res.size(), [&](std::size_t k) {
    if (singular) return;
    NmodMat& a = res[k];
    a.set_reduced(c);
    dets[k] = a.det();
    if (dets[k] == 0) {
      singular = true;
      return;
    }
    NmodMat inv(n, n, primes[k]);
    if (NmodMat::inv(inv, a))
      NmodMat::scalar_mul(a, inv, dets[k]);
    else
      failed = true;
  });
  if (!ok) return std::unexpected(ok.error());
  if (failed) internal_fault("exact inverse: singular image with a nonzero determinant");
  if (singular) return false;
  d = flint::multi_crt_words(dets, primes, true);
  join_images(y, res);
  return true;
}

// adj(C) into y, given det(C) = d != 0.
std::expected<void, BudgetError> adjugate(FlintMat& y, FlintMat& c, const FlintInteger& d) {
  const std::uint64_t n = c.rows();
  const std::vector<std::uint64_t> primes = image_primes(minor_bits(c).adj + 2, &d);  // sign, slack
  Residues res = residues(primes, n);
  c.multi_mod(res);
  std::atomic<bool> failed = false;
  auto ok = for_each_image(res.size(), [&](std::size_t k) {
    NmodMat inv(n, n, primes[k]);
    if (NmodMat::inv(inv, res[k]))
      NmodMat::scalar_mul(res[k], inv, flint::mod_word(d, primes[k]));
    else
      failed = true;
  });
  if (!ok) return std::unexpected(ok.error());
  if (failed) internal_fault("exact inverse: singular image at a prime not dividing det");
  join_images(y, res);
  return {};
}

}  // namespace

std::expected<std::optional<Matrix>, BudgetError> exact_inverse(const ExactMatrix& a,
                                                                const ExprPool& pool) {
  const FlintQMat& m = a.impl().m;
  const std::uint64_t n = m.rows();
  if (n < 4) {
    FlintQMat b(n, n);
    if (!FlintQMat::inv(b, m)) return std::optional<Matrix>();
    return to_matrix(b, pool);
  }
  std::vector<FlintInteger> row_den;
  FlintMat c = m.integer_rows(row_den);
  FlintInteger d;
  FlintMat y(n, n);
  auto joined = det_and_adjugate(y, d, c);
  if (!joined) return std::unexpected(joined.error());
  if (!*joined) {
    // A singular image: C is singular, or one of the primes divides det(C).
    d = c.det();
    if (d.is_zero()) return std::optional<Matrix>();
    if (auto ok = adjugate(y, c, d); !ok) return std::unexpected(ok.error());
  }
  y.scale_columns(row_den);
  SmallFactors small;
  split_small_factors(d, small);
  FlintQMat b(n, n);
  const bool rough = shares_rough_factor(y, small.rest);
  tbb::parallel_for(std::uint64_t{0}, n, [&](std::uint64_t i) {
    LowestTerms reduce(d, rough, small);
    FlintInteger x;
    for (std::uint64_t j = 0; j < n; ++j) {
      y.swap_entry(i, j, x);
      reduce(b, i, j, x);
    }
  });
  return to_matrix(b, pool);
}

}  // namespace vortanix::linear_algebra
