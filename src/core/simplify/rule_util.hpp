#pragma once
// Node tests and term helpers the built-in rules share.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/kernel/pool.hpp"
#include "support/small_rat.hpp"

namespace vortanix::rules {

// The value of an Integer of one machine word, read in place; nothing for a
// larger Integer or any other node. Rules test most operands with it, so
// the kind is checked inline before any call.
inline std::optional<std::int64_t> small_integer(ExprId id, const ExprPool& pool) {
  if (pool.kind(id) != NodeKind::Integer) return std::nullopt;
  const mpz_srcptr z = pool.integer_view(id)->raw();
  if (z->_mp_size == 0) return 0;
  if (z->_mp_size != 1 && z->_mp_size != -1) return std::nullopt;
  const mp_limb_t limb = z->_mp_d[0];
  if (limb > static_cast<mp_limb_t>(INT64_MAX)) return std::nullopt;
  const auto v = static_cast<std::int64_t>(limb);
  return z->_mp_size < 0 ? -v : v;
}

// The value of an Integer or Rational node as a machine rational within the
// bound of support::SmallRat; nothing for a larger number or any other node.
std::optional<support::SmallRat> small_rational(ExprId id, const ExprPool& pool);
// The BigRat of a machine rational, set in place: it is canonical already.
BigRat small_rat_value(support::SmallRat q);

inline bool is_integer_zero(ExprId id, const ExprPool& pool) {
  return pool.kind(id) == NodeKind::Integer && pool.integer_view(id)->is_zero();
}
inline bool is_integer_one(ExprId id, const ExprPool& pool) { return small_integer(id, pool) == 1; }
// The Integer −1 or a Rational equal to −1.
bool is_minus_one(ExprId id, const ExprPool& pool);
bool is_one_half(ExprId id, const ExprPool& pool);
// An Integer or Rational below 0.
bool is_negative_number(ExprId id, const ExprPool& pool);
// 0^e with e a negative Integer or Rational: a division by zero.
bool is_zero_to_negative_power(ExprId id, const ExprPool& pool);

// pool.integer(0) and pool.integer(1), remembered per thread for the pool
// last asked (told apart by its address and hash keys): a rule that needs
// them on every offer pays the intern once, and the pool grows as it would.
ExprId integer_zero_node(const ExprPool& pool);
ExprId integer_one_node(const ExprPool& pool);

// What three rules test of a sum's terms, read in one pass over them and
// remembered per thread for the sum last asked: a wide sum is offered to
// flatten_add, add_zero and const_fold in turn. Nodes never change, so the
// facts hold for the pool's life; another pool is told apart by its address
// and hash keys.
struct SumShape {
  bool nested = false;       // some term is a sum
  bool zero = false;         // some term is the Integer 0
  std::uint8_t numbers = 0;  // Integer or Rational terms, counted up to 2
};
SumShape sum_shape(ExprId id, std::span<const ExprId> terms, const ExprPool& pool);
// Sums narrower than this are scanned by each rule itself.
inline constexpr std::size_t kSumShapeMinTerms = 64;

// pool.add and pool.mul of operands none of which is a sum (a product):
// the same node, interned without the flattening scan, and without a sort
// when the operands are in ascending order already. `commutative` tells
// whether every factor commutes.
ExprId add_unnested(std::vector<ExprId> terms, const ExprPool& pool);
ExprId mul_unnested(std::vector<ExprId> factors, bool commutative, const ExprPool& pool);

// The base itself for exponent 1, else base^exponent.
ExprId make_power(ExprId base, const BigInt& exponent, const ExprPool& pool);

// The value of an Integer or Rational node; nothing for every other node.
std::optional<BigRat> numeric_value(ExprId id, const ExprPool& pool);
// An Integer node for an integral value, else a Rational node.
ExprId number_node(const BigRat& value, const ExprPool& pool);

// A term as coefficient times rest; no coefficient means 1.
struct TermSplit {
  std::optional<BigRat> coefficient;
  ExprId rest = 0;
};
TermSplit split_coefficient(ExprId id, const ExprPool& pool, bool admit_rationals);
ExprId build_term(const BigRat& coefficient, ExprId rest, const ExprPool& pool);

// Small structural proofs with a depth budget (false at 0).
bool is_real(ExprId id, const ExprPool& pool, unsigned depth);
bool is_nonnegative(ExprId id, const ExprPool& pool, unsigned depth);

// Largest bit length of an exact power or product a rule computes.
std::uint64_t max_number_bits();

}  // namespace vortanix::rules
