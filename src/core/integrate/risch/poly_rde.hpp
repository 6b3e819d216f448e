#pragma once
// Dense univariate polynomials over Q as plain coefficient lists (constant
// term first, zero is the empty list), the conversions between them and
// pool expressions, and the small expression tests of the exponential case.
// Inputs may carry trailing zeros; results are trimmed unless said otherwise.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/kernel/number.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix {

using QList = std::vector<BigRat>;

namespace poly_rde {
QList trim(QList p);
// −1 for a list that is empty or all zero.
std::int64_t degree(const QList& p);
QList add(const QList& a, const QList& b);
QList mul(const QList& a, const QList& b);
QList one();

// e as a polynomial in x over Q (integers of any size): sums of c·xⁿ with c numeric, and products
// of numeric factors with one such term. Nothing otherwise, and nothing for
// an exponent whose list would pass the size cap; a budget stop is thrown
// as budget::Stop.
std::optional<QList> from_expr(ExprId e, ExprId x, const ExprPool& pool);
bool collect_terms(ExprId e, ExprId x, const ExprPool& pool, QList& acc);
// The exact value of a number built from Integer, Rational, Mul and Pow
// (integer exponents, by squaring; nothing past the size cap).
std::optional<BigRat> const_value(ExprId e, const ExprPool& pool);
ExprId to_expr(const QList& p, ExprId x, const ExprPool& pool);
ExprId rational_to_expr(const BigRat& q, const ExprPool& pool);
}  // namespace poly_rde

namespace dense {
QList scale(const QList& p, const BigRat& c);
QList derivative(const QList& p);
QList antiderivative(const QList& p);
BigRat eval(const QList& p, const BigRat& t);
}  // namespace dense

namespace rational_rde {
QList monic(const QList& p);
// b must not be zero (an internal fault otherwise).
std::pair<QList, QList> divrem(const QList& a, const QList& b);
QList quo(const QList& a, const QList& b);
QList sub(const QList& a, const QList& b);
bool equal(const QList& a, const QList& b);
BigRat coeff(const QList& p, std::int64_t i);
// By squaring: absent past the size cap; a budget stop is thrown.
std::optional<QList> pow(const QList& p, std::uint32_t n);
// Monic, through FLINT's integer gcd; gcd(0, 0) is the empty list.
QList gcd(const QList& a, const QList& b);
// The integer polynomial proportional to p, as coefficients.
std::vector<BigInt> to_integer_coeffs(const QList& p);
}  // namespace rational_rde

namespace rational_integrate {
// Absent when cancelled or out of budget (one tick).
std::optional<QList> gcd_checked(const QList& a, const QList& b);
}  // namespace rational_integrate

namespace exp_case {
// The value of an integer expression (Integer, Add, Mul, Pow with exponent
// 0..32) in 64 bits, looking at most `depth` levels down.
std::optional<std::int64_t> eval_small_integer(ExprId e, const ExprPool& pool, std::uint32_t depth);
bool depends_on(ExprId e, ExprId x, const ExprPool& pool);
// (c, r) with e = c·r and c free of x.
std::pair<ExprId, ExprId> split_constant_factor(ExprId e, ExprId x, const ExprPool& pool);
ExprId mul_unless_one(ExprId a, ExprId b, const ExprPool& pool);
}  // namespace exp_case

namespace risch_detail {
// A dense result of `size` entries: refused (false) past the absolute cap,
// otherwise checked against the budget (a refusal is thrown as budget::Stop).
bool admit_size(std::uint64_t size);
}  // namespace risch_detail

}  // namespace vortanix
