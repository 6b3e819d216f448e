#pragma once
// Symbolic solving of one scalar ODE F(x, y, y', …, y⁽ⁿ⁾) = 0 whose
// derivatives are plain symbols: dispatch by order, the method classes, and
// the verification every candidate passes before it is returned.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/kernel/errors.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix {

struct DsolveInput {
  std::vector<ExprId> derivs;  // derivs[k-1] stands for the k-th derivative
  ExprId x = 0;
  ExprId y = 0;
  ExprId equation = 0;  // read as = 0
  std::size_t order() const { return derivs.size(); }
};

struct OdeSolution {
  std::vector<ExprId> constants;
  std::string_view method;
  ExprId y_of_x = 0;
};

namespace dsolve_error {
struct Unsupported {
  std::string text;
  friend bool operator==(const Unsupported&, const Unsupported&) = default;
};
struct VerificationFailed {
  std::string text;
  friend bool operator==(const VerificationFailed&, const VerificationFailed&) = default;
};
struct Differentiation {
  std::string text;
  friend bool operator==(const Differentiation&, const Differentiation&) = default;
};
}  // namespace dsolve_error

class DsolveError : public VariantError<dsolve_error::Unsupported, dsolve_error::VerificationFailed,
                                        dsolve_error::Differentiation> {
 public:
  using VariantError::VariantError;
  std::string message() const;
};

using Solutions = std::vector<OdeSolution>;
// An error, no match (nullopt), or the solutions.
using MethodOutcome = std::expected<std::optional<Solutions>, DsolveError>;

struct ConstantNamer {
  std::unordered_set<std::string> names;
  std::uint64_t next = 1;
};

namespace dsolve {
std::expected<Solutions, DsolveError> dsolve(const DsolveInput& input, const ExprPool& pool);
ExprId fresh_constant(ConstantNamer& namer, const ExprPool& pool);

DsolveError unsupported(std::string text);
std::expected<ExprId, DsolveError> diff_or_message(ExprId expr, ExprId var, const ExprPool& pool);
ExprId simplified(ExprId a, const ExprPool& pool);
ExprId simplified_sum(std::vector<ExprId> terms, const ExprPool& pool);
ExprId simplified_difference(ExprId a, ExprId b, const ExprPool& pool);
ExprId simplified_quotient(ExprId a, ExprId b, const ExprPool& pool);
ExprId substitute_simplified(ExprId expr, ExprId from, ExprId to, const ExprPool& pool);
ExprId exp_collect_logs(ExprId s, const ExprPool& pool);
// Exact: simplified a is the Integer 0 or a Rational equal to 0.
bool is_zero(ExprId a, const ExprPool& pool);
bool depends_on(ExprId e, ExprId v, const ExprPool& pool);
// The names of every symbol reached through sums, products, powers and
// function arguments.
void collect_symbol_names(ExprId e, const ExprPool& pool, std::unordered_set<std::string>& out);
}  // namespace dsolve

namespace dsolve {
// The numeric stage of the solution check: the 15 samples' verdicts and
// whether the residual held a construct the sampler cannot evaluate.
struct SampleReport {
  std::uint64_t agreeing = 0, disagreeing = 0, blow_ups = 0, skipped_singular = 0,
                skipped_unknown = 0;
  bool aborted = false;
  std::string fmt() const;
};
}  // namespace dsolve

namespace verify {
using Bindings = std::unordered_map<ExprId, double>;
std::optional<double> eval_f64(ExprId e, const Bindings& b, const ExprPool& pool);
std::expected<void, DsolveError> verify_candidate(const DsolveInput& input, ExprId candidate,
                                                  std::span<const ExprId> constants,
                                                  const ExprPool& pool);
}  // namespace verify

namespace variation {
std::expected<ExprId, DsolveError> integrate_terms(std::span<const ExprId> candidates, ExprId x,
                                                   const ExprPool& pool);
std::expected<ExprId, DsolveError> integrate_one(ExprId integrand, ExprId x, const ExprPool& pool);
std::vector<ExprId> candidate_forms(ExprId e, const ExprPool& pool);
ExprId last_candidate_form(ExprId e, const ExprPool& pool);
ExprId distribute_int_powers(ExprId e, const ExprPool& pool);
// An error, no particular solution (nullopt), or the particular solution.
std::expected<std::optional<ExprId>, DsolveError> solve(std::span<const ExprId> basis,
                                                        std::size_t n, ExprId g, ExprId x,
                                                        const ExprPool& pool);
ExprId determinant(const std::vector<std::vector<ExprId>>& rows, std::size_t n,
                   const ExprPool& pool);
}  // namespace variation

