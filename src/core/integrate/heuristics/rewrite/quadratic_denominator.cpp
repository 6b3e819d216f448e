// P(x)·Q(x)^(−k) with Q quadratic and coefficients any constants.
#include <cmath>
#include <span>
#include <vector>

#include "core/integrate/heuristics/rewrite/rewrite.hpp"
#include "core/integrate/heuristics/rules_internal.hpp"
#include "core/jit/sampler.hpp"
#include "core/poly/cancel.hpp"
#include "core/simplify/simplified.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::engine::rewrite {

namespace {

// ---- P(x)·Q(x)^(−k) with Q quadratic and coefficients any constants (I,
// exp(5), ...) that rational integration over Q does not take: the Q-adic
// digits P = Σ Sᵢ·Qⁱ (Sᵢ linear), then log, atan and the reduction
// ∫Q^(−m) = (2ax + b)/((m − 1)·Δ·Q^(m−1)) + 2(2m − 3)a/((m − 1)·Δ)·∫Q^(1−m),
// Δ = 4ac − b².
constexpr std::size_t kMaxQuadraticDegree = 16;
// Bounds k when it is read from a factor, and with it the length of the table J and the number of
// Q-adic digits.
constexpr std::int64_t kMaxQuadraticPower = 8;

using Coeffs = std::vector<ExprId>;  // constant term first

using simplify::simplified;

// The coefficients of e in x, e expanded first; nothing when e is no
// polynomial in x with x-free coefficients or its degree passes the cap.
std::optional<Coeffs> coefficients_in(ExprId e, ExprId x, const ExprPool& pool) {
  const ExprId g = simplify::simplify_expanded(e, pool).value;
  std::vector<std::vector<ExprId>> parts;
  // Files one expanded term under its degree: a·x^2 adds a to parts[2]. A factor that is neither
  // x-free nor a nonnegative integer power of x makes the whole expression no polynomial.
  auto add_term = [&](ExprId t) -> bool {
    std::size_t deg = 0;
    std::vector<ExprId> c;
    for (ExprId fac : pool.mul_factors(t)) {
      if (free_of(fac, x, pool)) {
        c.push_back(fac);
        continue;
      }
      std::optional<std::int64_t> k;
      if (fac == x) k = 1;
      else if (auto p = pool.as_pow(fac); p && p->first == x) k = pool.small_integer(p->second);
      // The negative test must precede the cast to an unsigned type. Comparing with the remaining
      // room keeps deg within the cap, so the subtraction cannot wrap.
      if (!k || *k < 0 || static_cast<std::size_t>(*k) > kMaxQuadraticDegree - deg) return false;
      deg += static_cast<std::size_t>(*k);
    }
    if (parts.size() <= deg) parts.resize(deg + 1);
    parts[deg].push_back(c.empty() ? pool.integer(1) : c.size() == 1 ? c[0] : pool.mul(c));
    return true;
  };
  if (auto s = pool.as_add(g)) {
    for (ExprId t : *s)
      if (!add_term(t)) return std::nullopt;
  } else if (!add_term(g)) {
    return std::nullopt;
  }
  // Missing degrees become 0, and leading zeros are then dropped, so the size is the degree plus
  // one and the zero polynomial is empty. The caller's test for size 3 depends on this.
  Coeffs out;
  for (auto& p : parts)
    out.push_back(p.empty() ? pool.integer(0)
                            : simplified(p.size() == 1 ? p[0] : pool.add(p), pool));
  while (!out.empty() && is_zero_expr(pool, out.back())) out.pop_back();
  return out;
}

// Inverse of coefficients_in; an empty list gives 0.
ExprId poly_of(const ExprPool& pool, const Coeffs& c, ExprId x) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < c.size(); ++i)
    terms.push_back(i == 0 ? c[0] : pool.mul({c[i], pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(i)))}));
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

