#include "core/modular/factor_mod_p.hpp"

#include <memory>

#include "core/budget/budget.hpp"
#include "core/flint/nmod_poly.hpp"
#include "core/flint/thread.hpp"
#include "core/kernel/fault.hpp"
#include "core/modular/prime.hpp"

namespace vortanix {

std::expected<UniFactorModP, FactorModPError> factor_mod_p(std::span<const std::int64_t> coeffs,
                                                           std::uint64_t p) {
  using Tag = FlintFactorError::Tag;
  if (p <= 1) return std::unexpected(FlintFactorError(Tag::ModulusTooSmall));
  if (!modular::is_prime_u64(p))
    return std::unexpected(ModularOpError(modular_op_error::InvalidModulus{p}));
  // FLINT's factoriser cannot be interrupted: its size is bounded first.
  budget::poll_size(coeffs.size());
  NmodPoly poly(p);
  const __int128 m = p;
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    const __int128 r = ((static_cast<__int128>(coeffs[i]) % m) + m) % m;
    if (r != 0) poly.set_coeff(static_cast<std::int64_t>(i), static_cast<std::uint64_t>(r));
  }
  if (poly.degree() < 0) return std::unexpected(FlintFactorError(Tag::ZeroPolynomial));
  // FLINT's factoriser is one call (29 s at degree 3000): it runs on a helper
  // thread on its own copy of the polynomial while this thread polls, so a
  // stop returns at once and the abandoned call drops its result.
  auto input = std::make_shared<const NmodPoly>(std::move(poly));
  auto made = std::make_shared<NmodPolyFactor>();
  flint::run_abandonable([input, made] { made->factor(*input); }, &budget::poll);
  const NmodPolyFactor& record = *made;
  UniFactorModP out;
  out.modulus = p;
  for (std::int64_t i = 0; i < record.count(); ++i) {
    const NmodPoly f = record.factor_at(i);
    std::vector<std::uint64_t> c(static_cast<std::size_t>(f.degree() + 1));
    for (std::int64_t j = 0; j <= f.degree(); ++j) c[static_cast<std::size_t>(j)] = f.get_coeff(j);
    out.factors.emplace_back(std::move(c), record.exponent_at(i));
  }
  return out;
}

}  // namespace vortanix
