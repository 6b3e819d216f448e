/*
 * Rewrites an expression node by node into a shape where equal inputs built differently tend to
 * meet. input_normal_form walks the expression with a memo and passes each rebuilt node to
 * normal_step, which picks a folder by node kind. fold_pow and fold_mul call each other: a power
 * of a product turns into a product of powers, and exponents joined in a product turn into a new
 * power. The pool interns nodes, so the folders compare and group bases by id and not by
 * structure.
 */
#include "core/kernel/normal_form.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/kernel/post_order.hpp"

namespace vortanix::expr {
namespace {

// A number to an integer power is folded only while the result stays small.
constexpr std::int64_t kMaxFoldedExponent = 4096;
constexpr std::uint64_t kMaxFoldedBits = 1u << 16;

std::optional<BigRat> number_value(const ExprPool& pool, ExprId id) {
  if (const BigInt* n = pool.integer_view(id)) return BigRat(*n);
  if (const BigRat* q = pool.rational_view(id)) return *q;
  return std::nullopt;
}

ExprId fold_pow(const ExprPool& pool, ExprId base, ExprId exp);
ExprId fold_mul(const ExprPool& pool, std::vector<ExprId> factors);

std::optional<ExprId> fold_number_pow(const ExprPool& pool, const BigRat& q, std::int64_t n) {
  if (q.is_zero() && n < 0) return std::nullopt;  // a division by zero stays visible
  // Negating n + 1 instead of n keeps INT64_MIN from overflowing; n = -3 gives 2 + 1 = 3.
  const std::uint64_t mag = n < 0 ? static_cast<std::uint64_t>(-(n + 1)) + 1
                                  : static_cast<std::uint64_t>(n);
  if (mag > static_cast<std::uint64_t>(kMaxFoldedExponent)) return std::nullopt;
  const std::uint64_t bits = std::max(q.num().bit_length(), q.den().bit_length());
  // Tested before any power is computed: a 16-bit numerator to the 4096 gives 65536 and folds, a
  // 17-bit one gives 69632 and stays a power.
  if (bits * mag > kMaxFoldedBits) return std::nullopt;
  const auto e = static_cast<std::uint32_t>(mag);
  BigRat p(q.num().pow(e), q.den().pow(e));
  if (n < 0) p = BigRat(BigInt(1)) / p;
  return pool.number(p);
}

ExprId fold_pow(const ExprPool& pool, ExprId base, ExprId exp) {
  const auto n = pool.small_integer(exp);
  if (!n || *n == 0) return pool.pow(base, exp);
  if (*n == 1) return base;
  if (auto q = number_value(pool, base)) {
    if (auto folded = fold_number_pow(pool, *q, *n)) return *folded;
    return pool.pow(base, exp);
  }
  if (auto inner = pool.as_pow(base)) {
    // (u^m)^n = u^(m·n) for an integer n; it would lose the pole of u = 0
    // when m < 0 and n < 0.
    const auto m = number_value(pool, inner->second);
    if (m && (m->sign() > 0 || *n > 0)) {
      const BigRat mn = *m * BigRat(BigInt(static_cast<long long>(*n)));
      const ExprId e = pool.number(mn);
      // (u^(1/2))^4 goes on as fold_pow(u, 2), since u may itself be a number, power or product;
      // (u^(1/3))^2 stops at u^(2/3).
      return mn.is_integer() ? fold_pow(pool, inner->first, e) : pool.pow(inner->first, e);
    }
    return pool.pow(base, exp);
  }
  // Distributing needs commuting factors: (A·B)^2 is A·B·A·B, not A^2·B^2. fold_mul then collects
  // the pieces, so (2·x)^3 ends as 8·x^3.
  if (auto factors = pool.as_mul(base); factors && pool.is_commutative(base)) {
    std::vector<ExprId> powers;
    powers.reserve(factors->size());
    for (ExprId f : *factors) powers.push_back(fold_pow(pool, f, exp));
    return fold_mul(pool, std::move(powers));
  }
  return pool.pow(base, exp);
}

ExprId product_of(const ExprPool& pool, std::vector<ExprId> factors) {
  if (factors.empty()) return pool.integer(1);
  if (factors.size() == 1) return factors.front();
  return pool.mul(std::move(factors));
}

ExprId fold_mul(const ExprPool& pool, std::vector<ExprId> factors) {
  const ExprId one = pool.integer(1);
  bool commutative = true;
  for (ExprId f : factors) commutative = commutative && pool.is_commutative(f);
  // The order of the factors carries meaning here, so only the factor 1 is dropped; comparing ids
  // finds it because the pool interns it once.
  if (!commutative) {
    std::erase(factors, one);
    return product_of(pool, std::move(factors));
  }
  // base -> (integer exponents, in order met); other factors pass as they are.
  struct Group {
    ExprId base;
    std::vector<std::int64_t> exps;
  };
  std::vector<Group> groups;
  std::unordered_map<ExprId, std::size_t> group_of;
  std::vector<ExprId> rest;
  BigRat coeff(BigInt(1));
  bool has_number = false;
  for (ExprId f : factors) {
    if (auto q = number_value(pool, f)) {
      coeff *= *q;
      has_number = true;
      continue;
    }
    ExprId base = f;
    std::int64_t e = 1;
    if (auto p = pool.as_pow(f)) {
      const auto n = pool.small_integer(p->second);
      // A symbolic, fractional or zero exponent joins no group, and its factor passes through
      // whole.
      if (!n || *n == 0 || *n == INT64_MIN) {
        rest.push_back(f);
        continue;
      }
      base = p->first;
      e = *n;
    }
    auto [it, fresh] = group_of.try_emplace(base, groups.size());
    if (fresh) groups.push_back({base, {}});
    groups[it->second].exps.push_back(e);
  }
  std::vector<ExprId> out;
  if (has_number && !(coeff == BigRat(BigInt(1)))) out.push_back(pool.number(coeff));
  for (const Group& g : groups) {
    bool same_sign = true;
    // 128 bits hold the true total, so the range test below cannot be fooled by a wrapped sum.
    __int128 sum = 0;
    for (std::int64_t e : g.exps) {
      same_sign = same_sign && ((e > 0) == (g.exps.front() > 0));
      sum += e;
    }
    // x^2·x^3 gives x^5, but x^2·x^3·x^-1 stays three factors: one exponent of the other sign
    // keeps the whole group apart.
    if (g.exps.size() > 1 && same_sign && sum >= INT64_MIN && sum <= INT64_MAX) {
      out.push_back(fold_pow(pool, g.base, pool.integer_i64(static_cast<std::int64_t>(sum))));
      continue;
    }
    // Kept apart: each factor as it came.
    for (std::int64_t e : g.exps)
      out.push_back(e == 1 ? g.base : pool.pow(g.base, pool.integer_i64(e)));
  }
  out.insert(out.end(), rest.begin(), rest.end());
  return product_of(pool, std::move(out));
}

// Only numbers are gathered, so x + x keeps both terms. 2 + x + (-2) totals 0 and returns x
// itself, with no Add around it.
ExprId fold_add(const ExprPool& pool, OperandView terms) {
  std::vector<ExprId> out;
  BigRat total;
  bool has_number = false;
  for (ExprId t : *terms) {
    if (auto q = number_value(pool, t)) {
      total += *q;
      has_number = true;
    } else {
      out.push_back(t);
    }
  }
  if (has_number && !total.is_zero()) out.push_back(pool.number(total));
  if (out.empty()) return pool.integer(0);
  if (out.size() == 1) return out.front();
  return pool.add(std::move(out));
}

ExprId normal_step(const ExprPool& pool, ExprId id) {
  switch (pool.kind(id)) {
    case NodeKind::Mul: {
      const OperandView f = pool.as_mul(id);
      return fold_mul(pool, std::vector<ExprId>(f->begin(), f->end()));
    }
    case NodeKind::Pow: {
      const auto [b, e] = *pool.as_pow(id);
      return fold_pow(pool, b, e);
    }
    case NodeKind::Add:
      return fold_add(pool, pool.as_add(id));
    // rational(4, 1) interns a Rational node distinct from the Integer 4; pool.number chooses the
    // Integer.
    case NodeKind::Rational:
      return pool.number(*pool.rational_view(id));
    default:
      return id;
  }
}

}  // namespace

ExprId input_normal_form(const ExprPool& pool, ExprId root, void (*poll)()) {
  // The memo lasts for this call alone, and the lambda lets the walk poll even when the caller
  // gave no function.
  walk::Memo<ExprId> memo;
  return walk::rebuild(
      pool, root, memo, [poll] { if (poll != nullptr) poll(); },
      [&pool](ExprId, ExprId rebuilt) { return normal_step(pool, rebuilt); });
}

}  // namespace vortanix::expr