namespace ode {
bool contains_sin_cos(const ExprPool& pool, ExprId e);
}  // namespace ode

namespace first_order {
std::expected<Solutions, DsolveError> solve(const DsolveInput& input, ConstantNamer& namer,
                                            const ExprPool& pool);
struct YPower {
  ExprId coefficient;
  std::int64_t power;
};
std::optional<YPower> split_y_power(ExprId term, ExprId y, const ExprPool& pool);
std::vector<std::vector<ExprId>> coefficient_tuples(std::size_t k, std::span<const ExprId> values);
std::optional<ExprId> solve_for(ExprId h, ExprId v, ExprId r, const ExprPool& pool);
std::optional<ExprId> solve_level_set(ExprId phi, ExprId y, ExprId c, const ExprPool& pool);
}  // namespace first_order

namespace constant_coeff {
struct LinearForm {
  std::vector<ExprId> coefficients;  // coefficients[k] multiplies the k-th derivative
  ExprId forcing = 0;
};
std::expected<LinearForm, DsolveError> linear_form(const DsolveInput& input, const ExprPool& pool);
std::expected<Solutions, DsolveError> solve_higher_order(const DsolveInput& input,
                                                         ConstantNamer& namer,
                                                         const ExprPool& pool);
std::expected<Solutions, DsolveError> solve_second_order(const DsolveInput& input,
                                                         ConstantNamer& namer,
                                                         const ExprPool& pool);
std::expected<Solutions, DsolveError> solve(const DsolveInput& input,
                                            std::span<const ExprId> coefficients, ExprId forcing,
                                            ConstantNamer& namer, const ExprPool& pool);
MethodOutcome finish_with_basis(const DsolveInput& input, std::span<const ExprId> basis,
                                ExprId leading, ExprId forcing, std::string_view method,
                                ConstantNamer& namer, const ExprPool& pool);
ExprId number_from_f64(double value, const ExprPool& pool);
ExprId exp_term(double rate, ExprId x, const ExprPool& pool);
ExprId power_term(ExprId x, double exponent, const ExprPool& pool);
ExprId scaled_term(double factor, ExprId e, const ExprPool& pool);

struct CharRoot {
  bool complex = false;
  double re = 0.0;  // the real root, or the real part
  double im = 0.0;
  std::uint32_t multiplicity = 1;
};
// The roots of c₀ + c₁t + … (constant first), or the refusal text.
std::expected<std::vector<CharRoot>, std::string> characteristic_roots(std::vector<double> c);
std::pair<std::vector<double>, std::vector<double>> divide_by_quadratic(std::vector<double> poly,
                                                                        double p, double q);
void push_quadratic_roots(std::vector<CharRoot>& roots, double a, double b, double c);

// An error, not handled (nullopt), or a particular solution.
std::expected<std::optional<ExprId>, DsolveError> particular_by_ansatz(
    std::span<const ExprId> coefficients, ExprId forcing, std::span<const ExprId> basis, ExprId x,
    const ExprPool& pool);
std::optional<std::uint64_t> poly_degree(ExprId e, ExprId var, const ExprPool& pool);
std::optional<double> linear_rate(ExprId arg, ExprId x, const ExprPool& pool);
std::optional<BigRat> rational_near(double v);
std::optional<std::vector<double>> solve_dense(std::vector<std::vector<double>> a,
                                               std::vector<double> b);
}  // namespace constant_coeff

namespace reduction {
std::expected<std::optional<ExprId>, DsolveError> guess_first_solution(ExprId p, ExprId q, ExprId x,
                                                                       const ExprPool& pool);
std::expected<std::optional<ExprId>, DsolveError> second_solution(ExprId y1, ExprId p, ExprId x,
                                                                  const ExprPool& pool);
}  // namespace reduction

}  // namespace vortanix
