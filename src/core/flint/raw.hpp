/*
 * Gives code that calls FLINT typed pointers into wrappers whose own headers keep FLINT's types
 * out of sight. A call to raw picks its overload by the wrapper's type and constness, and most
 * overloads go through the as template, which reinterprets the wrapper's storage in place. Nothing
 * is copied, so what FLINT writes through the pointer is the wrapper's new value. The pointer owns
 * nothing and must not outlive the wrapper. Size checks at compile time tie each storage constant
 * to the FLINT struct it holds.
 */
#pragma once
// FLINT's view of the wrappers. Include only from the .cpp files that call
// FLINT, never from a header: FLINT defines the macros ulong, slong and
// byte_swap, which must not leak into other translation units.
#include <flint/flint.h>
#include <flint/fmpq.h>
#include <flint/fmpq_mat.h>
#include <flint/fmpq_poly.h>
#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>
#include <flint/fmpz_mpoly.h>
#include <flint/fmpz_mpoly_factor.h>
#include <flint/fmpz_poly.h>
#include <flint/fmpz_poly_mat.h>
#include <flint/nmod_mat.h>
#include <flint/nmod_poly.h>

#include <new>

#include "core/flint/integer.hpp"
#include "core/flint/mat.hpp"
#include "core/flint/mpoly.hpp"
#include "core/flint/nmod_mat.hpp"
#include "core/flint/nmod_poly.hpp"
#include "core/flint/poly.hpp"
#include "core/flint/poly_mat.hpp"
#include "core/flint/qmat.hpp"
#include "core/flint/qpoly.hpp"
#include "core/flint/rational.hpp"

namespace vortanix::flint {

// The wrapper headers state their storage sizes as plain constants because they cannot see FLINT's
// structs. If a FLINT build lays out a struct with another size, compilation stops here instead of
// FLINT writing past the wrapper's storage. The fmpq size is checked in rational.cpp.
static_assert(sizeof(fmpz) == sizeof(std::int64_t));
static_assert(sizeof(fmpz_poly_struct) == FlintPoly::kStorage);
static_assert(sizeof(fmpz_mat_struct) == FlintMat::kStorage);
static_assert(sizeof(nmod_poly_struct) == NmodPoly::kStorage);
static_assert(sizeof(nmod_mat_struct) == NmodMat::kStorage);
static_assert(sizeof(nmod_poly_factor_struct) == NmodPolyFactor::kStorage);
static_assert(sizeof(fmpz_mpoly_struct) == FlintMPoly::kStorage);
static_assert(sizeof(fmpq_poly_struct) == FlintQPoly::kStorage);
static_assert(sizeof(fmpq_mat_struct) == FlintQMat::kStorage);
static_assert(sizeof(fmpz_poly_mat_struct) == FlintPolyMat::kStorage);
static_assert(sizeof(fmpz_mpoly_factor_struct) == FlintMPolyFactor::kStorage);

// A coefficient index of a polynomial wrapper: below the size cap, else an
// internal fault "{what}: coefficient index outside the size cap".
void check_coeff_index(std::int64_t i, const char* what);

// An fmpz is a single integer word, so the wrapper's word is itself the fmpz and its address is
// all FLINT needs.
inline fmpz* raw(FlintInteger& v) { return reinterpret_cast<fmpz*>(v.word()); }
inline const fmpz* raw(const FlintInteger& v) { return reinterpret_cast<const fmpz*>(v.word()); }

// Struct comes first so that a caller names it and W is deduced from the argument. Nothing here
// checks that the two belong together; the raw overloads below fix each pairing, so call those
// instead. The launder yields a pointer to the struct living in the storage rather than to the
// storage itself.
template <class Struct, class W>
inline Struct* as(W& w) {
  return std::launder(reinterpret_cast<Struct*>(w.storage()));
}
template <class Struct, class W>
inline const Struct* as(const W& w) {
  return std::launder(reinterpret_cast<const Struct*>(w.storage()));
}

inline fmpz_poly_struct* raw(FlintPoly& p) { return as<fmpz_poly_struct>(p); }
inline const fmpz_poly_struct* raw(const FlintPoly& p) { return as<fmpz_poly_struct>(p); }
// storage() returns void* here, so a static_cast is enough.
inline fmpq* raw(FlintRational& q) { return static_cast<fmpq*>(q.storage()); }
inline const fmpq* raw(const FlintRational& q) { return static_cast<const fmpq*>(q.storage()); }
inline fmpq_poly_struct* raw(FlintQPoly& p) { return as<fmpq_poly_struct>(p); }
inline const fmpq_poly_struct* raw(const FlintQPoly& p) { return as<fmpq_poly_struct>(p); }
inline fmpz_poly_mat_struct* raw(FlintPolyMat& m) { return as<fmpz_poly_mat_struct>(m); }
inline const fmpz_poly_mat_struct* raw(const FlintPolyMat& m) {
  return as<fmpz_poly_mat_struct>(m);
}
inline fmpq_mat_struct* raw(FlintQMat& m) { return as<fmpq_mat_struct>(m); }
inline const fmpq_mat_struct* raw(const FlintQMat& m) { return as<fmpq_mat_struct>(m); }
inline fmpz_mat_struct* raw(FlintMat& m) { return as<fmpz_mat_struct>(m); }
inline const fmpz_mat_struct* raw(const FlintMat& m) { return as<fmpz_mat_struct>(m); }
inline nmod_poly_struct* raw(NmodPoly& p) { return as<nmod_poly_struct>(p); }
inline const nmod_poly_struct* raw(const NmodPoly& p) { return as<nmod_poly_struct>(p); }
inline nmod_mat_struct* raw(NmodMat& m) { return as<nmod_mat_struct>(m); }
inline const nmod_mat_struct* raw(const NmodMat& m) { return as<nmod_mat_struct>(m); }
inline nmod_poly_factor_struct* raw(NmodPolyFactor& f) { return as<nmod_poly_factor_struct>(f); }
inline const nmod_poly_factor_struct* raw(const NmodPolyFactor& f) {
  return as<nmod_poly_factor_struct>(f);
}
inline fmpz_mpoly_struct* raw(FlintMPoly& p) { return as<fmpz_mpoly_struct>(p); }
inline const fmpz_mpoly_struct* raw(const FlintMPoly& p) { return as<fmpz_mpoly_struct>(p); }
inline fmpz_mpoly_factor_struct* raw(FlintMPolyFactor& f) {
  return as<fmpz_mpoly_factor_struct>(f);
}
inline const fmpz_mpoly_factor_struct* raw(const FlintMPolyFactor& f) {
  return as<fmpz_mpoly_factor_struct>(f);
}
// A context is reachable only as const, through its own raw() rather than storage(), so it has no
// overload for changing it.
inline const fmpz_mpoly_ctx_struct* raw(const FlintMPolyCtx& c) {
  return static_cast<const fmpz_mpoly_ctx_struct*>(c.raw());
}

}  // namespace vortanix::flint
