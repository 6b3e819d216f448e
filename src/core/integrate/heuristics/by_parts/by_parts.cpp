// Integration by parts, the driver's last method. Sub-integrals go back to
// the driver, which must not start a second by-parts expansion in the same
// call: a depth in the call's state, restored by a scope guard on every exit.
#include "core/integrate/heuristics/by_parts/by_parts.hpp"

#include <fmt/format.h>

#include <cmath>
#include <numeric>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/simplified.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::by_parts {

namespace {


// Counts the steps of one chain. The cyclic test still runs on the last step, before the limit
// ends the chain.
constexpr int kChainLength = 3;
constexpr std::uint32_t kMaxDepth = 512;
constexpr double kGrowth = 1.6;
// All points are positive, so ln(x) and √x are real at each of them.
constexpr double kCyclePoints[] = {0.3719, 0.9137, 1.4231, 2.1719, 2.8123,
                                   3.6411, 4.4507, 5.2903, 6.1013, 7.3331};

using simplify::simplified;

std::uint64_t size_of(const integrate::Integrator& in, ExprId e, const ExprPool& pool) {
  // The rational coefficient is split off first, so a larger constant factor does not count as
  // growth. Adding 1 keeps the size of a bare symbol above zero, and with it the limit computed
  // from that size.
  return in.operation_count(split_coefficient(e, pool).second, pool) + 1;
}

// A failure is no integral, and so is a size refusal inside (steps left); a
// spent budget goes on.
std::optional<ExprId> integral_of(const integrate::Integrator& in, ExprId e, ExprId x,
                                  const ExprPool& pool) {
  auto r = budget::catch_refusal([&] { return in.integrate(e, x, pool); });
  if (!r || !*r) return std::nullopt;
  return (*r)->value;
}

// w = r·f₁ for a small rational r, found at the sample points and confirmed
// symbolically or by five agreeing points.
std::optional<std::pair<std::int64_t, std::int64_t>> cycle_ratio(ExprId w, ExprId f1, ExprId x,
                                                                  const ExprPool& pool) {
  std::optional<double> r0;
  int agreeing = 0;
  const jit::sampler::PointEvaluator eval_w(w, pool), eval_f1(f1, pool);
  for (double p : kCyclePoints) {
    jit::sampler::Bindings bind{{x, p}};
    auto a = eval_w(bind);
    auto b = eval_f1(bind);
    // A point where either side has no finite value, or where f1 is nearly zero, says nothing
    // about the ratio and is skipped rather than counted as a mismatch.
    if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b) || std::abs(*b) < 1e-9) continue;
    const double r = *a / *b;
    if (!r0) {
      r0 = r;
    } else if (std::abs(r - *r0) > (std::abs(*r0) + 1) * 1e-9) {
      return std::nullopt;
    }
    // The point that set r0 counts too, so the minimum of two below means one reference and one
    // confirmation. A single mismatch rejects the ratio at once.
    ++agreeing;
  }
  if (agreeing < 2 || !r0 || !std::isfinite(*r0)) return std::nullopt;
  std::int64_t n = 0, d = 0;
  // The smallest denominator that fits wins. For r0 = −0.75, the multiples −0.75, −1.5 and −2.25
  // are no integers, and dd = 4 gives −3, hence (−3, 4). A ratio that rounds to 0 is found with n
  // = 0 and refused below.
  for (std::int64_t dd = 1; dd <= 12; ++dd) {
    const double v = static_cast<double>(dd) * *r0;
    const double rounded = std::round(v);
    if (std::abs(rounded) <= 144 && std::abs(v - rounded) < 1e-8) {
      n = static_cast<std::int64_t>(rounded);
      d = dd;
      break;
    }
  }
  if (d == 0 || n == 0) return std::nullopt;
  const std::int64_t g = std::gcd(n, d);
  n /= g;
  d /= g;
  const ExprId r = pool.rational_i64(n, d);
  // With w = r·f1 this difference is zero. Each of three simplified forms may show it; five
  // agreeing points also suffice, which is numerical evidence only, so the caller still has to
  // verify the final antiderivative.
  const ExprId z = pool.add({w, pool.mul({pool.integer(-1), r, f1})});
  const ExprId zs = simplified(z, pool);
  const ExprId ze = simplify::simplify_expanded(z, pool).value;
  const bool zero = integrate::is_zero_number(zs, pool) || integrate::is_zero_number(ze, pool) ||
                    integrate::is_zero_number(combine_like_terms(ze, pool), pool) || agreeing >= 5;
  if (!zero) return std::nullopt;
  return std::pair{n, d};
}

