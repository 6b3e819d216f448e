/*
 * Replaces u by the integer v in an expression, simplifies, and returns the result only if it is
 * an integer or rational number.
 */
#include "core/holonomic/telescope/eval_at_integer.hpp"

#include <unordered_map>

#include "core/kernel/walk.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::risch {

std::optional<BigRat> eval_at_integer(const IntegerPointClosure& c, std::uint32_t v,
                                      const ExprPool& pool) {
  const ExprId at = pool.integer_i64(static_cast<std::int64_t>(v));
  const ExprId s = pool.substitute(c.f, std::unordered_map<ExprId, ExprId>{{c.u, at}});
  // The tests below read the simplified form, so an x that cancels there does no harm.
  const ExprId r = simplify::simplify(s, pool).value;
  if (!expr::is_free_of(pool, r, c.x)) return std::nullopt;
  if (pool.kind(r) == NodeKind::Integer) return BigRat{*pool.integer_view(r)};
  if (pool.kind(r) == NodeKind::Rational) return *pool.rational_view(r);
  return std::nullopt;
}

}  // namespace vortanix::risch
