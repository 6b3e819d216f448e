// RatUniPoly on the layer's list loops over Q. Its products poll the budget
// once per row and its divisions once per quotient term, through the
// field's hooks; gcd and xgcd poll once per pass besides. The few lines
// around the loops keep what this type does with a list that carries zeros
// on top (a caller may build one): a zero divisor, however written, is a
// fault.
#include "core/poly/dense/dense_q.hpp"

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/dense/dense_poly_impl.hpp"
#include "core/poly/dense/fields.hpp"
#include "core/poly/dense/qlist.hpp"

namespace vortanix {

namespace {

// Q with the polls of RatUniPoly's products and divisions.
struct RatUniField : dense::QField {
  static void product_row() { budget::poll(); }
  static void division_step() { budget::poll(); }
};
constexpr RatUniField kRatUniField{};

// The length of b without its zeros on top.
std::size_t rat_uni_length(const RatUniPoly& b) {
  std::size_t m = b.coeffs.size();
  while (m > 0 && b.coeffs[m - 1].is_zero()) --m;
  return m;
}
}  // namespace

RatUniPoly RatUniPoly::x() { return {{BigRat(), BigRat(BigInt(1))}}; }
RatUniPoly RatUniPoly::one() {
  // Built in place: an initializer list would copy its entry.
  RatUniPoly p;
  p.coeffs.resize(1);
  mpq_set_ui(p.coeffs[0].raw(), 1, 1);
  return p;
}
RatUniPoly RatUniPoly::constant(BigRat c) {
  if (c.is_zero()) return {};
  return {{std::move(c)}};
}
RatUniPoly RatUniPoly::trim(RatUniPoly p) {
  return {dense::list::trim(kRatUniField, std::move(p.coeffs))};
}

RatUniPoly RatUniPoly::add(const RatUniPoly& a, const RatUniPoly& b) {
  return {dense::list::add(kRatUniField, a.coeffs, b.coeffs)};
}

RatUniPoly RatUniPoly::sub(const RatUniPoly& a, const RatUniPoly& b) {
  return {dense::list::sub(kRatUniField, a.coeffs, b.coeffs)};
}

RatUniPoly RatUniPoly::mul(const RatUniPoly& a, const RatUniPoly& b) {
  return {dense::list::mul(kRatUniField, a.coeffs, b.coeffs)};
}

RatUniPoly RatUniPoly::mul_owned(RatUniPoly a, RatUniPoly b) { return mul(a, b); }

RatUniPoly RatUniPoly::pow(const RatUniPoly& p, std::uint64_t n) {
  return {*dense::list::poly_pow_rounds(kRatUniField, p.coeffs, n, [] { return true; })};
}

std::optional<RatUniPoly> RatUniPoly::pow_checked(const RatUniPoly& p, std::uint64_t n) {
  auto r = dense::list::poly_pow_rounds(kRatUniField, p.coeffs, n,
                                        [] { return budget::checkpoint().has_value(); });
  if (!r) return std::nullopt;
  return RatUniPoly{std::move(*r)};
}

RatUniPoly RatUniPoly::scale(const RatUniPoly& p, const BigRat& c) {
  // Scaling by one hands p back as it is, zeros on top included.
  if (p.is_zero() || mpq_cmp_ui(c.raw(), 1, 1) == 0) return p;
  return {dense::list::scale(kRatUniField, p.coeffs, c)};
}

RatUniPoly RatUniPoly::neg(const RatUniPoly& p) {
  return {dense::list::trim(kRatUniField, dense::list::neg(kRatUniField, p.coeffs))};
}

BigRat RatUniPoly::leading_coefficient(const RatUniPoly& p) {
  return p.is_zero() ? BigRat() : p.coeffs.back();
}

std::pair<RatUniPoly, RatUniPoly> RatUniPoly::divrem(const RatUniPoly& a, const RatUniPoly& b) {
  const std::size_t m = rat_uni_length(b);
  if (m == 0) internal_fault("assertion failed: !b.is_zero()");
  // Shorter than b: a is its own remainder, as it stands.
  if (a.coeffs.size() < m) return {RatUniPoly{}, a};
  auto qr = dense::list::divrem(kRatUniField, a.coeffs, b.coeffs);
  if (!qr) internal_fault("assertion failed: !b.is_zero()");
  return {RatUniPoly{std::move(qr->first)}, RatUniPoly{std::move(qr->second)}};
}

RatUniPoly RatUniPoly::exquo(const RatUniPoly& a, const RatUniPoly& b) {
  auto [q, r] = divrem(a, b);
  if (!r.is_zero()) internal_fault("RatUniPoly::exquo: not divisible");
  return q;
}

RatUniPoly RatUniPoly::gcd(const RatUniPoly& a, const RatUniPoly& b) {
  // A nonzero constant divides everything: the monic gcd is 1, with no
  // division by it.
  if (a.degree() == 0 || b.degree() == 0) return one();
  // The monic gcd of the lists (qlist: the integer gcd of the primitive
  // parts, multi-modular in FLINT, since Euclid over Q swells the
  // coefficients of every remainder).
  if (a.degree() > 0 && b.degree() > 0) return RatUniPoly{dense::qlist::gcd(a.coeffs, b.coeffs)};
  // One of them is zero: the other, made monic.
  const RatUniPoly& x = a.is_zero() ? b : a;
  if (x.is_zero()) return {};
  return scale(x, BigRat(BigInt(1)) / x.lc());
}

std::tuple<RatUniPoly, RatUniPoly, RatUniPoly> RatUniPoly::xgcd(const RatUniPoly& a,
                                                                const RatUniPoly& b) {
  if (b.is_zero()) {
    const RatUniPoly a1 = trim(a);
    if (a1.is_zero()) return {RatUniPoly{}, one(), RatUniPoly{}};
    const BigRat u = BigRat(BigInt(1)) / a1.lc();
    return {constant(u), RatUniPoly{}, scale(a1, u)};
  }
  // An all-zero divisor is refused: b, or a when it is the first remainder
  // (shorter than b).
  const std::size_t m = rat_uni_length(b), la = rat_uni_length(a);
  const bool a_short = a.coeffs.size() < m;
  if (m == 0 || (a_short && la == 0 && !a.is_zero()))
    internal_fault("assertion failed: !b.is_zero()");
  auto x = dense::list::xgcd(kRatUniField, a.coeffs, b.coeffs, {.step = true});
  if (!x) internal_fault("assertion failed: !b.is_zero()");
  auto& [g, s, t] = *x;
  return {RatUniPoly{std::move(s)}, RatUniPoly{std::move(t)}, RatUniPoly{std::move(g)}};
}

}  // namespace vortanix
