#pragma once
// Indefinite integration: the driver and its methods. Every method works in
// the caller's pool. The driver's stages and the methods they call give an
// integrate::Outcome: an answer, a decline (with its reason where the method
// has one) or a verdict with its proof; the smaller rules below give an
// answer or nothing. A budget stop is thrown as budget::Stop and reported
// once, as the budget-marked failure, by the entry the work began at
// (integrate, integrate_definite and the entries below that take no
// Integrator). A size refusal (steps left) is thrown on too: a method that
// takes it for its decline catches it there (budget::catch_refusal).
// Heuristic candidates are accepted only after their derivative has been
// checked against the integrand.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/integrate/integrate_error.hpp"
#include "core/integrate/risch/integrator.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix {

namespace rational_integrate {
// An antiderivative of a rational function of x over Q (Hermite reduction,
// then the logarithmic part over the irreducible factors of the squarefree
// denominator), unsimplified; nothing when f is not such a function, when a
// RootSum would be needed but the policy forbids it, or when the budget
// runs out. A call passes its policy (Integrator::integrate_rational).
std::optional<ExprId> integrate_rational(ExprId f, ExprId x, const ExprPool& pool,
                                         RootSumPolicy policy);
// The same with RootSums allowed, for callers outside a call.
std::optional<ExprId> integrate_rational(ExprId f, ExprId x, const ExprPool& pool);

// a/b when both are rational functions of x over Q and their quotient is a
// constant.
std::optional<BigRat> constant_quotient(ExprId a, ExprId b, ExprId x, const ExprPool& pool);
}  // namespace rational_integrate

namespace engine {

// The complete integrator as the context its methods receive: integrate
// builds one for each outermost call, and every method under it gets it
// passed down. Its overrides run the driver's own entries below with this
// object as the call under way. The entries below that take no Integrator
// are for callers outside a call: each builds its own.
class Driver : public integrate::Integrator {
 public:
  std::expected<Derivation, IntegrateError> integrate(ExprId f, ExprId x,
                                                      const ExprPool& pool) const override;
  std::expected<ExprId, IntegrateError> integrate_by_rules(
      ExprId f, ExprId x, const ExprPool& pool, std::vector<RewriteStep>& steps) const override;
  std::optional<ExprId> integrate_rational(ExprId f, ExprId x, const ExprPool& pool) const override;
  bool verify(ExprId F, ExprId f, ExprId x, const ExprPool& pool) const override;
  Verification verify_antiderivative(ExprId F, ExprId f, ExprId x,
                                     const ExprPool& pool) const override;
  bool antiderivative_holds(ExprId F, ExprId f, ExprId x, const ExprPool& pool) const override;
  std::uint64_t operation_count(ExprId e, const ExprPool& pool) const override;
  integrate::ResultOutcome radical_exp_term(const exp_case::TermInput& term) const override;
  integrate::Outcome<Derivation> radical_methods(ExprId f, ExprId x,
                                                 const ExprPool& pool) const override;
};

// ---- expression tests
// Descends into every child, respecting bound variables.
bool free_of(ExprId e, ExprId x, const ExprPool& pool);
bool is_polynomial_in(ExprId e, ExprId x, const ExprPool& pool);
// (a, b) with e = a·x + b, a and b free of x and a not the number 0.
std::optional<std::pair<ExprId, ExprId>> as_linear(ExprId e, ExprId x, const ExprPool& pool);
bool contains_inverse_trig(ExprId e, const ExprPool& pool);
bool is_inverse_trig_name(std::string_view name);
std::uint64_t operation_count(ExprId e, const ExprPool& pool);
// A power of the number 0 with a negative exponent occurs in e.
bool divides_by_zero(ExprId e, const ExprPool& pool);

// ---- verification
bool symbolic_derivative_check(ExprId F, ExprId f, ExprId x, const ExprPool& pool);
Verification verify_antiderivative(ExprId F, ExprId f, ExprId x, const ExprPool& pool);
// verify_antiderivative with the symbols named pi bound to π in the samples.
Verification verify_antiderivative_binding_pi(ExprId F, ExprId f, ExprId x, const ExprPool& pool);
// The symbols named pi in e, each bound to π, for the double evaluator.
std::unordered_map<ExprId, double> pi_bindings(ExprId e, const ExprPool& pool);
bool holds_imaginary_unit(ExprId e, const ExprPool& pool);
// verify_antiderivative(...) != Unverified, with the samples asked first: when
// they agree, the exact residual is not needed.
bool antiderivative_holds(ExprId F, ExprId f, ExprId x, const ExprPool& pool);

// ---- methods
// A method's antiderivative or its decline, never a verdict.
using DerivationOutcome = integrate::Outcome<Derivation, integrate::NoReason>;

// ∫ of a piecewise integrand with linear conditions, continuous across its
// finite break points; a decline when the conditions are of another kind or
// a branch does not integrate.
DerivationOutcome integrate_piecewise(const integrate::Integrator& in, ExprId f, ExprId x,
                                      const ExprPool& pool);

// The rule table (Integrator::integrate_by_rules outside a call); a budget
// stop is reported as the budget-marked failure.
std::expected<ExprId, IntegrateError> integrate_by_rules(ExprId f, ExprId x, const ExprPool& pool,
                                                         std::vector<RewriteStep>& steps);
// integrate_by_rules for a caller under the driver's road: a budget stop is
// thrown on (budget::Stop) to the road's entry, which reports it.
std::expected<ExprId, IntegrateError> rule_road(const integrate::Integrator& in, ExprId f, ExprId x,
                                                const ExprPool& pool,
                                                std::vector<RewriteStep>& steps);
// Nothing when no substitution answers; a budget stop is thrown on
// (budget::Stop), as its nested entries (integrate_nested and
// integrate_elementary) throw it.
std::optional<ExprId> u_substitution(const integrate::Integrator& in, ExprId f, ExprId x,
                                     const ExprPool& pool, std::uint32_t depth);
// Rules, rational functions and u-substitution inside the call under way:
// a budget stop is thrown on to the call's entry.
std::expected<Derivation, IntegrateError> integrate_elementary(const integrate::Integrator& in,
                                                               ExprId f, ExprId x,
                                                               const ExprPool& pool,
                                                               std::uint32_t depth);
// The same as an entry of its own: it reports a budget stop.
std::expected<Derivation, IntegrateError> integrate_elementary(ExprId f, ExprId x,
                                                               const ExprPool& pool,
                                                               std::uint32_t depth);
std::optional<Derivation> log_derivative_rule(ExprId f, ExprId x, const ExprPool& pool);
// The NonElementary verdict by shape, if any.
std::optional<IntegrateError> non_elementary_verdict(ExprId f, ExprId x, const ExprPool& pool);
std::expected<Derivation, IntegrateError> special_function_fallback(const integrate::Integrator& in,
                                                                    IntegrateError error, ExprId f,
                                                                    ExprId x, const ExprPool& pool);

// The antiderivative of f by x (a symbol of the pool): the first step names
// the method, the simplifier's steps follow.
std::expected<Derivation, IntegrateError> integrate(ExprId f, ExprId x, const ExprPool& pool);
// The integrand as the user entry reads it: every power P^(n/2) of a
// polynomial P in x with several terms (the exponent a number or a product
// of numbers) written sqrt(P)^n, so that equal spellings of one radical
// reach the rules as one node.
ExprId integrand_reading(ExprId f, ExprId x, const ExprPool& pool);
// The complete integrator for a sub-integral of the call under way `in`: a
// budget stop is thrown on (budget::Stop) to the call's entry, a size
// refusal included.
std::expected<Derivation, IntegrateError> integrate_nested(const integrate::Integrator& in,
                                                           ExprId f, ExprId x,
                                                           const ExprPool& pool);

// Builds the process-wide tables that every integration reads (the primitive
// registry, the simplifier's default rule lists) so that a first call does
// not pay for them; a second call builds nothing again. Integration needs
// none of it done first.
void prepare_tables();

}  // namespace engine

