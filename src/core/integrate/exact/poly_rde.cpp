/*
 * Translates between coefficient lists over Q, where the index is the exponent, and pool
 * expressions, and sorts the factors of a product by whether they contain x. Reading a list goes
 * through the dense reader, while writing one builds each monomial by hand and leaves out the zero
 * coefficients. The functions share no state beyond the pool passed in.
 */
#include "core/integrate/exact/poly_rde.hpp"

#include "core/budget/budget.hpp"
#include "core/kernel/walk.hpp"
#include "core/poly/dense/qx_read.hpp"

namespace vortanix {

namespace {
const BigRat& rat_one() {
  static const BigRat one(BigInt(1));
  return one;
}
}  // namespace

// ------------------------------------------------------------ poly_rde

std::optional<QList> poly_rde::from_expr(ExprId e, ExprId x, const ExprPool& pool) {
  return dense::read_qx_polynomial(e, x, pool);
}

ExprId poly_rde::rational_to_expr(const BigRat& q, const ExprPool& pool) {
  if (q.is_integer()) return pool.integer_big(q.num());
  return pool.rational_big(q.num(), q.den());
}

ExprId poly_rde::to_expr(const QList& p, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i].is_zero()) continue;
    // The 0 for i == 0 is a placeholder that is not read, since the constant term takes the first
    // branch below. For example [3, 0, 1] gives the terms 3 and x^2, and [0, 1] gives x alone with
    // no sum node.
    ExprId mono = i == 0   ? 0
                  : i == 1 ? x
                           : pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(i)));
    if (i == 0)
      terms.push_back(rational_to_expr(p[i], pool));
    else if (p[i] == rat_one())
      terms.push_back(mono);
    else
      terms.push_back(pool.mul({rational_to_expr(p[i], pool), mono}));
  }
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

QList rational_integrate::gcd_checked(const QList& a, const QList& b) {
  budget::poll();
  return rational_rde::gcd(a, b);
}

// ------------------------------------------------------------ exp_case

bool exp_case::depends_on(ExprId e, ExprId x, const ExprPool& pool) {
  return !expr::is_free_of(pool, e, x);
}

// Only the top-level factors are looked at, so 2·a·sin(x) gives (2·a, sin(x)) while the sum 2·x +
// 2 gives (1, 2·x + 2).
std::pair<ExprId, ExprId> exp_case::split_constant_factor(ExprId e, ExprId x,
                                                          const ExprPool& pool) {
  if (!pool.as_mul(e)) {
    if (!depends_on(e, x, pool)) return {e, pool.integer(1)};
    return {pool.integer(1), e};
  }
  std::vector<ExprId> c, r;
  for (ExprId f : *pool.as_mul(e)) (depends_on(f, x, pool) ? r : c).push_back(f);
  auto join = [&](std::vector<ExprId>& v) {
    // An empty side becomes the integer 1, so c·r still equals e.
    if (v.empty()) return pool.integer(1);
    return v.size() == 1 ? v[0] : pool.mul(std::move(v));
  };
  const ExprId cc = join(c);
  return {cc, join(r)};
}

ExprId exp_case::mul_unless_one(ExprId a, ExprId b, const ExprPool& pool) {
  if (const BigInt* v = pool.integer_view(a); v != nullptr && *v == 1L) return b;
  return pool.mul({a, b});
}

}  // namespace vortanix
