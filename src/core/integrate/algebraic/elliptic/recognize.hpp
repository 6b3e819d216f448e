#pragma once
// Exact closed forms for doubles that numeric work puts back into the pool:
// integers, small-denominator rationals, rational multiples of square and
// fourth roots of small integers, and sums of two such terms; the exact value
// of the double when nothing simpler matches. The guess is never trusted:
// every candidate built from it is checked by its caller.
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "core/kernel/pool.hpp"

namespace vortanix::elliptic_output {

// The doubles put into the pool unrecognised (as their exact binary value or
// as a Float) while one answer is built. An answer built while the count
// grew carries a rounded number and is not exact: its caller declines it.
// The caller owns the count and hands it down to every recognition it asks
// for; a recognition without one is not counted.
struct InexactCount {
  std::uint64_t n = 0;
};

ExprId recognize_float(double x, const ExprPool& pool, InexactCount* seen = nullptr);
// The closed-form stages alone: nothing when only the exact value of the
// double would stand for x.
std::optional<ExprId> recognize_closed_form(double x, const ExprPool& pool);
// A closed form, else a Float node: a fitted coefficient that matches no
// closed form stays visibly approximate.
ExprId recognize_constant(double x, const ExprPool& pool, InexactCount* seen = nullptr);

// p/q as an Integer or canonical Rational node; q = 0 is an internal fault.
ExprId rational_node(std::int64_t p, std::int64_t q, const ExprPool& pool);
// (p/q) * e, written as e or -1 * e for +-1.
ExprId rational_times(std::int64_t p, std::int64_t q, ExprId e, const ExprPool& pool);
// Trial division; false below 2.
bool is_squarefree(std::int64_t n);

// The continued-fraction convergent p/q of v > 0 with q <= max_den within
// (v + 1) 1e-11; nothing when the expansion leaves the 64-bit range first.
struct Fraction {
  std::int64_t p;
  std::int64_t q;
};
std::optional<Fraction> approximate(double v, std::int64_t max_den);

}  // namespace vortanix::elliptic_output

namespace vortanix::algebraic {

// Whether e or a node below it is a placeholder symbol of the
// parametrisation ("$euler...", "$param..."); each node is entered once per
// visited set, and one already visited answers false.
bool mentions_placeholder(ExprId e, const ExprPool& pool, std::unordered_set<ExprId>& visited);

}  // namespace vortanix::algebraic
