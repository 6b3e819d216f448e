#pragma once
// FLINT's factorisation over the integers, run here step by step so that a
// caller can stop it between steps: the same squarefree split, deflation,
// prime choice, modular factorisation, Hensel lifting and recombination
// (subsets for few local factors, the knapsack lattice for many) as
// fmpz_poly_factor, so the factors, their order and the content are FLINT's.
// `poll` runs between steps and may throw to abandon the call; everything is
// released on the way out. Its argument is the expected time in nanoseconds
// of the step about to start when that step cannot be interrupted and is
// worth refusing up front (0 otherwise).
#include <cstdint>
#include <optional>
#include <vector>

#include "core/flint/nmod_poly.hpp"
#include "core/flint/poly.hpp"

namespace vortanix {

using FactorPoll = void (*)(std::uint64_t need_ns);

// fmpz_poly_factor(f); absent for the zero polynomial.
std::optional<FlintPolyFactors> factor_stepwise(const FlintPoly& f, FactorPoll poll);

// FLINT's recombination step alone, as FlintPoly::factor_squarefree_primitive
// (the same conditions, the same cutoff of 10 local factors for subsets).
std::optional<FlintPolyFactors> factor_squarefree_primitive_stepwise(const FlintPoly& f,
                                                                     FactorPoll poll);

// nmod_poly_factor's monic irreducible factors of t (squarefree, of degree
// at least 1 over a prime modulus) in FLINT's order; degrees from 768 on run
// in polled steps.
std::vector<NmodPoly> factor_mod_stepwise(const NmodPoly& t, FactorPoll poll);

}  // namespace vortanix
