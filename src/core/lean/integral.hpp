#pragma once
// Lean 4 certificates of definite integrals by the second fundamental theorem
// of calculus: an antiderivative found by pattern, a HasDerivAt proof of it at
// every point of the interval and an IntervalIntegrable proof of the
// integrand. The empty text means no certificate.
#include <optional>
#include <string>
#include <string_view>

#include "core/kernel/pool.hpp"
#include "core/lean/closures.hpp"
#include "core/lean/views.hpp"

namespace vortanix::lean {

extern const std::string_view kIntegralHeader;
extern const std::string_view kLogIntegralHeader;

struct IntegralParts {
  TextFnPtr antiderivative;  // F at the text of a point
  std::string deriv_proof;
  std::string integrable_proof;
};

// What an antiderivative of sin, cos or exp of k·x + c needs to be written at a point.
struct LinearInner {
  std::string inner_text;  // the Lean text of the argument u
  std::string variable;    // the variable's name
  std::string function;    // "Real.sin", "-Real.cos" or "Real.exp"
  std::string slope_text;  // the Lean text of k
  bool slope_is_one = false;
};

std::string definite_integral_certificate(ExprId f, ExprId x, ExprId a, ExprId b,
                                          const ExprPool& pool);

std::optional<IntegralParts> integral_proof_parts(const ExprPool& pool, ExprId f, ExprId x,
                                                  std::string_view name);
// `atom` is the expression classified as `cls`.
IntegralParts atom_integral_parts(const ExprPool& pool, const LeanAtom& cls, ExprId atom, ExprId x,
                                  std::string_view name);
// kind is one of the three linear classes; u is their argument.
IntegralParts linear_inner_integral_parts(const ExprPool& pool, AtomClass kind, ExprId u, ExprId x,
                                          std::string_view name);
std::string linear_inner_antiderivative(const LinearInner& state, std::string_view t);

}  // namespace vortanix::lean
