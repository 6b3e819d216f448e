#pragma once
// The integration code's names for Q[x] on bare lists (QList: the dense
// layer's, core/poly/dense/qlist.hpp), the conversions between such lists and
// pool expressions, and the small expression tests of the exponential case.
// Inputs may carry trailing zeros; results are trimmed unless said otherwise.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/kernel/number.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/dense/qlist.hpp"
#include "core/poly/dense/qx_read.hpp"

namespace vortanix {

namespace poly_rde {
using dense::qlist::add;
using dense::qlist::degree;
using dense::qlist::mul;
using dense::qlist::one;
using dense::qlist::trim;

// e as a polynomial in x over Q (integers of any size): sums of c·xⁿ with c numeric, and products
// of numeric factors with one such term. Nothing otherwise, and nothing for
// an exponent whose list would pass the size cap; a budget stop is thrown
// as budget::Stop. The dense reader's Nested form (dense::read_qx_polynomial).
std::optional<QList> from_expr(ExprId e, ExprId x, const ExprPool& pool);
using dense::const_value;
ExprId to_expr(const QList& p, ExprId x, const ExprPool& pool);
ExprId rational_to_expr(const BigRat& q, const ExprPool& pool);
}  // namespace poly_rde

namespace rational_rde {
using dense::qlist::coeff;
using dense::qlist::divrem;
using dense::qlist::equal;
using dense::qlist::gcd;
using dense::qlist::monic;
using dense::qlist::pow;
using dense::qlist::quo;
using dense::qlist::sub;
using dense::qlist::to_integer_coeffs;
}  // namespace rational_rde

namespace rational_integrate {
// The gcd after one poll of the budget (budget::Stop when it has run out or
// cancellation was requested).
QList gcd_checked(const QList& a, const QList& b);
}  // namespace rational_integrate

namespace exp_case {
using dense::eval_small_integer;
bool depends_on(ExprId e, ExprId x, const ExprPool& pool);
// (c, r) with e = c·r and c free of x.
std::pair<ExprId, ExprId> split_constant_factor(ExprId e, ExprId x, const ExprPool& pool);
ExprId mul_unless_one(ExprId a, ExprId b, const ExprPool& pool);
}  // namespace exp_case

namespace risch_detail {
using dense::admit_size;
}  // namespace risch_detail

}  // namespace vortanix
