#pragma once
// Node tests and term helpers the built-in rules share.
#include <cstdint>
#include <optional>

#include "core/kernel/pool.hpp"

namespace vortanix::rules {

bool is_integer_zero(ExprId id, const ExprPool& pool);
bool is_integer_one(ExprId id, const ExprPool& pool);
// The Integer −1 or a Rational equal to −1.
bool is_minus_one(ExprId id, const ExprPool& pool);
bool is_one_half(ExprId id, const ExprPool& pool);
// An Integer or Rational below 0.
bool is_negative_number(ExprId id, const ExprPool& pool);
// 0^e with e a negative Integer or Rational: a division by zero.
bool is_zero_to_negative_power(ExprId id, const ExprPool& pool);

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
