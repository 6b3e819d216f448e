/*
 * Implements arithmetic on polynomials over a number field, stored as coefficient lists indexed by
 * power, with the empty list as zero. Sums, products and scalings return a polynomial directly,
 * while power and the division family return a KResult, which holds a value, an empty optional for
 * no answer, or a budget error. Division is the core: remainder, exact quotient, gcd and the
 * extended gcd rest on it, and the modular inverse rests on the extended gcd. Callers must test
 * for the error before the empty optional, as the functions here do.
 */
#include "core/integrate/risch/kpoly.hpp"

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix {

namespace {
// The poll of every pass: the cancellation flag first, then one tick.
std::optional<BudgetError> stopped() {
  if (budget::is_cancelled()) return BudgetError(BudgetError::Cancelled{});
  if (auto t = budget::tick(); !t) return t.error();
  return std::nullopt;
}
// Field elements can be equal yet differ in stored length, as {1} and {1, 0} do, so eq compares
// them trimmed.
QList trimmed(QList c) {
  while (!c.empty() && c.back().is_zero()) c.pop_back();
  return c;
}
// True for the empty list too, so a false answer guarantees at least one coefficient.
bool all_zero(const KPoly& p) {
  return std::all_of(p.coeffs.begin(), p.coeffs.end(),
                     [](const QList& c) { return NumberField::is_zero(c); });
}
}  // namespace

// Once trailing zeros are gone, back() is the leading coefficient and an empty list is the test
// for zero; the gcd loops depend on both.
KPoly KPoly::normalize(KPoly p) {
  while (!p.coeffs.empty() && NumberField::is_zero(p.coeffs.back())) p.coeffs.pop_back();
  return p;
}
// Skips trailing zeros itself, so the argument need not be normalized. Zero has degree −1, which
// sorts below constants in the comparisons of divrem.
std::int64_t KPoly::degree(const KPoly& p) {
  for (std::size_t i = p.coeffs.size(); i > 0; --i)
    if (!NumberField::is_zero(p.coeffs[i - 1])) return static_cast<std::int64_t>(i) - 1;
  return -1;
}
QList KPoly::coeff(const KPoly& p, std::int64_t i) {
  if (i < 0 || static_cast<std::uint64_t>(i) >= p.coeffs.size()) return {};
  return p.coeffs[static_cast<std::size_t>(i)];
}
// New slots are empty lists, the zero of K, so inputs of different length need no special case.
// Leading terms may cancel, as in (x + 1) + (−x), hence the final normalize.
KPoly KPoly::add(const NumberField& k, const KPoly& a, const KPoly& b) {
  KPoly r{std::vector<QList>(std::max(a.coeffs.size(), b.coeffs.size()))};
  for (std::size_t i = 0; i < a.coeffs.size(); ++i) r.coeffs[i] = k.add(r.coeffs[i], a.coeffs[i]);
  for (std::size_t i = 0; i < b.coeffs.size(); ++i) r.coeffs[i] = k.add(r.coeffs[i], b.coeffs[i]);
  return normalize(std::move(r));
}
KPoly KPoly::sub(const NumberField& k, const KPoly& a, const KPoly& b) {
  KPoly r{std::vector<QList>(std::max(a.coeffs.size(), b.coeffs.size()))};
  for (std::size_t i = 0; i < a.coeffs.size(); ++i) r.coeffs[i] = k.add(r.coeffs[i], a.coeffs[i]);
  for (std::size_t i = 0; i < b.coeffs.size(); ++i) r.coeffs[i] = k.sub(r.coeffs[i], b.coeffs[i]);
  return normalize(std::move(r));
}
KPoly KPoly::mul(const NumberField& k, const KPoly& a, const KPoly& b) {
  // This also keeps the size below from wrapping round when both lists are empty.
  if (all_zero(a) || all_zero(b)) return {};
  KPoly r{std::vector<QList>(a.coeffs.size() + b.coeffs.size() - 1)};
  for (std::size_t i = 0; i < a.coeffs.size(); ++i) {
    if (NumberField::is_zero(a.coeffs[i])) continue;
    for (std::size_t j = 0; j < b.coeffs.size(); ++j)
      r.coeffs[i + j] = k.add(r.coeffs[i + j], k.mul(a.coeffs[i], b.coeffs[j]));
  }
  return normalize(std::move(r));
}
KPoly KPoly::scale(const NumberField& k, const KPoly& p, const QList& s) {
  if (NumberField::is_zero(s)) return {};
  KPoly r;
  for (const QList& c : p.coeffs) r.coeffs.push_back(k.mul(c, s));
  return normalize(std::move(r));
}

// Binary powering, with the result's size checked before any product is made. The power 0 is 1
// even for the zero polynomial.
KResult<KPoly> KPoly::pow(const NumberField& k, const KPoly& p, std::uint32_t e) {
  const KPoly one{{k.from_int(1)}};
  if (e == 0) return one;
  KPoly base = normalize(p);
  if (base.coeffs.empty() || e == 1) return base;
  // A constant ±1 needs no products at all.
  if (base.coeffs.size() == 1 && (eq(base, one) || eq(base, KPoly{{k.from_int(-1)}})))
    return (e % 2 == 0) ? one : base;
  // Degree times e, plus one, is the coefficient count of the result: (x + 1)^10 needs 11. Past
  // the default cap the answer is a plain no, while a refusal by the budget is passed on as an
  // error.
  const std::uint64_t size = static_cast<std::uint64_t>(base.coeffs.size() - 1) * e + 1;
  if (size > budget::kDefaultSizeCap) return std::optional<KPoly>{};
  if (auto ok = budget::check_size(size); !ok) return std::unexpected(ok.error());
  KPoly result = one;
  while (e > 0) {
    if (auto s = stopped()) return std::unexpected(*s);
    if (e & 1u) result = mul(k, result, base);
    e >>= 1;
    // Squaring is skipped after the last bit. For e = 5 the factors used are base and base⁴, and
    // base⁸ is never formed.
    if (e > 0) base = mul(k, base, base);
  }
  return result;
}

// Zero stays zero and counts as an answer; only a leading coefficient without an inverse gives
// nothing.
std::optional<KPoly> KPoly::monic(const NumberField& k, const KPoly& p) {
  if (all_zero(p)) return KPoly{};
  auto inv = k.inverse(p.coeffs[static_cast<std::size_t>(degree(p))]);
  if (!inv) return std::nullopt;
  KPoly r;
  for (const QList& c : p.coeffs) r.coeffs.push_back(k.mul(c, *inv));
  return normalize(std::move(r));
}
KPoly KPoly::derivative(const NumberField& k, const KPoly& p) {
  if (p.coeffs.size() < 2) return {};
  KPoly r;
  for (std::size_t i = 1; i < p.coeffs.size(); ++i)
    r.coeffs.push_back(k.mul(k.from_int(static_cast<std::int64_t>(i)), p.coeffs[i]));
  return normalize(std::move(r));
}
KPoly KPoly::antiderivative(const NumberField& k, const KPoly& p) {
  const KPoly q = normalize(p);
  if (q.coeffs.empty()) return {};
  // The empty first entry is the constant of integration, zero, and shifts each later coefficient
  // up by one power, so 3x² becomes x³.
  KPoly r{{QList{}}};
  for (std::size_t i = 0; i < q.coeffs.size(); ++i) {
    auto inv = k.inverse(k.from_int(static_cast<std::int64_t>(i + 1)));
    if (!inv) internal_fault("nonzero integer is invertible in a field");
    r.coeffs.push_back(k.mul(q.coeffs[i], *inv));
  }
  return normalize(std::move(r));
}
bool KPoly::eq(const KPoly& a, const KPoly& b) {
  const KPoly x = normalize(a), y = normalize(b);
  if (x.coeffs.size() != y.coeffs.size()) return false;
  for (std::size_t i = 0; i < x.coeffs.size(); ++i)
    if (trimmed(x.coeffs[i]) != trimmed(y.coeffs[i])) return false;
  return true;
}

// Long division, giving q and r with a = q·b + r and deg r < deg b. Dividing x² + 1 by x − 1 takes
// c = 1 twice, for q = x + 1 and r = 2. A zero divisor is a no.
KResult<std::pair<KPoly, KPoly>> KPoly::divrem(const NumberField& k, const KPoly& a,
                                               const KPoly& b) {
  using Out = std::pair<KPoly, KPoly>;
  if (all_zero(b)) return std::optional<Out>{};
  const std::int64_t db = degree(b);
  auto inv = k.inverse(b.coeffs[static_cast<std::size_t>(db)]);
  if (!inv) return std::optional<Out>{};
  KPoly r = normalize(a);
  if (degree(r) < db) return Out{KPoly{}, std::move(r)};
  KPoly q{std::vector<QList>(static_cast<std::size_t>(degree(r) - db + 1))};
  for (;;) {
    if (auto s = stopped()) return std::unexpected(*s);
    const std::int64_t dr = degree(r);
    if (dr < db) break;
    // c is chosen so that c times the leading coefficient of b equals that of r. The top term then
    // cancels and normalize drops it, which is what makes the loop end.
    const QList c = k.mul(r.coeffs[static_cast<std::size_t>(dr)], *inv);
    const std::size_t shift = static_cast<std::size_t>(dr - db);
    // b is not normalized, so it may store zeros above its degree; the bound keeps those from
    // reaching past the end of r.
    for (std::size_t j = 0; j < b.coeffs.size(); ++j)
      if (shift + j < r.coeffs.size())
        r.coeffs[shift + j] = k.sub(r.coeffs[shift + j], k.mul(c, b.coeffs[j]));
    q.coeffs[shift] = c;
    r = normalize(std::move(r));
    if (r.coeffs.empty()) break;
  }
  return Out{normalize(std::move(q)), std::move(r)};
}

KResult<KPoly> KPoly::rem(const NumberField& k, const KPoly& a, const KPoly& b) {
  auto d = divrem(k, a, b);
  if (!d) return std::unexpected(d.error());
  if (!*d) return std::optional<KPoly>{};
  return std::move((*d)->second);
}
// A nonzero remainder is a no: x² + 1 has no exact quotient by x − 1.
KResult<KPoly> KPoly::exquo(const NumberField& k, const KPoly& a, const KPoly& b) {
  auto d = divrem(k, a, b);
  if (!d) return std::unexpected(d.error());
  if (!*d || !all_zero((*d)->second)) return std::optional<KPoly>{};
  return std::move((*d)->first);
}

// Euclid's algorithm with a monic result. For x² − 1 and x² − 2x + 1 the first remainder is 2x −
// 2, the next is zero, and the answer is x − 1. If one input is zero the other is returned monic;
// two zeros give a no.
KResult<KPoly> KPoly::gcd(const NumberField& k, const KPoly& a, const KPoly& b) {
  KPoly x = normalize(a), y = normalize(b);
  while (!y.coeffs.empty()) {
    if (auto s = stopped()) return std::unexpected(*s);
    auto d = divrem(k, x, y);
    if (!d) return std::unexpected(d.error());
    if (!*d) return std::optional<KPoly>{};
    x = std::move(y);
    y = std::move((*d)->second);
  }
  if (x.coeffs.empty()) return std::optional<KPoly>{};
  auto m = monic(k, x);
  if (!m) return std::optional<KPoly>{};
  return std::move(*m);
}

// Each pass keeps r0 = s0·a + t0·b and r1 = s1·a + t1·b, so the final s0 and t0 are the cofactors
// of the gcd. Two zero inputs give the gcd 0 as an answer, unlike gcd above.
KResult<std::tuple<KPoly, KPoly, KPoly>> KPoly::xgcd(const NumberField& k, const KPoly& a,
                                                     const KPoly& b) {
  using Out = std::tuple<KPoly, KPoly, KPoly>;
  const KPoly one{{k.from_int(1)}};
  KPoly r0 = normalize(a), r1 = normalize(b), s0 = one, s1, t0, t1 = one;
  while (!r1.coeffs.empty()) {
    auto d = divrem(k, r0, r1);
    if (!d) return std::unexpected(d.error());
    if (!*d) return std::optional<Out>{};
    auto& [q, r] = **d;
    r0 = std::move(r1);
    r1 = std::move(r);
    // Computed before the moves, since it needs the old s0 and s1; the same holds for t.
    KPoly s = sub(k, s0, mul(k, q, s1));
    s0 = std::move(s1);
    s1 = std::move(s);
    KPoly t = sub(k, t0, mul(k, q, t1));
    t0 = std::move(t1);
    t1 = std::move(t);
  }
  if (r0.coeffs.empty()) return Out{KPoly{}, std::move(s0), std::move(t0)};
  auto inv = k.inverse(r0.coeffs.back());
  if (!inv) return std::optional<Out>{};
  // Scaling all three by one factor keeps the identity while making the gcd monic.
  return Out{scale(k, r0, *inv), scale(k, s0, *inv), scale(k, t0, *inv)};
}

// From s·a + t·b = g with g constant, s/g inverts a modulo b. For a = x and b = x² − 2 the result
// is x/2, as x·x/2 = x²/2 ≡ 1.
KResult<KPoly> KPoly::inverse_mod(const NumberField& k, const KPoly& a, const KPoly& b) {
  auto x = xgcd(k, a, b);
  if (!x) return std::unexpected(x.error());
  if (!*x) return std::optional<KPoly>{};
  auto& [g, s, t] = **x;
  // Degree 0 means a and b are coprime; the test also turns away the zero gcd, whose degree is −1,
  // before coeffs[0] is read.
  if (degree(g) != 0) return std::optional<KPoly>{};
  auto inv = k.inverse(g.coeffs[0]);
  if (!inv) return std::optional<KPoly>{};
  return rem(k, scale(k, s, *inv), b);
}

}  // namespace vortanix
