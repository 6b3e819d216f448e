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
  if (p.back().is_one()) return true;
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
      FlintQPoly::sub(a[shift + j], a[shift + j], prod);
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

std::optional<KPoly> field_exact_quotient(const NumberField& k, const KPoly& a, const KPoly& b) {
  flint::install_abort_handler();
  const Field field{Elem(detail::trimmed(k.minpoly()))};
  Poly r = from_kpoly(a);
  const Poly d = from_kpoly(b);
  if (d.empty() || !d.back().is_one()) return std::nullopt;
  if (r.size() < d.size()) return r.empty() ? std::optional<KPoly>(KPoly{}) : std::nullopt;
  Poly q(r.size() - d.size() + 1);
  Elem prod;
  while (r.size() >= d.size()) {
    budget::poll();
    const std::size_t shift = r.size() - d.size();
    q[shift] = r.back();
    for (std::size_t j = 0; j + 1 < d.size(); ++j) {
      field.mul(prod, q[shift], d[j]);
      FlintQPoly::sub(r[shift + j], r[shift + j], prod);
    }
    r.pop_back();
    trim(r);
  }
  if (!r.empty()) return std::nullopt;
  KPoly out;
  for (const Elem& e : q) out.coeffs.push_back(e.to_list());
  return KPoly::normalize(std::move(out));
}

KPoly fast_taylor_shift(const NumberField& k, const KPoly& f, const FieldElem& c) {
  flint::install_abort_handler();
  const Field field{Elem(detail::trimmed(k.minpoly()))};
  const std::int64_t n = field.m.degree();
  // Reduced in FLINT: the canonical reduction of each list costs more than
  // the shift itself.
  const auto reduced = [&](const FieldElem& e) {
    Elem out(e);
    if (n >= 0 && out.length() > n) FlintQPoly::rem(out, out, field.m);
    return out;
  };
  const Elem ce = reduced(c);
  // Horner in (x + c): r := r·(x + c) + f_i from the top coefficient down.
  Poly r;
  Elem prod;
  for (std::size_t i = f.coeffs.size(); i > 0; --i) {
    budget::poll();
    r.emplace_back();
    for (std::size_t j = r.size() - 1; j > 0; --j) {
      field.mul(prod, ce, r[j]);
      FlintQPoly::add(r[j], r[j - 1], prod);
    }
    field.mul(prod, ce, r[0]);
    const Elem fi = reduced(f.coeffs[i - 1]);
    FlintQPoly::add(r[0], prod, fi);
  }
  trim(r);
  KPoly out;
  out.coeffs.reserve(r.size());
  for (const Elem& e : r) out.coeffs.push_back(e.to_list());
  return out;
}

}  // namespace vortanix::puiseux::detail
