#pragma once
// A place of y^n = P(x) carrying a nonzero residue of a differential, as the
// residue enumeration reports it and the torsion test reads it.
#include <cstdint>

#include "core/integrate/exact/poly_rde.hpp"

namespace vortanix {

struct Place {
  BigRat y;  // y at the place (the branch's exponent-0 term); 0 at infinity
  BigRat x;  // 0 at infinity
  BigRat residue;
  std::uint64_t branch = 0;  // position in the branch list at its point
  std::uint64_t ramification = 1;
  bool at_infinity = false;
  friend bool operator==(const Place&, const Place&) = default;
};

// A Place without its y.
struct PlaceResidue {
  BigRat x;
  BigRat residue;
  std::uint64_t branch = 0;
  std::uint64_t ramification = 1;
  bool at_infinity = false;
  friend bool operator==(const PlaceResidue&, const PlaceResidue&) = default;
};

inline PlaceResidue project(const Place& p) {
  return {p.x, p.residue, p.branch, p.ramification, p.at_infinity};
}

}  // namespace vortanix
