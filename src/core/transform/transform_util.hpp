#pragma once
// Node builders and structural readers shared by the transform tables. They
// build nodes as written (the kernel constructors fold nothing); only simp
// normalises.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/transform/transforms.hpp"

namespace vortanix::transform {

// Rounds of differentiation one rule may run (t^n·f, n^k·x[n]).
inline constexpr std::uint64_t kMaxDiffRounds = 256;
// Nesting of the forward tables' rules, past which a call is refused.
inline constexpr std::uint32_t kMaxRuleDepth = 32;

// The refusals of the tables: no rule matches, or the inverse has no entry.
TransformError no_rule(std::string reason);
TransformError cannot_invert(std::string reason);

struct Builders {
  const ExprPool& pool;
  ExprId zero, one;
  explicit Builders(const ExprPool& p) : pool(p), zero(p.integer(0)), one(p.integer(1)) {}

  ExprId simp(ExprId e) const;
  ExprId neg(ExprId a) const { return pool.mul({pool.integer(-1), a}); }
  ExprId recip(ExprId a) const { return pool.pow(a, pool.integer(-1)); }
  std::string text(ExprId e) const;
  // Empty: 0 for a sum, 1 for a product; one element: itself.
  ExprId from_list(const std::vector<ExprId>& items, bool sum) const;
  std::vector<ExprId> factor_list(ExprId e) const;
  std::vector<ExprId> factor_list_add(ExprId e) const;
  ExprId product_except(const std::vector<ExprId>& factors, std::size_t k) const;
  // (free of x, the rest), each in order.
  std::pair<std::vector<ExprId>, std::vector<ExprId>> partition_terms(std::span<const ExprId> terms,
                                                                      ExprId x) const;
  std::optional<std::uint64_t> small_nonneg_integer(ExprId e) const;
  // e = a·x + b with a, b free of x.
  std::optional<std::pair<ExprId, ExprId>> affine_parts(ExprId e, ExprId x) const;
  std::optional<std::pair<ExprId, ExprId>> linear_term(ExprId e, ExprId x) const;
  std::optional<std::uint64_t> monomial_degree(ExprId e, ExprId x) const;
  // The degree in x of x, of a monomial in x or of a sum of them; 0 when free of x.
  std::optional<std::uint64_t> polynomial_degree(ExprId e, ExprId x) const;
  // A term read as num · base^(-order), base the one base of its negative
  // integer powers (unset when it has none). Nullopt when two such powers
  // have different bases or the order passes 63 bits.
  struct PoleSplit {
    std::optional<ExprId> base;
    std::uint64_t order = 0;
    std::vector<ExprId> num;
  };
  std::optional<PoleSplit> split_pole(ExprId term) const;
  std::optional<ExprId> monomial_coefficient(ExprId e, ExprId x, std::uint64_t d) const;
  // e = key·c (key one factor of the product, or e itself): c, which must be free of
  // `free_of` when one is given.
  std::optional<ExprId> cofactor(ExprId e, ExprId key,
                                 std::optional<ExprId> free_of = std::nullopt) const;
  // The inverse of a rational image term by term: the simplified sum of
  // `image` over the terms of its partial fractions in v, or the first refusal.
  Result sum_of_partial_fraction_images(ExprId f, ExprId v,
                                        const std::function<Result(ExprId)>& image) const;
};

}  // namespace vortanix::transform
