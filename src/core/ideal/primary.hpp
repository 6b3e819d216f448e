#pragma once
// Certified primary decompositions and radicals of polynomial ideals over the
// rationals. Ideals are split by saturation by a variable and by coprime
// factors of an eliminant; a piece that splits no further is accepted as
// primary only when its primarity can be shown (monomial, principal, shape
// position), and refused otherwise rather than guessed. The elimination steps
// are exact under lex, which every caller passes. Long work polls the budget
// (budget::Stop); exponent sums beyond 32 bits throw groebner::ExponentOverflow.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/ideal/ideal_error.hpp"
#include "core/poly/groebner/gb_poly.hpp"

namespace vortanix {

class FlintPoly;

struct PrimaryComponent {
  GroebnerBasis primary;
  GroebnerBasis associated_prime;
};

namespace primary {

// (monic factor, multiplicity) in the factoriser's order.
using FactorList = std::vector<std::pair<GbPoly, std::uint64_t>>;

// Slot 0 is an auxiliary variable t in front of the caller's slots.
GbPoly prepend_slot(const GbPoly& p);
GbPoly times_aux(const GbPoly& p);
GbPoly drop_slot(const GbPoly& p);
// New slot k takes old slot perm[k].
GbPoly permute_slots(const GbPoly& p, std::span<const std::uint64_t> perm);
GbPoly variable(std::uint64_t n, std::uint64_t i);
GbPoly unit_monomial(const Exponents& e);
Exponents support_vector(const Exponents& e);
GbPoly power(const GbPoly& p, std::uint32_t k);

bool is_unit_ideal(std::span<const GbPoly> generators);
// Every generator of a reduces to zero modulo b.
bool contained(const GroebnerBasis& a, const GroebnerBasis& b);
bool ideals_equal(const GroebnerBasis& a, const GroebnerBasis& b);
// The exponent vectors of a monomial ideal's non-zero generators; none when
// a generator has several terms or none is non-zero.
std::optional<std::vector<Exponents>> monomial_generators(std::span<const GbPoly> generators);

GroebnerBasis intersect(std::span<const GbPoly> a, std::span<const GbPoly> b, MonomialOrder order);
// I : x_i^∞.
GroebnerBasis saturate(std::span<const GbPoly> generators, std::uint64_t n, std::uint64_t i,
                       MonomialOrder order);

// Coprime integers proportional to the coefficients (constant first); none
// when all are zero.
std::optional<FlintPoly> integer_model(std::span<const BigRat> coefficients);
// Factors of a polynomial in several variables over the integers; none when
// the factoriser fails (the constant is dropped).
std::optional<FactorList> factor_principal(const GbPoly& p, MonomialOrder order);
// Factors of a polynomial in slot i alone; the error is a fixed text.
std::expected<FactorList, std::string> factor_eliminant(const GbPoly& p, std::uint64_t i,
                                                        std::uint64_t n);

// √I for the zero, unit, monomial, principal and zero-dimensional ideals;
// none for every other ideal.
std::optional<GroebnerBasis> certified_radical(const GroebnerBasis& basis, MonomialOrder order);

// The irreducible components of a monomial ideal, appended to `out`; false
// when the component ceiling (256) is reached.
bool monomial_components(std::vector<Exponents> generators, std::uint64_t n,
                         std::vector<std::vector<Exponents>>& out);
// A zero-dimensional lex basis x_j − h_j(x_last), f(x_last) with f a power of
// one irreducible: (Q, P) with P its maximal ideal; none for other shapes.
std::expected<std::optional<std::pair<GroebnerBasis, GroebnerBasis>>, std::string>
shape_position_component(std::span<const GbPoly> generators, std::uint64_t n, MonomialOrder order);

inline constexpr unsigned kMaxDepth = 48;
inline constexpr std::size_t kComponentCeiling = 256;

std::expected<std::vector<PrimaryComponent>, IdealError> primary_decomposition(
    std::vector<GbPoly> generators, MonomialOrder order);
// `basis` is a Gröbner basis in `order`.
std::expected<std::vector<PrimaryComponent>, IdealError> decompose(GroebnerBasis basis,
                                                                   MonomialOrder order,
                                                                   unsigned depth);
std::expected<GroebnerBasis, IdealError> radical(std::vector<GbPoly> generators,
                                                 MonomialOrder order);

}  // namespace primary
}  // namespace vortanix
