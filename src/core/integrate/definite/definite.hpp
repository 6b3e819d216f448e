#pragma once
// Definite and improper integrals: the residue route over the whole real
// line for rational integrands, confirmed by a rigorous enclosure, and the
// fundamental theorem with every pole, blow-up, undefined stretch and jump
// searched first. A value is returned only when it can be justified.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/integrate/integrate_error.hpp"
#include "core/integrate/exact/poly_rde.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix {

namespace engine {

using NumericBindings = std::unordered_map<ExprId, double>;

std::expected<Derivation, IntegrateError> integrate_definite(ExprId f, ExprId x, ExprId lower,
                                                             ExprId upper, const ExprPool& pool);

// A definite value and whether numeric quadrature confirmed it (no exact
// proof stands behind the routes' values, so this is the evidence recorded).
struct CheckedDefinite {
  Derivation derivation;
  bool numerically_checked = false;
};
// integrate_definite with the outcome of its numeric check.
std::expected<CheckedDefinite, IntegrateError> integrate_definite_checked(ExprId f, ExprId x,
                                                                          ExprId lower,
                                                                          ExprId upper,
                                                                          const ExprPool& pool);
// The exit check on a candidate value of ∫_lower^upper f dx: a value that
// quadrature refutes is a not-implemented refusal naming the check; one it
// confirms is marked checked; one it cannot judge passes unchanged.
std::expected<CheckedDefinite, IntegrateError> check_definite_value(ExprId f, ExprId x,
                                                                    ExprId lower, ExprId upper,
                                                                    Derivation candidate,
                                                                    const ExprPool& pool);

// ∫ f over the range by double-exponential quadrature at 128 bits (the
// integrand in balls, parameters bound to `params`): the value, an estimate
// of its absolute error, and the size h·Σ|w·f| of the integrand's mass.
// Nothing when the integrand cannot be evaluated inside the range, a finite
// bound has no precise value, or the sum is not finite.
struct Quadrature {
  BigFloat value;
  double error = 0;
  double scale = 0;
};
inline constexpr std::size_t kNetMaxParameters = 4;
std::optional<Quadrature> de_quadrature(ExprId f, ExprId x, ExprId lower, ExprId upper,
                                        const NumericBindings& params, const ExprPool& pool);
enum class NetVerdict : std::uint8_t { Agrees, Disagrees, Unchecked };
struct NetOutcome {
  NetVerdict verdict;
  std::string reason;  // for Disagrees
};
// Compares `value` with the quadrature, at up to three sampled assignments
// of the parameters (by their domains): Disagrees when a converged
// quadrature differs from the value beyond both error bounds, Agrees when
// one agrees and none differs, Unchecked when no comparison could be made.
NetOutcome numeric_cross_check(ExprId f, ExprId x, ExprId lower, ExprId upper, ExprId value,
                               const ExprPool& pool);
std::expected<Derivation, IntegrateError> fundamental_theorem(ExprId f, ExprId x, ExprId a,
                                                              ExprId b, const ExprPool& pool);
std::expected<ExprId, std::string> value_at_bound(ExprId F, ExprId x, ExprId y,
                                                  const ExprPool& pool);
bool is_infinite(ExprId e, const ExprPool& pool);
std::optional<double> bound_value(ExprId e, const ExprPool& pool);
// The finite double value of e under empty bindings, the symbol pi bound to π.
std::optional<double> finite_value(ExprId e, const ExprPool& pool);
bool contains(ExprId e, ExprId t, const ExprPool& pool);
// The step folding the value's constant subterms exactly ((1/2)^2, (√2)^2,
// sin(2π), sign(-1)); nothing when nothing folds. Its rule is "const_fold"
// for rational arithmetic alone, else "fold_exact_constants".
std::optional<RewriteStep> fold_constant_subterms(ExprId value, const ExprPool& pool);
// k for e = k·π (π itself, or a product of π and a rational), k rational.
std::optional<BigRat> rational_multiple_of_pi(ExprId e, const ExprPool& pool);
// A function at a point where it is infinite (log(0), gamma(-2), tan(π/2)) anywhere in e.
bool holds_function_at_its_pole(ExprId e, const ExprPool& pool);
bool has_infinity_or_pole(ExprId e, const ExprPool& pool);
std::optional<std::string_view> non_real_reason(ExprId e, const ExprPool& pool);
// The symbols other than x, ∞ and pi, in first-occurrence order.
void collect_parameters(ExprId e, ExprId x, const ExprPool& pool, std::vector<ExprId>& out);

// A finite bound of the range as exact rationals lo <= bound <= hi: the
// bound itself when it is rational (as written: pass it simplified),
// otherwise its double v widened outward by a few parts in 10^9, so that a
// root within the rounding of an irrational bound is never placed on one
// side of it. Absent: an infinite bound.
struct End {
  BigRat lo, hi;
  bool exact;
};
std::optional<End> exact_end(ExprId bound, double v, const ExprPool& pool);

// A refusal when a singularity of f that is not integrable (a zero of the base
// of a negative power, a pole of tan or gamma, a zero of the base of a power
// with a parameter in its exponent) may lie in [lo, hi] for some value of a
// parameter that its symbol's domain admits (parameter_poles.cpp). lower and
// upper are the bounds whose values are lo and hi.
std::optional<std::string> parameter_singularity(ExprId f, ExprId x, ExprId lower, ExprId upper,
                                                 double lo, double hi, const ExprPool& pool);

// A point inside the range where the fundamental theorem is applied piece by
// piece (split_points.cpp): the exact point and its double value.
struct SplitPoint {
  ExprId at;
  double value;
};
// Zeros inside (lo, hi) under a fractional negative power, |·| or log of f:
// integrable singularities, which the pieces' one-sided limits decide.
std::vector<SplitPoint> singular_points(ExprId f, ExprId x, double lo, double hi,
                                        const ExprPool& pool);
// Where F can jump inside (lo, hi): poles of an atan's argument, and the real
// zeros of the part of a RootSum's log argument that carries the root.
std::vector<SplitPoint> jump_points(ExprId F, ExprId x, double lo, double hi,
                                    const ExprPool& pool);

// ---- numeric singularity checks (checks.cpp); pi is bound to π in each
std::optional<std::string> blow_up_point(ExprId f, ExprId x, ExprId a, ExprId b,
                                         const NumericBindings& bindings, const ExprPool& pool);
std::optional<std::string> undefined_stretch(ExprId F, ExprId f, ExprId x, double lo, double hi,
                                             const NumericBindings& bindings,
                                             const ExprPool& pool);
// A stretch of [lo, hi] where the integrand has no real value (log and √ of
// a negative number): the route's limits at the bounds read such an
// antiderivative's logarithms on the real line and may drop their iπ.
std::optional<std::string> non_real_stretch(ExprId f, ExprId x, double lo, double hi,
                                            const NumericBindings& bindings,
                                            const ExprPool& pool);
std::optional<std::pair<double, double>> jump_ratio(ExprId F, ExprId f, ExprId x, double p,
                                                    double q, const NumericBindings& bindings,
                                                    const ExprPool& pool);
std::optional<std::string> jump_search(ExprId F, ExprId f, ExprId x, double lo, double hi,
                                       const NumericBindings& bindings, const ExprPool& pool);
std::string discontinuity_message(ExprId F, ExprId x, double l, double r, double lo, double hi,
                                  double ratio, const ExprPool& pool);

// Doubles in texts: the fewest mantissa digits in exponent form ("1e13"),
// and the exponent form with `decimals` digits after the point ("1.250e6").
std::string exponent_form(double v);
std::string exponent_form(double v, int decimals);

}  // namespace engine

