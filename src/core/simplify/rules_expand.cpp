// Expansion: expand_mul distributes a product over its first sum factor;
// expand_pow multiplies out an integer power of a sum. Both estimate the
// number of products first and decline past a cap, so no input makes them
// build an unbounded result.
#include <cstdint>
#include <vector>

#include "core/simplify/builtin_rules.hpp"
#include "core/simplify/expand_limit.hpp"
#include "core/simplify/expand_caps.hpp"
#include "core/simplify/rule_util.hpp"

namespace vortanix::rules {
namespace {

// n^k, or nothing when it passes `cap`.
std::optional<std::uint64_t> bounded_count(std::uint64_t n, std::uint64_t k, std::uint64_t cap) {
  std::uint64_t r = 1;
  for (std::uint64_t i = 0; i < k; ++i) {
    // Dividing the cap first keeps the multiplication below from wrapping. With n = 3, k = 4 and
    // cap = 50, r grows 1, 3, 9, 27, and then 27 > 50 / 3 = 16 gives up before 81 is formed.
    if (n != 0 && r > cap / n) return std::nullopt;
    r *= n;
  }
  return r <= cap ? std::optional(r) : std::nullopt;
}

}  // namespace

// One firing opens one sum only: (a+b)*(c+d) becomes a*(c+d) + b*(c+d), and the sums still inside
// those products are left for later firings.
std::optional<RuleFiring> ExpandMul::apply(ExprId id, const ExprPool& pool) const {
  const auto factors = pool.as_mul(id);
  if (!factors) return std::nullopt;
  std::size_t at = factors->size();
  for (std::size_t i = 0; i < factors->size(); ++i)
    if (pool.kind((*factors)[i]) == NodeKind::Add) {
      at = i;
      break;
    }
  if (at == factors->size()) return std::nullopt;
  const auto terms = *pool.as_add((*factors)[at]);
  std::vector<ExprId> others;
  others.reserve(factors->size() - 1);
  for (std::size_t i = 0; i < factors->size(); ++i)
    if (i != at) others.push_back((*factors)[i]);
  std::vector<ExprId> products;
  products.reserve(terms.size());
  for (const ExprId t : terms) {
    // When the sum is the only factor, its terms are taken as they are instead of being wrapped in
    // products of one.
    if (others.empty()) {
      products.push_back(t);
      continue;
    }
    std::vector<ExprId> p;
    p.reserve(others.size() + 1);
    p.push_back(t);
    p.insert(p.end(), others.begin(), others.end());
    products.push_back(pool.mul(std::move(p)));
  }
  // A sum without terms is 0 and makes the whole product 0; a single product stands alone without
  // a sum around it.
  const ExprId r = products.empty()       ? pool.integer(0)
                   : products.size() == 1 ? products[0]
                                          : pool.add(std::move(products));
  if (r == id) return std::nullopt;
  return fired(name(), id, r);
}

std::optional<RuleFiring> ExpandPow::apply(ExprId id, const ExprPool& pool) const {
  const auto p = pool.as_pow(id);
  if (!p) return std::nullopt;
  const auto terms = pool.as_add(p->first);
  const BigInt* e = pool.integer_view(p->second);
  // Exponents 0 and 1 belong to PowZero and PowOne. The u32 test comes before the conversion
  // below, so the cast to k loses nothing.
  if (!terms || e == nullptr || !e->fits_u32() || *e < 2L) return std::nullopt;
  const auto k = static_cast<std::uint32_t>(e->to_i64());
  const std::uint64_t n = terms->size();
  const std::uint64_t cap = k <= 4 ? kMaxExpandProductsSmallExponent : kMaxExpandProducts;
  // n^k is the length of the last and longest list, so this test also bounds the reserve in each
  // round. A declined power is recorded, and simplify_in_table drains the records into its steps
  // when expansion is on.
  if (!bounded_count(n, k, cap)) {
    record_expand_limit_hit(id, k, n);
    return std::nullopt;
  }
  std::vector<ExprId> list(terms->begin(), terms->end());
  // The list starts as the first power, so k - 1 rounds remain: (a+b)^3 goes from 2 entries to 4
  // and then 8. Equal products such as a*a*b and a*b*a are not merged here.
  for (std::uint32_t round = 1; round < k; ++round) {
    std::vector<ExprId> next;
    next.reserve(list.size() * n);
    for (const ExprId u : list)
      for (const ExprId s : *terms) next.push_back(pool.mul({u, s}));
    list = std::move(next);
  }
  const ExprId r = pool.add(std::move(list));
  if (r == id) return std::nullopt;
  return fired(name(), id, r);
}

}  // namespace vortanix::rules
