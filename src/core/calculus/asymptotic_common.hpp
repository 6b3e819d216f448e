#pragma once
// What the asymptotic engines share: the report with its hypotheses and
// numeric corroboration, the numeric o()-gate, a double-precision complex
// root finder, and rational functions as quotients of dense polynomials.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/number.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/dense/dense_q.hpp"

namespace vortanix {

struct Hypothesis {
  std::string statement;
  bool assumed = false;
  static Hypothesis checked(std::string s) { return {std::move(s), false}; }
  static Hypothesis assumed_(std::string s) { return {std::move(s), true}; }
  std::string_view status() const { return assumed ? "assumed" : "checked"; }
};

struct VerificationPoint {
  double at = 0;
  double reference = 0;
  double approximation = 0;
  double relative_error = 0;
};

enum class Rigor : std::uint8_t { ProvedUnderHypotheses, NumericallyConsistent };

struct AsymptoticReport {
  std::vector<ExprId> terms;
  std::vector<Hypothesis> hypotheses;
  std::vector<VerificationPoint> verification;
  std::vector<std::string> derivation;
  std::string method;
  ExprId var = 0;
  Rigor rigor = Rigor::NumericallyConsistent;

  std::optional<ExprId> leading() const {
    return terms.empty() ? std::nullopt : std::optional<ExprId>(terms.front());
  }
  // NaN entries skipped; nothing when verification is empty.
  std::optional<double> max_relative_error() const;
  bool all_hypotheses_checked() const;
};

// A rational function as a quotient of polynomials over Q (the dense
// layer's Q[x]), neither reduced nor normalised.
struct DenseQuotient {
  RatUniPoly num;
  RatUniPoly den;
};

namespace asymptotic_common {

// How many leading terms the reference values corroborate (0 … T).
std::size_t numeric_o_gate(const std::vector<double>& reference,
                           const std::vector<std::vector<double>>& term_values, double tolerance);
std::vector<VerificationPoint> residuals(const std::vector<double>& points,
                                         const std::vector<double>& reference,
                                         const std::vector<std::vector<double>>& term_values,
                                         std::size_t n);
// Durand–Kerner on double coefficients (constant first); nothing when the
// iteration fails.
std::optional<std::vector<std::pair<double, double>>> complex_roots(std::vector<double> coeffs);
std::optional<DenseQuotient> to_rational_function(const ExprPool& pool, ExprId expr, ExprId var);

// x rounded to 12 decimals as an exact rational node; 0 for non-finite x.
ExprId rounded_rational_expr(const ExprPool& pool, double x);

}  // namespace asymptotic_common

}  // namespace vortanix