// (quotient, remainder) of p by the quadratic q.
std::pair<Coeffs, Coeffs> divide_by_quadratic(const ExprPool& pool, Coeffs p, const Coeffs& q) {
  // A degree below 2 leaves p as its own remainder with an empty quotient. Otherwise q must have
  // exactly three entries with a nonzero leading one, which the caller ensures.
  if (p.size() < 3) return {{}, p};
  Coeffs quot(p.size() - 2, pool.integer(0));
  const ExprId lead_inv = inv(pool, q[2]);
  // The condition decrements i before the body, which therefore runs from the top degree down to
  // 2. Each step cancels the current leading term: for x^3 + 1 by x^2 + 1, i = 3 gives t = 1 and
  // p[1] = −1, then i = 2 gives t = 0, leaving quotient x and remainder 1 − x.
  for (std::size_t i = p.size(); i-- > 2;) {
    const ExprId t = simplified(pool.mul({p[i], lead_inv}), pool);
    quot[i - 2] = t;
    for (std::size_t j = 0; j < 3; ++j)
      p[i - 2 + j] = simplified(pool.add({p[i - 2 + j], neg(pool, pool.mul({t, q[j]}))}), pool);
  }
  // The entries from degree 2 up have been cancelled, so only the linear remainder is kept, again
  // without leading zeros.
  p.resize(2);
  while (!p.empty() && is_zero_expr(pool, p.back())) p.pop_back();
  return {quot, p};
}

}  // namespace

