#include "core/flint/word.hpp"

#include <flint/flint.h>
#include <flint/ulong_extras.h>

namespace vortanix::flint {

bool word_is_prime(std::uint64_t n) { return n_is_prime(n) != 0; }

std::uint64_t word_pow_mod(std::uint64_t a, std::uint64_t e, std::uint64_t m) {
  if (m == 1) return 0;
  return n_powmod2_ui_preinv(a % m, e, m, n_preinvert_limb(m));
}

}  // namespace vortanix::flint
