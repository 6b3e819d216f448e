#pragma once
// Native code for a kernel: two functions generated at run time, one point and
// a counted loop over points, calling back into the runtime functions below
// for powers and the elementary functions. native.cpp is the only file that
// sees the code generator.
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
double vortanix_pow(double, double);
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
