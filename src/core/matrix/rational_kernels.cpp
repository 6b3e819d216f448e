// Determinant, reduced echelon form and inverse of rational grids through
// FLINT's fraction-free matrix code, far faster than elimination over GMP
// rationals once the entries grow.
#include "core/matrix/rational_kernels.hpp"

#include <flint/fmpq.h>
#include <flint/fmpq_mat.h>
#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>
#include <flint/fmpz_vec.h>
#include <flint/nmod_mat.h>
#include <flint/ulong_extras.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <memory>
#include <span>
#include <string>

#include "core/flint/raw.hpp"
#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::linear_algebra {
namespace {

void set_fmpz(fmpz_t out, const support::BigInt& v) { fmpz_set_mpz(out, v.raw()); }

support::BigInt get_bigint(const fmpz_t v) {
  support::BigInt out;
  fmpz_get_mpz(out.raw(), v);
  return out;
}

// FLINT's values are canonical already: no gcd on the way back.
support::BigRat get_rat(const fmpq_t q) {
  support::BigRat out;
  support::BigInt n = get_bigint(fmpq_numref(q));
  support::BigInt d = get_bigint(fmpq_denref(q));
  mpz_swap(mpq_numref(out.raw()), n.raw());
  mpz_swap(mpq_denref(out.raw()), d.raw());
  return out;
}

class QMat {
 public:
  QMat(std::size_t r, std::size_t c) {
    fmpq_mat_init(m_, static_cast<slong>(r), static_cast<slong>(c));
  }
  QMat(const RationalGrid& g, std::size_t cols) : QMat(g.size(), cols) {
    for (std::size_t i = 0; i < g.size(); ++i)
      for (std::size_t j = 0; j < cols; ++j) {
        fmpq* e = fmpq_mat_entry(m_, i, j);
        set_fmpz(fmpq_numref(e), g[i][j].num());
        set_fmpz(fmpq_denref(e), g[i][j].den());
      }
  }
  QMat(const QMat&) = delete;
  QMat& operator=(const QMat&) = delete;
  ~QMat() { fmpq_mat_clear(m_); }
  fmpq_mat_struct* get() { return m_; }
  const fmpq_mat_struct* get() const { return m_; }

 private:
  fmpq_mat_t m_;
};

}  // namespace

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
    fmpz_mat_struct* zm = flint::raw(z);
    for (std::size_t i = 0; i < g.size(); ++i)
      for (std::size_t j = 0; j < g.size(); ++j) set_fmpz(fmpz_mat_entry(zm, i, j), g[i][j].num());
    fmpz_t d;
    fmpz_init(d);
    fmpz_mat_det(d, zm);
    support::BigRat out(get_bigint(d));
    fmpz_clear(d);
    return out;
  }
  QMat m(g, g.size());
  fmpq_t d;
  fmpq_init(d);
  fmpq_mat_det(d, m.get());
  support::BigRat out = get_rat(d);
  fmpq_clear(d);
  return out;
}

// --- matrices read from the pool ---

namespace {

class Fz {
 public:
  Fz() { fmpz_init(v_); }
  Fz(const Fz&) = delete;
  Fz& operator=(const Fz&) = delete;
  ~Fz() { fmpz_clear(v_); }
  fmpz* get() { return v_; }
  const fmpz* get() const { return v_; }

 private:
  fmpz_t v_;
};

class FzVec {
 public:
  explicit FzVec(slong n) : n_(n), v_(_fmpz_vec_init(n)) {}
  FzVec(const FzVec&) = delete;
  FzVec& operator=(const FzVec&) = delete;
  ~FzVec() { _fmpz_vec_clear(v_, n_); }
  fmpz* get() { return v_; }

