#pragma once
// Between pool expressions and Q(x), Q(x)[y], Q(x)(y). The readers refuse
// by returning nothing; the printers only add nodes to the pool.
#include <cstdint>
#include <optional>
#include <tuple>

#include "core/holonomic/telescope/qfrac2.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::qfield {

// Reads the expression as an element of Q(x)(y); depth counts the levels
// below the root already taken (callers pass 0), and more than 64 refuses.
// Integer powers are read for |e| <= 32.
std::optional<QFrac2> expr_to_frac2(ExprId e, ExprId x, ExprId y, const ExprPool& pool,
                                    std::uint32_t depth = 0);
// (a, b, c) with e = a·x + b·y + c, a and b 64-bit integers, c rational.
std::optional<std::tuple<std::int64_t, std::int64_t, BigRat>> expr_to_affine(ExprId e, ExprId x,
                                                                             ExprId y,
                                                                             const ExprPool& pool);
// (A, B) with p = A·x + B.
std::optional<std::pair<BigRat, BigRat>> split_linear(const QFrac& p);
// An Integer node in the signed 32-bit range.
std::optional<std::int32_t> expr_small_int(ExprId e, const ExprPool& pool);

ExprId poly_to_expr(const ExprPool& pool, ExprId var, const RatUniPoly& p);
ExprId frac_to_expr(const ExprPool& pool, ExprId var, const QFrac& f);
ExprId qfracpoly_to_expr(const ExprPool& pool, ExprId x, ExprId y, const QFracPoly& p);
ExprId frac2_to_expr(const ExprPool& pool, ExprId x, ExprId y, const QFrac2& f);

}  // namespace vortanix::qfield
