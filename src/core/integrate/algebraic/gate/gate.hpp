#pragma once
// The numeric gate: accepts or refuses a candidate antiderivative F of f by
// an exact proof that F' - f simplifies to zero, by double-precision samples,
// or by rigorous interval enclosures of F' - f on boxes, and says how strongly
// it verified. Also the double-precision point evaluator every algebraic route
// uses, and a small least-squares ansatz facility whose results are gated.
// Every refusal is a verdict: nothing here fails outside it.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/integrate/algebraic/gate/gate_error.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::gate {

// Where the gate looks: sample abscissae, boxes for the interval phase, and an
// optional domain test that a sample must pass to be used.
struct Domain {
  std::vector<double> samples;
  std::vector<std::pair<double, double>> boxes;
  std::function<bool(double)> predicate;  // empty: every sample is in the domain

  // "Domain { samples: <count>, predicate: true|false, boxes: [(lo, hi), ...] }"
  std::string debug_text() const;

  // The same samples and boxes; the predicate becomes "e at x = t has a
  // finite value". `e` and `x` are copied; `pool` must outlive the domain.
  static Domain with_finite_predicate(Domain domain, ExprId e, ExprId x, const ExprPool& pool);
  // As above, with "a finite value v and v > 1e-4 or *flag", the flag read at
  // each call; `flag` and `pool` must outlive the domain.
  static Domain with_positive_predicate(Domain domain, ExprId e, ExprId x, const ExprPool& pool,
                                        const bool& flag);
};

struct Integrand {
  // A fast evaluator of f; when empty the gate evaluates `expr`.
  std::function<std::optional<double>(double)> evaluator;
  ExprId expr = 0;
};

enum class IntervalMode : std::uint8_t { Off = 0, IfPossible = 1, Required = 2 };

struct GateConfig {
  IntervalMode interval_mode = IntervalMode::Off;
  std::uint64_t enclosure_order = 6;
  double enclosure_tolerance = 1e-9;
  std::uint64_t enclosure_subdivisions = 64;
  std::uint64_t box_budget = 16;
  std::uint32_t enclosure_precision = 128;
  double sample_tolerance = 1e-7;
  std::uint64_t min_samples = 3;
  bool symbolic = true;
  bool egraph = false;
  VerificationLevel required = VerificationLevel::Sampled;
};

struct CertifiedBox {
  double lo = 0;
  double hi = 0;
  double bound = 0;
  friend bool operator==(const CertifiedBox&, const CertifiedBox&) = default;
};

namespace verdict {
struct Symbolic {
  friend bool operator==(const Symbolic&, const Symbolic&) = default;
};
struct Enclosure {
  std::vector<CertifiedBox> boxes;  // in the order certified
  double max_bound = 0;
  std::uint64_t passed = 0;
  double tolerance = 0;
  friend bool operator==(const Enclosure&, const Enclosure&) = default;
};
struct Sampled {
  std::uint64_t passed = 0;
  double tolerance = 0;
  friend bool operator==(const Sampled&, const Sampled&) = default;
};
struct Mismatch {
  double x = 0;
  double residual = 0;  // +inf when F'(x) was not finite
  double tolerance = 0;
  friend bool operator==(const Mismatch&, const Mismatch&) = default;
};
struct Rejected {
  GateError error;
  friend bool operator==(const Rejected&, const Rejected&) = default;
};
}  // namespace verdict

using GateVerdict = std::variant<verdict::Symbolic, verdict::Enclosure, verdict::Sampled,
                                 verdict::Mismatch, verdict::Rejected>;

// Symbolic, Enclosure and Sampled accept.
bool accepts(const GateVerdict& v);
// The level of an accepting verdict; nothing for a refusal.
std::optional<VerificationLevel> level_of(const GateVerdict& v);
// One line for messages: "Symbolic", "Sampled (8 samples, tol 1e-07)",
// "mismatch at x = 0.5: residual 0.25 (tol 1e-07)", a rejection's message.
std::string verdict_text(const GateVerdict& v);

