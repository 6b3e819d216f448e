#pragma once
// Sparse interpolation of black-box polynomials over F_p and the sparse gcd
// of integer polynomials built on it. The black boxes are called
// synchronously on the calling thread; their values are reduced mod p on
// receipt, so an oracle may answer with any 64-bit representative.
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <vector>

#include "core/modular/modular_error.hpp"
#include "core/modular/multipoly_fp.hpp"
#include "core/poly/interp/prime_field.hpp"
#include "core/poly/mpoly.hpp"

namespace vortanix {

using SparseGcdError = SparseGcdOpError;

// f(x) mod p for one residue x.
using UnivariateOracle = std::function<std::uint64_t(std::uint64_t)>;
// f(point) mod p; one coordinate per variable, in the order of the list.
using PointOracle = std::function<std::uint64_t(std::span<const std::uint64_t>)>;

namespace interp {

// Ben-Or/Tiwari: at most T terms from 2T values at powers of a primitive root,
// then compared with the box at six fresh nonzero points (also for T = 0): a
// box with more terms than T is refused (SingularVandermonde) rather than
// answered by a polynomial that matches only the 2T values.
std::expected<std::vector<SparseTermFp>, SparseInterpError> sparse_interp_univariate(
    const UnivariateOracle& oracle, std::uint64_t term_bound, std::uint64_t p);
// The core, for callers that have checked p prime and 2T < p; omega is a
// primitive root and rng is advanced in place (only the root finder draws).
std::expected<std::vector<SparseTermFp>, SparseInterpError> ben_or_tiwari(
    const UnivariateOracle& oracle, std::uint64_t term_bound, std::uint64_t p, std::uint64_t omega,
    Xorshift64& rng);
// The connection polynomial of s over F_p, constant coefficient 1, untrimmed.
DensePolyFp berlekamp_massey(std::span<const std::uint64_t> s, std::uint64_t p);

// Zippel's variable-by-variable interpolation of a polynomial with at most T
// terms and degree at most D in each variable, checked against the oracle at
// random points and retried up to six times.
std::expected<MultiPolyFp, SparseInterpError> zippel_interp(const PointOracle& oracle,
                                                            std::vector<ExprId> vars,
                                                            std::uint64_t term_bound,
                                                            std::uint32_t degree_bound,
                                                            std::uint64_t p, std::uint64_t seed);

// The same for callers that have checked p prime and 2T < p.
std::expected<MultiPolyFp, SparseInterpError> zippel_checked(const PointOracle& oracle,
                                                             std::vector<ExprId> vars,
                                                             std::uint64_t term_bound,
                                                             std::uint32_t degree_bound,
                                                             std::uint64_t p, std::uint64_t seed);

// The gcd of two integer polynomials over one variable list: primitive, with
// a positive leading coefficient, and checked to divide both inputs. A zero
// input gives the other unchanged.
std::expected<MultiPoly, SparseGcdError> sparse_gcd(const MultiPoly& f, const MultiPoly& g,
                                                    std::uint64_t term_bound,
                                                    std::uint32_t degree_bound, std::uint64_t seed);

}  // namespace interp
}  // namespace vortanix
