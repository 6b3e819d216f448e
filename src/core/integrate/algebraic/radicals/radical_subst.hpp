#pragma once
// ∫ f with one radical g^(1/n) of g = a + b·exp(c·x): the substitution
// Uⁿ = g turns f into a function of U alone, which the complete integrator
// takes; the answer is substituted back and checked numerically.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/integrate/risch/risch.hpp"

namespace vortanix {

// Does not apply (a decline without a reason), or the antiderivative with
// its one step. A budget stop of the nested integration, a size refusal
// included, goes on as budget::Stop.
integrate::Outcome<Derivation> risch_radical_over_exp_subst(const risch::Integrator& in, ExprId f,
                                                            ExprId x, const ExprPool& pool);

namespace radical_subst {

struct Radical {
  std::uint64_t n;
  ExprId g;
  friend bool operator==(const Radical&, const Radical&) = default;
};

// b^(p/q) with q > 1, sqrt(b), cbrt(b) for b depending on x, in walk order;
// the base of other powers is searched, no exponent and no other function.
void collect_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<Radical>& out);
std::optional<BigRat> as_rational(ExprId e, const ExprPool& pool);
// g at E = k, when that is a rational number.
std::optional<BigRat> value_at(ExprId g, ExprId E, ExprId x, std::int64_t k, const ExprPool& pool);
// Entries for the powers of g whose exponent's denominator divides n.
void radical_substitutions(ExprId e, ExprId g, std::uint64_t n, ExprId U, const ExprPool& pool,
                           std::unordered_map<ExprId, ExprId>& map);
// h as one cancelled quotient of polynomials in U, when it is one.
std::optional<ExprId> normalise_rational(ExprId h, ExprId U, const ExprPool& pool);
bool numeric_check(ExprId F, ExprId f, ExprId x, const ExprPool& pool);

}  // namespace radical_subst

}  // namespace vortanix
