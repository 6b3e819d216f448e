#pragma once
// Read-only structural queries over pool nodes, the free-of and occurrence
// searches, and the fact walk behind the simplification depth gate. Every walk
// here is iterative and visits a shared subexpression once, so neither depth
// nor sharing can blow the stack or the running time.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vortanix {

namespace walk {
// Operands of Add and Mul, [base, exp] of Pow, arguments of Func; else empty.
IdList operands(const ExprPool& pool, ExprId id);
// The same as a span: into the node, or into `pair` for a power's [base, exp].
std::span<const ExprId> operands(const ExprPool& pool, ExprId id, std::array<ExprId, 2>& pair);
// Appends the operands of a sum or product to out; false, out untouched,
// for any other node.
bool append_sum_or_product_operands(const ExprPool& pool, ExprId id, std::vector<ExprId>& out);
// Exact value of a numeric expression built from Integer, Rational, Float
// (through its nearest double), Add and Mul; nothing for anything else.
std::optional<BigRat> to_exact_rational(const ExprPool& pool, ExprId id);

std::string symbol_name_or_x(const ExprPool& pool, ExprId id);
std::string symbol_name_or_xn(const ExprPool& pool, ExprId id, std::size_t n);
std::string symbol_name_or_yn(const ExprPool& pool, ExprId id, std::size_t n);
std::string symbol_name_or_pn(const ExprPool& pool, ExprId id, std::size_t n);
// "d<name>/dt" for a symbol, "d?/dt" otherwise.
std::string derivative_label(const ExprPool& pool, ExprId id);

bool is_minus_one(const ExprPool& pool, ExprId id);
bool is_integer_zero(const ExprPool& pool, ExprId id);
bool is_integer_two(const ExprPool& pool, ExprId id);
bool is_add(const ExprPool& pool, ExprId id);
bool is_mul(const ExprPool& pool, ExprId id);
// exp(x) with exactly one argument.
bool is_exp_of(const ExprPool& pool, ExprId id, ExprId x);
bool is_pi_symbol(const ExprPool& pool, ExprId id);
// The constant pi as every part of the system writes it: the symbol `pi`
// of the reals (one node; a `pi` of another domain would be a second one).
ExprId pi(const ExprPool& pool);
// The imaginary unit as the module writes it: "I" (ExprPool::imaginary_unit)
// or "ImagUnit", of domain Complex.
bool is_imaginary_symbol(const ExprPool& pool, ExprId id);
// Which of those constants occur at or below `id` (any node kind).
struct ConstantsUsed {
  bool pi = false;
  bool imaginary = false;
};
ConstantsUsed constants_used(const ExprPool& pool, ExprId id);
bool is_integer_symbol(const ExprPool& pool, ExprId id);
// Add 1, Mul 2, Pow 4, Func 8, Integer 16, Rational 32, Float 64, Symbol 128, other 256.
std::uint16_t kind_bit(const ExprPool& pool, ExprId id);

// target strictly below expr, through Add, Mul, Pow and Func.
bool occurs_in(const ExprPool& pool, ExprId expr, ExprId target);
// A non-commutative Symbol anywhere (a root sum's bound variable excluded).
bool has_noncommutative_symbol(const ExprPool& pool, ExprId id);
}  // namespace walk

namespace expr {
// 0 the Integer zero, 1 a positive Integer, 2 a negative Integer, 3 anything else.
std::uint8_t integer_sign_class(const ExprPool& pool, ExprId id);
// Same answer as ExprPool::occurs.
bool occurs_in(const ExprPool& pool, ExprId expr, ExprId target);
// Some id of the list is target or has it below, through ExprPool::children.
bool any_descendant_is(const ExprPool& pool, std::span<const ExprId> list, ExprId target);
// The same through ExprPool::operands.
bool any_algebraic_descendant_is(const ExprPool& pool, std::span<const ExprId> list, ExprId target);

// Every child of a node, in one fixed order: the operands of a sum or
// product; base, then exponent; the arguments of a function or predicate;
// each branch's condition then value, then the default; a quantifier's
// variable then body; the argument of O; a root sum's polynomial, variable
// and body. Leaves have none.
void append_all_children(const ExprPool& pool, ExprId id, std::vector<ExprId>& out);
// The node of `id`'s kind and head over `children`, given in the order of
// append_all_children. Sums and products go through the pool's constructors,
// which order and flatten them; an empty one is 0 or 1, a single operand
// stands for itself. A leaf is returned as it is.
ExprId with_all_children(const ExprPool& pool, ExprId id, std::span<const ExprId> children);

// expr is not var and var occurs free nowhere below it. Looks through every
// kind (a piecewise or a predicate that mentions var depends on it, and so
// does O(var)); a quantifier or root sum whose bound variable is var is free.
bool is_free_of_plain(const ExprPool& pool, ExprId expr, ExprId var);
bool is_free_of(const ExprPool& pool, ExprId expr, ExprId var);
using FreeOfMemo = std::unordered_map<ExprId, bool>;
// As is_free_of, with a memo the caller keeps across calls for one var.
bool is_free_of_memo(const ExprPool& pool, ExprId expr, ExprId var, FreeOfMemo& memo);
}  // namespace expr

namespace assumptions {
// One step of the fact walk: records the sign facts of a symbol, or pushes
// the node's children so that they pop first-child first.
void domain_facts(const ExprPool& pool, ExprId id, std::vector<SignFact>& facts,
                  std::vector<ExprId>& stack);
}  // namespace assumptions

}  // namespace vortanix
