#pragma once
// Shape tests and views relative to a certificate's variable x, from which
// the Lean writers pick their proof templates. Ids are compared, never names.
// The recursive tests follow the expression; their callers bound its depth.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vortanix::lean {

enum class AtomClass : std::uint8_t {
  Cos,
  Sin,
  Exp,
  Power,
  ReciprocalSquareSum,
  CosOfLinear,
  SinOfLinear,
  ExpOfLinear,
};

// The class of a derivative atom: n for Power, the order for
// ReciprocalSquareSum, the argument u for the three linear classes.
struct LeanAtom {
  AtomClass cls;
  std::int64_t n = 0;
  ExprId arg = 0;
  friend bool operator==(const LeanAtom&, const LeanAtom&) = default;
};

// --- numbers
bool is_integer_value(const ExprPool& pool, ExprId id, std::int64_t v);
bool is_one(const ExprPool& pool, ExprId id);
bool is_zero_number(const ExprPool& pool, ExprId id);
bool is_positive_number(const ExprPool& pool, ExprId id);
bool is_exact_number(const ExprPool& pool, ExprId id);

// --- views of one node
std::optional<ExprId> reciprocal_base(const ExprPool& pool, ExprId id);
std::optional<ExprId> double_reciprocal_base(const ExprPool& pool, ExprId id);
std::optional<std::pair<ExprId, std::int64_t>> int_power_parts(const ExprPool& pool, ExprId id);
std::pair<ExprId, std::int64_t> split_int_power(const ExprPool& pool, ExprId id);
std::optional<std::int64_t> is_symbol_power(const ExprPool& pool, ExprId id, ExprId x);
std::optional<std::int64_t> negative_var_power(const ExprPool& pool, ExprId id, ExprId x);
std::optional<std::string> pow_lemma_text(const ExprPool& pool, ExprId id, ExprId x);
std::optional<std::int64_t> reciprocal_multiple(const ExprPool& pool, ExprId id, ExprId x);
std::optional<std::int64_t> compound_interest_form(const ExprPool& pool, ExprId id, ExprId x);
// 1: (1 + x^2)^-1, 0: (x^2 + 1)^-1 in stored order, 2: neither.
int match_reciprocal_sum(const ExprPool& pool, ExprId id, ExprId x);
std::optional<ExprId> linear_coefficient(const ExprPool& pool, ExprId id, ExprId x);
// (number, other factor, 1 when the number is first else 0).
std::optional<std::tuple<ExprId, ExprId, int>> split_numeric_factor(const ExprPool& pool,
                                                                    ExprId id);
std::optional<LeanAtom> classify_atom(const ExprPool& pool, ExprId id, ExprId x);
std::optional<LeanAtom> general_atom(const ExprPool& pool, std::string_view fname, ExprId u,
                                     ExprId x);
// (position of the number: 1 first, 2 second; the number; the atom's class).
std::optional<std::tuple<int, ExprId, LeanAtom>> scaled_atom(const ExprPool& pool, ExprId id,
                                                             ExprId x);
std::optional<std::pair<std::string, ExprId>> chain_rule_call(const ExprPool& pool, ExprId id,
                                                              ExprId x);
// A non-negative Integer's digits or a symbol's name (not "pi" nor "∞").
std::optional<std::string> atom_literal(const ExprPool& pool, ExprId id);
// f(x): a call with exactly the argument x.
bool is_call_on_var(const ExprPool& pool, ExprId id, ExprId x);
// The name of a one-argument call at x.
std::optional<std::string_view> call_name_on_var(const ExprPool& pool, ExprId id, ExprId x);
bool is_reciprocal_of(const ExprPool& pool, ExprId id, ExprId x);
bool is_exp_of_neg_var(const ExprPool& pool, ExprId id, ExprId x);
bool is_sin_over_var(const ExprPool& pool, ExprId id, ExprId x);
bool is_one_over_var(const ExprPool& pool, ExprId id, ExprId x);
bool is_infinity_symbol(const ExprPool& pool, ExprId id);

// --- whole-expression tests
bool depends_on(const ExprPool& pool, ExprId id, ExprId x);
bool contains_infinity(const ExprPool& pool, ExprId id);
bool has_var_denominator(const ExprPool& pool, ExprId id, ExprId x);
bool is_rational_in(const ExprPool& pool, ExprId id, ExprId x);
bool var_in_exponent(const ExprPool& pool, ExprId id, ExprId x);
bool var_exponent_base_ok(const ExprPool& pool, ExprId id, ExprId x);
bool is_constant_term(const ExprPool& pool, ExprId id, ExprId x, std::optional<ExprId> allowed);
bool is_basic_elementary_in(const ExprPool& pool, ExprId id, ExprId x, bool allow_sqrt_log);
bool is_negative_power_form(const ExprPool& pool, ExprId id, ExprId x, bool& saw_negative);
bool is_provable_derivative_form(const ExprPool& pool, ExprId id, ExprId x, bool in_product);

// --- HasDerivAt proof terms
std::optional<std::string> deriv_term(const ExprPool& pool, ExprId id, ExprId x);
std::optional<std::string> scaled_var_deriv_term(const ExprPool& pool, ExprId a, ExprId b,
                                                 ExprId x);
std::optional<std::string> sum_deriv_term(const ExprPool& pool, ExprId a, ExprId b, ExprId x);
std::optional<std::string> product_deriv_term(const ExprPool& pool, ExprId a, ExprId b, ExprId x);
std::optional<std::string> basic_deriv_term(const ExprPool& pool, ExprId id, ExprId x);

}  // namespace vortanix::lean

namespace vortanix::display {

// The numeric coefficient and the other factors of a product, read factor by
// factor. Exact at any size: a big factor is never dropped from the value.
struct FactorAccumulator {
  BigInt numerator{1};
  BigInt denominator{1};
  std::vector<ExprId> others;
};
void accumulate_factor(const ExprPool& pool, ExprId factor, FactorAccumulator& acc);

}  // namespace vortanix::display
