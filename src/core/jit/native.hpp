#pragma once
// Native code for a kernel: two functions generated at run time, one point and
// a counted loop over points, calling back into the runtime functions below
// for powers and the elementary functions. native.cpp is the only file that
// sees the code generator.
#include <cmath>
#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

#include "core/jit/kernel.hpp"

namespace vortanix::jit::native {

std::expected<NativeCode, JitError> compile(ExprId root, std::span<const ExprId> inputs,
                                            const ExprPool& pool);

struct RuntimeFunction {
  std::string_view symbol;
  void* address;
  int arity;
};
// The 21 runtime functions, in their fixed order (vortanix_sin .. vortanix_sign).
std::span<const RuntimeFunction> runtime_functions();

// Integer exponents up to this size go through vortanix_powi.
inline constexpr double kMaxPowi = 64.0;

// (hi, lo) *= (bhi, blo) in double-double, renormalised; the exact operation
// order that the generated code repeats.
inline void dd_mul(double& hi, double& lo, double bhi, double blo) {
  const double p = hi * bhi;
  const double e = std::fma(hi, bhi, -p);
  const double t = std::fma(hi, blo, lo * bhi);
  const double s = e + t;
  hi = p + s;
  lo = s - (hi - p);
}

}  // namespace vortanix::jit::native

// What generated code calls; pure and thread-safe.
extern "C" {
double vortanix_sin(double);
double vortanix_cos(double);
double vortanix_exp(double);
double vortanix_log(double);
double vortanix_sqrt(double);
double vortanix_tan(double);
double vortanix_abs(double);
// pow, with x*x, x, 1/x, sqrt for the exponents 2, 1, -1, 1/2 and
// vortanix_powi for other integers up to kMaxPowi in size.
double vortanix_pow(double, double);
double vortanix_powi(double, int);
double vortanix_sinh(double);
double vortanix_cosh(double);
double vortanix_tanh(double);
double vortanix_asin(double);
double vortanix_acos(double);
double vortanix_atan(double);
double vortanix_asinh(double);
double vortanix_acosh(double);
double vortanix_atanh(double);
double vortanix_floor(double);
double vortanix_ceil(double);
double vortanix_round(double);
double vortanix_sign(double);
}
