// Q[x] on bare lists (qlist.hpp): the layer's list loops over QField, and
// the size admission of dense results.
#include "core/poly/dense/qlist.hpp"

#include "core/budget/budget.hpp"
#include "core/flint/poly.hpp"
#include "core/kernel/fault.hpp"
#include "core/modular/number_theory.hpp"
#include "core/poly/dense/dense_poly_impl.hpp"

namespace vortanix::dense {

bool admit_size(std::uint64_t size) {
  if (size > budget::kDefaultSizeCap) return false;
  budget::poll_size(size);
  return true;
}

namespace qlist {

namespace {
constexpr QField kQListField{};

// The monic gcd of two nonzero trimmed polynomials when one of them is a
// constant or linear (and the other small): 1, or the linear one made monic
// when its root is a root of the other. The common small denominators then
// never reach FLINT.
constexpr std::size_t kLinearGcdMaxLen = 32;
std::optional<QList> qlist_gcd_low_degree(const QList& x, const QList& y) {
  const QList& low = x.size() <= y.size() ? x : y;
  const QList& other = x.size() <= y.size() ? y : x;
  if (low.size() == 1) return one();
  if (low.size() != 2 || other.size() > kLinearGcdMaxLen) return std::nullopt;
  const BigRat root = -(low[0] / low[1]);
  if (!list::eval(kQListField, other, root).is_zero()) return one();
  return monic(low);
}
}  // namespace

QList trim(QList p) { return list::trim(kQListField, std::move(p)); }
std::int64_t degree(const QList& p) { return list::degree(kQListField, p); }
BigRat coeff(const QList& p, std::int64_t i) { return list::coeff(kQListField, p, i); }
bool equal(const QList& a, const QList& b) { return list::equal(kQListField, a, b); }
QList one() { return QList{QField::one()}; }
QList add(const QList& a, const QList& b) { return list::add(kQListField, a, b); }
QList sub(const QList& a, const QList& b) { return list::sub(kQListField, a, b); }
QList mul(const QList& a, const QList& b) { return list::mul(kQListField, a, b); }
QList scale(const QList& p, const BigRat& c) { return list::scale(kQListField, p, c); }
QList monic(const QList& p) { return *list::monic(kQListField, list::trim(kQListField, p)); }

std::pair<QList, QList> divrem(const QList& a, const QList& b) {
  auto qr = list::divrem(kQListField, a, b);
  if (!qr) internal_fault("rational_rde::divrem: division by the zero polynomial");
  return std::move(*qr);
}
QList quo(const QList& a, const QList& b) { return divrem(a, b).first; }

std::optional<QList> pow(const QList& p, std::uint32_t n) {
  // A zero base has no power here, even the first (what the integration
  // code has always been told).
  if (n > 0 && degree(p) < 0) return std::nullopt;
  return list::poly_pow_admitted(kQListField, p, n);
}

namespace {
// x^n by squaring, with one budget poll at the start of each round when
// asked: the one loop of the coefficient powers.
BigRat squaring(const BigRat& x, std::uint64_t n, bool polled) {
  BigRat r(BigInt(1)), b = x;
  for (std::uint64_t e = n; e > 0;) {
    if (polled) budget::poll();
    if (e & 1u) r *= b;
    e >>= 1;
    if (e > 0) b *= b;
  }
  return r;
}
}  // namespace

std::optional<BigRat> rat_pow(const BigRat& x, std::int64_t n, bool polled) {
  if (n < 0 && x.is_zero()) internal_fault("division by zero");
  const std::uint64_t mag =
      n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  const BigRat one(BigInt(1));
  if (mag == 0 || x == one) return one;
  if (x.is_zero()) return x;
  if (x == -one) return mag % 2 ? x : one;
  const std::uint64_t bits = x.bit_length();
  if (mag > UINT64_MAX / bits || !admit_size(mag * bits / 64 + 1)) return std::nullopt;
  BigRat r = squaring(x, mag, polled);
  return n < 0 ? BigRat(BigInt(1)) / r : r;
}

BigRat rat_pow_unchecked(const BigRat& x, std::uint64_t n) { return squaring(x, n, false); }

std::optional<QList> pow_rounds(const QList& p, std::uint64_t n, PowRounds& rounds) {
  return list::poly_pow_rounds(
      kQListField, p, n, [&rounds](const QList& result, const QList& base, std::uint64_t bits) {
        return rounds.round(result, base, bits);
      });
}

QList gcd(const QList& a, const QList& b) {
  QList x = trim(a), y = trim(b);
  if (x.empty()) return monic(y);
  if (y.empty()) return monic(x);
  if (auto g = qlist_gcd_low_degree(x, y)) return std::move(*g);
  const std::vector<BigInt> xi = to_integer_coeffs(x), yi = to_integer_coeffs(y);
  const FlintPoly g = FlintPoly::gcd(FlintPoly::from_integers(xi), FlintPoly::from_integers(yi));
  QList out;
  for (const BigInt& c : g.coefficients()) out.emplace_back(c);
  return monic(out);
}

QList euclid_gcd(const QList& a, const QList& b, bool polled) {
  auto g = polled ? list::gcd(kQListField, a, b, {.step = true})
                  : list::gcd(kQListField, a, b, {});
  if (!g) internal_fault("rational_rde::euclid_gcd: a division has no answer");
  return std::move(*g);
}

dense::Xgcd<QList> xgcd(const QList& a, const QList& b, bool polled) {
  auto x = polled ? list::xgcd(kQListField, a, b, {.step = true})
                  : list::xgcd(kQListField, a, b);
  if (!x) internal_fault("rational_rde::xgcd: a division has no answer");
  return std::move(*x);
}

QList derivative(const QList& p) { return list::derivative(kQListField, p); }
QList antiderivative(const QList& p) { return list::antiderivative(kQListField, p); }
BigRat eval(const QList& p, const BigRat& t) { return list::eval(kQListField, p, t); }

std::vector<BigInt> to_integer_coeffs(const QList& p) {
  BigInt l(1);
  for (const BigRat& c : p)
    if (!c.is_zero()) l = number_theory::lcm(l, c.den());
  std::vector<BigInt> out;
  out.reserve(p.size());
  for (const BigRat& c : p) out.push_back(c.is_zero() ? BigInt() : c.num() * l.tdiv(c.den()));
  return out;
}

}  // namespace qlist

}  // namespace vortanix::dense
