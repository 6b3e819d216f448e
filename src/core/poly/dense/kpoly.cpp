// K[x] over a number field (kpoly.hpp): the dense layer's list loops over
// the field object; their polls throw the stops.
#include "core/poly/dense/kpoly.hpp"

#include "core/budget/budget.hpp"
#include "core/poly/dense/dense_poly_impl.hpp"

namespace vortanix {

namespace {
// The elements as a zero test for the operations that take no field: a list
// is zero when all its entries are, and two are equal when they agree
// trimmed.
struct KElements {
  using Elem = QList;
  static QList zero() { return {}; }
  static bool is_zero(const QList& a) { return NumberField::is_zero(a); }
  static bool equal(const QList& a, const QList& b) {
    return dense::list::trim(dense::QField{}, a) == dense::list::trim(dense::QField{}, b);
  }
};
}  // namespace

KPoly KPoly::normalize(KPoly p) {
  return KPoly{dense::list::trim(KElements{}, std::move(p.coeffs))};
}
std::int64_t KPoly::degree(const KPoly& p) { return dense::list::degree(KElements{}, p.coeffs); }
QList KPoly::coeff(const KPoly& p, std::int64_t i) {
  return dense::list::coeff(KElements{}, p.coeffs, i);
}
KPoly KPoly::add(const NumberField& k, const KPoly& a, const KPoly& b) {
  return KPoly{dense::list::add(k, a.coeffs, b.coeffs)};
}
KPoly KPoly::sub(const NumberField& k, const KPoly& a, const KPoly& b) {
  return KPoly{dense::list::sub(k, a.coeffs, b.coeffs)};
}
KPoly KPoly::mul(const NumberField& k, const KPoly& a, const KPoly& b) {
  return KPoly{dense::list::mul(k, a.coeffs, b.coeffs)};
}
KPoly KPoly::scale(const NumberField& k, const KPoly& p, const QList& s) {
  return KPoly{dense::list::scale(k, p.coeffs, s)};
}

std::optional<KPoly> KPoly::pow(const NumberField& k, const KPoly& p, std::uint32_t e) {
  const KPoly one{{k.from_int(1)}};
  if (e == 0) return one;
  KPoly base = normalize(p);
  if (base.coeffs.empty() || e == 1) return base;
  // A constant ±1 needs no products at all.
  if (base.coeffs.size() == 1 && (eq(base, one) || eq(base, KPoly{{k.from_int(-1)}})))
    return (e % 2 == 0) ? one : base;
  const std::uint64_t size = static_cast<std::uint64_t>(base.coeffs.size() - 1) * e + 1;
  if (size > budget::kDefaultSizeCap) return std::nullopt;
  budget::poll_size(size);
  // The layer's square and multiply, one poll a round.
  return KPoly{dense::list::poly_pow(k, std::move(base.coeffs), e)};
}

std::optional<KPoly> KPoly::monic(const NumberField& k, const KPoly& p) {
  if (degree(p) < 0) return KPoly{};
  auto m = dense::list::monic(k, p.coeffs);
  if (!m) return std::nullopt;
  return KPoly{std::move(*m)};
}
KPoly KPoly::derivative(const NumberField& k, const KPoly& p) {
  return KPoly{dense::list::derivative(k, p.coeffs)};
}
KPoly KPoly::antiderivative(const NumberField& k, const KPoly& p) {
  return KPoly{dense::list::antiderivative(k, p.coeffs)};
}
bool KPoly::eq(const KPoly& a, const KPoly& b) {
  return dense::list::equal(KElements{}, a.coeffs, b.coeffs);
}

std::optional<std::pair<KPoly, KPoly>> KPoly::divrem(const NumberField& k, const KPoly& a,
                                                     const KPoly& b) {
  auto qr = dense::list::divrem(k, a.coeffs, b.coeffs, true);
  if (!qr) return std::nullopt;
  return std::pair{KPoly{std::move(qr->first)}, KPoly{std::move(qr->second)}};
}

std::optional<KPoly> KPoly::rem(const NumberField& k, const KPoly& a, const KPoly& b) {
  auto d = divrem(k, a, b);
  if (!d) return std::nullopt;
  return std::move(d->second);
}
std::optional<KPoly> KPoly::exquo(const NumberField& k, const KPoly& a, const KPoly& b) {
  auto d = divrem(k, a, b);
  if (!d || degree(d->second) >= 0) return std::nullopt;
  return std::move(d->first);
}

std::optional<KPoly> KPoly::gcd(const NumberField& k, const KPoly& a, const KPoly& b) {
  // gcd(0, 0) is "no". The layer's gcd swaps a lower-degree first operand;
  // this one takes the Euclid step that swaps them, and polls it.
  if (degree(a) < 0 && degree(b) < 0) return std::nullopt;
  if (degree(a) < degree(b)) budget::poll();
  auto g = dense::list::gcd(k, a.coeffs, b.coeffs, {.step = true, .division = true});
  if (!g) return std::nullopt;
  return KPoly{std::move(*g)};
}

std::optional<std::pair<KPoly, KPoly>> KPoly::squarefree_split(const NumberField& k,
                                                               const KPoly& p) {
  auto g = gcd(k, p, derivative(k, p));
  if (!g) return std::nullopt;
  auto s = exquo(k, p, *g);
  if (!s) return std::nullopt;
  return std::pair{std::move(*g), std::move(*s)};
}

std::optional<dense::Xgcd<KPoly>> KPoly::xgcd(const NumberField& k, const KPoly& a,
                                              const KPoly& b) {
  auto x = dense::list::xgcd(k, a.coeffs, b.coeffs, {.division = true});
  if (!x) return std::nullopt;
  auto& [g, s, t] = *x;
  return dense::Xgcd<KPoly>{KPoly{std::move(g)}, KPoly{std::move(s)}, KPoly{std::move(t)}};
}

std::optional<KPoly> KPoly::inverse_mod(const NumberField& k, const KPoly& a, const KPoly& b) {
  auto c = dense::list::inverse_mod(k, a.coeffs, b.coeffs, {.division = true});
  if (!c) return std::nullopt;
  return KPoly{std::move(*c)};
}

}  // namespace vortanix
