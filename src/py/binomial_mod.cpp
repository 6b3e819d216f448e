// binomial_mod(a, b, p, k): binomial(a, b) mod p^k on machine words.
#include "core/holonomic/binomial_mod.hpp"

#include <gmp.h>

#include "py/convert.hpp"
#include "py/poly.hpp"
#include "py/registry.hpp"
#include "support/bignum.hpp"

namespace vortanix::py {
namespace {

using i128 = __int128;
using u128 = unsigned __int128;

// b as a signed 128-bit integer: any int in [-2^127, 2^127), else
// OverflowError naming the argument.
i128 signed_128(const BigInt& b) {
  static_assert(GMP_LIMB_BITS == 64);
  // The bound is asymmetric: a magnitude of exactly 2^127 is accepted for a negative b and refused
  // for a positive one.
  const u128 top = u128{1} << 127;
  // Checked before the limbs are read: a wider value would lose everything above its second limb
  // and could pass as a small number.
  bool fits = mpz_sizeinbase(b.raw(), 2) <= 128;
  u128 mag = 0;
  if (fits) {
    // mpz_getlimbn ignores the sign and gives 0 past the last limb, so this is the magnitude even
    // for zero or a one-limb b.
    mag = (u128{mpz_getlimbn(b.raw(), 1)} << 64) | mpz_getlimbn(b.raw(), 0);
    fits = b.sign() < 0 ? mag <= top : mag < top;
  }
  if (!fits) throw_error(PyExc_OverflowError, "argument 'b': does not fit in 128 signed bits");
  // Negating in unsigned arithmetic keeps -2^127 free of signed overflow: ~2^127 + 1 is 2^127
  // again, which converts to -2^127.
  return b.sign() < 0 ? static_cast<i128>(~mag + 1) : static_cast<i128>(mag);
}

// The lower index, read after a, p and k (their errors come first).
struct LowerIndex {
  i128 value;
};

}  // namespace

// Specialized outside the unnamed namespace, which does not enclose kit, and ahead of the
// Registrar that instantiates it.
template <>
struct kit::From<LowerIndex> {
  static LowerIndex read(PyObject* b, std::string_view, CallPools&) {
    // Refuses objects without __index__, such as a float or a str, before any conversion.
    if (!PyIndex_Check(b)) throw_conversion_error("b", b, "int");
    return LowerIndex{signed_128(unwrap(py_to_integer(b)))};
  }
};

namespace {

// Runs without the interpreter lock, so it handles plain integers only; read_late has filled b
// before the lock is released.
std::expected<std::uint64_t, ModRecurrenceError> py_binomial_mod(std::uint64_t a,
                                                                 Late<LowerIndex> b,
                                                                 std::uint64_t p,
                                                                 std::uint32_t k) {
  return modular_recurrence::binomial_mod(a, b->value, p, k);
}

const Registrar kBinomialMod{function<py_binomial_mod, Gil::release>(
    "binomial_mod(a, b, p, k)",
    "binomial(a, b) mod p**k in [0, p**k) for a prime p with p**k < 2**62; 0 when b < 0 or "
    "b > a. The cost grows with a only through its number of base-p digits.\n"
    "\n"
    "Returns an `int`. Raises `HolonomicError` (E-HOLO-006 when p is not prime, k < 1 or\n"
    "p**k is past 2**62; E-HOLO-008 when the work budget would be exceeded) and `TypeError`\n"
    "or `OverflowError` for arguments that are not integers of the right range.\n"
    "\n"
    ">>> vx.binomial_mod(10, 3, 7, 1)\n"
    "1\n"
    ">>> vx.binomial_mod(10**5, 777, 7, 3)  # math.comb(10**5, 777) % 343\n"
    "238")};

}  // namespace

}  // namespace vortanix::py
