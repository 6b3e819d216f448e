#pragma once
// Field elements as FLINT rational polynomials (one common denominator per
// element), for the hot loops over K. Include only from this area's .cpp
// files: it brings FLINT's headers and macros.
#include <flint/fmpq.h>
#include <flint/fmpq_poly.h>

#include "core/poly/puiseux/puiseux.hpp"

namespace vortanix::puiseux::detail {

class Elem {
 public:
  Elem() { fmpq_poly_init(p_); }
  explicit Elem(const FieldElem& e) : Elem() {
    for (std::size_t i = 0; i < e.size(); ++i)
      if (!e[i].is_zero()) fmpq_poly_set_coeff_mpq(p_, static_cast<slong>(i), e[i].raw());
  }
  Elem(const Elem& o) : Elem() { fmpq_poly_set(p_, o.p_); }
  Elem& operator=(const Elem& o) {
    fmpq_poly_set(p_, o.p_);
    return *this;
  }
  ~Elem() { fmpq_poly_clear(p_); }
  fmpq_poly_struct* get() { return p_; }
  const fmpq_poly_struct* get() const { return p_; }
  bool is_zero() const { return fmpq_poly_is_zero(p_) != 0; }
  FieldElem to_list() const {
    FieldElem out(static_cast<std::size_t>(fmpq_poly_length(p_)));
    fmpq_t c;
    fmpq_init(c);
    for (std::size_t i = 0; i < out.size(); ++i) {
      fmpq_poly_get_coeff_fmpq(c, p_, static_cast<slong>(i));
      fmpq_get_mpq(out[i].raw(), c);
    }
    fmpq_clear(c);
    return out;
  }

 private:
  fmpq_poly_t p_;
};

// K = Q[t]/(m) on Elem.
struct FastField {
  Elem m;
  void mul(Elem& out, const Elem& a, const Elem& b) const {
    fmpq_poly_mul(out.get(), a.get(), b.get());
    fmpq_poly_rem(out.get(), out.get(), m.get());
  }
  // False when a has no inverse (a reducible modulus).
  bool inverse(Elem& out, const Elem& a) const {
    Elem g, t;
    fmpq_poly_xgcd(g.get(), out.get(), t.get(), a.get(), m.get());
    return fmpq_poly_length(g.get()) == 1;
  }
};

}  // namespace vortanix::puiseux::detail
