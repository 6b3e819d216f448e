#pragma once
// Differential elimination of a DAE in the style of Rosenfeld–Gröbner:
// prolongation round by round, each closed by a Gröbner basis over the jets,
// and the index-reduction driver that falls back to it.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/diffalg/diffalg_error.hpp"
#include "core/kernel/pool.hpp"
#include "core/ode/dae/dae.hpp"
#include "core/poly/groebner/gb_poly.hpp"

namespace vortanix {

struct RosenfeldGroebnerResult {
  DAE working_dae;
  std::optional<GroebnerBasis> final_basis;  // absent when inconsistent
  std::vector<ExprId> variables;             // the jets naming the exponent slots
  bool consistent = true;
  bool truncated = false;
  std::uint64_t prolongation_rounds = 0;
};

using DaeIndexReduction = std::variant<PantelidesResult, RosenfeldGroebnerResult>;

namespace diffalg {
inline constexpr std::uint64_t kDefaultRounds = 8;

// t, then each variable and its derivative, then every other symbol of the
// equations in depth-first order; no repetitions.
std::vector<ExprId> collect_jets(const DAE& dae, std::span<const ExprId> equations,
                                 const ExprPool& pool);
bool is_unit_ideal(std::span<const GbPoly> polys);
// p over `from` rewritten over `to`, each exponent kept with its own jet;
// every jet of `from` must be in `to`.
GbPoly remap(const GbPoly& p, std::span<const ExprId> from, std::span<const ExprId> to);
std::expected<RosenfeldGroebnerResult, RosenfeldGroebnerError> rosenfeld_groebner(
    const DAE& dae, const ExprPool& pool, MonomialOrder order, std::uint64_t max_rounds);
}  // namespace diffalg

namespace dae {
// Pantelides first; on IndexTooHigh the elimination with 8 rounds.
std::expected<DaeIndexReduction, DaeError> index_reduce(const DAE& dae, const ExprPool& pool,
                                                        MonomialOrder order);
}  // namespace dae

}  // namespace vortanix
