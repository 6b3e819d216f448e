#pragma once
// Field elements as FLINT rational polynomials (one common denominator per
// element), for the hot loops over K: FlintQPoly with the conversions to and
// from the coefficient lists.
#include <utility>

#include "core/flint/qpoly.hpp"
#include "core/poly/puiseux/puiseux.hpp"

namespace vortanix::puiseux::detail {

class Elem : public FlintQPoly {
 public:
  Elem() = default;
  explicit Elem(const FieldElem& e) : FlintQPoly(FlintQPoly::from_rationals(e)) {}
  explicit Elem(FlintQPoly&& p) noexcept : FlintQPoly(std::move(p)) {}
  FieldElem to_list() const { return coefficients(); }
};

// K = Q[t]/(m) on Elem.
struct FastField {
  Elem m;
  void mul(Elem& out, const Elem& a, const Elem& b) const {
    FlintQPoly::mul(out, a, b);
    FlintQPoly::rem(out, out, m);
  }
  // False when a has no inverse (a reducible modulus).
  bool inverse(Elem& out, const Elem& a) const {
    Elem g, t;
    FlintQPoly::xgcd(g, out, t, a, m);
    return g.length() == 1;
  }
};

}  // namespace vortanix::puiseux::detail
