#pragma once
// Lean 4 text of pooled expressions over the reals, and the name checks that
// keep a name from changing the statement it appears in.
#include <optional>
#include <string>
#include <string_view>

#include "core/kernel/pool.hpp"

namespace vortanix::lean {

// The prefix of a symbol name that Lean would read as one of its constants
// under the certificates' imports and `open`s (true, Real, Float, e, I, exp,
// …): the name `e` is written vx_e, and a name that already starts with the
// prefix gets it too, so no two names meet.
inline constexpr std::string_view kRenamePrefix = "vx_";
bool renamed_name(std::string_view name);
// The name a symbol is written under: renamed when it must be, else as it is.
std::string lean_name(std::string_view name);
// lean_name of the symbol's name, or "x" for anything but a symbol.
std::string lean_symbol_name(const ExprPool& pool, ExprId id);

// A Lean identifier that needs no quoting: ASCII or Greek letters, '_',
// digits and primes after the first, and not a keyword.
bool is_plain_identifier(std::string_view name);
// The symbol name (through lean_name) as Lean reads it back as one
// identifier: bare, or between «»; nothing when no quoting can make it safe
// (control characters, '«', '»').
std::optional<std::string> identifier_text(std::string_view name);
// The same without the renaming, for the heads of calls.
std::optional<std::string> quoted_identifier(std::string_view name);

// Every expression gets a text; what cannot be written (root sums,
// predicates, NaN, unquotable names, expressions too deep or too large to
// print) becomes "sorry", which every certificate writer refuses.
std::string expr_to_lean(const ExprPool& pool, ExprId id, bool negate_unit_factor);
std::string expr_to_lean_plain(const ExprPool& pool, ExprId id);
// "(3 : ℝ)", or "((-1 : ℝ) / (2 : ℝ))" for a fraction.
std::string rational_literal(const BigRat& r);
// Integer and Rational nodes only.
std::optional<std::string> number_text(const ExprPool& pool, ExprId id);
std::optional<std::string> symbol_text(const ExprPool& pool, ExprId id);

// Relative to the one real variable x named `name`: x, exact numbers, sums,
// products and powers; nothing for anything else.
std::optional<std::string> to_lean_term(const ExprPool& pool, ExprId id, ExprId x,
                                        std::string_view name);
// "(x : ℝ)" for x itself, else to_lean_term.
std::optional<std::string> child_text(const ExprPool& pool, ExprId id, ExprId x,
                                      std::string_view name);
// Untyped text of an exponent built from x, non-negative integers, sums and products.
std::optional<std::string> term_text(const ExprPool& pool, ExprId id, ExprId x,
                                     std::string_view name);

}  // namespace vortanix::lean
