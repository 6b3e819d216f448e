#pragma once
// LaTeX source of an expression. The walk runs on an explicit stack, so any
// depth renders; shared subexpressions are written at each occurrence, and
// numbers are written exactly, whatever their size.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/print/written.hpp"

namespace vortanix::display {

Written write_latex(const ExprPool& pool, ExprId id);
std::string to_latex(const ExprPool& pool, ExprId id);

// One term of a sum: the sign of an Integer, Rational or product, and the
// text of its magnitude; any other term has sign +1 and its own text.
SignedText latex_product(const ExprPool& pool, ExprId id);
// A factor x^(-n) (n an Integer within 64 bits) goes below the fraction bar:
// appends "x" (n = 1) or "{x}^{n}" and answers true; anything else, false.
bool latex_power(const ExprPool& pool, ExprId factor, std::vector<std::string>& denominators);

std::optional<std::string_view> latex_greek(std::string_view name);
std::string latex_symbol(std::string_view name);
std::string latex_func(std::string_view name, std::span<const ExprId> args, const ExprPool& pool);
std::string latex_add(std::span<const ExprId> terms, const ExprPool& pool);
SignedText latex_mul(std::span<const ExprId> factors, const ExprPool& pool);
std::string latex_pow(ExprId base, ExprId exp, const ExprPool& pool);
std::string latex_piecewise(std::span<const node::Branch> branches, ExprId default_value,
                            const ExprPool& pool);
std::string latex_predicate(PredicateKind kind, std::span<const ExprId> args, const ExprPool& pool);

// The text of `id`, in "\left(" ... "\right)" when its precedence is below `bound`.
std::string latex_wrap_below(const ExprPool& pool, ExprId id, unsigned bound);
std::string latex_frac(std::string_view num, std::string_view den);

}  // namespace vortanix::display