// At the top of each pass ∫f1 = acc + k·∫cur, and cand is a split of cur into u and dv. A step
// adds k·u·v to acc and leaves −k·∫w, where w = v·du. For x·e^x with u = x, acc becomes x·e^x and
// w = e^x, so closing gives x·e^x − e^x.
std::optional<ExprId> run_chain(const integrate::Integrator& in, ExprId f1, ExprId x,
                                const ExprPool& pool, ByPartsCandidate cand) {
  ExprId acc = pool.integer(0);
  std::int64_t k = 1;
  ExprId cur = f1;
  std::vector<ExprId> history{f1};
  int step = 0;
  for (;;) {
    budget::poll();
    ExprId v;
    if (integrate::is_integer_one(cand.dv, pool)) {
      v = x;
    } else {
      auto v0 = integral_of(in, cand.dv, x, pool);
      if (!v0) return std::nullopt;
      v = antiderivative_form(in, simplified(*v0, pool), cand.dv, x, pool);
    }
    auto d = diff::diff(cand.u, x, pool);
    if (!d) return std::nullopt;
    const ExprId du = simplified(d->value, pool);
    const ExprId w_raw = pool.mul({v, du});
    const ExprId w = simplified(w_raw, pool);
    // Only the first step can skip the growth test, and only for a candidate flagged
    // whole_integrand.
    const bool exempt = step == 0 && cand.whole_integrand;
    if (!exempt && static_cast<double>(size_of(in, w, pool)) >
                       kGrowth * static_cast<double>(size_of(in, cur, pool)))
      return std::nullopt;
    // u·v only once the step is taken: the growth test does not read it.
    const ExprId uv = simplified(pool.mul({cand.u, v}), pool);
    acc = simplified(pool.add({acc, pool.mul({pool.integer_i64(k), uv})}), pool);
    // Captures acc and k by reference, so it must be called after acc has taken in u·v and before
    // k changes sign below.
    auto close = [&](ExprId G) {
      return simplified(pool.add({acc, pool.mul({pool.integer_i64(-k), G})}), pool);
    };
    // w is always the first form: the others are built only when it does
    // not close, which is the same order of attempts at less cost.
    budget::poll();
    if (auto G = integral_of(in, w, x, pool)) return close(*G);
    const std::vector<ExprId> forms = integrand_forms(w, w_raw, x, pool);
    // Starts at 1 because forms[0] is w, which has just been tried.
    for (std::size_t i = 1; i < forms.size(); ++i) {
      budget::poll();
      if (auto G = integral_of(in, forms[i], x, pool)) return close(*G);
    }
    for (const ExprId form : forms) {
      auto a = pool.as_add(form);
      if (!a) continue;
      std::vector<ExprId> parts;
      for (ExprId t : *a) {
        budget::poll();
        auto G = integral_of(in, t, x, pool);
        if (!G) break;
        parts.push_back(*G);
      }
      // One term without an integral ends the inner loop early, so the sizes match only when every
      // term was integrated; a partial sum is thrown away.
      if (parts.size() == a->size()) return close(pool.add(std::move(parts)));
    }
    ++step;
    k = -k;
    // For e^x·sin(x) with u = sin(x), then u = cos(x), the second w is −e^x·sin(x), so r = −1 and
    // k = 1. That gives cn = 2 and cd = 1, and the answer is acc/2 with acc = e^x·sin(x) −
    // e^x·cos(x).
    if (auto r = cycle_ratio(w, f1, x, pool)) {
      // ∫f₁ = acc + k·r·∫f₁, so ∫f₁ = acc / (1 − k·r).
      const std::int64_t cn = r->second - k * r->first, cd = r->second;
      // Here k·r = 1: the unknown integral cancels from both sides and the equation says nothing
      // about it.
      if (cn == 0) return std::nullopt;
      const std::int64_t g = std::gcd(cn, cd);
      // Within this block the name in is the numerator and hides the integrator. The sign is moved
      // so that the denominator is positive.
      std::int64_t in = cd / g, id = cn / g;
      if (id < 0) {
        in = -in;
        id = -id;
      }
      return simplified(pool.mul({pool.rational_i64(in, id), acc}), pool);
    }
    // Meeting an earlier integrand again would only repeat the same steps.
    if (std::ranges::find(history, w) != history.end()) return std::nullopt;
    history.push_back(w);
    const std::vector<ByPartsCandidate> next = candidate_pairs(w, x, pool);
    if (next.empty()) return std::nullopt;
    // Later steps follow the first candidate alone; alternatives are tried only for the first
    // split, by the loop in integrate_by_parts.
    cand = next.front();
    cur = w;
    if (step >= kChainLength) return std::nullopt;
  }
}

