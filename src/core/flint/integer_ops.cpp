#include "core/flint/integer_ops.hpp"

#include "core/kernel/fault.hpp"
// FLINT last: its macros must not reach the headers above.
#include "core/flint/raw.hpp"
#include <flint/ulong_extras.h>

namespace vortanix::flint {

bool proved_prime(const BigInt& n) {
  const FlintInteger f = integer_from_big_int(n);
  return fmpz_is_prime(raw(f)) == 1;
}

FlintInteger integer_from_word(std::uint64_t v) {
  FlintInteger out;
  fmpz_set_ui(raw(out), v);
  return out;
}

void mul_word(FlintInteger& a, std::uint64_t v) { fmpz_mul_ui(raw(a), raw(a), v); }

void crt_word(FlintInteger& out, const FlintInteger& r1, const FlintInteger& m1, std::uint64_t r2,
              std::uint64_t m2) {
  if (m1.sign() <= 0 || m2 < 2) internal_fault("crt_word: moduli out of range");
  fmpz_CRT_ui(raw(out), raw(r1), raw(m1), r2 % m2, m2, 0);
}

bool reconstruct_rational(BigRat& out, const FlintInteger& a, const FlintInteger& m) {
  if (m.sign() <= 0 || a.sign() < 0 || fmpz_cmp(raw(a), raw(m)) >= 0)
    internal_fault("reconstruct_rational: residue or modulus out of range");
  fmpq_t q;
  fmpq_init(q);
  const bool ok = fmpq_reconstruct_fmpz(q, raw(a), raw(m)) != 0;
  if (ok) fmpq_get_mpq(out.raw(), q);
  fmpq_clear(q);
  return ok;
}

}  // namespace vortanix::flint
