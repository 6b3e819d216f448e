#pragma once
// Sums, differences and products of canonical rationals into a given result.
// Most rationals of the polynomial kernels are integers, and GMP's rational
// routines take gcds of the denominators even then: two integers are added,
// subtracted or multiplied on their numerators alone, which gives the same
// canonical value (denominator 1, zero as 0/1). Any argument may alias.
#include <gmp.h>

namespace support {

inline bool rat_is_integer(mpq_srcptr a) { return mpz_cmp_ui(mpq_denref(a), 1) == 0; }

using IntegerOp = void (*)(mpz_ptr, mpz_srcptr, mpz_srcptr);
using RationalOp = void (*)(mpq_ptr, mpq_srcptr, mpq_srcptr);

// `on_integers` on the numerators when both are integers, else `otherwise`.
inline void rat_apply(mpq_ptr r, mpq_srcptr a, mpq_srcptr b, IntegerOp on_integers,
                      RationalOp otherwise) {
  if (rat_is_integer(a) && rat_is_integer(b)) {
    on_integers(mpq_numref(r), mpq_numref(a), mpq_numref(b));
    mpz_set_ui(mpq_denref(r), 1);
    return;
  }
  otherwise(r, a, b);
}

inline void rat_add(mpq_ptr r, mpq_srcptr a, mpq_srcptr b) { rat_apply(r, a, b, mpz_add, mpq_add); }
inline void rat_sub(mpq_ptr r, mpq_srcptr a, mpq_srcptr b) { rat_apply(r, a, b, mpz_sub, mpq_sub); }
inline void rat_mul(mpq_ptr r, mpq_srcptr a, mpq_srcptr b) { rat_apply(r, a, b, mpz_mul, mpq_mul); }

}  // namespace support