 private:
  slong n_;
  fmpz* v_;
};

void set_fmpq(fmpq* out, const support::BigRat& q) {
  fmpz_set_mpz(fmpq_numref(out), mpq_numref(q.raw()));
  fmpz_set_mpz(fmpq_denref(out), mpq_denref(q.raw()));
}

// Integer and Rational nodes are read in place; only sums and products of
// numbers go through exact_rational.
bool load_entry(fmpq* out, const ExprPool& pool, ExprId id) {
  if (const BigInt* n = pool.integer_view(id)) {
    fmpz_set_mpz(fmpq_numref(out), n->raw());
    fmpz_one(fmpq_denref(out));
    return true;
  }
  if (const BigRat* q = pool.rational_view(id)) {
    set_fmpq(out, *q);
    return true;
  }
  auto v = exact_rational(pool, id);
  if (!v) return false;
  set_fmpq(out, *v);
  return true;
}

// Interns canonical values as Rational nodes, the same nodes grid_to_matrix
// makes; the last value is remembered, since reduced forms repeat 0 and 1.
class RationalInterner {
 public:
  explicit RationalInterner(const ExprPool& pool) : pool_(pool) { fmpq_init(last_); }
  RationalInterner(const RationalInterner&) = delete;
  RationalInterner& operator=(const RationalInterner&) = delete;
  ~RationalInterner() { fmpq_clear(last_); }

  ExprId operator()(const fmpq* q) {
    if (have_last_ && fmpq_equal(q, last_)) return last_id_;
    support::BigRat r;
    fmpz_get_mpz(mpq_numref(r.raw()), fmpq_numref(q));
    fmpz_get_mpz(mpq_denref(r.raw()), fmpq_denref(q));
    last_id_ = pool_.rational_of(std::move(r));
    fmpq_set(last_, q);
    have_last_ = true;
    return last_id_;
  }

 private:
  const ExprPool& pool_;
  fmpq_t last_;
  ExprId last_id_{};
  bool have_last_ = false;
};

Matrix to_matrix(const fmpq_mat_struct* m, const ExprPool& pool) {
  const auto rows = static_cast<std::size_t>(fmpq_mat_nrows(m));
  const auto cols = static_cast<std::size_t>(fmpq_mat_ncols(m));
  RationalInterner intern(pool);
  std::vector<ExprId> entries;
  entries.reserve(rows * cols);
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j) entries.push_back(intern(fmpq_mat_entry(m, i, j)));
  return Matrix(rows, rows == 0 ? 0 : cols, std::move(entries));
}

}  // namespace

struct ExactMatrix::Impl {
  Impl(std::size_t rows, std::size_t cols) : m(rows, cols) {}
  QMat m;
};

