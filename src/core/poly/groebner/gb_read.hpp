#pragma once
// The one reader of pool expressions into GbPoly, sparse polynomials over Q
// in the slots of a caller's variable list: sums, products and integer powers
// of the variables and rational numbers. The reader recurses: callers bound
// the depth. An exponent sum past 32 bits is refused (ExponentTooLarge), not
// wrapped; a budget stop is thrown as budget::Stop. Bodies in gb_read.cpp.
//
// It reads in one of two ways, each some callers':
//   Equations    the equation solvers' and the Gröbner bindings': any node
//                equal to vars[i] is variable i (jets and other non-symbol
//                variables included); finite floats are read as the
//                rationals they are; an exponent is an Integer of magnitude
//                below 2³², a negative one only on a nonzero constant base
//                (NegativeExponent, with the exponent's text, otherwise);
//                the budget's size check before each product, powers by
//                squaring under it, no other poll.
//   Certificate  the positivity certificates': only a symbol is a variable;
//                every float is refused (NonIntegerCoefficient); an exponent
//                is an Integer in the signed 32-bit range, a negative one on
//                a constant base (NegativeExponent) that is not zero
//                (ZeroDenominator); one budget poll at each node, products
//                polled per row as well.
// In both, a symbol outside the list is UnexpectedSymbol, a function
// UnsupportedFunction, and any other node UnsupportedFunction with its kind
// in `node`.
//
// gb_read_text gives the plain text each way's callers report.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "core/kernel/pool.hpp"
#include "core/poly/groebner/gb_poly.hpp"
#include "core/poly/poly_error.hpp"

namespace vortanix::groebner {

enum class GbRead { Equations, Certificate };

// The result has n_vars = n; a variable's slot must be below n.
std::expected<GbPoly, PolyExprError> read_gb_poly(ExprId e, std::span<const ExprId> vars,
                                                  std::uint64_t n, const ExprPool& pool,
                                                  GbRead how);
inline std::expected<GbPoly, PolyExprError> read_gb_poly(ExprId e, std::span<const ExprId> vars,
                                                         const ExprPool& pool, GbRead how) {
  return read_gb_poly(e, vars, vars.size(), pool, how);
}

// "free symbol 'z' not in variable list" (Equations), "symbol `z` is not
// among the declared variables; …" (Certificate), ...
std::string gb_read_text(const PolyExprError& error, GbRead how);

}  // namespace vortanix::groebner
