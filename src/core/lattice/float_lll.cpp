// Schnorr–Euchner LLL: exact integer rows, floating-point Gram–Schmidt data
// recomputed for the row at hand from approximations of the rows, with an
// exact inner product wherever the approximate one cancels too much.
#include "core/lattice/float_lll.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/flint/integer.hpp"
#include "core/flint/mat_rows.hpp"

namespace vortanix::lll::detail {

namespace {

// Entries up to this many bits go through doubles, larger ones through long
// doubles: the cancellation test multiplies two squared norms (of up to 4096
// columns), which must stay inside the exponent range.
constexpr std::uint64_t kDoubleBits = 240;
constexpr std::uint64_t kLongDoubleBits = 4000;
// Long doubles help only where they are x87's 64-bit significand with a
// 15-bit exponent; elsewhere larger entries are left to the exact pass.
constexpr bool kWideLongDouble = std::numeric_limits<long double>::digits >= 64 &&
                                 std::numeric_limits<long double>::max_exponent >= 16384;
constexpr std::uint64_t kMaxLoops = 4'000'000;

LllError stop(const BudgetError& e) { return LllError(lattice_op_error::Budget{e}); }

template <class F>
struct Traits;
template <>
struct Traits<double> {
  static constexpr int kHalfBits = 26;
  static constexpr int kMantissa = 52;
  static void load(const FlintMat& m, std::size_t i, double* out) { flint::row_to_double(m, i, out); }
  static double of(const FlintInteger& v) { return flint::to_double(v); }
};
template <>
struct Traits<long double> {
  static constexpr int kHalfBits = 32;
  static constexpr int kMantissa = 62;
  static void load(const FlintMat& m, std::size_t i, long double* out) {
    flint::row_to_long_double(m, i, out);
  }
  static long double of(const FlintInteger& v) { return flint::to_long_double(v); }
};

template <class F>
class Reducer {
 public:
  Reducer(FlintMat& b, double delta, double eta)
      : b_(b),
        n_(b.rows()),
        d_(b.cols()),
        appr_(n_ * d_),
        norm_(n_),
        r_(n_ * n_),
        mu_(n_ * n_),
        delta_(static_cast<F>(delta)),
        eta_(static_cast<F>(eta)) {}

  std::expected<bool, LllError> run() {
    for (std::size_t i = 0; i < n_; ++i) load(i);
    r(0, 0) = norm_[0];
    if (!usable(norm_[0])) return false;
    std::vector<F> s(n_ + 1), keep_r(n_), keep_mu(n_);
    std::size_t k = 1;
    for (std::uint64_t loops = 0; k < n_; ++loops) {
      if (loops == kMaxLoops) return false;
      auto sized = size_reduce(k);
      if (!sized) return std::unexpected(sized.error());
      if (!*sized) return false;
      // s[j] = ‖b_k‖² − Σ_{l<j} μ_kl·r_kl, the squared length of b_k projected
      // away from b_0 … b_{j−1}; s[k] is B_k.
      s[0] = norm_[k];
      for (std::size_t j = 0; j < k; ++j) s[j + 1] = s[j] - mu(k, j) * r(k, j);
      if (delta_ * r(k - 1, k - 1) <= s[k - 1]) {
        r(k, k) = s[k];
        if (!usable(r(k, k))) return false;
        ++k;
        continue;
      }
      // Lovász fails: b_k goes down to the first place i from which it fails
      // at every place (δ·B_j > s[j] for i ≤ j < k), the rows between move up
      // by one. Its data below i stay valid; the rows above i are redone.
      std::size_t i = k - 1;
      while (i > 0 && delta_ * r(i - 1, i - 1) > s[i - 1]) --i;
      for (std::size_t j = 0; j < i; ++j) {
        keep_r[j] = r(k, j);
        keep_mu[j] = mu(k, j);
      }
      for (std::size_t j = k; j > i; --j) flint::swap_rows(b_, j, j - 1);
      std::rotate(row(i), row(k), row(k) + d_);
      std::rotate(norm_.begin() + static_cast<std::ptrdiff_t>(i),
                  norm_.begin() + static_cast<std::ptrdiff_t>(k),
                  norm_.begin() + static_cast<std::ptrdiff_t>(k) + 1);
      for (std::size_t j = 0; j < i; ++j) {
        r(i, j) = keep_r[j];
        mu(i, j) = keep_mu[j];
      }
      r(i, i) = s[i];
      if (!usable(r(i, i))) return false;
      k = i + 1;
    }
    return true;
  }

