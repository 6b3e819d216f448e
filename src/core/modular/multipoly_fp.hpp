#pragma once
// A multivariate polynomial over F_p: the image of an integer MultiPoly
// modulo a word-size prime. Exponent vectors are kept exactly as the source
// polynomial stores them and compared as lists (a proper prefix first); a
// coefficient is a residue in [1, p-1], zero terms are never stored.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/kernel/view.hpp"
#include "support/exponents.hpp"

namespace vortanix {

class MultiPolyFp {
 public:
  using Terms = std::map<Exponents, std::uint64_t>;

  std::vector<ExprId> vars;
  std::uint64_t modulus = 0;
  Terms terms;

  MultiPolyFp() = default;
  MultiPolyFp(std::vector<ExprId> v, std::uint64_t p, Terms t = {})
      : vars(std::move(v)), modulus(p), terms(std::move(t)) {}

  bool is_zero() const { return terms.empty(); }

  // "5 + 3*x0^2*x1 (mod 7)": ascending terms, variables by position;
  // "0 (mod 7)" for the zero polynomial.
  std::string fmt() const;

  friend bool operator==(const MultiPolyFp&, const MultiPolyFp&) = default;
};

}  // namespace vortanix
