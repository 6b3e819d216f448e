#pragma once
// Sums, differences and products of canonical rationals into a given result.
// Most rationals of the polynomial kernels are integers, and GMP's rational
// routines take gcds of the denominators even then: two integers are added,
// subtracted or multiplied on their numerators alone, which gives the same
// canonical value (denominator 1, zero as 0/1). Any argument may alias.
#include <gmp.h>

namespace support {

inline bool rat_is_integer(mpq_srcptr a) { return mpz_cmp_ui(mpq_denref(a), 1) == 0; }

inline void rat_add(mpq_ptr r, mpq_srcptr a, mpq_srcptr b) {
  if (rat_is_integer(a) && rat_is_integer(b)) {
    mpz_add(mpq_numref(r), mpq_numref(a), mpq_numref(b));
    mpz_set_ui(mpq_denref(r), 1);
    return;
  }
  mpq_add(r, a, b);
}

inline void rat_sub(mpq_ptr r, mpq_srcptr a, mpq_srcptr b) {
  if (rat_is_integer(a) && rat_is_integer(b)) {
    mpz_sub(mpq_numref(r), mpq_numref(a), mpq_numref(b));
    mpz_set_ui(mpq_denref(r), 1);
    return;
  }
  mpq_sub(r, a, b);
}

inline void rat_mul(mpq_ptr r, mpq_srcptr a, mpq_srcptr b) {
  if (rat_is_integer(a) && rat_is_integer(b)) {
    mpz_mul(mpq_numref(r), mpq_numref(a), mpq_numref(b));
    mpz_set_ui(mpq_denref(r), 1);
    return;
  }
  mpq_mul(r, a, b);
}

}  // namespace support
