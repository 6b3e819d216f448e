#pragma once
// Exact isolation of the distinct real roots of an integer polynomial:
// continued fractions with Descartes' rule of signs over Möbius boxes, then a
// pass that turns intervals around rational roots into exact points.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "core/flint/poly.hpp"
#include "core/kernel/number.hpp"
#include "core/kernel/view.hpp"
#include "core/poly/poly_error.hpp"

namespace vortanix {

class ExprPool;

// lo = hi: the rational root lo. lo < hi: exactly one root of the square-free
// part lies strictly inside.
struct RootInterval {
  BigRat lo;
  BigRat hi;
  // Truncated toward zero.
  double lo_f64() const { return lo.to_double(); }
  double hi_f64() const { return hi.to_double(); }
  // (numerator, denominator) in base 10, the sign on the numerator.
  std::pair<std::string, std::string> lo_exact() const;
  std::pair<std::string, std::string> hi_exact() const;
  friend bool operator==(const RootInterval&, const RootInterval&) = default;
};

// The intervals sorted by lo. `complete` is false when the search stopped at
// its box limit or at the budget before every box was examined: the roots of
// the boxes left unexamined are then missing from the list.
struct RealRoots {
  std::vector<RootInterval> intervals;
  bool complete = true;
};

namespace real_roots {

inline constexpr std::uint64_t kMaxBoxes = 500'000;

std::expected<RealRoots, RealRootOpError> isolate(const FlintPoly& poly);
std::expected<RealRoots, RealRootOpError> isolate_expr(ExprId expr, ExprId var,
                                                       const ExprPool& pool);

// The positive roots of p (trimmed, primitive, constant term nonzero) as
// (lo, hi) pairs in the order found; `complete` is cleared when the search
// stopped after `box_limit` boxes or at the budget.
std::vector<std::pair<BigRat, BigRat>> isolate_positive(const FlintPoly& p, bool& complete,
                                                        std::uint64_t box_limit = kMaxBoxes);

}  // namespace real_roots
}  // namespace vortanix