 private:
  static constexpr F kCancel = static_cast<F>(1ull << Traits<F>::kHalfBits) *
                               static_cast<F>(1ull << Traits<F>::kHalfBits);

  // Four running sums, so that the loop pipelines.
  static F dot(const F* a, const F* b, std::size_t len) {
    F s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    std::size_t c = 0;
    for (; c + 4 <= len; c += 4) {
      s0 += a[c] * b[c];
      s1 += a[c + 1] * b[c + 1];
      s2 += a[c + 2] * b[c + 2];
      s3 += a[c + 3] * b[c + 3];
    }
    for (; c < len; ++c) s0 += a[c] * b[c];
    return (s0 + s1) + (s2 + s3);
  }

  static bool usable(F v) { return std::isfinite(v) && v > 0 && std::isnormal(v); }

  F* row(std::size_t i) { return appr_.data() + i * d_; }
  F& r(std::size_t i, std::size_t j) { return r_[i * n_ + j]; }
  F& mu(std::size_t i, std::size_t j) { return mu_[i * n_ + j]; }

  void load(std::size_t i) {
    Traits<F>::load(b_, i, row(i));
    norm_[i] = dot(row(i), row(i), d_);
  }

  // ⟨b_i, b_j⟩ from the approximations, or exactly when they cancel.
  F dot(std::size_t i, std::size_t j) {
    F s = dot(row(i), row(j), d_);
    if (s * s * kCancel <= norm_[i] * norm_[j]) {
      flint::row_dot(scratch_, b_, i, j);
      s = Traits<F>::of(scratch_);
    }
    return s;
  }

  // Size-reduces b_k against b_0 … b_{k−1} until every |μ_kj| ≤ η; false
  // when that does not converge.
  std::expected<bool, LllError> size_reduce(std::size_t k) {
    F last = std::numeric_limits<F>::infinity();
    int stalls = 0;
    for (int pass = 0;; ++pass) {
      if (auto ok = budget::checkpoint(); !ok) return std::unexpected(stop(ok.error()));
      F worst = 0;
      for (std::size_t j = 0; j < k; ++j) {
        const F v = dot(k, j) - dot(&mu(j, 0), &r(k, 0), j);
        r(k, j) = v;
        mu(k, j) = v / r(j, j);
        worst = std::max(worst, std::fabs(mu(k, j)));
      }
      if (!std::isfinite(worst)) return false;
      if (worst <= eta_) return true;
      for (std::size_t j = k; j-- > 0;) {
        const F x = std::nearbyint(mu(k, j));
        if (x == 0) continue;
        int e = 0;
        const F m = std::frexp(x, &e);
        F used = x;
        if (e <= Traits<F>::kMantissa) {
          flint::row_submul_2exp(b_, k, j, static_cast<std::int64_t>(x), 0);
        } else {
          const auto top = static_cast<std::int64_t>(std::ldexp(m, Traits<F>::kMantissa));
          const int shift = e - Traits<F>::kMantissa;
          flint::row_submul_2exp(b_, k, j, top, static_cast<std::uint64_t>(shift));
          used = std::ldexp(static_cast<F>(top), shift);
        }
        for (std::size_t l = 0; l < j; ++l) mu(k, l) -= used * mu(j, l);
        mu(k, j) -= used;
      }
      load(k);
      // Each pass takes some bits off the largest |μ_kj| (not necessarily off
      // ‖b_k‖, which its last Gram–Schmidt component may dominate); passes
      // that take none, again and again, mean the precision no longer
      // decides the rounding.
      if (!(worst < last)) {
        if (++stalls > 8) return false;
      } else {
        stalls = 0;
      }
      last = worst;
      if (pass > 10'000) return false;
    }
  }

  FlintMat& b_;
  std::size_t n_, d_;
  std::vector<F> appr_, norm_, r_, mu_;
  F delta_, eta_;
  FlintInteger scratch_;
};

}  // namespace

std::expected<bool, LllError> float_reduce(FlintMat& b, double delta, double eta) {
  if (b.rows() < 2) return true;
  const std::uint64_t bits = flint::max_bits(b);
  if (bits <= kDoubleBits) return Reducer<double>(b, delta, eta).run();
  if (kWideLongDouble && bits <= kLongDoubleBits) return Reducer<long double>(b, delta, eta).run();
  return false;
}

}  // namespace vortanix::lll::detail