ExactMatrix::ExactMatrix(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ExactMatrix::ExactMatrix(ExactMatrix&&) noexcept = default;
ExactMatrix& ExactMatrix::operator=(ExactMatrix&&) noexcept = default;
ExactMatrix::~ExactMatrix() = default;

std::optional<ExactMatrix> ExactMatrix::load(const Matrix& m, const ExprPool& pool) {
  auto impl = std::make_unique<Impl>(m.rows(), m.cols());
  for (std::size_t i = 0; i < m.rows(); ++i)
    for (std::size_t j = 0; j < m.cols(); ++j)
      if (!load_entry(fmpq_mat_entry(impl->m.get(), i, j), pool, m.at(i, j))) return std::nullopt;
  return ExactMatrix(std::move(impl));
}

std::size_t ExactMatrix::rows() const { return fmpq_mat_nrows(impl_->m.get()); }
std::size_t ExactMatrix::cols() const { return fmpq_mat_ncols(impl_->m.get()); }

std::uint64_t ExactMatrix::result_bits() const {
  const fmpq_mat_struct* m = impl_->m.get();
  std::uint64_t total = 0;
  for (slong i = 0; i < fmpq_mat_nrows(m); ++i) {
    std::uint64_t row_bits = 0;
    std::uint64_t widest = 0;
    for (slong j = 0; j < fmpq_mat_ncols(m); ++j) {
      const fmpq* q = fmpq_mat_entry(m, i, j);
      const std::uint64_t den = fmpz_bits(fmpq_denref(q));
      row_bits += den;
      widest = std::max({widest, den, static_cast<std::uint64_t>(fmpz_bits(fmpq_numref(q)))});
    }
    total += row_bits + widest + std::bit_width(cols()) + 1;
  }
  return total;
}

ExactEchelon exact_rref(const ExactMatrix& a, const ExprPool& pool) {
  QMat b(a.rows(), a.cols());
  const slong rank = fmpq_mat_rref(b.get(), a.impl().m.get());
  std::vector<std::size_t> pivots;
  slong c = 0;
  for (slong r = 0; r < rank; ++r) {
    while (c < fmpq_mat_ncols(b.get()) && fmpq_is_zero(fmpq_mat_entry(b.get(), r, c))) ++c;
    pivots.push_back(static_cast<std::size_t>(c++));
  }
  return ExactEchelon{to_matrix(b.get(), pool), std::move(pivots)};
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

class Residues {
 public:
  Residues(std::span<const mp_limb_t> primes, slong n)
      : count_(static_cast<slong>(primes.size())),
        mats_(std::make_unique<nmod_mat_t[]>(primes.size())) {
    for (slong k = 0; k < count_; ++k) nmod_mat_init(mats_[k], n, n, primes[k]);
  }
  Residues(const Residues&) = delete;
  Residues& operator=(const Residues&) = delete;
  ~Residues() {
    for (slong k = 0; k < count_; ++k) nmod_mat_clear(mats_[k]);
  }
  nmod_mat_t* get() { return mats_.get(); }
  slong count() const { return count_; }

 private:
  slong count_;
  std::unique_ptr<nmod_mat_t[]> mats_;
};

// Bits of Hadamard bounds on |det(C)| (the product of all row norms) and on
// |adj(C)_ij| (an (n-1)-minor: all row norms but the smallest).
struct MinorBits {
  std::uint64_t det;
  std::uint64_t adj;
};
MinorBits minor_bits(const fmpz_mat_struct* c) {
  Fz s;
  std::uint64_t total = 0;
  std::uint64_t least = UINT64_MAX;
  for (slong i = 0; i < fmpz_mat_nrows(c); ++i) {
    fmpz_zero(s.get());
    for (slong j = 0; j < fmpz_mat_ncols(c); ++j)
      fmpz_addmul(s.get(), fmpz_mat_entry(c, i, j), fmpz_mat_entry(c, i, j));
    const auto bits = static_cast<std::uint64_t>(fmpz_bits(s.get()));  // s < 2^bits
    total += (bits + 1) / 2;
    least = std::min(least, bits == 0 ? 0 : (bits - 1) / 2);  // s >= 2^(bits-1)
  }
  return {total, total - least};
}

// The factors of |d| below kTrialBound with their multiplicities, and the
// cofactor left over.
constexpr mp_limb_t kTrialBound = 1u << 16;
struct SmallFactors {
  std::vector<std::pair<mp_limb_t, std::uint64_t>> primes;
  Fz rest;
};
// The primes below kTrialBound in groups whose product fits a word, so that
// one remainder of the cofactor tells which of a group may divide it.
struct PrimeGroup {
  mp_limb_t product;
  std::size_t first, last;
};
struct TrialPrimes {
  std::vector<mp_limb_t> primes;
  std::vector<PrimeGroup> groups;
};
const TrialPrimes& trial_primes() {
  static const TrialPrimes table = [] {
    TrialPrimes t;
    for (mp_limb_t p = 2; p < kTrialBound; p = n_nextprime(p, 1)) t.primes.push_back(p);
    for (std::size_t i = 0; i < t.primes.size();) {
      PrimeGroup g{1, i, i};
      while (g.last < t.primes.size() && g.product <= UWORD_MAX / t.primes[g.last])
        g.product *= t.primes[g.last++];
      t.groups.push_back(g);
      i = g.last;
    }
    return t;
  }();
  return table;
}

void split_small_factors(const fmpz* d, SmallFactors& out) {
  fmpz_abs(out.rest.get(), d);
  const TrialPrimes& t = trial_primes();
  for (const PrimeGroup& g : t.groups) {
    if (fmpz_is_one(out.rest.get())) break;
    const mp_limb_t r = fmpz_fdiv_ui(out.rest.get(), g.product);
    for (std::size_t i = g.first; i < g.last; ++i) {
      const mp_limb_t q = t.primes[i];
      if (r % q != 0) continue;
      std::uint64_t e = 0;
      while (fmpz_fdiv_ui(out.rest.get(), q) == 0) {
        fmpz_divexact_ui(out.rest.get(), out.rest.get(), q);
        ++e;
      }
      out.primes.emplace_back(q, e);
    }
  }
}

// Divides x by p as often as p divides it, at most `limit` times, a word of
// p's powers at a time; returns the count.
std::uint64_t remove_small(fmpz* x, mp_limb_t p, std::uint64_t limit) {
  std::uint64_t removed = 0;
  while (removed < limit) {
    mp_limb_t power = p;
    std::uint64_t k = 1;
    while (k < limit - removed && power <= UWORD_MAX / p) {
      power *= p;
      ++k;
    }
    mp_limb_t r = fmpz_fdiv_ui(x, power);
    if (r == 0) {
      fmpz_divexact_ui(x, x, power);
      removed += k;
      continue;
    }
    std::uint64_t v = 0;
    mp_limb_t q = 1;
    while (r % p == 0) {
      r /= p;
      q *= p;
      ++v;
    }
    if (v > 0) fmpz_divexact_ui(x, x, q);
    return removed + v;
  }
  return removed;
}

// Sets out to x / d in lowest terms (d != 0). The small primes of d are taken
// out of x by valuations; a large common factor is looked for only when the
// product of all numerators shares one with the rest of d (`rough`).
class LowestTerms {
 public:
  LowestTerms(const fmpz* d, bool rough, const SmallFactors& f) : d_(d), rough_(rough), f_(f) {}
  void operator()(fmpq* out, const fmpz* x) {
    if (fmpz_is_zero(x)) {
      fmpq_zero(out);
      return;
    }
    fmpz* num = fmpq_numref(out);
    fmpz* den = fmpq_denref(out);
    fmpz_set(num, x);
    fmpz_one(g_.get());
    for (const auto& [p, e] : f_.primes) {
      const std::uint64_t k = remove_small(num, p, e);
      for (std::uint64_t i = 0; i < k; ++i) fmpz_mul_ui(g_.get(), g_.get(), p);
    }
    if (rough_) {
      fmpz_gcd(h_.get(), num, f_.rest.get());
      if (!fmpz_is_one(h_.get())) {
        fmpz_divexact(num, num, h_.get());
        fmpz_mul(g_.get(), g_.get(), h_.get());
      }
    }
    fmpz_divexact(den, d_, g_.get());
    if (fmpz_sgn(den) < 0) {
      fmpz_neg(den, den);
      fmpz_neg(num, num);
    }
  }

 private:
  const fmpz* d_;
  bool rough_;
  const SmallFactors& f_;
  Fz g_, h_;
};

// True when some entry of x shares a factor with `rest`: then it divides
// the product of all entries modulo rest (row products in parallel).
bool shares_rough_factor(const fmpz_mat_struct* x, const fmpz* rest) {
  if (fmpz_is_one(rest)) return false;
  const slong rows = fmpz_mat_nrows(x);
  FzVec row_prod(rows);
  tbb::parallel_for(slong{0}, rows, [&](slong i) {
    fmpz* prod = row_prod.get() + i;
    fmpz_one(prod);
    for (slong j = 0; j < fmpz_mat_ncols(x); ++j) {
      const fmpz* e = fmpz_mat_entry(x, i, j);
      if (fmpz_is_zero(e)) continue;
      fmpz_mul(prod, prod, e);
      fmpz_mod(prod, prod, rest);
    }
  });
  Fz prod, t;
  fmpz_one(prod.get());
  for (slong i = 0; i < rows; ++i) {
    fmpz_mul(prod.get(), prod.get(), row_prod.get() + i);
    fmpz_mod(prod.get(), prod.get(), rest);
  }
  fmpz_gcd(t.get(), prod.get(), rest);
  return !fmpz_is_one(t.get());
}

constexpr unsigned kPrimeBits = FLINT_BITS - 5;  // the fastest images per bit here

// The images are independent: a batch at a time in parallel, polling the
// budget between batches on the calling thread.
template <class F>
std::expected<void, BudgetError> for_each_image(slong count, F&& image) {
  constexpr slong kBatch = 8;
  for (slong k0 = 0; k0 < count; k0 += kBatch) {
    if (auto ok = budget::checkpoint(); !ok) return std::unexpected(ok.error());
    tbb::parallel_for(k0, std::min(k0 + kBatch, count), image);
  }
  return {};
}

// Joins the images into y by the Chinese remainder theorem (symmetric
// residues), a block of rows at a time in parallel.
void join_images(fmpz_mat_struct* y, Residues& res) {
  const slong n = fmpz_mat_nrows(y);
  constexpr slong kRowBlock = 8;
  tbb::parallel_for(slong{0}, (n + kRowBlock - 1) / kRowBlock, [&](slong b) {
    const slong r1 = b * kRowBlock;
    const slong r2 = std::min(n, r1 + kRowBlock);
    auto windows = std::make_unique<nmod_mat_t[]>(static_cast<std::size_t>(res.count()));
    for (slong k = 0; k < res.count(); ++k)
      nmod_mat_window_init(windows[k], res.get()[k], r1, 0, r2, n);
    fmpz_mat_t out;
    fmpz_mat_window_init(out, y, r1, 0, r2, n);
    fmpz_mat_multi_CRT_ui(out, windows.get(), res.count(), 1);
    fmpz_mat_window_clear(out);
    for (slong k = 0; k < res.count(); ++k) nmod_mat_window_clear(windows[k]);
  });
}

// Primes above 2^kPrimeBits covering `need` bits, skipping divisors of d
// when d is given.
std::vector<mp_limb_t> image_primes(std::uint64_t need, const fmpz* d) {
  std::vector<mp_limb_t> primes;
  mp_limb_t p = UWORD(1) << kPrimeBits;
  for (std::uint64_t got = 0; got < need;) {
    p = n_nextprime(p, 1);
    if (d != nullptr && fmpz_fdiv_ui(d, p) == 0) continue;
    primes.push_back(p);
    got += kPrimeBits;
  }
  return primes;
}

// det(C) into d and adj(C) into y from one set of images, enough for the
// det bound: each image gives det(C) mod p and (C mod p)^-1. Returns false,
// leaving d and y unset, when some image is singular: det(C) = 0 or p
// divides it.
std::expected<bool, BudgetError> det_and_adjugate(fmpz_mat_struct* y, fmpz* d,
                                                  const fmpz_mat_struct* c) {
  const slong n = fmpz_mat_nrows(c);
  const std::vector<mp_limb_t> primes = image_primes(minor_bits(c).det + 2, nullptr);
  Residues res(primes, n);
  std::vector<mp_limb_t> dets(primes.size());
  std::atomic<bool> singular = false;
  std::atomic<bool> failed = false;
  auto ok = for_each_image(res.count(), [&](slong k) {
    if (singular) return;
    nmod_mat_struct* a = res.get()[k];
    fmpz_mat_get_nmod_mat(a, c);
    dets[k] = nmod_mat_det(a);
    if (dets[k] == 0) {
      singular = true;
      return;
    }
    nmod_mat_t inv;
    nmod_mat_init(inv, n, n, primes[k]);
    if (nmod_mat_inv(inv, a))
      nmod_mat_scalar_mul(a, inv, dets[k]);
    else
      failed = true;
    nmod_mat_clear(inv);
  });
  if (!ok) return std::unexpected(ok.error());
  if (failed) internal_fault("exact inverse: singular image with a nonzero determinant");
  if (singular) return false;
  fmpz_comb_t comb;
  fmpz_comb_temp_t temp;
  fmpz_comb_init(comb, primes.data(), res.count());
  fmpz_comb_temp_init(temp, comb);
  fmpz_multi_CRT_ui(d, dets.data(), comb, temp, 1);
  fmpz_comb_temp_clear(temp);
  fmpz_comb_clear(comb);
  join_images(y, res);
  return true;
}

// adj(C) into y, given det(C) = d != 0.
std::expected<void, BudgetError> adjugate(fmpz_mat_struct* y, const fmpz_mat_struct* c,
                                          const fmpz* d) {
  const slong n = fmpz_mat_nrows(c);
  const std::vector<mp_limb_t> primes = image_primes(minor_bits(c).adj + 2, d);  // sign, slack
  Residues res(primes, n);
  fmpz_mat_multi_mod_ui(res.get(), res.count(), c);
  std::atomic<bool> failed = false;
  auto ok = for_each_image(res.count(), [&](slong k) {
    nmod_mat_t inv;
    nmod_mat_init(inv, n, n, primes[k]);
    if (nmod_mat_inv(inv, res.get()[k]))
      nmod_mat_scalar_mul(res.get()[k], inv, fmpz_fdiv_ui(d, primes[k]));
    else
      failed = true;
    nmod_mat_clear(inv);
  });
  if (!ok) return std::unexpected(ok.error());
  if (failed) internal_fault("exact inverse: singular image at a prime not dividing det");
  join_images(y, res);
  return {};
}

}  // namespace

std::expected<std::optional<Matrix>, BudgetError> exact_inverse(const ExactMatrix& a,
                                                                const ExprPool& pool) {
  const fmpq_mat_struct* m = a.impl().m.get();
  const slong n = fmpq_mat_nrows(m);
  if (n < 4) {
    QMat b(n, n);
    if (fmpq_mat_inv(b.get(), m) == 0) return std::optional<Matrix>();
    return to_matrix(b.get(), pool);
  }
  FlintMat cm(n, n);
  fmpz_mat_struct* c = flint::raw(cm);
  FzVec row_den(n);
  fmpq_mat_get_fmpz_mat_rowwise(c, row_den.get(), m);
  Fz d;
  FlintMat ym(n, n);
  fmpz_mat_struct* y = flint::raw(ym);
  auto joined = det_and_adjugate(y, d.get(), c);
  if (!joined) return std::unexpected(joined.error());
  if (!*joined) {
    // A singular image: C is singular, or one of the primes divides det(C).
    fmpz_mat_det(d.get(), c);
    if (fmpz_is_zero(d.get())) return std::optional<Matrix>();
    if (auto ok = adjugate(y, c, d.get()); !ok) return std::unexpected(ok.error());
  }
  for (slong i = 0; i < n; ++i)
    for (slong j = 0; j < n; ++j)
      fmpz_mul(fmpz_mat_entry(y, i, j), fmpz_mat_entry(y, i, j), row_den.get() + j);
  SmallFactors small;
  split_small_factors(d.get(), small);
  QMat b(n, n);
  const bool rough = shares_rough_factor(y, small.rest.get());
  tbb::parallel_for(slong{0}, n, [&](slong i) {
    LowestTerms reduce(d.get(), rough, small);
    for (slong j = 0; j < n; ++j) reduce(fmpq_mat_entry(b.get(), i, j), fmpz_mat_entry(y, i, j));
  });
  return to_matrix(b.get(), pool);
}

}  // namespace vortanix::linear_algebra
