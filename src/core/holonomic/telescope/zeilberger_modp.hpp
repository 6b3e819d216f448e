#pragma once
// zeilberger's screens over F_p, p = 2^61 - 1: polynomials in k as NmodPoly,
// their arithmetic FLINT's through core/flint. Internal to the search.
#include <cstdint>

#include "core/flint/nmod_poly.hpp"
#include "core/modular/word.hpp"

namespace vortanix::zeilberger::detail {

// Residues modulo the Mersenne prime 2^61 - 1, whose products reduce by folding.
namespace fp = modular::m61;

// deg gcd(a(k), b(k + h)) over F_p.
int shifted_gcd_degree(const NmodPoly& a, const NmodPoly& b, std::uint64_t h);

}  // namespace vortanix::zeilberger::detail
