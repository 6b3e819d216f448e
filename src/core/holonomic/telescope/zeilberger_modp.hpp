#pragma once
// zeilberger's screens over F_p, p = 2^61 - 1: polynomials in k as NmodPoly,
// each step one call into core/flint. Internal to the search.
#include <cstdint>
#include <span>

#include "core/flint/nmod_poly.hpp"
#include "core/modular/word.hpp"

namespace vortanix::zeilberger::detail {

// Residues modulo the Mersenne prime 2^61 - 1, whose products reduce by folding.
namespace fp = modular::m61;

// deg gcd(a(k), b(k + h)) over F_p.
int shifted_gcd_degree(const NmodPoly& a, const NmodPoly& b, std::uint64_t h);
// Whether the linear system whose column j holds the coefficients of cols[j]
// (constant term in row 0), the last column its right-hand side, has a
// solution over F_p. At least one column, all of modulus p.
bool columns_solvable(std::span<const NmodPoly> cols);

}  // namespace vortanix::zeilberger::detail
