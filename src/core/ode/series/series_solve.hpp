#pragma once
// Truncated power-series and Frobenius solutions of p·y'' + q·y' + r·y = 0
// about x₀. Every candidate is substituted back as a lazy power series and
// its residual must vanish exactly in the first N coefficients.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/kernel/errors.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix {

using Coefficients = std::vector<BigRat>;  // constant term first

struct LogBase {
  BigRat exponent;
  Coefficients coeffs;
};

// t^ρ·Σ cₙtⁿ + γ·ln(t)·t^{ρ_b}·Σ bₙtⁿ with t = x − x₀.
struct SeriesSolution {
  BigRat exponent;
  Coefficients coeffs;
  std::optional<BigRat> log_coeff;
  std::optional<LogBase> log_base;  // present exactly with log_coeff
};

enum class PointKind : std::uint8_t { Ordinary, RegularSingular };

struct SeriesSolveResult {
  std::vector<SeriesSolution> solutions;
  std::uint64_t order = 0;
  ExprId x0 = 0;
  PointKind kind = PointKind::Ordinary;
};

namespace series_solve_error {
struct NotAnalyticAtPoint {
  std::string text;
  friend bool operator==(const NotAnalyticAtPoint&, const NotAnalyticAtPoint&) = default;
};
struct IrregularSingularPoint {
  friend bool operator==(const IrregularSingularPoint&, const IrregularSingularPoint&) = default;
};
struct IrrationalIndicialRoots {
  friend bool operator==(const IrrationalIndicialRoots&, const IrrationalIndicialRoots&) = default;
};
struct LeadingCoefficientZero {
  friend bool operator==(const LeadingCoefficientZero&, const LeadingCoefficientZero&) = default;
};
struct ResidualCheckFailed {
  std::string text;
  friend bool operator==(const ResidualCheckFailed&, const ResidualCheckFailed&) = default;
};
}  // namespace series_solve_error

class SeriesSolveError
    : public VariantError<
          series_solve_error::NotAnalyticAtPoint, series_solve_error::IrregularSingularPoint,
          series_solve_error::IrrationalIndicialRoots, series_solve_error::LeadingCoefficientZero,
          series_solve_error::ResidualCheckFailed> {
 public:
  using VariantError::VariantError;
  std::string message() const;
};

namespace series_solve {
inline constexpr std::uint64_t kMaxOrder = 1'048'576;
// The name of the expansion symbol; inputs holding it are refused by callers.
inline constexpr std::string_view kExpansionSymbol = "·t_series·";

// Some symbol below id (through every node kind) bears the expansion symbol's name.
bool holds_expansion_symbol(const ExprPool& pool, ExprId id);
// order ≤ kMaxOrder (callers check); polls the budget.
std::expected<SeriesSolveResult, SeriesSolveError> series_solve(const ExprPool& pool, ExprId x,
                                                                ExprId p, ExprId q, ExprId r,
                                                                ExprId x0, std::uint64_t order);
std::expected<Coefficients, SeriesSolveError> taylor_coefficients(ExprId e, ExprId t,
                                                                  std::uint64_t n,
                                                                  const ExprPool& pool);
std::expected<void, SeriesSolveError> check_residual(const Coefficients& p, const Coefficients& q,
                                                     const Coefficients& r, const SeriesSolution& s,
                                                     std::uint64_t n);
Coefficients ordinary_recurrence(const Coefficients& qh, const Coefficients& rh, BigRat c0,
                                 BigRat c1, std::uint64_t n);
Coefficients frobenius_coefficients(const Coefficients& ph, const Coefficients& qh,
                                    const BigRat& rho, std::uint64_t n);
ExprId solution_to_expr(const ExprPool& pool, const SeriesSolution& s, ExprId x, ExprId x0,
                        std::uint64_t order);
}  // namespace series_solve

}  // namespace vortanix
