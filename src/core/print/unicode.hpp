#pragma once
// Readable Unicode text of an expression: Greek letters, vulgar fractions,
// superscript exponents and root signs. Walked on an explicit stack like the
// LaTeX writer, with exact numbers.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/print/written.hpp"

namespace vortanix::display {

Written write_unicode(const ExprPool& pool, ExprId id);
std::string to_unicode(const ExprPool& pool, ExprId id);

SignedText unicode_product(const ExprPool& pool, ExprId id);
// As latex_power: appends "x" (n = 1) or "x" followed by n in superscript.
bool unicode_power(const ExprPool& pool, ExprId factor, std::vector<std::string>& denominators);

std::string unicode_symbol(std::string_view name);
std::string unicode_func(std::string_view name, std::span<const ExprId> args, const ExprPool& pool);
std::string unicode_add(std::span<const ExprId> terms, const ExprPool& pool);
SignedText unicode_mul(std::span<const ExprId> factors, const ExprPool& pool);
std::string unicode_pow(ExprId base, ExprId exp, const ExprPool& pool);
std::string unicode_piecewise(std::span<const node::Branch> branches, ExprId default_value,
                              const ExprPool& pool);
std::string unicode_predicate(PredicateKind kind, std::span<const ExprId> args,
                              const ExprPool& pool);

// One glyph for the 18 fractions that have one (the pair as given, not
// reduced), else "num/den" in decimal.
std::string unicode_vulgar_fraction(const BigInt& num, const BigInt& den);
// Digits and signs as superscripts; nothing when another character occurs.
std::optional<std::string> unicode_superscript(std::string_view text);

// The text of `id`, in "(" ... ")" when its precedence is below `bound`.
std::string unicode_wrap_below(const ExprPool& pool, ExprId id, unsigned bound);

}  // namespace vortanix::display
