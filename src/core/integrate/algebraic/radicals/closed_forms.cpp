// Textbook antiderivatives of B·√P for constant, linear and quadratic P.
#include <gmp.h>

#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/radicals/radicand_shape.hpp"
#include "core/integrate/algebraic/radicals/sqrt_rules.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix::algebraic {

namespace {

using integrate_error::NotImplemented;

ExprId inv(ExprId e, const ExprPool& pool) { return pool.pow(e, pool.integer(-1)); }

// Exponents that eval_small_integer does not accept give nothing, so a symbolic or fractional
// power of P falls through to the callers' other cases.
std::optional<std::int64_t> integer_exponent(ExprId m, const ExprPool& pool) {
  return exp_case::eval_small_integer(m, pool, 8);
}

// The integer k of B = Pow(P, m), the same P node.
std::optional<std::int64_t> power_of(ExprId B, ExprId P, const ExprPool& pool) {
  // The base is compared by node id, not by value. A bare P that is not a Pow node is not reported
  // as k = 1 either, so the rules must catch it in their polynomial branches.
  auto p = pool.as_pow(B);
  if (!p || p->first != P) return std::nullopt;
  return integer_exponent(p->second, pool);
}

// B = C·Pow(P, m): (C, k) with C free of x.
std::optional<std::pair<ExprId, std::int64_t>> constant_times_power(ExprId B, ExprId P, ExprId x,
                                                                    const ExprPool& pool) {
  auto m = pool.as_mul(B);
  if (!m) return std::nullopt;
  // Exactly one factor may depend on x, and it has to be the power of P: 3·P^(−2) gives (3, −2),
  // while x·P^(−2) has two dependent factors and is refused.
  auto [free, dep] = partition_terms(*m, x, pool);
  if (dep.size() != 1) return std::nullopt;
  auto k = power_of(dep[0], P, pool);
  if (!k) return std::nullopt;
  const ExprId C = free.empty()       ? pool.integer(1)
                   : free.size() == 1 ? free[0]
                                      : pool.mul(std::move(free));
  return std::pair{C, *k};
}

ExprId step(Steps& steps, const char* tag, ExprId before, ExprId after) {
  steps.push_back(RewriteStep{{}, tag, before, after});
  return after;
}

// 2·P^(k+1)·g / (a·(2k + 3)), times C.
std::optional<ExprId> linear_power(std::int64_t k, ExprId C, ExprId P, ExprId a, ExprId g,
                                   const ExprPool& pool) {
  // From ∫ P^(k+1/2) dx = P^(k+3/2) / (a·(k + 3/2)) with g = √P. The divisor 2k + 3 is odd, so no
  // integer k makes it zero: k = −1 gives 2·g/a and k = −2 gives −2·P^(−1)·g/a. A k whose 2k + 3
  // or k + 1 overflows gives nothing instead of a wrapped exponent.
  std::int64_t k3 = 0, k1 = 0;
  if (__builtin_mul_overflow(k, std::int64_t{2}, &k3) || __builtin_add_overflow(k3, 3, &k3) ||
      __builtin_add_overflow(k, 1, &k1))
    return std::nullopt;
  std::vector<ExprId> f{pool.integer(2)};
  // The id 0 means that there is no constant factor; rule_linear_radicand passes it for a plain
  // power of P.
  if (C != 0) f.push_back(C);
  f.push_back(inv(pool.mul({a, pool.integer_i64(k3)}), pool));
  f.push_back(pow_int(P, k1, pool));
  f.push_back(g);
  return pool.mul(std::move(f));
}

}  // namespace

ExprId pow_int(ExprId base, std::int64_t n, const ExprPool& pool) {
  if (n == 0) return pool.integer(1);
  if (n == 1) return base;
  return pool.pow(base, pool.integer_i64(n));
}

// Splits terms or factors into those free of x and those that depend on it, each part in the
// original order. Every input lands in exactly one part, so recombining the two loses nothing.
std::pair<std::vector<ExprId>, std::vector<ExprId>> partition_terms(std::span<const ExprId> terms,
                                                                    ExprId x,
                                                                    const ExprPool& pool) {
  std::vector<ExprId> free, dep;
  for (ExprId t : terms) (expr::is_free_of_plain(pool, t, x) ? free : dep).push_back(t);
  return {std::move(free), std::move(dep)};
}

std::expected<ExprId, IntegrateError> rule_const_radicand(const integrate::Integrator& in, ExprId B,
                                                          ExprId g, ExprId x, const ExprPool& pool,
                                                          Steps& steps) {
  // √P is constant in x here, so g comes out of the integral and only B is integrated. A failure
  // of that inner integration is handed on unchanged.
  auto F = in.integrate_by_rules(B, x, pool, steps);
  if (!F) return std::unexpected(std::move(F.error()));
  return step(steps, "alg_sqrt_const", B, pool.mul({g, *F}));
}

