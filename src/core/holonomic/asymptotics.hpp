#pragma once
// Growth of P-recursive sequences Σ p_i(n)·u(n+i) = 0: ρ and α derived from
// the coefficients (Poincaré–Perron), the connection constant C fitted
// from exact terms, and verdicts for the degenerate cases.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/calculus/asymptotic.hpp"
#include "core/calculus/asymptotic_common.hpp"
#include "core/poly/dense/qlist.hpp"

namespace vortanix::asymptotics {

namespace verdict {
struct SingleDominantRoot {};
struct EqualModulusRoots {
  double modulus;
  std::uint64_t count;
};
struct RepeatedDominantRoot {
  std::uint64_t multiplicity;
};
struct DegenerateLeadingCoefficient {
  std::uint64_t chi_degree;
  std::uint64_t order;
};
struct EventuallyZero {
  std::int64_t index;
};
}  // namespace verdict
using Verdict = std::variant<verdict::SingleDominantRoot, verdict::EqualModulusRoots,
                             verdict::RepeatedDominantRoot, verdict::DegenerateLeadingCoefficient,
                             verdict::EventuallyZero>;
std::string_view verdict_name(const Verdict& v);
std::string verdict_reason(const Verdict& v);

struct CharRoot {
  double re = 0, im = 0, modulus = 0;
  std::uint64_t multiplicity = 1;
};

struct ConnectionFit {
  double connection_constant = 0;
  std::int64_t fitted_at = 0;
  double refit_constant = 0;
  std::int64_t refit_at = 0;
  double relative_drift = 0;
  bool converged = false;
};

struct RecurrenceAsymptotics {
  std::optional<double> growth_rate;
  std::optional<double> polynomial_exponent;
  Verdict verdict;
  // Untrimmed: entry i belongs to p_i.
  QList chi;
  QList chi1;
  std::vector<CharRoot> roots;
  std::vector<std::int64_t> singular_indices;
  std::uint64_t order = 0;
  std::uint64_t coefficient_degree = 0;
  std::optional<BigRat> growth_rate_exact;
  std::optional<BigRat> polynomial_exponent_exact;
  bool singular_indices_complete = true;
  std::vector<Hypothesis> hypotheses;
  std::vector<VerificationPoint> verification;
  std::vector<std::string> derivation;
  std::optional<ExprId> leading_term;
  std::optional<ConnectionFit> fit;
  ExprId var = 0;
  std::optional<bool> follows_dominant_root;
};

// The start index must lie in [−kMaxStartDistance, 2^62]: the forward run
// needs 1025 + max(0, −start) exact terms.
inline constexpr std::int64_t kMaxStartDistance = std::int64_t{1} << 16;

std::expected<RecurrenceAsymptotics, asymptotic::AsymptoticError> from_recurrence(
    const ExprPool& pool, const std::vector<ExprId>& coeffs, ExprId n,
    const std::vector<BigRat>& terms, std::int64_t start);

AsymptoticReport report(const RecurrenceAsymptotics& r);
std::optional<double> max_relative_error(const RecurrenceAsymptotics& r);

}  // namespace vortanix::asymptotics
