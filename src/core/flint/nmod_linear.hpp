#pragma once
// Word-modulus steps on NmodPoly and NmodMat that their classes leave out:
// the Taylor shift, and entry access plus the solvability of A·x = b on an
// augmented matrix [A | b] and the pivot columns, each one FLINT call. No FLINT header is needed
// to call them; shapes FLINT would abort on are internal faults.
#include <cstdint>
#include <vector>

#include "core/flint/nmod_mat.hpp"
#include "core/flint/nmod_poly.hpp"

namespace vortanix::flint {

// out := a(x + c), c reduced into [0, n) first; the output may alias a. The
// modulus must exceed a's degree (a prime modulus that large, else an
// internal fault): the shift divides by factorials below the length.
void nmod_shift(NmodPoly& out, const NmodPoly& a, std::uint64_t c);

// Entry (r, c) of m; an index outside the shape is an internal fault, and so
// is a value not reduced into [0, p).
void nmod_mat_put(NmodMat& m, std::uint64_t r, std::uint64_t c, std::uint64_t v);
std::uint64_t nmod_mat_at(const NmodMat& m, std::uint64_t r, std::uint64_t c);
// Column c of m := p's coefficients, constant term in row 0, zeros below p's
// length; p of m's modulus and no longer than m's rows, else an internal fault.
void nmod_mat_set_column(NmodMat& m, std::uint64_t c, const NmodPoly& p);

// Whether A·x = b has a solution, for m = [A | b] (b its last column; m of
// at least one column, a prime modulus). m is overwritten (by FLINT's LU
// form).
bool nmod_augmented_solvable(NmodMat& m);

// The pivot columns of m over a prime modulus, ascending: column c is one
// when it is independent of the columns before it, so they are the first
// basis of the column space met from the left and as many as the rank. m is
// overwritten (by FLINT's LU form).
std::vector<std::uint64_t> nmod_pivot_columns(NmodMat& m);

}  // namespace vortanix::flint
