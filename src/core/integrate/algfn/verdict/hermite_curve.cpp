/*
 * Reduces a radical integrand one basis coordinate at a time: reduce_radical rewrites each
 * coefficient for the integral basis, and reduce_once then moves terms from F into G until no
 * repeated factor is left or a step gains nothing. Throughout, the starting coefficient equals G′
 * + G·e + F, with e the logarithmic derivative of the basis element. The result goes back to
 * powers of y and is differentiated again before it is returned, so a mismatch yields nothing
 * instead of a wrong split.
 */
#include "core/integrate/algfn/verdict/hermite_curve.hpp"

#include "core/budget/budget.hpp"
#include "core/integrate/algebraic/integral_basis.hpp"
#include "core/integrate/algebraic/squarefree.hpp"
#include "core/integrate/risch/number_field.hpp"

namespace vortanix::hermite_curve {

namespace {
using number_field::Rationals;
std::int64_t deg(const QList& p) { return poly_rde::degree(p); }
BigRat one() { return BigRat(BigInt(1)); }

std::optional<QList> inv_mod(const QList& a, const QList& v) {
  return number_field::inverse_mod(Rationals{}, poly_rem(a, v), v);
}
QList mul_mod(const QList& a, const QList& b, const QList& v) {
  return poly_rem(poly_rde::mul(a, b), v);
}

enum class Step { Progress, Stop, Fail };

// One step on the coefficient F of a basis element with logarithmic
// derivative e: lowers the power of the most repeated factor V of den F.
Step reduce_once(RatFn& F, RatFn& G, const RatFn& e) {
  const QList& D = F.den;
  const std::vector<QList> sqf = dense::squarefree_decomposition(D);
  std::size_t m = 0;
  QList V;
  // Factors of multiplicity j stand at index j − 1. The search ends at j = 2, since simple poles
  // belong to the remainder.
  for (std::size_t j = sqf.size(); j >= 2; --j)
    if (deg(sqf[j - 1]) >= 1) {
      m = j;
      V = rational_rde::monic(sqf[j - 1]);
      break;
    }
  if (m == 0) return Step::Stop;
  const QList vm = poly_pow(V, static_cast<std::uint32_t>(m));
  const QList U = rational_rde::quo(D, vm);
  auto u_inv = inv_mod(U, V);
  if (!u_inv) return Step::Fail;
  const QList t = mul_mod(F.num, *u_inv, V);
  // With T = B/V^(m−1), the part of T′ + T·e over V^m is B·S for S = V·e − (m−1)·V′, so solving
  // B·S ≡ num/U modulo V cancels the highest power. For F = 1/x² and e = 0: V = x, S = −1, B = −1,
  // T = −1/x, and F becomes 0.
  const RatFn S = RatFn::sub(RatFn::mul(RatFn::from_poly(V), e),
                             RatFn::from_poly(dense::scale(
                                 dense::derivative(V), BigRat(BigInt(static_cast<long>(m - 1))))));
  auto sd_inv = inv_mod(S.den, V);
  if (!sd_inv) return Step::Fail;
  auto s_inv = inv_mod(mul_mod(S.num, *sd_inv, V), V);
  if (!s_inv) return Step::Fail;
  const QList B = mul_mod(t, *s_inv, V);
  if (B.empty()) return Step::Stop;
  const RatFn T = RatFn::make(B, poly_pow(V, static_cast<std::uint32_t>(m - 1)));
  G = RatFn::add(G, T);
  const RatFn next = RatFn::sub(F, RatFn::add(RatFn::derivative(T), RatFn::mul(T, e)));
  // F and G stay consistent even without a drop in degree; Stop then keeps the caller from
  // repeating a step that gains nothing.
  const bool progress = next.is_zero() || deg(next.den) < deg(D);
  F = next;
  return progress ? Step::Progress : Step::Stop;
}
}  // namespace

QList poly_rem(const QList& p_in, const QList& q_in) {
  const QList q = poly_rde::trim(q_in);
  QList r = poly_rde::trim(p_in);
  if (q.empty()) return r;
  const std::int64_t dq = deg(q);
  while (deg(r) >= dq) {
    const BigRat c = r.back() / q.back();
    const auto shift = static_cast<std::size_t>(deg(r) - dq);
    for (std::size_t i = 0; i < q.size(); ++i) r[shift + i] -= c * q[i];
    // Exact arithmetic clears the leading coefficient, so trim shortens r on each pass: x² + 1 by
    // x − 1 goes to x + 1, then to 2.
    r = poly_rde::trim(std::move(r));
  }
  return r;
}

QList poly_pow(const QList& p, std::uint32_t k) {
  QList r{one()};
  for (std::uint32_t i = 0; i < k; ++i) {
    budget::poll();
    r = poly_rde::mul(r, p);
  }
  return r;
}

std::optional<Reduction> reduce_radical(std::uint64_t n, const QList& p_in, const AlgElem& f) {
  if (n < 2 || f.size() > n) return std::nullopt;
  const QList p = poly_rde::trim(p_in);
  auto basis = integral_basis::compute(n, p);
  auto field = AlgField::radical(n, p);
  if (!basis || !field || basis->size() != n) return std::nullopt;
  const RatFn log_p = RatFn::make(dense::derivative(p), p);
  const RatFn zero = RatFn::from_int(0);
  AlgElem g(n, zero), h(n, zero);
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= f.size() || f[i].is_zero()) continue;
    const QList d = i < (*basis)[i].size() ? (*basis)[i][i].den : QList{one()};
    RatFn F = RatFn::mul(f[i], RatFn::from_poly(d));
    // The basis element yⁱ/d has logarithmic derivative (i/n)·P′/P − d′/d; for i = 1, n = 2, P =
    // x³, d = x that is 1/(2x).
    RatFn e = RatFn::mul(RatFn::make(QList{BigRat(BigInt(static_cast<unsigned long>(i)),
                                                  BigInt(static_cast<unsigned long>(n)))},
                                     QList{one()}),
                         log_p);
    if (deg(d) >= 1) e = RatFn::sub(e, RatFn::make(dense::derivative(d), d));
    RatFn G = zero;
    const std::uint64_t cap =
        4 * static_cast<std::uint64_t>(std::max<std::int64_t>(deg(F.den), 0)) + 7;
    for (std::uint64_t count = 0;; ++count) {
      budget::poll();
      const Step s = reduce_once(F, G, e);
      if (s == Step::Fail) return std::nullopt;
      if (s == Step::Stop || count == cap) break;
    }
    const RatFn inv_d = RatFn::make(QList{one()}, d);
    g[i] = RatFn::mul(G, inv_d);
    h[i] = RatFn::mul(F, inv_d);
  }
  // A denominator that shares a factor with its derivative has a multiple root; this also turns
  // away a loop that cap ended too early.
  for (const RatFn& c : h)
    if (deg(c.den) >= 1 && deg(rational_rde::gcd(c.den, dense::derivative(c.den))) >= 1)
      return std::nullopt;
  if (!AlgField::elem_eq(field->add(field->derivative(g), h), field->reduce(f)))
    return std::nullopt;
  return Reduction{std::move(g), std::move(h)};
}

}  // namespace vortanix::hermite_curve