namespace residue_theorem {

using RatUniPoly = QList;

// engine::integrate_definite, under the name other areas reach it by.
std::expected<Derivation, IntegrateError> integrate_real_line(ExprId f, ExprId x, ExprId lower,
                                                              ExprId upper, const ExprPool& pool);

bool is_even_poly(const RatUniPoly& p);
RatUniPoly reflect(const RatUniPoly& p);
RatUniPoly even_part(const RatUniPoly& p);
RatUniPoly shift_up(const RatUniPoly& p, std::size_t k);
BigRat coeff_or_zero(const RatUniPoly& p, std::size_t i);

ExprId pi_symbol(const ExprPool& pool);
std::optional<ExprId> exact_sqrt(const BigRat& r, const ExprPool& pool);
ExprId times_pi(ExprId e, const ExprPool& pool);
std::optional<double> eval_with_pi(ExprId e, const ExprPool& pool);
ExprId quadratic_value(const RatUniPoly& n, const RatUniPoly& d, const ExprPool& pool);
ExprId quartic_value(const RatUniPoly& n, const RatUniPoly& d, const ExprPool& pool);
bool is_hurwitz(const RatUniPoly& p);
std::expected<ExprId, std::string> spectral_value(const RatUniPoly& n, const RatUniPoly& d,
                                                  std::size_t m, ExprId x, const ExprPool& pool);
ExprId rational_expr(const RatUniPoly& p, const RatUniPoly& q, ExprId x, const ExprPool& pool);
// The sums of the lower and of the upper ends, rounded down and up.
std::pair<double, double> outward_sum(std::span<const std::pair<double, double>> pieces);
// A rigorous enclosure [lo, hi] of ∫ N/D over the real line (D without real
// roots), the three pieces summed with outward rounding.
std::optional<std::pair<double, double>> rigorous_enclosure(const RatUniPoly& n,
                                                            const RatUniPoly& d, ExprId x,
                                                            const ExprPool& pool);

}  // namespace residue_theorem
}  // namespace vortanix
