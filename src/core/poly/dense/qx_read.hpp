#pragma once
// The one reader of pool expressions into Q(x) and Q[x]: sums, products and
// integer powers of x and rational numbers. Nothing for anything else
// (another symbol, a float, a function, a radical, a non-integer exponent, a
// power of zero with a negative exponent). The readers recurse: callers
// bound the depth. Bodies in qx_read.cpp.
//
// read_qx, into Q(x), combines in one of three ways, each some caller's:
//   Reduced  every partial result in the layer's normal form (QxFrac::make),
//            polynomial sums and c·xⁿ terms summed without products, powers
//            by squaring under the size cap (budget::check_size); a stop met
//            while squaring declines (the caller's next checkpoint reports
//            it), the other polls throw budget::Stop;
//   Plain    products multiplied out and never reduced, exponents |k| ≤ 64,
//            powers by squaring (RatUniPoly::pow: its products poll, and a
//            stop is thrown as budget::Stop);
//   Pair     the integration code's (RatFn::from_expr): products multiplied
//            out and never reduced, one budget poll before each operand of
//            a sum or a product and one of the clock and cancellation per
//            row of the list products, an exponent any small integer
//            expression (eval_small_integer, 8 levels)
//            of magnitude below 2³², powers by the list squaring under the
//            size cap (qlist::pow); an integer leaf stays a one-entry list
//            even when it is 0.
//
// read_qx_polynomial, into Q[x] (trimmed lists), accepts one of two forms:
//   Nested   sums of sums, products of any constant factors (const_value)
//            with at most one factor in x, powers x^n with n a small integer
//            expression (admit_size on the list's length), constants free
//            of x; the constants' powers poll (qlist::rat_pow);
//   Written  a sum of terms written c, x, x^k or c·x^k (c a number, k a
//            literal 0 ≤ k < 4096) and nothing else, without polls; with
//            word_integers, also nothing for a number past 64 bits.
#include <cstdint>
#include <optional>

#include "core/kernel/pool.hpp"
#include "core/poly/dense/qlist.hpp"

namespace vortanix::dense {

// Q(x) as qx.hpp defines it; the header stays light for the polynomial
// reader's many includers.
struct QxRing;
template <class R>
struct Fraction;
using QxFrac = Fraction<QxRing>;

enum class QxRead { Reduced, Plain, Pair };

std::optional<QxFrac> read_qx(ExprId e, ExprId x, const ExprPool& pool, QxRead how);

enum class QxPolyForm { Nested, Written };
struct QxPolyRead {
  QxPolyForm form = QxPolyForm::Nested;
  // Written only.
  bool word_integers = false;
};

std::optional<QList> read_qx_polynomial(ExprId e, ExprId x, const ExprPool& pool,
                                        QxPolyRead how = {});

// The value of an integer expression (Integer, Add, Mul, Pow with exponent
// 0..32) in 64 bits, looking at most `depth` levels down.
std::optional<std::int64_t> eval_small_integer(ExprId e, const ExprPool& pool, std::uint32_t depth);
// The exact value of a number built from Integer, Rational, Mul and Pow
// (integer exponents, by squaring; nothing past the size cap).
std::optional<BigRat> const_value(ExprId e, const ExprPool& pool);

}  // namespace vortanix::dense
