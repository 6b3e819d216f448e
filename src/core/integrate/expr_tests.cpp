// Structural questions the integrators ask about an expression. The walks
// are iterative (the caller may hand in expressions nested thousands deep).
#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "core/integrate/engine.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/walk.hpp"
#include "core/simplify/simplified.hpp"

namespace vortanix::engine {

bool free_of(ExprId e, ExprId x, const ExprPool& pool) { return expr::is_free_of(pool, e, x); }

namespace {
bool is_number_zero(const ExprPool& pool, ExprId e) {
  if (const BigInt* v = pool.integer_view(e)) return v->is_zero();
  if (const BigRat* q = pool.rational_view(e)) return q->is_zero();
  if (const BigFloat* f = pool.float_view(e)) return f->to_double() == 0.0;
  return false;
}
}  // namespace

bool is_polynomial_in(ExprId e, ExprId x, const ExprPool& pool) {
  const bool other = walk::pre_order_until(e, [&](ExprId t, std::vector<ExprId>& next) {
    if (t == x || free_of(t, x, pool)) return false;
    if (walk::append_sum_or_product_operands(pool, t, next)) {
      std::reverse(next.begin(), next.end());
      return false;
    }
    auto p = pool.as_pow(t);
    if (!p) return true;
    auto n = pool.small_integer(p->second);
    if (!n || *n < 0) return true;
    next.push_back(p->first);
    return false;
  });
  return !other;
}

std::optional<std::pair<ExprId, ExprId>> as_linear(ExprId e, ExprId x, const ExprPool& pool) {
  // The coefficient of one term a·x (a free of x), or nothing.
  auto coefficient = [&](ExprId t) -> std::optional<ExprId> {
    if (t == x) return pool.integer(1);
    auto m = pool.as_mul(t);
    if (!m) return std::nullopt;
    std::vector<ExprId> rest;
    bool seen_x = false;
    for (ExprId f : *m) {
      if (f == x && !seen_x) {
        seen_x = true;
      } else if (free_of(f, x, pool)) {
        rest.push_back(f);
      } else {
        return std::nullopt;
      }
    }
    if (!seen_x) return std::nullopt;
    if (rest.empty()) return pool.integer(1);
    return rest.size() == 1 ? rest[0] : pool.mul(std::move(rest));
  };
  std::optional<std::pair<ExprId, ExprId>> out;
  if (auto s = pool.as_add(e)) {
    std::optional<ExprId> a;
    std::vector<ExprId> b;
    for (ExprId t : *s) {
      if (free_of(t, x, pool)) {
        b.push_back(t);
        continue;
      }
      auto c = coefficient(t);
      if (!c || a) return std::nullopt;
      a = c;
    }
    if (!a) return std::nullopt;
    const ExprId bb = b.empty() ? pool.integer(0) : b.size() == 1 ? b[0] : pool.add(std::move(b));
    out = std::pair{*a, bb};
  } else if (auto c = coefficient(e)) {
    out = std::pair{*c, pool.integer(0)};
  }
  // An unsimplified 0·x is no linear argument: 1/a would divide by zero. Nor
  // is a rate that is zero in disguise (√2·√2 − 2): the rules divide by it.
  if (out && is_number_zero(pool, out->first)) return std::nullopt;
  if (out && pool.kind(out->first) != NodeKind::Integer &&
      pool.kind(out->first) != NodeKind::Rational &&
      is_number_zero(pool, simplify::simplified(out->first, pool)))
    return std::nullopt;
  return out;
}

bool is_inverse_trig_name(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kNames = {"asin",  "acos",  "atan",
                                                             "asinh", "acosh", "atanh"};
  for (std::string_view n : kNames)
    if (n == name) return true;
  return false;
}

namespace {
// Whether `hit` holds at e or at an operand below it. Small expressions take
// the bounded walk (a shared node met twice gets the same answer twice); one
// too large for it is walked again, each node once.
template <class Hit>
bool any_operand_node(ExprId e, const ExprPool& pool, Hit&& hit) {
  const auto small = walk::bounded_pre_order(
      pool, e, [&](ExprId t) { return hit(t) ? walk::Next::End : walk::Next::Into; });
  if (small != walk::Bounded::TooLarge) return small == walk::Bounded::Ended;
  return walk::pre_order_operands(pool, e, walk::OperandOrder::LastFirst, [&](ExprId t) {
    return hit(t) ? walk::Next::End : walk::Next::Into;
  });
}
}  // namespace

bool contains_inverse_trig(ExprId e, const ExprPool& pool) {
  return any_operand_node(e, pool, [&](ExprId t) {
    auto f = pool.func_view(t);
    return f && is_inverse_trig_name(f->head.name());
  });
}

bool divides_by_zero(ExprId e, const ExprPool& pool) {
  return any_operand_node(e, pool, [&](ExprId t) {
    if (pool.kind(t) != NodeKind::Pow) return false;
    auto p = pool.as_pow(t);
    if (!is_number_zero(pool, p->first)) return false;
    auto n = walk::to_exact_rational(pool, p->second);
    return n && n->sign() < 0;
  });
}

std::uint64_t operation_count(ExprId e, const ExprPool& pool) {
  // The count of the tree (not the DAG): a shared operand counts each time.
  walk::Memo<std::uint64_t> memo;
  std::array<ExprId, 2> pair{};
  return walk::post_order(
      e, memo, [] {},
      [&](ExprId t, std::vector<ExprId>& kids) {
        const auto ops = walk::operands(pool, t, pair);
        kids.assign(ops.begin(), ops.end());
      },
      [&](ExprId t) {
        std::uint64_t n = 0;
        const auto ops = walk::operands(pool, t, pair);
        if (pool.as_pow(t)) {
          for (ExprId c : ops) n += memo.at(c);
          n += 2;
        } else {
          for (ExprId c : ops) n += memo.at(c) + 1;
        }
        return n;
      });
}

}  // namespace vortanix::engine