std::string failure_text(ExprId f, const ExprPool& pool) {
  return fmt::format("∫ {} — no integration-by-parts split closed the integral",
                     plain_text(pool, f));
}

}  // namespace

bool active(const integrate::Integrator& in) { return in.state().by_parts_active != 0; }

integrate::Outcome<ExprId, integrate::NoReason> integrate_by_parts(
    const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool,
    std::vector<RewriteStep>& steps) {
  // Must come before the scope, which marks the call as active; in the other order every call
  // would decline here.
  if (active(in)) return std::nullopt;
  const integrate::ByPartsScope scope(in);
  if (f == x || is_constant_in(f, x, pool)) return std::nullopt;
  // The rewriters recurse over the integrand, and a huge power would be
  // expanded by the cancellations of its forms.
  if (pool.depth(f) > kMaxDepth || !small_powers(f, pool)) return std::nullopt;
  const ExprId f1 = simplified(f, pool);
  for (const ByPartsCandidate& cand : candidate_pairs(f1, x, pool)) {
    budget::poll();
    auto F = run_chain(in, f1, x, pool, cand);
    if (!F) continue;
    // The chain worked on the simplified f1, but the check is made against the original f. A
    // candidate that fails it is dropped and the next one tried, and the step is recorded only
    // after it passes.
    if (!in.antiderivative_holds(*F, f, x, pool)) continue;
    steps.push_back(RewriteStep{{}, "int_by_parts", f, *F});
    return *F;
  }
  return std::nullopt;
}

std::expected<ExprId, std::string> integrate_by_parts_value(const integrate::Integrator& in,
                                                            ExprId f, ExprId x,
                                                            const ExprPool& pool) {
  std::vector<RewriteStep> steps;
  if (auto F = integrate_by_parts(in, f, x, pool, steps)) return *F;
  return std::unexpected(failure_text(f, pool));
}

std::expected<Derivation, IntegrateError> integrate_by_parts_result(const integrate::Integrator& in,
                                                                    ExprId f, ExprId x,
                                                                    const ExprPool& pool) {
  std::vector<RewriteStep> steps;
  if (auto F = integrate_by_parts(in, f, x, pool, steps)) return Derivation{*F, std::move(steps)};
  // A failed search is reported as NotImplemented, since it does not show that f has no
  // antiderivative.
  return std::unexpected(integrate_error::NotImplemented{failure_text(f, pool)});
}

}  // namespace vortanix::by_parts
