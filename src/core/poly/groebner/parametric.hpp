#pragma once
// Gröbner bases over Q(params): the parameters live in the coefficients,
// never in the term order. Every division by a non-constant leading
// coefficient assumes it does not vanish and records it; the finished basis
// lists those assumptions, factored, as its conditions, and holds wherever
// none of them vanishes. The pair loop and the reductions poll the budget
// (budget::Stop).
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/poly/groebner/gb_poly.hpp"
#include "core/poly/groebner/groebner_error.hpp"
#include "core/poly/groebner/param_poly.hpp"

namespace vortanix {

struct ParametricGbPoly {
  std::map<Exponents, ParamRatFn> terms;
  std::uint64_t n_vars = 0;
  std::uint64_t n_params = 0;

  bool is_zero() const { return terms.empty(); }

  static std::optional<std::pair<const Exponents*, const ParamRatFn*>> leading_term(
      const ParametricGbPoly& p, MonomialOrder order);
  static std::optional<Exponents> leading_monomial(const ParametricGbPoly& p, MonomialOrder order);
  static std::optional<ParamRatFn> leading_coefficient(const ParametricGbPoly& p,
                                                       MonomialOrder order);
  static ParametricGbPoly add(const ParametricGbPoly& a, const ParametricGbPoly& b);
  static ParametricGbPoly neg(const ParametricGbPoly& p);
  static ParametricGbPoly sub(const ParametricGbPoly& a, const ParametricGbPoly& b);
  static ParametricGbPoly scale(const ParametricGbPoly& p, const ParamRatFn& c);
  static ParametricGbPoly mul_term(const ParametricGbPoly& p, const Exponents& t,
                                   const ParamRatFn& c);
  static std::uint32_t total_degree(const ParametricGbPoly& p);
  // Divides by the leading coefficient, recording it.
  static ParametricGbPoly monic(const ParametricGbPoly& p, MonomialOrder order,
                                std::vector<ParamPoly>& recorded);
  // A polynomial over vars followed by params, split; none for another width.
  static std::optional<ParametricGbPoly> from_flat(const GbPoly& flat, std::uint64_t n_vars,
                                                   std::uint64_t n_params);
  // None when a coefficient has a pole at the point.
  static std::optional<GbPoly> specialize(const ParametricGbPoly& p, std::span<const BigRat> point);

  friend bool operator==(const ParametricGbPoly&, const ParametricGbPoly&) = default;
};

struct ParametricGroebnerBasis {
  std::vector<ParametricGbPoly> generators;
  // Irreducible, primitive, positive leading coefficient, ascending, no repeats.
  std::vector<ParamPoly> conditions;
  std::uint64_t n_vars = 0;
  std::uint64_t n_params = 0;
  MonomialOrder order = MonomialOrder::Lex;

  static ParametricGbPoly reduce(const ParametricGroebnerBasis& b, const ParametricGbPoly& p);
  static bool contains(const ParametricGroebnerBasis& b, const ParametricGbPoly& p);
  // Keeps the generators free of `slots`; the conditions travel along.
  static ParametricGroebnerBasis eliminate(const ParametricGroebnerBasis& b,
                                           std::span<const std::uint64_t> slots);
  // The ordinary basis at a point off the conditions.
  static std::expected<std::vector<GbPoly>, ParamGbError> specialize(
      const ParametricGroebnerBasis& b, std::span<const BigRat> point);
  static bool is_regular_at(const ParametricGroebnerBasis& b, std::span<const BigRat> point);
  static std::vector<ParamPoly> vanishing_conditions(const ParametricGroebnerBasis& b,
                                                     std::span<const BigRat> point);
};

namespace parametric {
void record_condition(std::vector<ParamPoly>& recorded, const ParamRatFn& c);
std::vector<ParamPoly> finish_conditions(std::vector<ParamPoly> recorded);
// Division with the divisor search resuming at the divisor used last.
ParametricGbPoly reduce(const ParametricGbPoly& p, std::span<const ParametricGbPoly> divisors,
                        MonomialOrder order, std::vector<ParamPoly>& recorded);
std::expected<ParametricGroebnerBasis, ParamGbError> buchberger(
    std::vector<ParametricGbPoly> generators, MonomialOrder order);
}  // namespace parametric

}  // namespace vortanix