namespace special {
// A verified special-function antiderivative with its verification, or a
// decline: no candidate shape verified (which proves nothing).
using SpecialOutcome =
    integrate::Outcome<std::pair<ExprId, engine::Verification>, integrate::NoReason>;

// A verified special-function antiderivative (Ei, Si, Ci, Shi, Chi, li, erf,
// fresnels, fresnelc), simplified, with its verification.
SpecialOutcome integrate_special(ExprId f, ExprId x, const ExprPool& pool);
engine::DerivationOutcome special_function_integral(ExprId f, ExprId x, const ExprPool& pool);
// The shapes past those five, tried after them on the same road and in the
// same fallback: shifted kernels F(α·x + β)/(p·x + q), Fresnel integrals of a
// full quadratic, kernels of c·xⁿ + β over x, log of a monomial over a linear
// polynomial, Bessel J0/J1 products, Gaussians with complex coefficients,
// log(u) times a rational function by partial fractions, polynomials times a
// Gaussian, and log(a + b·xⁿ)/x by the dilogarithm. Same step tag.
SpecialOutcome integrate_special_further(const integrate::Integrator& in, ExprId f, ExprId x,
                                         const ExprPool& pool);
SpecialOutcome integrate_special_further(ExprId f, ExprId x, const ExprPool& pool);
engine::DerivationOutcome further_special_function_integral(const integrate::Integrator& in,
                                                            ExprId f, ExprId x,
                                                            const ExprPool& pool);

// The distinct special-function names (Ei, li, Si, Ci, Shi, Chi, erf, erfc,
// fresnels, fresnelc, dilog, EllipticF, EllipticE, EllipticK) in e, sorted.
std::vector<std::string> special_functions_used(ExprId e, const ExprPool& pool);
struct NamedDerivation {
  Derivation derivation;
  std::vector<std::string> special_functions;  // empty: none occur
};
NamedDerivation annotate_special_functions(Derivation d, const ExprPool& pool);
// "∫ f — no closed form over the registered special-function basis".
IntegrateError no_closed_form_error(ExprId f, const ExprPool& pool);
}  // namespace special

namespace engine {
// engine::integrate with the special functions its answer names.
std::expected<special::NamedDerivation, IntegrateError> integrate_naming_special_functions(
    ExprId f, ExprId x, const ExprPool& pool);
}  // namespace engine

}  // namespace vortanix
