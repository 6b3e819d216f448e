// The gcd over K = Q[t]/(m) that the factorisation runs many times: the
// dense layer's Euclid and division on FLINT's rational polynomials as
// elements (one common denominator per element instead of a canonical
// fraction per coefficient).
#include <optional>
#include <vector>

#include "core/flint/integer.hpp"
#include "core/poly/dense/dense_poly_impl.hpp"
#include "core/poly/puiseux/flint_elem.hpp"
#include "core/poly/puiseux/internal.hpp"

namespace vortanix::puiseux::detail {

namespace {

using Poly = std::vector<Elem>;  // trimmed: no zero leading element

void trim(Poly& p) {
  while (!p.empty() && p.back().is_zero()) p.pop_back();
}

using Field = FastField;

// K on Elem as the layer's field object. The loops poll once per Euclid
// pass and once per quotient term (the hooks), never at a division's end.
struct FastGcdField {
  using Elem = detail::Elem;
  const FastField& k;
  Elem unit;
  explicit FastGcdField(const FastField& field) : k(field) { unit.set_coeff(0, BigRat(BigInt(1))); }
  Elem zero() const { return {}; }
  const Elem& one() const { return unit; }
  static bool is_zero(const Elem& a) { return a.is_zero(); }
  Elem sub(const Elem& a, const Elem& b) const {
    Elem out;
    FlintQPoly::sub(out, a, b);
    return out;
  }
  Elem mul(const Elem& a, const Elem& b) const {
    Elem out;
    k.mul(out, a, b);
    return out;
  }
  std::optional<Elem> inv(const Elem& a) const {
    Elem out;
    if (!k.inverse(out, a)) return std::nullopt;
    return out;
  }
  void submul(Elem& acc, const Elem& a, const Elem& b) const {
    k.mul(tmp, a, b);
    FlintQPoly::sub(acc, acc, tmp);
  }
  static void gcd_step() { budget::poll(); }
  static void division_step() { budget::poll(); }
  mutable Elem tmp;
};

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
  const FastGcdField field(f);
  const Poly x = from_kpoly(a), y = from_kpoly(b);
  if (x.empty() && y.empty()) return std::nullopt;
  // A shorter first operand costs a pass of its own, which polls and needs
  // the other's leading coefficient invertible; the layer's Euclid swaps.
  if (x.size() < y.size()) {
    budget::poll();
    if (!field.inv(y.back())) return std::nullopt;
  }
  auto g = dense::list::gcd(field, x, y, {.step = true, .division = false});
  if (!g) return std::nullopt;
  KPoly out;
  out.coeffs.reserve(g->size());
  for (const Elem& c : *g) out.coeffs.push_back(c.to_list());
  return out;
}

std::optional<KPoly> field_exact_quotient(const NumberField& k, const KPoly& a, const KPoly& b) {
  flint::install_abort_handler();
  const Field f{Elem(detail::trimmed(k.minpoly()))};
  const FastGcdField field(f);
  const Poly r = from_kpoly(a);
  const Poly d = from_kpoly(b);
  if (d.empty() || !d.back().is_one()) return std::nullopt;
  auto qr = dense::list::divrem(field, r, d);
  if (!qr || !qr->second.empty()) return std::nullopt;
  KPoly out;
  for (const Elem& e : qr->first) out.coeffs.push_back(e.to_list());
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
