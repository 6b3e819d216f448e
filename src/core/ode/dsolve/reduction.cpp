/*
 * Handles second-order homogeneous equations y'' + p·y' + q·y = 0 in two steps.
 * guess_first_solution substitutes a fixed list of elementary functions into the equation and
 * returns the first that makes it vanish; second_solution then builds an independent partner for
 * it by reduction of order. In both, an empty optional means that nothing was found, while an
 * error means that a derivative or an integral failed.
 */
#include <cmath>

#include "core/budget/budget.hpp"
#include "core/ode/dsolve/dsolve.hpp"

namespace vortanix::reduction {

namespace {
using dsolve::simplified;

std::vector<ExprId> first_candidates(ExprId x, const ExprPool& pool) {
  auto power = [&](ExprId e) { return simplified(pool.pow(x, e), pool); };
  auto expo = [&](int k) {
    return simplified(pool.func("exp", {simplified(pool.mul({pool.integer(k), x}), pool)}), pool);
  };
  return {pool.integer(1),
          x,
          power(pool.integer(2)),
          power(pool.integer(3)),
          power(pool.integer(-1)),
          power(pool.integer(-2)),
          power(pool.rational(1, 2)),
          expo(1),
          expo(-1),
          expo(2),
          expo(-2),
          pool.func("sin", {x}),
          pool.func("cos", {x}),
          pool.func("log", {x})};
}

// All points are positive, so log x, √x and the negative powers among the candidates have finite
// real values there.
constexpr double kPoints[] = {0.37, 0.81, 1.29, 1.73, 2.11};
}  // namespace

std::expected<std::optional<ExprId>, DsolveError> guess_first_solution(ExprId p, ExprId q, ExprId x,
                                                                       const ExprPool& pool) {
  for (ExprId u : first_candidates(x, pool)) {
    budget::poll();
    if (dsolve::is_zero(u, pool)) continue;
    auto d1 = dsolve::diff_or_message(u, x, pool);
    if (!d1) return std::unexpected(d1.error());
    auto d2 = dsolve::diff_or_message(*d1, x, pool);
    if (!d2) return std::unexpected(d2.error());
    const ExprId r = variation::last_candidate_form(
        simplified(pool.add({*d2, simplified(pool.mul({p, *d1}), pool),
                             simplified(pool.mul({q, u}), pool)}),
                   pool),
        pool);
    if (dsolve::is_zero(r, pool)) return std::optional<ExprId>(u);
    int counted = 0;
    bool rejected = false;
    for (double t : kPoints) {
      auto v = verify::eval_f64(r, {{x, t}}, pool);
      // A value that cannot be computed or exceeds 1e-9 rejects u, while a non-finite one is only
      // left uncounted; at least three finite near-zero values are needed to accept.
      if (!v || (std::isfinite(*v) && std::fabs(*v) > 1e-9)) {
        rejected = true;
        break;
      }
      if (std::isfinite(*v)) ++counted;
    }
    if (!rejected && counted >= 3) return std::optional<ExprId>(u);
  }
  return std::optional<ExprId>();
}

std::expected<std::optional<ExprId>, DsolveError> second_solution(ExprId y1, ExprId p, ExprId x,
                                                                  const ExprPool& pool) {
  if (dsolve::is_zero(y1, pool)) return std::optional<ExprId>();
  auto i1 = variation::integrate_one(p, x, pool);
  if (!i1) return std::unexpected(i1.error());
  const ExprId mu =
      dsolve::exp_collect_logs(simplified(pool.mul({pool.integer(-1), *i1}), pool), pool);
  // y2 = y1·∫ exp(−∫p)/y1² dx. With p = −1/x and y1 = x, mu is x, w is 1/x and y2 is x·log x.
  const ExprId w =
      dsolve::simplified_quotient(mu, simplified(pool.pow(y1, pool.integer(2)), pool), pool);
  auto i2 = variation::integrate_one(w, x, pool);
  if (!i2) return std::unexpected(i2.error());
  if (dsolve::is_zero(*i2, pool)) return std::optional<ExprId>();
  const ExprId y2 = simplified(pool.mul({y1, *i2}), pool);
  // A constant ratio would make y2 a multiple of y1, which adds nothing to the general solution.
  if (dsolve::depends_on(simplified(dsolve::simplified_quotient(y2, y1, pool), pool), x, pool))
    return std::optional<ExprId>(y2);
  return std::optional<ExprId>();
}

}  // namespace vortanix::reduction
