/*
 * Computes in the extension of ℚ(x) by a root y of a polynomial q, holding elements as coefficient
 * lists in y, constant first. Arithmetic goes to a shared quotient ring that reduces modulo q. The
 * derivative y' is fixed when the field is built, by implicit differentiation or, for radicals, in
 * closed form, and every later derivative relies on it. Powers are sized before they are computed,
 * so that an oversized one stops the budget instead of running.
 */
#include "core/integrate/algebraic/curve/alg_field.hpp"

#include <memory>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/integrate/exact/number_field.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/dense/quotient_impl.hpp"

namespace vortanix::dense {
template class QuotientField<number_field::RationalFunctions>;
}  // namespace vortanix::dense

namespace vortanix {

namespace {
constexpr number_field::RationalFunctions kF{};

AlgElem trimmed(AlgElem a) { return number_field::poly_trim(kF, std::move(a)); }

// The partial derivative in y of Σ fᵢ·yⁱ.
AlgElem d_dy(const AlgElem& a) {
  AlgElem r;
  for (std::size_t i = 1; i < a.size(); ++i)
    r.push_back(RatFn::mul(RatFn::from_int(static_cast<std::int64_t>(i)), a[i]));
  return trimmed(std::move(r));
}

// Differentiates the coefficients with y held fixed. For y² − x the list becomes −1, 0, 0, so the
// zeros at the top must be trimmed.
AlgElem d_dx(const AlgElem& a) {
  AlgElem r;
  r.reserve(a.size());
  for (const RatFn& f : a) r.push_back(RatFn::derivative(f));
  return trimmed(std::move(r));
}

// Machine words held by the coefficients: the measure by which a power's
// size is predicted before it is computed.
std::uint64_t words(const std::vector<RatFn>& a) {
  // Each coefficient counts as at least one word; one of 130 bits counts as 130/64 + 1 = 3.
  std::uint64_t w = 0;
  for (const RatFn& f : a) {
    for (const BigRat& c : f.num) w += c.bit_length() / 64 + 1;
    for (const BigRat& c : f.den) w += c.bit_length() / 64 + 1;
  }
  return w;
}

bool is_constant(const AlgElem& a, std::int64_t v) {
  return a.size() == 1 && a[0] == RatFn::from_int(v);
}
}  // namespace

AlgField::AlgField(std::vector<RatFn> q, AlgElem y_prime)
    : ring_(std::make_shared<const AlgRing>(number_field::RationalFunctions{}, std::move(q))),
      y_prime_(std::move(y_prime)) {}

const std::vector<RatFn>& AlgField::q() const { return ring_->minpoly(); }

AlgField AlgField::make(const std::vector<QList>& q) {
  std::vector<RatFn> coeffs;
  coeffs.reserve(q.size());
  for (const QList& p : q) coeffs.push_back(RatFn::from_poly(p));
  coeffs = trimmed(std::move(coeffs));
  if (coeffs.size() < 2) internal_fault("AlgField: q has no positive degree in y");
  // Built with an empty y' because the ring is needed to compute y'. Nothing may call derivative
  // on k until y_prime_ is set below.
  AlgField k(std::move(coeffs), {});
  const AlgElem qx = k.reduce(d_dx(k.q()));
  const AlgElem qy = k.reduce(d_dy(k.q()));
  auto inv = k.inverse(qy);
  if (!inv) internal_fault("q is separable (squarefree, char 0): q_y is invertible mod q");
  // Differentiating q(x, y) = 0 gives q_x + q_y·y' = 0. For q = y² − x this is y' = 1/(2y) =
  // y/(2x).
  k.y_prime_ = k.mul(k.neg(qx), *inv);
  return k;
}

std::optional<AlgField> AlgField::radical(std::uint64_t n, const QList& c) {
  if (n == 0 || n > kMaxRadicalIndex) return std::nullopt;
  budget::poll_size(n + 1);
  std::vector<QList> q(n + 1);
  q[0] = dense::scale(c, BigRat(BigInt(-1)));
  q[n] = poly_rde::one();
  // The closed form divides by c and has degree 1 in y, so it needs c ≠ 0, and n ≥ 2 to be already
  // reduced modulo q.
  const QList cc = poly_rde::trim(c);
  if (n == 1 || cc.empty()) return make(q);
  // y' = c'/(n·y^(n−1)) = c'·y/(n·c): the inverse of q_y in closed form.
  std::vector<RatFn> coeffs;
  coeffs.reserve(n + 1);
  for (const QList& p : q) coeffs.push_back(RatFn::from_poly(p));
  // For n = 3 and c = x² this is 2x/(3x²) = 2/(3x), so y' = 2y/(3x).
  RatFn yp = RatFn::make(dense::derivative(cc),
                         dense::scale(cc, BigRat(BigInt(static_cast<std::int64_t>(n)))));
  AlgElem y_prime;
  // A constant c gives zero here, and y' stays the empty list, which is the zero element.
  if (!yp.is_zero()) y_prime = {RatFn::from_int(0), std::move(yp)};
  return AlgField(std::move(coeffs), std::move(y_prime));
}

AlgElem AlgField::reduce(const AlgElem& a) const { return ring_->reduce(a); }
AlgElem AlgField::add(const AlgElem& a, const AlgElem& b) const { return ring_->add(a, b); }
AlgElem AlgField::sub(const AlgElem& a, const AlgElem& b) const { return ring_->sub(a, b); }
AlgElem AlgField::mul(const AlgElem& a, const AlgElem& b) const { return ring_->mul(a, b); }
AlgElem AlgField::neg(const AlgElem& a) const { return ring_->neg(a); }
AlgElem AlgField::from_int(std::int64_t n) const { return ring_->from_int(n); }
AlgElem AlgField::embed(RatFn c) const { return ring_->reduce({std::move(c)}); }
// Not reduced, as a static method has no q at hand; the list is in reduced form when q has degree
// at least 2.
AlgElem AlgField::generator() { return {RatFn::from_int(0), RatFn::from_int(1)}; }

std::optional<AlgElem> AlgField::inverse(const AlgElem& a) const { return ring_->inverse(a); }

// A negative exponent inverts the base first and gives nothing if no inverse exists. An exponent
// of 0 gives 1 for every element, zero included.
std::optional<AlgElem> AlgField::pow(const AlgElem& a, std::int64_t n) const {
  if (n == 0) return from_int(1);
  // The magnitude in unsigned arithmetic: −INT64_MIN does not exist.
  std::uint64_t mag =
      n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  AlgElem base = reduce(a);
  if (n < 0) {
    auto inv = inverse(base);
    if (!inv) return std::nullopt;
    base = std::move(*inv);
  }
  // The bases 0, 1 and −1 do not grow, so they are answered here for any exponent, without the
  // size limit.
  if (base.empty() || is_constant(base, 1)) return base;
  if (is_constant(base, -1)) return mag % 2 ? base : from_int(1);
  const std::uint64_t predicted = predicted_power_size(base, mag);
  if (predicted > kMaxPowerSize)
    budget::stop(BudgetError(BudgetError::StepLimit{kMaxPowerSize, predicted}));
  budget::poll_size(predicted);
  return dense::list::power(*ring_, std::move(base), mag);
}

// Estimates |n| times the words of the base and q together: 3 times 10 words gives 30. Dividing
// the limit instead of multiplying avoids overflow, and one past the limit stands for anything
// larger. The divisor is at least 1, since q has a non-zero leading coefficient.
std::uint64_t AlgField::predicted_power_size(const AlgElem& base, std::uint64_t mag) const {
  if (mag <= 1 || base.empty() || is_constant(base, 1) || is_constant(base, -1)) return 0;
  const std::uint64_t unit = words(base) + words(q());
  return mag > kMaxPowerSize / unit ? kMaxPowerSize + 1 : mag * unit;
}

bool AlgField::pow_fits(const AlgElem& a, std::int64_t n) const {
  const std::uint64_t mag =
      n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  return predicted_power_size(reduce(a), mag) <= kMaxPowerSize;
}

// The chain rule. With y² = x, the derivative of x·y is y + x·y/(2x) = 3y/2.
AlgElem AlgField::derivative(const AlgElem& a) const {
  return add(d_dx(a), mul(d_dy(a), y_prime_));
}

std::int64_t AlgField::degree(const AlgElem& a) { return number_field::poly_degree(kF, a); }
bool AlgField::elem_eq(const AlgElem& a, const AlgElem& b) {
  return number_field::poly_eq(kF, a, b);
}
// Judges the list as given, without reducing it, so a multiple of q must be reduced before it
// counts as zero.
bool AlgField::is_zero(const AlgElem& a) { return degree(a) < 0; }

}  // namespace vortanix