// Is F a verified antiderivative of f with respect to var?
GateVerdict check(ExprId candidate, const Integrand& integrand, ExprId var, const Domain& domain,
                  const GateConfig& config, const ExprPool& pool);

// The value of expr with var set to x, in double precision; nothing for a
// node it cannot evaluate (other symbols, piecewise, predicates, unknown
// functions). A NaN (a negative base to a fractional power) is a value.
std::optional<double> eval_f64(ExprId expr, ExprId var, double x, const ExprPool& pool);

// -e, distributed over a sum; numbers are not folded.
ExprId negate(ExprId e, const ExprPool& pool);
// Integer 0, a Rational with numerator 0, or a Float whose nearest double is 0.
bool is_zero_number(ExprId e, const ExprPool& pool);

// The five-point finite screen of a box: residual finite at lo + t(hi - lo)
// for t = 0.02, 0.25, 0.5, 0.75, 0.98.
bool box_prescreen(double lo, double hi, ExprId residual, ExprId var, const ExprPool& pool);

// --- the numeric ansatz ---

struct FitConfig {
  double max_residual = 1e-8;
  double snap_tolerance = 1e-9;
  double drop_threshold = 1e-12;
  std::int64_t max_denominator = 64;
};

using Target = std::function<std::optional<double>(double)>;
using CoefficientToExpr = std::function<ExprId(double, const ExprPool&)>;

// Coefficients c with sum c_i b_i' ~ target at the samples, snapped to small
// rationals where they are close; nothing when the fit is not good enough.
std::optional<std::vector<double>> fit_coefficients(std::span<const ExprId> basis, ExprId var,
                                                    std::span<const double> samples,
                                                    const Target& target, const FitConfig& config,
                                                    const ExprPool& pool);
// Normal equations and Gauss-Jordan with partial pivoting.
std::optional<std::vector<double>> least_squares(std::span<const std::vector<double>> rows,
                                                 std::span<const double> targets,
                                                 std::size_t unknowns);
std::optional<ExprId> build_combination(std::span<const ExprId> basis,
                                        std::span<const double> coefficients,
                                        const FitConfig& config, const CoefficientToExpr& convert,
                                        const ExprPool& pool);
// The first candidate basis whose fitted combination the gate accepts.
std::optional<std::pair<GateVerdict, ExprId>> fit_and_gate(
    std::span<const std::vector<ExprId>> candidates, ExprId var, std::span<const double> samples,
    const Target& target, const FitConfig& config, const CoefficientToExpr& convert,
    const Integrand& integrand, const Domain& domain, const GateConfig& gate_config,
    const ExprPool& pool);
// The first candidate the gate accepts, with its verdict.
std::optional<std::pair<GateVerdict, ExprId>> first_accepted(std::vector<ExprId> candidates,
                                                             const Integrand& integrand, ExprId var,
                                                             const Domain& domain,
                                                             const GateConfig& config,
                                                             const ExprPool& pool);

// The first round(x q)/q, q = 1..max(max_denominator, 1), within a relative
// 1e-9 of x; 0 for |x| < 1e-9; x itself when none is that close.
double snap_rational(double x, std::int64_t max_denominator);

// --- boxes from breakpoints ---

struct Breakpoints {
  std::vector<double> points;  // sorted ascending, finite, inside (lo, hi)
  double lo = 0;
  double hi = 0;
};

// Adds each finite value strictly inside (lo, hi) not yet present; sorted.
Breakpoints merge_breakpoints(Breakpoints acc, std::span<const double> values);
// The boxes between consecutive points of [max(lo, -radius), min(hi, radius)]
// at least min_width wide.
std::vector<std::pair<double, double>> boxes_between(const Breakpoints& acc, double radius,
                                                     double min_width);

}  // namespace vortanix::gate
