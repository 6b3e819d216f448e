#pragma once
// Complex double evaluation of expressions with some symbols bound.
#include <complex>
#include <cstdint>
#include <expected>
#include <unordered_map>

#include "core/eval/eval_error.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix {

using Complex = std::complex<double>;
// Symbol id -> value.
using ComplexBindings = std::unordered_map<ExprId, Complex>;

namespace eval {

// Knows numbers, sums, products, powers and re, im, sin, cos, exp, log, arg,
// sqrt, conjugate, acos, atan (principal values; a point on a cut is
// refused); an unbound symbol named "I" of domain Complex is i.
std::expected<Complex, EvalError> eval_complex(const ExprPool& pool, ExprId id,
                                               const ComplexBindings& bindings);
// As eval_complex, but a value with an infinite or NaN part is NonFiniteResult.
std::expected<Complex, EvalError> eval_complex_finite(const ExprPool& pool, ExprId id,
                                                      const ComplexBindings& bindings);

std::expected<Complex, EvalError> complex_powi(Complex z, std::int64_t n);
std::expected<Complex, EvalError> complex_pow(Complex z, Complex w);
Complex complex_sqrt(Complex z);
// Exact q^n; 0 to a negative power is ZeroToNegativePower.
std::expected<BigRat, EvalError> rational_powi(BigRat q, std::int64_t n);

}  // namespace eval
}  // namespace vortanix
