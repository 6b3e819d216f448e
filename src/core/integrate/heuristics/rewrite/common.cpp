// What the rewrite families share: small builders, the reading of a
// unary function, the closed-form integral in a fresh symbol, nested
// powers multiplied out and the value of an expression at a point.
#include "core/integrate/heuristics/rewrite/rewrite.hpp"

#include <vector>

#include "core/simplify/simplify.hpp"

namespace vortanix::engine::rewrite {

bool has_operands(ExprId t, const ExprPool& pool) {
  return pool.as_add(t) || pool.as_mul(t) || pool.as_pow(t) || pool.func_view(t);
}

ExprId neg(const ExprPool& pool, ExprId e) { return pool.mul({pool.integer(-1), e}); }
ExprId inv(const ExprPool& pool, ExprId e) { return pool.pow(e, pool.integer(-1)); }

std::optional<std::pair<std::string_view, ExprId>> unary(const ExprPool& pool, ExprId e) {
  auto f = pool.func_view(e);
  if (!f || f->args.size() != 1) return std::nullopt;
  return std::pair{f->head.name(), f->args[0]};
}

bool is_trig_name(std::string_view n) { return n == "sin" || n == "cos" || n == "tan"; }

ExprId UnaryFactorSplit::rest_product(const ExprPool& pool) const {
  return rest.empty() ? pool.integer(1) : rest.size() == 1 ? rest[0] : pool.mul(rest);
}

integrate::Outcome<ExprId> integrate_in(const integrate::Integrator& in, ExprId g, ExprId u,
                                        const ExprPool& pool) {
  const integrate::RootSumPolicyScope forbid(in, RootSumPolicy::Forbid);
  auto r = integrate_nested(in, simplify::simplify(g, pool).value, u, pool);
  if (!r) return std::unexpected(std::move(r.error()));
  return r->value;
}

// (b, k) with e = b^k, nested integer powers multiplied out.
std::optional<std::pair<ExprId, std::int64_t>> flat_power(const ExprPool& pool, ExprId e) {
  std::int64_t k = 1;
  while (auto p = pool.as_pow(e)) {
    auto j = pool.small_integer(p->second);
    if (!j || __builtin_mul_overflow(k, *j, &k)) return std::nullopt;
    e = p->first;
  }
  if (k == 1) return std::nullopt;
  return std::pair{e, k};
}

bool is_zero_expr(const ExprPool& pool, ExprId e) {
  auto z = pool.integer_view(e);
  return z != nullptr && z->is_zero();
}

namespace {

// heaviside of a number: 1, 0 or 1/2.
std::optional<ExprId> step_at_number(const ExprPool& pool, ExprId e) {
  auto u = unary(pool, e);
  if (!u || u->first != "heaviside") return std::nullopt;
  auto q = pool.as_rational(u->second);
  if (!q) return std::nullopt;
  return q->sign() > 0 ? pool.integer(1) : q->sign() < 0 ? pool.integer(0) : pool.rational(1, 2);
}

}  // namespace

// e at x = x₀ with steps of numbers evaluated; nothing when it is singular.
std::optional<ExprId> value_at(ExprId e, ExprId x, ExprId x0, const ExprPool& pool) {
  const ExprId v = simplify::simplify(pool.substitute(e, {{x, x0}}), pool).value;
  std::unordered_map<ExprId, ExprId> steps;
  // A shared node is visited once: a second visit would find the same step.
  const bool singular =
      walk::pre_order_operands(pool, v, walk::OperandOrder::LastFirst, [&](ExprId t) {
        if (auto h = step_at_number(pool, t)) steps.emplace(t, *h);
        auto u = unary(pool, t);
        const bool log_zero = u && u->first == "log" && pool.integer_view(u->second) &&
                              pool.integer_view(u->second)->is_zero();
        return log_zero ? walk::Next::End : walk::Next::Into;
      });
  if (singular) return std::nullopt;
  const ExprId w = steps.empty() ? v : simplify::simplify(pool.substitute(v, steps), pool).value;
  if (divides_by_zero(w, pool)) return std::nullopt;
  return w;
}

}  // namespace vortanix::engine::rewrite
