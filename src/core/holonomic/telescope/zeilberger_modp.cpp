// zeilberger's modular screen of the Gosper form: the degree of a gcd after
// a Taylor shift, both FLINT's.
#include "core/holonomic/telescope/zeilberger_modp.hpp"

#include "core/flint/nmod_linear.hpp"

namespace vortanix::zeilberger::detail {

int shifted_gcd_degree(const NmodPoly& a, const NmodPoly& b, std::uint64_t h) {
  NmodPoly shifted(fp::kPrime), g(fp::kPrime);
  flint::nmod_shift(shifted, b, h);
  NmodPoly::gcd(g, a, shifted);
  return static_cast<int>(g.degree());
}

}  // namespace vortanix::zeilberger::detail
