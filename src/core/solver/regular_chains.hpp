#pragma once
// Triangular decomposition through the lex basis: one polynomial per main
// variable, split on the factors of the polynomial in the last variable, each
// chain checked to generate an ideal containing the basis.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/kernel/pool.hpp"
#include "core/poly/groebner/gb_poly.hpp"
#include "core/solver/solver_error.hpp"

namespace vortanix {

struct RegularChain {
  std::vector<GbPoly> polys;
  std::uint64_t n_vars = 0;
  friend bool operator==(const RegularChain&, const RegularChain&) = default;
};

namespace regular_chains {
// Smallest slot used (the greatest variable under lex); none for constants.
std::optional<std::uint64_t> main_variable(const GbPoly& p);
bool only_last_variable(const GbPoly& p, std::uint64_t k);
RegularChain split(std::span<const GbPoly> basis, std::uint64_t n, MonomialOrder order);
// Errors are NotPolynomial texts; a chain that would cut out a larger variety
// is refused with the TriangularRefusal kind, which carries the sizes.
std::expected<std::vector<RegularChain>, PolySystemError> triangularize(
    std::span<const ExprId> equations, std::span<const ExprId> vars, const ExprPool& pool);
}  // namespace regular_chains

}  // namespace vortanix
