#pragma once
// Truncated Taylor and Laurent expansion in one variable about a point.
//
// The expansion is built bottom-up as truncated power series: sums, products,
// integer and rational powers, exp, log, sin, cos and their hyperbolic kin by
// coefficient recurrences, any other differentiable unary function by its
// derivatives at the point of its argument. Coefficients are simplified
// expressions, so symbolic parameters and other variables pass through.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/calculus/calculus_error.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::series {

// Coefficient k belongs to u^(leading + k).
struct SeriesCoefficients {
  std::vector<ExprId> coefficients;
  std::int32_t leading = 0;
  ExprId u = 0;  // var - point, or var itself about the Integer 0
};

// A node count of the pool past which an expansion stops (SeriesStop without
// a budget error); none: no such limit.
using WorkCeiling = std::optional<std::uint64_t>;

// The expansion to `order` (an exclusive degree when the leading exponent s is
// >= 0; `order` coefficients from u^s when s < 0). `var` may be any node.
std::expected<SeriesCoefficients, SeriesError> expand(const ExprPool& pool, ExprId expr, ExprId var,
                                                      ExprId point, std::uint32_t order,
                                                      WorkCeiling ceiling = std::nullopt);

// The assembled expansion with its BigO remainder, under a node ceiling of
// the pool's count + 50,000; a truncated expansion is an error, never a
// shorter series. *numerically_checked (when given) says whether the exit
// check's samples confirmed the expansion.
std::expected<ExprId, SeriesError> series(const ExprPool& pool, ExprId expr, ExprId var,
                                          ExprId point, std::uint32_t order,
                                          bool* numerically_checked = nullptr);

// --- the engine below expand, for the limit code ---------------------------

// A truncated series t^val·(c0 + c1·t + …) known to absolute precision
// val + coeffs.size().
struct Trunc {
  std::int32_t val = 0;
  std::vector<ExprId> coeffs;
};

// Expansion of `expr` in the symbol `t` about 0. `log_t`, when given, stands
// for log(t) (an expression free of t), which lets log of a series with a
// nonzero valuation expand. Past `ceiling` the work stops (see stop()).
class Expander {
 public:
  Expander(const ExprPool& pool, ExprId t, std::optional<ExprId> log_t = std::nullopt,
           WorkCeiling ceiling = std::nullopt);
  ~Expander();
  Expander(const Expander&) = delete;
  Expander& operator=(const Expander&) = delete;

  // Known to absolute precision `prec`; nullopt when the expression has no
  // series of this kind (essential singularity, branch point, unknown node).
  std::optional<Trunc> expand(ExprId expr, std::int32_t prec);
  // The exact leading exponent and its nonzero coefficient, searching at most
  // `reach` exponents past the first candidate.
  std::optional<std::pair<std::int32_t, ExprId>> leading(ExprId expr, std::int32_t reach = 24);
  // A differentiation failure met on the way (the expansion then failed).
  const std::optional<DiffOpError>& diff_error() const;
  // Set when the node ceiling, a budget stop or cancellation ended the work.
  const std::optional<SeriesStop>& stop() const;
  // Set when a power of a quantity vanishing at the point had an exponent
  // that leaves integer powers (√t, t^a): an expansion that needs fractional
  // exponents.
  bool met_fractional_power() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Heads of two functions the limit code writes for large arguments a, each
// expanded by its asymptotic series in 1/a when a has a pole in t:
//   erfc(a) = exp(−a²)·kErfcTail(a),  kErfcTail(a) ~ (1/√π) Σ (−1)ᵏ (2k−1)!!/(2ᵏ a^(2k+1)),
//   log Γ(a) = (a − ½)·log a − a + ½·log 2π + kLogGammaTail(a),
//   kLogGammaTail(a) ~ Σ B₂ₖ/(2k(2k−1)·a^(2k−1)).
inline constexpr std::string_view kErfcTail = "__erfc_tail";
inline constexpr std::string_view kLogGammaTail = "__lgamma_tail";

// True when `id` is, after simplification, certainly zero; `uncertain` is
// set when a numeric value is tiny but the form did not simplify to 0.
bool is_zero_coefficient(const ExprPool& pool, ExprId id, bool* uncertain = nullptr);

}  // namespace vortanix::series
