// Homogeneous recurrences of order one and two with rational coefficients,
// solved from a(0) (and a(1)) through the characteristic roots.
#include <utility>

#include "core/simplify/simplified.hpp"
#include "core/simplify/simplify.hpp"
#include "core/sum/rsolve.hpp"

namespace vortanix::recurrence {

namespace {

using recurrence_solve_error::InitialCount;
using recurrence_solve_error::OrderUnsupported;

using simplify::simplified;
ExprId divide(const ExprPool& pool, ExprId a, ExprId b) {
  return pool.mul({a, pool.pow(b, pool.integer(-1))});
}
ExprId neg(const ExprPool& pool, ExprId e) { return pool.mul({e, pool.integer(-1)}); }

RecurrenceSolveError refused(std::uint64_t order, std::string reason) {
  return RecurrenceSolveError{OrderUnsupported{order, std::move(reason)}};
}

}  // namespace

// c runs from the lowest shift up: c[0]·a(n) + c[1]·a(n+1) + c[2]·a(n+2) = 0. For c = {-1, -1, 1}
// and init = {0, 1}, p = q = -1 and disc = 5, so the roots are (1 ± √5)/2.
std::expected<ExprId, RecurrenceSolveError> solve_homogeneous(const ExprPool& pool, ExprId n,
                                                              const std::vector<BigRat>& c,
                                                              const std::vector<ExprId>& init) {
  const std::size_t len = c.size();
  // An empty list is caught here as order 0, before len - 1 could wrap around in the unsigned
  // subtraction below.
  if (len < 2) return std::unexpected(RecurrenceSolveError{OrderUnsupported{0}});
  if (len > 3) return std::unexpected(RecurrenceSolveError{OrderUnsupported{len - 1}});
  const std::uint64_t order = len - 1;
  if (init.size() != order)
    return std::unexpected(RecurrenceSolveError{InitialCount{order, init.size()}});
  // Each solving branch divides by c[order], so a zero there must be refused before any of them
  // runs.
  if (c[order].is_zero())
    return std::unexpected(refused(order, "the leading coefficient c_" + std::to_string(order) +
                                              " is zero, so the order is not " +
                                              std::to_string(order)));
  if (order == 1) {
    const BigRat r = -c[0] / c[1];
    return simplified(pool.mul({init[0], pool.pow(pool.number(r), n)}), pool);
  }
  const BigRat p = c[1] / c[2];
  const BigRat q = c[0] / c[2];
  const BigRat disc = p * p - BigRat{BigInt{4}} * q;
  if (disc.sign() < 0)
    return std::unexpected(
        refused(2, "its characteristic roots are complex, which is not supported"));
  if (disc.sign() > 0) {
    const BigInt num = disc.num(), den = disc.den();
    // √(num/den) is written as √(num·den)/den to keep an integer under the root: disc = 5/4
    // becomes √20/4.
    const ExprId s =
        divide(pool, pool.func("sqrt", {pool.integer_big(num * den)}), pool.integer_big(den));
    const ExprId h = pool.rational(1, 2);
    const ExprId m = pool.number(-p);
    const ExprId r1 = simplified(pool.mul({h, simplified(pool.add({m, s}), pool)}), pool);
    const ExprId r2 = simplified(pool.mul({h, simplified(pool.add({m, neg(pool, s)}), pool)}), pool);
    const ExprId delta = simplified(pool.add({r1, neg(pool, r2)}), pool);
    // a and b solve a + b = init[0] and a·r1 + b·r2 = init[1]. The divisor delta = r1 - r2 equals
    // √disc, which is nonzero in this branch.
    const ExprId a = divide(
        pool, simplified(pool.add({init[1], neg(pool, simplified(pool.mul({init[0], r2}), pool))}), pool),
        delta);
    const ExprId b = divide(
        pool, simplified(pool.add({simplified(pool.mul({init[0], r1}), pool), neg(pool, init[1])}), pool),
        delta);
    return simplified(pool.add({simplified(pool.mul({a, pool.pow(r1, n)}), pool),
                                simplified(pool.mul({b, pool.pow(r2, n)}), pool)}), pool);
  }
  const BigRat r = -p / BigRat{BigInt{2}};
  // The repeated-root form divides by the root when it computes t, so 0 has to leave here.
  if (r.is_zero())
    return std::unexpected(refused(2, "its characteristic root 0 is repeated (c_0 = c_1 = 0)"));
  const ExprId rho = pool.number(r);
  // The solution is (init[0] + t·n)·rho^n, and n = 1 forces t = (init[1] - init[0]·rho)/rho. With
  // c = {4, -4, 1} and init = {1, 6}, rho = 2 and t = 2, which gives (1 + 2n)·2^n.
  const ExprId t = divide(
      pool, simplified(pool.add({init[1], neg(pool, simplified(pool.mul({init[0], rho}), pool))}), pool), rho);
  return simplified(pool.mul({simplified(pool.add({init[0], pool.mul({t, n})}), pool), pool.pow(rho, n)}), pool);
}

}  // namespace vortanix::recurrence