std::expected<ExprId, IntegrateError> rule_linear_radicand(ExprId B, ExprId P, ExprId g, ExprId x,
                                                           const ExprPool& pool, Steps& steps) {
  auto ac = linear_coeffs(P, x, pool);
  if (!ac) return std::unexpected(NotImplemented{"linear radicand extraction failed"});
  const auto [a, c] = *ac;
  const expr::PolyDegree deg = expr::polynomial_degree_in(B, x, pool);
  auto bs = deg.is_polynomial ? expr_to_integer_coeffs(B, x, pool) : std::nullopt;
  auto av = small_integer_value(a, pool);
  auto ps = expr_to_integer_coeffs(P, x, pool);
  // Substituting u = P, so x = (u − c)/a and dx = du/a, turns b_k·x^k·√P into a binomial sum over
  // j of u^(j+1/2), integrated term by term. The expansion needs integer coefficients in B and P
  // and a nonzero a that small_integer_value can read; anything else goes on to the power cases
  // below.
  if (bs && av && *av != 0 && ps) {
    const BigInt cv = ps->empty() ? BigInt() : (*ps)[0];
    const BigInt A(static_cast<long>(*av));
    std::vector<ExprId> terms;
    for (std::size_t k = 0; k < bs->size(); ++k) {
      if ((*bs)[k].is_zero()) continue;
      // One power of a more than x^k needs, because dx = du/a contributes another.
      const BigInt ak1 = A.pow(static_cast<std::uint32_t>(k + 1));
      for (std::size_t j = 0; j <= k; ++j) {
        budget::poll();
        BigInt bin;
        mpz_bin_uiui(bin.raw(), k, j);
        // For B = x and P = x + 1, k = 1 gives −2/3 at j = 0 and 2/5 at j = 1, so the result is
        // (2/5·P² − 2/3·P)·√P.
        const BigInt numer =
            BigInt(2) * (*bs)[k] * bin * (-cv).pow(static_cast<std::uint32_t>(k - j));
        const BigRat q(numer, BigInt(static_cast<long>(2 * j + 3)) * ak1);
        // When c = 0 every j < k carries a zero factor, so only the j = k term remains.
        if (q.is_zero()) continue;
        const ExprId Pj =
            j == 0 ? P : pool.pow(P, pool.integer_i64(static_cast<std::int64_t>(j + 1)));
        terms.push_back(pool.mul({pool.number(q), Pj}));
      }
    }
    const ExprId S = terms.empty()       ? pool.integer(0)
                     : terms.size() == 1 ? terms[0]
                                         : pool.add(std::move(terms));
    return step(steps, "alg_poly_linear", B, pool.mul({S, g}));
  }
  // These cases need a only as an expression, so they also serve symbolic coefficients. If
  // linear_power gives nothing, control falls through to the error at the end.
  if (auto k = power_of(B, P, pool))
    if (auto Y = linear_power(*k, 0, P, a, g, pool))
      return step(steps, "alg_p_power_linear", B, *Y);
  if (auto ck = constant_times_power(B, P, x, pool))
    if (auto Y = linear_power(ck->second, ck->first, P, a, g, pool))
      return step(steps, "alg_rational_linear", B, *Y);
  return std::unexpected(NotImplemented{
      fmt::format("∫ B(x)·sqrt(P(x)) with P linear: B = {} not handled", plain_text(pool, B))});
}

// ∫ dx/√P = ln(2·√a·g + 2·a·x + b)/√a for P = a·x² + b·x + c and g = √P. The derivative of the
// logarithm's argument is √a/g times that argument, which leaves 1/g. It divides by √a, so a must
// not be zero.
ExprId inverse_sqrt_quad_term(ExprId g, ExprId x, ExprId a, ExprId b, const ExprPool& pool) {
  const ExprId sa = pool.func("sqrt", {a});
  return pool.mul(
      {inv(sa, pool), pool.func("log", {pool.add({pool.mul({pool.integer(2), sa, g}),
                                                  pool.mul({pool.integer(2), a, x}), b})})});
}

// ∫ √P dx = (2ax + b)·g/(4a) + (4ac − b²)/(8a)·J0, with J0 the integral of 1/√P. For P = x² + 1
// this is x·g/2 + J0/2.
ExprId sqrt_quad_term(ExprId g, ExprId x, ExprId a, ExprId b, ExprId c, const ExprPool& pool) {
  const ExprId J0 = inverse_sqrt_quad_term(g, x, a, b, pool);
  return pool.add({pool.mul({inv(pool.mul({pool.integer(4), a}), pool),
                             pool.add({pool.mul({pool.integer(2), a, x}), b}), g}),
                   pool.mul({inv(pool.mul({pool.integer(8), a}), pool),
                             pool.add({pool.mul({pool.integer(4), a, c}),
                                       pool.mul({pool.integer(-1), pool.pow(b, pool.integer(2))})}),
                             J0})});
}

