#pragma once
// Integer-polynomial and word-modulus operations beyond the wrappers' own
// methods, for the factorisation's special cases (binomials, even
// polynomials and their affine images), without FLINT headers.
#include <cstdint>

#include "core/flint/integer.hpp"
#include "core/flint/nmod_poly.hpp"
#include "core/flint/poly.hpp"

namespace vortanix::flint {

// f(x^n) and, when f is a polynomial in x^n, that polynomial; n ≥ 1.
FlintPoly poly_inflate(const FlintPoly& f, std::uint64_t n);
FlintPoly poly_deflate(const FlintPoly& f, std::uint64_t n);
// f(x + c) and f(g).
FlintPoly poly_taylor_shift(const FlintPoly& f, const FlintInteger& c);
FlintPoly poly_compose(const FlintPoly& f, const FlintPoly& g);
// The nonnegative gcd of the coefficients, and f over it with a positive
// leading coefficient.
FlintInteger poly_content(const FlintPoly& f);
FlintPoly poly_primitive_part(const FlintPoly& f);
// The bit size of the largest coefficient in absolute value.
std::uint64_t poly_max_bits(const FlintPoly& f);

std::uint64_t integer_bits(const FlintInteger& a);
bool integer_is_square(const FlintInteger& a);
// Compares |a| with |b|: negative, zero or positive.
int integer_cmpabs(const FlintInteger& a, const FlintInteger& b);

// f reduced modulo the word p ≥ 2.
NmodPoly nmod_reduce(const FlintPoly& f, std::uint64_t p);
// The number of irreducible factors of f (monic, squarefree, degree ≥ 1,
// prime modulus) by FLINT's distinct-degree factorisation.
std::int64_t nmod_factor_count(const NmodPoly& f);

}  // namespace vortanix::flint