// Finds P, Q and k, tabulates J[m], then peels one linear digit of P per power of Q and integrates
// it as a Q′ part plus a constant times J[m]. For x^3/(x^2 + 1)^2 the digits are −x and x, giving
// 1/(2·Q) + log(Q)/2. What is left of P after k divisions is integrated as a polynomial.
RewriteOutcome quadratic_denominator(const integrate::Integrator& in, ExprId f, ExprId x,
                              const ExprPool& pool) {
  // The form P·Q^(−k), read off the factors, else num/den of the whole.
  ExprId P = pool.integer(1), Q = pool.integer(1);
  std::int64_t k = 0;
  {
    std::vector<ExprId> rest;
    for (ExprId t : pool.mul_factors(f)) {
      auto p = flat_power(pool, t);
      // Only the first suitable negative power becomes Q. A further x-dependent denominator stays
      // in P, which then fails as a polynomial and leads to the fraction form below.
      if (k == 0 && p && p->second < 0 && p->second >= -kMaxQuadraticPower &&
          !free_of(p->first, x, pool)) {
        Q = p->first;
        k = -p->second;
        continue;
      }
      rest.push_back(t);
    }
    P = rest.empty() ? pool.integer(1) : rest.size() == 1 ? rest[0] : pool.mul(rest);
  }
  auto qc = k > 0 ? coefficients_in(Q, x, pool) : std::nullopt;
  auto pc = k > 0 ? coefficients_in(P, x, pool) : std::nullopt;
  // Also taken when k is 0, since both coefficient lists are then absent. Size 3 means a degree of
  // exactly 2.
  if (!qc || !pc || qc->size() != 3) {
    auto fr = cancel::to_fraction(f, std::span<const ExprId>(&x, 1), pool);
    if (!fr) return std::nullopt;
    qc = coefficients_in(fr->second, x, pool);
    pc = coefficients_in(fr->first, x, pool);
    // The whole denominator is now Q, so its power is 1.
    k = 1;
    if (!qc || !pc || qc->size() != 3) return std::nullopt;
  }
  // Q is rebuilt from the simplified coefficients, so it agrees with the a, b and Δ used below.
  Q = poly_of(pool, *qc, x);
  const ExprId a = (*qc)[2], b = (*qc)[1];
  const ExprId delta = simplified(
      pool.add({pool.mul({pool.integer(4), a, (*qc)[0]}), neg(pool, pool.pow(b, pool.integer(2)))}),
      pool);
  const ExprId two_a = pool.mul({pool.integer(2), a});
  const ExprId lin = pool.add({pool.mul({two_a, x}), b});  // Q′
  // The sign of Δ is decided numerically. If no finite value comes out, as may happen with
  // symbolic coefficients, negative stays false and the atan form is used.
  const auto delta_value = jit::sampler::eval_at(delta, {}, pool);
  const bool negative = delta_value && std::isfinite(*delta_value) && *delta_value < 0;
  // J[m] = ∫Q^(−m), m = 1..k.
  std::vector<ExprId> J(static_cast<std::size_t>(k) + 1, pool.integer(0));
  // m must rise, because the reduction reads J[m − 1]; slot 0 is filler that is not read.
  for (std::int64_t m = 1; m <= k; ++m) {
    // A zero Δ has to be taken out for each m, since the other forms divide by Δ or its root. For
    // x^2 + 2·x + 1 and m = 1 the result is −(x + 1)^(−1).
    if (is_zero_expr(pool, delta)) {
      // Q = a·(x + b/2a)²
      const ExprId root = pool.add({x, pool.mul({b, inv(pool, two_a)})});
      J[m] = pool.mul({pool.pow(a, pool.integer_i64(-m)), pool.pow(root, pool.integer_i64(1 - 2 * m)),
                       pool.rational_i64(1, 1 - 2 * m)});
    } else if (m == 1 && negative) {
      // Δ < 0: two real logarithms, (log(Q′ − s) − log(Q′ + s))/s with s = √−Δ.
      const ExprId sd = pool.pow(neg(pool, delta), pool.rational(1, 2));
      // For x^2 − 1, Δ = −4 and s = 2, so this is (log(2·x − 2) − log(2·x + 2))/2.
      J[1] = pool.mul({inv(pool, sd), pool.add({pool.func("log", {pool.add({lin, neg(pool, sd)})}),
                                                neg(pool, pool.func("log", {pool.add({lin, sd})}))})});
    } else if (m == 1) {
      const ExprId sd = pool.pow(delta, pool.rational(1, 2));
      // For x^2 + 1, Δ = 4 and 2/√Δ·atan(Q′/√Δ) reduces to atan(x).
      J[1] = pool.mul({pool.integer(2), inv(pool, sd), pool.func("atan", {pool.mul({lin, inv(pool, sd)})})});
    } else {
      const ExprId c = pool.mul({pool.integer_i64(m - 1), delta});
      // For x^2 + 1 and m = 2, c = 4 and this gives x/(2·Q) + J[1]/2.
      J[m] = pool.add({pool.mul({lin, inv(pool, c), pool.pow(Q, pool.integer_i64(1 - m))}),
                       pool.mul({pool.integer_i64(2 * (2 * m - 3)), a, inv(pool, c), J[m - 1]})});
    }
  }
  std::vector<ExprId> terms;
  Coeffs rest = *pc;
  // Digits come out lowest first, so the remainder of round i belongs to Q^(i − k), that is m = k
  // − i. The quotient is carried into the next round.
  for (std::int64_t i = 0; i < k; ++i) {
    budget::poll();
    auto [quot, rem] = divide_by_quadratic(pool, rest, *qc);
    rest = quot;
    const std::int64_t m = k - i;
    const ExprId s1 = rem.size() > 1 ? rem[1] : pool.integer(0);
    const ExprId s0 = rem.empty() ? pool.integer(0) : rem[0];
    // (s1·x + s0)·Q^(−m) = s1/(2a)·Q′·Q^(−m) + (s0 − s1·b/(2a))·Q^(−m)
    const ExprId half = pool.mul({s1, inv(pool, two_a)});
    // Antiderivative of Q′·Q^(−m); m = 1 needs the log because 1/(1 − m) would divide by zero.
    const ExprId log_part = m == 1 ? pool.func("log", {Q})
                                   : pool.mul({pool.pow(Q, pool.integer_i64(1 - m)), pool.rational_i64(1, 1 - m)});
    terms.push_back(pool.mul({half, log_part}));
    terms.push_back(pool.mul({pool.add({s0, neg(pool, pool.mul({half, b}))}), J[static_cast<std::size_t>(m)]}));
  }
  // Nonempty only when P has degree 2·k or more. For x^4/(x^2 + 1) the quotient x^2 − 1 adds x^3/3
  // − x.
  if (!rest.empty()) {
    // The polynomial part, term by term.
    for (std::size_t i = 0; i < rest.size(); ++i)
      terms.push_back(pool.mul({rest[i], pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(i + 1))),
                                pool.rational_i64(1, static_cast<std::int64_t>(i + 1))}));
  }
  const ExprId F = simplified(pool.add(std::move(terms)), pool);
  // The branch chosen from the numeric sign and the formal steps with arbitrary constants count
  // only if the candidate passes this check against f.
  if (!candidate_verifies(F, f, x, pool)) return std::nullopt;
  return Derivation{F, {RewriteStep{{}, "int_quadratic_denominator", f, F}}};
}

}  // namespace vortanix::engine::rewrite
