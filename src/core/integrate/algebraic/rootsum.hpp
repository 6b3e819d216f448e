#pragma once
// RootSum log parts written out: rational roots, one quadratic factor, or a
// biquadratic quartic, with logarithms and arctangents; where a root cannot
// be written with square roots the whole expansion fails.
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "core/integrate/exact/poly_rde.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::algebraic {
// The children of a node, marking a placeholder symbol ("$euler…",
// "$param…") and a RootSum node respectively; a RootSum's children are
// not listed by the second.
std::vector<ExprId> children_flag_placeholder(const ExprPool& pool, ExprId node, bool& mark);
std::vector<ExprId> children_flag_rootsum(const ExprPool& pool, ExprId node, bool& mark);
bool contains_rootsum(ExprId node, const ExprPool& pool, std::unordered_set<ExprId>& visited);
bool contains_placeholder(ExprId node, const ExprPool& pool);
}  // namespace vortanix::algebraic

namespace vortanix::rootsum_expand {

// u + v·√w with w > 0 (v = 0 for a rational): a discriminant whose sign is
// decided exactly.
struct Surd {
  BigRat u;
  BigRat v;
  BigRat w;
  int sign() const;
};

struct RootGroup {
  enum class Tag : std::uint32_t { Rational = 0, Quadratic = 1 } tag = Tag::Rational;
  ExprId root = 0;                // Rational
  ExprId b = 0, c = 0, disc = 0;  // Quadratic: x² + b·x + c, disc = b² − 4c
  Surd disc_value{};
};

std::optional<ExprId> expand_rootsums(ExprId e, const ExprPool& pool);
// Whether the roots of the polynomial (constant term first) can be written.
bool from_rationals(std::span<const BigRat> coefficients, const ExprPool& pool);
std::optional<std::vector<RootGroup>> root_groups(const QList& poly, const ExprPool& pool);
std::optional<std::vector<RootGroup>> biquadratic_factors(const BigRat& b, const BigRat& c,
                                                          const ExprPool& pool);
std::optional<ExprId> expand_node(ExprId e, const ExprPool& pool);
ExprId sqrt_rational(const BigRat& q, const ExprPool& pool);
ExprId sqrt_expr(ExprId e, const ExprPool& pool);
ExprId negate(ExprId e, const ExprPool& pool);
ExprId fold_sqrt_powers(ExprId e, const ExprPool& pool);
ExprId combine_like_terms(ExprId e, const ExprPool& pool);
// 1..|n| dividing n, for 1 ≤ |n| ≤ 4096; empty otherwise.
std::vector<BigInt> small_divisors(const BigInt& n);

}  // namespace vortanix::rootsum_expand
