// The gcd over K = Q[t]/(m) that the factorisation runs many times, on
// FLINT's rational polynomials (one common denominator per element instead
// of a canonical fraction per coefficient).
#include <flint/fmpq.h>
#include <flint/fmpq_poly.h>

#include <vector>

#include "core/flint/integer.hpp"
#include "core/poly/puiseux/internal.hpp"

namespace vortanix::puiseux::detail {

namespace {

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

using Poly = std::vector<Elem>;  // trimmed: no zero leading element

void trim(Poly& p) {
  while (!p.empty() && p.back().is_zero()) p.pop_back();
}

struct Field {
  Elem m;
  void mul(Elem& out, const Elem& a, const Elem& b) const {
    fmpq_poly_mul(out.get(), a.get(), b.get());
    fmpq_poly_rem(out.get(), out.get(), m.get());
  }
  // Nothing when a has no inverse (a reducible modulus).
  bool inverse(Elem& out, const Elem& a) const {
    Elem g, t;
    fmpq_poly_xgcd(g.get(), out.get(), t.get(), a.get(), m.get());
    return fmpq_poly_length(g.get()) == 1;
  }
};

// p made monic; false when its leading element has no inverse.
bool make_monic(const Field& k, Poly& p) {
  Elem inv, tmp;
  if (!k.inverse(inv, p.back())) return false;
  for (Elem& c : p) {
    k.mul(tmp, c, inv);
    c = tmp;
  }
  return true;
}

// a mod b for monic b, in place.
void rem_monic(const Field& k, Poly& a, const Poly& b) {
  Elem prod;
  while (a.size() >= b.size()) {
    budget::poll();
    const Elem lead = a.back();
    const std::size_t shift = a.size() - b.size();
    for (std::size_t j = 0; j + 1 < b.size(); ++j) {
      k.mul(prod, lead, b[j]);
      fmpq_poly_sub(a[shift + j].get(), a[shift + j].get(), prod.get());
    }
    a.pop_back();
    trim(a);
  }
}

Poly from_kpoly(const KPoly& p) {
  Poly out;
  out.reserve(p.coeffs.size());
  for (const FieldElem& c : p.coeffs) out.emplace_back(c);
  trim(out);
  return out;
}

}  // namespace

std::optional<KPoly> field_gcd(const NumberField& k, const KPoly& a, const KPoly& b) {
  flint::install_abort_handler();
  const Field f{Elem(detail::trimmed(k.minpoly()))};
  Poly x = from_kpoly(a), y = from_kpoly(b);
  while (!y.empty()) {
    budget::poll();
    if (!make_monic(f, y)) return std::nullopt;
    rem_monic(f, x, y);
    std::swap(x, y);
  }
  if (x.empty() || !make_monic(f, x)) return std::nullopt;
  KPoly out;
  out.coeffs.reserve(x.size());
  for (const Elem& c : x) out.coeffs.push_back(c.to_list());
  return out;
}

}  // namespace vortanix::puiseux::detail
