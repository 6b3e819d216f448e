#pragma once
// Integration by parts: ∫u dv = u·v − ∫v du, at most three steps along one
// chain of (u, dv) choices ranked by the LIATE rule, closing directly, term
// by term, or through the cyclic case where the remaining integral is a
// rational multiple of the integrand. Every answer is verified.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/integrate/exact/integrate_error.hpp"
#include "core/integrate/risch/integrator.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/number.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix {

namespace integrate {
bool is_zero_number(ExprId e, const ExprPool& pool);
bool is_integer_one(ExprId e, const ExprPool& pool);
}  // namespace integrate

namespace by_parts {

enum class LiateClass : std::uint8_t {
  Logarithmic = 0,
  InverseTrig = 1,
  Algebraic = 2,
  Trigonometric = 3,
  Exponential = 4,
  Other = 5,
};

struct ByPartsCandidate {
  ExprId u;
  ExprId dv;
  LiateClass liate;
  bool whole_integrand;
};

// ---- candidates.cpp
std::vector<ByPartsCandidate> candidate_pairs(ExprId f, ExprId x, const ExprPool& pool);
LiateClass liate_class(ExprId e, ExprId x, const ExprPool& pool);
bool is_trig_name(std::string_view name);
bool is_constant_in(ExprId e, ExprId x, const ExprPool& pool);
bool contains_subterm(ExprId e, ExprId t, const ExprPool& pool);
ExprId product_of(std::vector<ExprId> factors, const ExprPool& pool);

// Every integer exponent in e is at most `limit` in magnitude: cancellation
// over Q[x] expands such powers densely, so larger ones are left alone.
bool small_powers(ExprId e, const ExprPool& pool, std::uint64_t limit = 4096);

// ---- like_terms.cpp
std::pair<BigRat, ExprId> split_coefficient(ExprId term, const ExprPool& pool);
ExprId combine_like_terms(ExprId e, const ExprPool& pool);

// ---- rewriters.cpp
ExprId normalize_powers(ExprId e, const ExprPool& pool);
ExprId rationalize_denominators(ExprId e, const ExprPool& pool);
std::optional<ExprId> merge_square_roots(ExprId e, ExprId x, const ExprPool& pool);
ExprId merge_square_roots_deep(ExprId e, ExprId x, const ExprPool& pool);
void collect_sqrt_atoms(ExprId e, const ExprPool& pool, std::vector<ExprId>& out);
void collect_var_sqrt_atoms(ExprId e, ExprId x, const ExprPool& pool, std::vector<ExprId>& out);
std::optional<std::pair<ExprId, ExprId>> split_square_factor(ExprId g, ExprId x,
                                                             const ExprPool& pool);
ExprId extract_square_factors(ExprId e, ExprId x, const ExprPool& pool);
ExprId split_sqrt_fraction(ExprId e, ExprId x, const ExprPool& pool);
struct SqrtAgreement {
  bool no_mismatch;
  std::uint32_t agreeing;
};
SqrtAgreement sqrt_quotient_agreement(ExprId a, ExprId b, ExprId c, ExprId x,
                                      const ExprPool& pool);
ExprId negate_simplified(ExprId e, const ExprPool& pool);

// ---- forms.cpp
ExprId antiderivative_form(const integrate::Integrator& in, ExprId initial, ExprId dv, ExprId x,
                           const ExprPool& pool);
std::vector<ExprId> integrand_forms(ExprId w, ExprId w_raw, ExprId x, const ExprPool& pool);

// ---- by_parts.cpp
// The driver's method: the antiderivative, with one "int_by_parts" step
// appended, or a decline (never a verdict: the chains are a heuristic).
integrate::Outcome<ExprId, integrate::NoReason> integrate_by_parts(
    const integrate::Integrator& in, ExprId f, ExprId x, const ExprPool& pool,
    std::vector<RewriteStep>& steps);
// "∫ {f} — no integration-by-parts split closed the integral" on failure.
std::expected<ExprId, std::string> integrate_by_parts_value(const integrate::Integrator& in,
                                                            ExprId f, ExprId x,
                                                            const ExprPool& pool);
std::expected<Derivation, IntegrateError> integrate_by_parts_result(const integrate::Integrator& in,
                                                                    ExprId f, ExprId x,
                                                                    const ExprPool& pool);
// Whether the call is inside integrate_by_parts.
bool active(const integrate::Integrator& in);

}  // namespace by_parts
}  // namespace vortanix
