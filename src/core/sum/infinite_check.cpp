// Partial sums with a tail estimate. The terms come from the summand itself
// (evaluated in double at each integer), not from any recurrence the engine
// derived, so a wrong closed form and a wrong ratio cannot agree by sharing
// a fault.
#include "core/sum/infinite_check.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <unordered_map>

#include "core/budget/budget.hpp"
#include "core/jit/sampler.hpp"
#include "core/validated/interval_eval.hpp"

namespace vortanix::sum {

namespace {

// Terms summed at most. Past this a convergent hypergeometric term is deep in
// its asymptotic regime, so the last two terms tell how the tail behaves.
constexpr std::int64_t kTerms = 1024;
// A power-law tail is only read off once this many terms are in.
constexpr std::int64_t kPowerMinTerms = 512;

enum class Tail : std::uint8_t {
  Zero,         // the terms vanish from some index on
  Geometric,    // |t(k+1)/t(k)| settles below 1
  Power,        // t(k) ~ C·k^(−s), s > 1
  Alternating,  // t(k+1)/t(k) near −1
  Divergent,    // t(k) ~ C·k^(−s), s < 1 (s = 0 included: t tends to a nonzero limit)
  Unknown,      // too slow, growing, or too few terms
};

struct Partial {
  double sum = 0.0;
  double abs_sum = 0.0;  // Σ|t|, the scale of the rounding error
  double prev = 0.0;     // t(last − 1)
  double last = 0.0;     // t(last)
  std::int64_t last_k = 0;
  std::int64_t count = 0;
  double sum_at_half = 0.0;  // the partial sum after half the terms
  std::int64_t half_k = 0;
  bool stopped_early = false;  // a term had no finite value
};

struct TailEstimate {
  Tail kind = Tail::Unknown;
  double value = 0.0;  // the estimated Σ_{k > last} t(k)
  double tol = 0.0;    // a bound on the estimate's own error
  double exponent = 0.0;
};

// Σ t(k) for k = lo, lo + 1, …: Kahan summation, stopping at kTerms, at the
// first term without a finite value, or once geometric terms are negligible.
template <class F>
Partial partial_sum(std::int64_t lo, F&& term) {
  Partial p;
  double comp = 0.0;
  for (std::int64_t i = 0; i < kTerms; ++i) {
    if ((i & 255) == 0) budget::poll();
    const std::int64_t k = lo + i;
    const std::optional<double> v = term(k);
    if (!v || !std::isfinite(*v)) {
      p.stopped_early = true;
      break;
    }
    const double y = *v - comp;
    const double t = p.sum + y;
    comp = (t - p.sum) - y;
    p.sum = t;
    p.abs_sum += std::fabs(*v);
    p.prev = p.last;
    p.last = *v;
    p.last_k = k;
    ++p.count;
    if (p.count == kTerms / 2) {
      p.sum_at_half = p.sum;
      p.half_k = k;
    }
    if (p.count >= 64 && p.prev != 0.0 && std::fabs(p.last / p.prev) < 0.9 &&
        std::fabs(p.last) <= 1e-22 * std::fabs(p.sum))
      break;
  }
  return p;
}

TailEstimate estimate_tail(const Partial& p, std::int64_t lo) {
  TailEstimate e;
  if (p.count < 2) return e;
  if (p.last == 0.0) {
    // Terms that stay 0 (a root of the ratio), or one that underflowed after
    // a negligible one, leave no tail. A 0 right after a term that still
    // counts is more likely a double kernel's overflow in a denominator
    // (1/Γ(k) past k ≈ 171): the tail is then unknown.
    const double scale = std::fabs(p.sum) + std::fabs(p.prev);
    if (p.prev == 0.0 || std::fabs(p.prev) <= 1e-17 * scale) e.kind = Tail::Zero;
    return e;
  }
  if (p.prev == 0.0) return e;
  const double r = p.last / p.prev;
  const double k = static_cast<double>(p.last_k);
  if (std::fabs(r) < 0.95) {
    e.kind = Tail::Geometric;
    e.value = p.last * r / (1.0 - r);
    e.tol = std::fabs(e.value);
    return e;
  }
  if (std::fabs(r + 1.0) <= 0.05) {
    // Alternating: the tail is about half the next term and at most that term.
    e.kind = Tail::Alternating;
    e.value = p.last * r / 2.0;
    e.tol = std::fabs(p.last);
    return e;
  }
  if (std::fabs(r - 1.0) > 0.05 || k <= 0.0 || p.last_k - lo + 1 < kPowerMinTerms) return e;
  // (k/(k+1))^s is the ratio of a pure power; the error in s is O(1/k).
  const double s = -std::log(r) / std::log1p(1.0 / k);
  e.exponent = s;
  if (s < 0.9) {
    e.kind = Tail::Divergent;
    return e;
  }
  if (s < 1.15) return e;
  e.kind = Tail::Power;
  // Σ_{j>k} C·j^(−s) ≈ ∫_{k+1/2}^∞ C·x^(−s) dx, with C = t(k)·k^s.
  e.value = p.last * std::pow(k, s) * std::pow(k + 0.5, 1.0 - s) / (s - 1.0);
  e.tol = 0.02 * std::fabs(e.value) + 8.0 * std::fabs(p.last);
  return e;
}

// The closed form through balls (which know pi, gamma and the other
// constants of closed forms), the double sampler as the fallback.
std::optional<double> value_of(const ExprPool& pool, ExprId value) {
  const interval_eval::Context ctx(128);
  if (const auto ball = interval_eval::eval(ctx, value, pool); ball && ball->is_finite()) {
    const double mid = ball->mid_f64();
    if (std::isfinite(mid) && ball->rad_f64() <= 1e-12 * std::fabs(mid) + 1e-300) return mid;
  }
  const auto v = jit::sampler::eval_at(value, {}, pool);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

InfiniteCheck disagree(std::string detail) {
  return InfiniteCheck{CheckOutcome::Disagree, std::move(detail)};
}

}  // namespace

InfiniteCheck check_infinite_sum(const ExprPool& pool, ExprId term, ExprId k, std::int64_t lo,
                                 ExprId value) {
  const auto v = value_of(pool, value);
  if (!v) return {};
  const jit::sampler::PointEvaluator eval(term, pool);
  jit::sampler::Bindings b;
  const Partial p = partial_sum(lo, [&](std::int64_t j) {
    b[k] = static_cast<double>(j);
    return eval(b);
  });
  const TailEstimate tail = estimate_tail(p, lo);
  if (tail.kind == Tail::Divergent)
    return disagree(fmt::format(
        "the terms decay like k^(-{:.3g}) at k = {}, so the partial sums do not converge", tail.exponent,
        p.last_k));
  if (tail.kind == Tail::Unknown) return {};
  const double estimate = p.sum + tail.value;
  const double tol = tail.tol + 1e-9 * (std::fabs(*v) + p.abs_sum) + 1e-300;
  if (std::fabs(*v - estimate) <= tol) return {CheckOutcome::Agree, {}};
  return disagree(fmt::format(
      "the partial sum to k = {} with its tail estimate is {:.15g} (within {:.3g}), the closed "
      "form is {:.15g}",
      p.last_k, estimate, tol, *v));
}

InfiniteCheck check_infinite_product(const ExprPool& pool, ExprId term, ExprId k, std::int64_t lo,
                                     ExprId value) {
  const auto v = value_of(pool, value);
  if (!v) return {};
  const jit::sampler::PointEvaluator eval(term, pool);
  jit::sampler::Bindings b;
  bool zero_factor = false;
  std::int64_t zero_at = 0;
  std::int64_t negatives = 0;
  // Σ log|q(k)|; a zero factor ends the product (every later partial product is 0).
  const Partial p = partial_sum(lo, [&](std::int64_t j) -> std::optional<double> {
    if (zero_factor) return std::nullopt;
    b[k] = static_cast<double>(j);
    const auto q = eval(b);
    if (!q || !std::isfinite(*q)) return std::nullopt;
    if (*q == 0.0) {
      zero_factor = true;
      zero_at = j;
      return std::nullopt;
    }
    if (*q < 0.0) ++negatives;
    return std::log(std::fabs(*q));
  });
  if (zero_factor) {
    if (*v == 0.0) return {CheckOutcome::Agree, {}};
    return disagree(fmt::format("the factor at k = {} is 0, so every partial product from there is 0",
                                zero_at));
  }
  const TailEstimate tail = estimate_tail(p, lo);
  // The product tends to 0 when the logarithms sum to −∞: their terms keep a
  // negative sign and the second half of the partial sum still falls.
  const bool falls = p.count == kTerms && p.last < 0.0 && p.sum - p.sum_at_half < -0.1;
  const bool converges = tail.kind == Tail::Zero || tail.kind == Tail::Geometric ||
                         tail.kind == Tail::Power || tail.kind == Tail::Alternating;
  if (*v == 0.0) {
    if (p.sum < -700.0 || falls || (tail.kind == Tail::Divergent && p.last < 0.0))
      return {CheckOutcome::Agree, {}};
    if ((tail.kind == Tail::Divergent && p.last > 0.0) || (converges && p.sum + tail.value > -600.0))
      return disagree(fmt::format(
          "the partial products do not tend to 0: log|P| to k = {} is {:.6g}", p.last_k,
          p.sum + tail.value));
    return {};
  }
  if (tail.kind == Tail::Divergent || falls)
    return disagree(fmt::format(
        "the partial products to k = {} do not settle at a nonzero value (log|P| = {:.6g})",
        p.last_k, p.sum));
  if (!converges) return {};
  const double log_estimate = p.sum + tail.value;
  const double tol = tail.tol + 1e-9 * (1.0 + p.abs_sum);
  const bool sign_ok = (*v < 0.0) == (negatives % 2 == 1);
  if (sign_ok && std::fabs(std::log(std::fabs(*v)) - log_estimate) <= tol)
    return {CheckOutcome::Agree, {}};
  return disagree(fmt::format(
      "the partial product to k = {} with its tail estimate is {:.15g}, the closed form is {:.15g}",
      p.last_k, (negatives % 2 == 1 ? -1.0 : 1.0) * std::exp(log_estimate), *v));
}

}  // namespace vortanix::sum
