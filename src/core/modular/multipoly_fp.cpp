/*
 * Writes a polynomial over F_p as text, with terms in map order and the modulus at the end.
 */
#include "core/modular/multipoly_fp.hpp"

#include <fmt/format.h>

namespace vortanix {

std::string MultiPolyFp::fmt() const {
  if (terms.empty()) return fmt::format("0 (mod {})", modulus);
  std::string out;
  for (const auto& [exps, coeff] : terms) {
    if (!out.empty()) out += " + ";
    out += fmt::format("{}", coeff);
    for (std::size_t i = 0; i < exps.size(); ++i) {
      // A zero exponent prints nothing, so a constant term stays a bare coefficient.
      if (exps[i] == 0) continue;
      out += exps[i] == 1 ? fmt::format("*x{}", i) : fmt::format("*x{}^{}", i, exps[i]);
    }
  }
  return out + fmt::format(" (mod {})", modulus);
}

}  // namespace vortanix