std::expected<ExprId, IntegrateError> power_times_sqrt_quad(std::int64_t k, ExprId P, ExprId g,
                                                            ExprId x, ExprId a, ExprId b, ExprId c,
                                                            const ExprPool& pool, Steps& steps) {
  // P^(−1)·√P is 1/√P, so the logarithm alone is the answer.
  if (k == -1) return step(steps, "alg_j0_quad", P, inverse_sqrt_quad_term(g, x, a, b, pool));
  if (k == 0) return step(steps, "alg_sqrt_quad_base", P, sqrt_quad_term(g, x, a, b, c, pool));
  // One step of the reduction formula: ∫ P·√P dx = (2ax + b)·P·g/(8a) + 3·(4ac − b²)/(16a)·I0,
  // where I0 is the integral of √P. For P = x² + 1 the two coefficients come to x/4 and 3/4.
  if (k == 1) {
    const ExprId I0 = sqrt_quad_term(g, x, a, b, c, pool);
    const ExprId Y = pool.add(
        {pool.mul({inv(pool.mul({pool.integer(8), a}), pool),
                   pool.add({pool.mul({pool.integer(2), a, x}), b}), P, g}),
         pool.mul(
             {inv(pool.mul({pool.integer(16), a}), pool),
              pool.mul({pool.integer(3),
                        pool.add({pool.mul({pool.integer(4), a, c}),
                                  pool.mul({pool.integer(-1), pool.pow(b, pool.integer(2))})})}),
              I0})});
    return step(steps, "alg_p_3_2_quad", P, Y);
  }
  return std::unexpected(NotImplemented{
      fmt::format("∫ P^{}·sqrt(P) with quadratic P: higher powers not implemented", k)});
}

std::expected<ExprId, IntegrateError> rule_quadratic_radicand(ExprId B, ExprId P, ExprId g,
                                                              ExprId x, const ExprPool& pool,
                                                              Steps& steps) {
  auto abc = quadratic_coeffs(P, x, pool);
  if (!abc) return std::unexpected(NotImplemented{"quadratic radicand extraction failed"});
  const auto [a, b, c] = *abc;
  const expr::PolyDegree d = expr::polynomial_degree_in(B, x, pool);
  // A B of degree 0 is multiplied in as an expression, so its value need not be an integer. The
  // linear case below does need integer coefficients, and without them control goes on to the
  // power cases.
  if (d.is_polynomial && d.degree == 0)
    return step(steps, "alg_const_sqrt_quad", B,
                pool.mul({B, sqrt_quad_term(g, x, a, b, c, pool)}));
  if (d.is_polynomial && d.degree == 1) {
    if (auto bs = expr_to_integer_coeffs(B, x, pool)) {
      const ExprId b0 = pool.integer_big(bs->size() > 0 ? (*bs)[0] : BigInt());
      const ExprId b1 = pool.integer_big(bs->size() > 1 ? (*bs)[1] : BigInt());
      const ExprId I0 = sqrt_quad_term(g, x, a, b, c, pool);
      // Writing x = (P' − b)/(2a) gives ∫ x·√P dx = P·g/(3a) − b/(2a)·I0, because ∫ P'·√P dx =
      // 2/3·P·g. For B = x and P = x² + 1 the b term vanishes and P·g/3 remains.
      const ExprId Y = pool.add(
          {pool.mul({b1, pool.add({pool.mul({inv(pool.mul({pool.integer(3), a}), pool),
                                             pool.mul({P, g})}),
                                   pool.mul({pool.integer(-1), b,
                                             inv(pool.mul({pool.integer(2), a}), pool), I0})})}),
           pool.mul({b0, I0})});
      return step(steps, "alg_linear_sqrt_quad", B, Y);
    }
  }
  // The caller's error names B, so it replaces the message of power_times_sqrt_quad, which knows
  // only the exponent k.
  const auto not_handled = [&] {
    return std::unexpected(IntegrateError(NotImplemented{
        fmt::format("∫ B(x)·sqrt(quadratic): B = {} not handled", plain_text(pool, B))}));
  };
  if (auto k = power_of(B, P, pool)) {
    auto R = power_times_sqrt_quad(*k, P, g, x, a, b, c, pool, steps);
    if (!R) return not_handled();
    return *R;
  }
  if (auto ck = constant_times_power(B, P, x, pool)) {
    auto R = power_times_sqrt_quad(ck->second, P, g, x, a, b, c, pool, steps);
    if (!R) return not_handled();
    return pool.mul({ck->first, *R});
  }
  return not_handled();
}

}  // namespace vortanix::algebraic
