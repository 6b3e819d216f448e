// The gcd over K = Q[t]/(m) that the factorisation runs many times, on
// FLINT's rational polynomials (one common denominator per element instead
// of a canonical fraction per coefficient).
#include <vector>

#include "core/flint/integer.hpp"
#include "core/poly/puiseux/flint_elem.hpp"
#include "core/poly/puiseux/internal.hpp"

namespace vortanix::puiseux::detail {

namespace {

using Poly = std::vector<Elem>;  // trimmed: no zero leading element

void trim(Poly& p) {
  while (!p.empty() && p.back().is_zero()) p.pop_back();
}

using Field = FastField;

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
