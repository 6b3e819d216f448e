#pragma once
// The three-valued zero test behind every pivot, singularity and vanishing
// decision on symbolic matrix entries, and the error that names an expression
// that stayed undecided (carried by the matrix errors that refuse for it).
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/kernel/view.hpp"
#include "core/matrix/matrix_error.hpp"

namespace vortanix {

class ExprPool;

// The byte values are part of the interface.
enum class ZeroVerdict : std::uint8_t { Zero = 0, NonZero = 1, Undecided = 2 };

enum class ZeroTestSubject : std::uint8_t { Entry = 0, Determinant = 1 };

namespace zero_test {

// Simplifies `expr` (default rules) and decides the result.
ZeroVerdict is_zero(const ExprPool& pool, ExprId expr);
// Literal, structural (depth < 8), probing with real or else complex balls
// (at three generic points with 128 bits; a constant at 128, then 1024 bits),
// then exact arithmetic on square roots of rationals (quadratic_zero.hpp),
// then four simplifier passes. A ball never proves a zero.
ZeroVerdict decide(const ExprPool& pool, ExprId expr, std::uint32_t depth);
// Zero / NonZero for Integer, Rational and Float nodes; nothing otherwise.
std::optional<ZeroVerdict> literal_verdict(const ExprPool& pool, ExprId expr);
// Collects the distinct symbols of expr (first-visit order); false when expr
// holds something that cannot be probed with real balls (I, infinities,
// piecewise ...).
bool collect_probe_symbols(const ExprPool& pool, ExprId expr, std::unordered_set<ExprId>& visited,
                           std::vector<ExprId>& symbols);
bool may_be_unbounded(const ExprPool& pool, ExprId expr, std::uint32_t depth);

// The refusal for an undecided `expr`, rendered with the plain display.
ZeroTestError undecided(const ExprPool& pool, ExprId expr, ZeroTestSubject subject);

}  // namespace zero_test
}  // namespace vortanix
