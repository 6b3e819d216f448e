#pragma once
// Gröbner bases over the rationals: division, Buchberger's algorithm with the
// sugar strategy, signature-based completion, the change of order to lex for
// zero-dimensional ideals, and the basis operations behind GroebnerBasis.
// Every long loop polls the budget (budget::Stop); an exponent sum beyond 32
// bits throws groebner::ExponentOverflow.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/poly/groebner/gb_poly.hpp"

namespace vortanix {

namespace groebner {
// Remainder of p on full division by `divisors` (cyclic divisor search from
// the divisor used last); not made monic.
GbPoly reduce(const GbPoly& p, std::span<const GbPoly> divisors, MonomialOrder order);
GbPoly s_polynomial(const GbPoly& f, const GbPoly& g, MonomialOrder order);

bool is_zero_dimensional(std::span<const GbPoly> basis, std::uint64_t n);

// The default lex route: grevlex, then FGLM when zero-dimensional, else lex.
GroebnerBasis compute(std::vector<GbPoly> polys);
GroebnerBasis compute_direct(std::vector<GbPoly> polys, MonomialOrder order);
GroebnerBasis compute_f5(std::vector<GbPoly> polys, MonomialOrder order);
GbPoly reduce_by_basis(const GroebnerBasis& basis, const GbPoly& p);
bool contains(const GroebnerBasis& basis, const GbPoly& p);
// The generators that use none of `slots`; nothing recomputed.
GroebnerBasis eliminate(const GroebnerBasis& basis, std::span<const std::uint64_t> slots);
}  // namespace groebner

// One pending pair of basis elements.
struct CriticalPair {
  Exponents lcm;
  std::uint64_t first;
  std::uint64_t second;
  std::uint32_t sugar;
  std::uint32_t degree;
  friend bool operator==(const CriticalPair&, const CriticalPair&) = default;
};

namespace pairs {
// True when pair a is taken before pair b: smaller sugar, smaller degree,
// larger first, larger second.
bool before(const CriticalPair& a, const CriticalPair& b);
// Brings `pending` up to date after element `row` (the last) was appended:
// product criterion, chain filter among the new candidates, Gebauer–Möller
// pruning of the old pairs.
void update(std::span<const Exponents> leading, std::span<const std::uint32_t> sugars,
            std::vector<CriticalPair>& pending, std::uint64_t row);
}  // namespace pairs

namespace buchberger {
// The reduced basis in generation order (surviving inputs first, then new
// elements as found).
std::vector<GbPoly> groebner_basis(std::vector<GbPoly> polys, MonomialOrder order);
std::vector<GbPoly> interreduce(std::vector<GbPoly> list, MonomialOrder order);
}  // namespace buchberger

namespace fglm {
std::optional<std::vector<Exponents>> normal_set(std::span<const GbPoly> basis, std::uint64_t n);
void monomials_of_degree(std::uint64_t n, std::uint32_t d, std::vector<Exponents>& out);
// A reduced grevlex basis of a zero-dimensional ideal to the reduced lex
// basis, or none when the conversion gives up.
std::optional<std::vector<GbPoly>> convert(std::span<const GbPoly> basis, std::uint64_t n);
// The same conversion modulo primes, lifted and proven; none when it does not
// settle (the caller walks over the rationals). `normal` is the grevlex normal set.
std::optional<std::vector<GbPoly>> convert_modular(std::span<const GbPoly> basis,
                                                   std::span<const Exponents> normal,
                                                   std::uint64_t n);

// Incremental echelon form of accepted coordinate vectors.
struct FglmEchelon {
  std::vector<std::vector<BigRat>> rows;
  std::vector<std::size_t> pivots;
  std::vector<std::vector<BigRat>> transforms;
  std::size_t columns = 0;
  std::size_t accepted = 0;
  // None when `v` was independent (and accepted); else its coordinates in
  // the accepted vectors.
  std::optional<std::vector<BigRat>> insert_or_combine(std::vector<BigRat> v);
};
}  // namespace fglm

namespace f5 {
struct Signature {
  Exponents monomial;
  std::uint64_t index;
  static Signature unit(std::uint64_t n, std::uint64_t index);
  friend bool operator==(const Signature&, const Signature&) = default;
};
// Lex on the monomials, then the index: an order of signatures as values.
// The completion itself orders them so as to extend the basis order (see
// f5.cpp).
std::strong_ordering compare(const Signature& a, const Signature& b);
std::vector<GbPoly> groebner_basis(std::vector<GbPoly> polys, MonomialOrder order);
}  // namespace f5

}  // namespace vortanix
