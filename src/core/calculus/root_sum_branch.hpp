#pragma once
// Limits of sums over the roots of a polynomial, Σ_{P(r)=0} c(r)·log(A(x, r)),
// where the logarithms' principal branch matters: the constant a log of a
// negative leading coefficient leaves at infinity (±iπ by the side from
// which each root's argument approaches the cut), and the value at a finite
// point where every logarithm is continuous.
#include <optional>
#include <vector>

#include "core/kernel/number.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::root_sum_branch {

using RatPoly = std::vector<BigRat>;  // constant term first, trimmed

// The coefficients of A in x (constant term first), each a polynomial in r
// with rational coefficients; nothing when A is not a polynomial in x and r
// with rational coefficients (or is larger than the reader's bounds).
std::optional<std::vector<RatPoly>> coefficients_in(const ExprPool& pool, ExprId a, ExprId x,
                                                    ExprId r);

// For A(x, r) = Σ_k a_k(r)·x^k of degree d in x with a_d = ℓ < 0 free of r:
// as x → +∞, log A = d·log x + log(−ℓ) + iπ·σ(r) + o(1), σ = ±1 by the side
// of the cut from which A/(ℓ·x^d) − 1 approaches 0. The constant
// iπ·Σ_{P(r)=0} c(r)·σ(r), exactly, when P has no real root and each of its
// irreducible factors has roots written by radicals here (degree 2, a
// biquadratic after a shift, a reciprocal quartic), or has only real roots
// over which Σ c(r) = 0 (the constant is real); nothing otherwise.
std::optional<ExprId> branch_constant(const ExprPool& pool, const RatPoly& p, const RatPoly& c,
                                      const std::vector<RatPoly>& a);

// The value at x = point of the root sum `node` (body Σ_j c_j(r)·log(A_j)
// plus terms free of x), when every logarithm is continuous there: A_j(point,
// r) is nonzero at every root and off the negative real axis at every root
// off the real line, and positive at the real roots. The point must be a
// rational number. Nothing when any of that is not shown.
// q^(1/n) for a rational q > 0 in its simplest form c·m^(1/n): c rational,
// m an integer without an n-th power factor below 5000 (nor a cofactor
// that is an n-th power); (1/32)^(1/2) is (1/8)·2^(1/2). Anything else is
// left as the plain power.
ExprId rational_radical(const ExprPool& pool, const BigRat& q, std::int64_t n);

// e with each power of a positive rational to a fraction m/n (|m| <= 8)
// written as rational_radical gives it, then simplified; e itself when
// there is none.
ExprId fold_radicals(const ExprPool& pool, ExprId e);

std::optional<ExprId> value_at_point(const ExprPool& pool, ExprId node, ExprId x, ExprId point);

}  // namespace vortanix::root_sum_branch
