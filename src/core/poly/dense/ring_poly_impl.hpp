/*
 * Dense polynomial arithmetic done entirely through the operations of a ring type R, so one set of
 * algorithms serves different coefficient rings. Sums, products and quotients drop trailing zeros
 * before returning, which the equality of coefficient lists and reading the last entry as the
 * leading coefficient rely on. Division never leaves R: it is either exact, with an empty optional
 * on failure, or pseudo-division. The gcd joins these: it splits off contents, hands the primitive
 * parts to the shared subresultant chain through an adapter of ring operations, then repairs sign
 * and content.
 */
#pragma once
// The bodies of RingPoly<R>: include only where a RingPoly is instantiated.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/poly/subresultant_impl.hpp"
#include "core/poly/dense/ring_poly.hpp"

namespace vortanix::dense {

template <class R>
RingPoly<R> RingPoly<R>::trim(RingPoly p) {
  while (!p.coeffs.empty() && R::is_zero(p.coeffs.back())) p.coeffs.pop_back();
  return p;
}

template <class R>
std::int64_t RingPoly<R>::degree() const {
  // i stays one above the index it tests, so the unsigned counter stops at 0 instead of wrapping.
  for (std::size_t i = coeffs.size(); i > 0; --i)
    if (!R::is_zero(coeffs[i - 1])) return static_cast<std::int64_t>(i - 1);
  return -1;
}

template <class R>
typename R::Elem RingPoly<R>::content(const RingPoly& a) {
  // Starting from zero makes the first gcd the first coefficient up to a unit, and an empty list
  // gives zero. Once g is one, further coefficients cannot change it.
  Elem g = R::zero();
  for (const Elem& c : a.coeffs) {
    g = R::gcd(g, c);
    if (R::is_one(g)) break;
  }
  return R::unit_normal(std::move(g));
}

template <class R>
std::optional<RingPoly<R>> RingPoly<R>::exquo_scalar(const RingPoly& a, const Elem& z) {
  if (R::is_zero(z)) return std::nullopt;
  RingPoly r;
  r.coeffs.reserve(a.coeffs.size());
  for (const Elem& c : a.coeffs) {
    auto q = R::exquo(c, z);
    if (!q) return std::nullopt;
    r.coeffs.push_back(std::move(*q));
  }
  return trim(std::move(r));
}

template <class R>
RingPoly<R> RingPoly<R>::primitive_part(const RingPoly& a) {
  RingPoly t = trim(a);
  if (t.is_zero()) return t;
  Elem d = content(t);
  // Dividing by the negated content turns the leading coefficient positive: over the integers −4x
  // + 6 has content 2, is divided by −2 and becomes 2x − 3.
  if constexpr (R::kPositiveLeading) {
    if (R::is_negative(t.lc())) d = R::neg(d);
  } else {
    if (R::is_one(d)) return t;
  }
  auto q = exquo_scalar(t, d);
  return q ? std::move(*q) : t;
}

template <class R>
RingPoly<R> RingPoly<R>::scale(const RingPoly& a, const Elem& z) {
  if (R::is_zero(z) || a.is_zero()) return {};
  RingPoly r;
  r.coeffs.reserve(a.coeffs.size());
  for (const Elem& c : a.coeffs) r.coeffs.push_back(R::mul(c, z));
  return trim(std::move(r));
}

template <class R>
RingPoly<R> RingPoly<R>::add(const RingPoly& a, const RingPoly& b) {
  RingPoly r;
  r.coeffs.assign(std::max(a.coeffs.size(), b.coeffs.size()), R::zero());
  for (std::size_t i = 0; i < a.coeffs.size(); ++i) r.coeffs[i] = a.coeffs[i];
  for (std::size_t i = 0; i < b.coeffs.size(); ++i) r.coeffs[i] = R::add(r.coeffs[i], b.coeffs[i]);
  // Leading terms can cancel, as in (x + 1) + (−x) = 1, so the sum may be shorter than both
  // operands.
  return trim(std::move(r));
}

template <class R>
RingPoly<R> RingPoly<R>::sub(const RingPoly& a, const RingPoly& b) {
  RingPoly r;
  r.coeffs.assign(std::max(a.coeffs.size(), b.coeffs.size()), R::zero());
  for (std::size_t i = 0; i < a.coeffs.size(); ++i) r.coeffs[i] = a.coeffs[i];
  for (std::size_t i = 0; i < b.coeffs.size(); ++i) r.coeffs[i] = R::sub(r.coeffs[i], b.coeffs[i]);
  return trim(std::move(r));
}

template <class R>
RingPoly<R> RingPoly<R>::mul(const RingPoly& a, const RingPoly& b) {
  // Two empty lists would make the length below 0 + 0 − 1, which wraps around in size_t.
  if (a.coeffs.empty() || b.coeffs.empty()) return {};
  RingPoly r;
  r.coeffs.assign(a.coeffs.size() + b.coeffs.size() - 1, R::zero());
  for (std::size_t i = 0; i < a.coeffs.size(); ++i) {
    if (R::is_zero(a.coeffs[i])) continue;
    for (std::size_t j = 0; j < b.coeffs.size(); ++j) {
      if (R::is_zero(b.coeffs[j])) continue;
      R::addmul(r.coeffs[i + j], a.coeffs[i], b.coeffs[j]);
    }
  }
  return trim(std::move(r));
}

// Long division from the top coefficient down, in a working copy of the dividend. For x^2 − 1 by x
// − 1, l = 2 gives the quotient term x and leaves x − 1, then l = 1 gives 1 and leaves nothing, so
// the result is x + 1.
template <class R>
std::optional<RingPoly<R>> RingPoly<R>::exquo(const RingPoly& a0, const RingPoly& b0) {
  RingPoly a = trim(a0);
  const RingPoly b = trim(b0);
  if (b.is_zero()) return std::nullopt;
  if (a.is_zero()) return RingPoly{};
  if (a.degree() < b.degree()) return std::nullopt;
  const auto db = static_cast<std::size_t>(b.degree());
  RingPoly q;
  q.coeffs.assign(a.coeffs.size() - db, R::zero());
  for (std::size_t l = a.coeffs.size(); l-- > db;) {
    if (R::is_zero(a.coeffs[l])) continue;
    // A leading coefficient that does not divide within R ends the attempt: 3x by 2x has no
    // quotient over the integers.
    auto t = R::exquo(a.coeffs[l], b.lc());
    if (!t) return std::nullopt;
    const std::size_t off = l - db;
    for (std::size_t j = 0; j <= db; ++j) R::submul(a.coeffs[off + j], *t, b.coeffs[j]);
    q.coeffs[off] = std::move(*t);
  }
  // The loop above cleared the positions from db up; what remains below is the remainder and must
  // vanish.
  for (std::size_t i = 0; i < db; ++i)
    if (!R::is_zero(a.coeffs[i])) return std::nullopt;
  return trim(std::move(q));
}

// Binary powering: e = 5 multiplies in a and a^4. The exponent 0 gives one, even for the zero
// polynomial.
template <class R>
RingPoly<R> RingPoly<R>::pow(const RingPoly& a, std::uint32_t e) {
  RingPoly r{{R::one()}};
  RingPoly base = a;
  while (e != 0) {
    if ((e & 1u) != 0) r = mul(r, base);
    e >>= 1;
    // Skipped after the last bit, since that square would be the largest product and go unused.
    if (e != 0) base = mul(base, base);
  }
  return r;
}

template <class R>
RingPoly<R> RingPoly<R>::pseudo_rem(const RingPoly& a, const RingPoly& b) {
  const std::int64_t db = b.degree();
  const Elem& lb = b.coeffs[static_cast<std::size_t>(db)];
  RingPoly r = a;
  // Counts the factors of lc(b) still owed, δ + 1 at the start; each step below supplies one.
  std::int64_t t = r.degree() - db + 1;
  // One step: lc(b)·r − lc(r)·x^k·b.
  while (!r.is_zero() && r.degree() >= db) {
    const std::int64_t dr = r.degree();
    const std::int64_t k = dr - db;
    // A reference into r, valid because the step builds its result in out and replaces r only at
    // the end.
    const Elem& lr = r.coeffs[static_cast<std::size_t>(dr)];
    RingPoly out;
    out.coeffs.resize(static_cast<std::size_t>(dr) + 1, R::zero());
    for (std::int64_t i = 0; i <= dr; ++i) {
      Elem c = R::mul(lb, r.coeffs[static_cast<std::size_t>(i)]);
      if (i >= k && i - k <= db)
        R::submul(c, lr, b.coeffs[static_cast<std::size_t>(i - k)]);
      out.coeffs[static_cast<std::size_t>(i)] = std::move(c);
    }
    // The terms at x^dr cancel exactly, so trimming lowers the degree and the loop ends.
    r = trim(std::move(out));
    --t;
  }
  // Keep the factor lc(b)^(δ+1) even when a step dropped several degrees.
  for (; t > 0; --t) r = scale(r, lb);
  return r;
}

// The chain's operations over R (subresultant_impl.hpp): powers unchecked
// and only the pass poll (ChainPolls::remainder) offered. The degrees of the
// divisors of its pseudo-remainders are recorded for the gcd's sign.
template <class R>
struct RingChainOps {
  using Poly = RingPoly<R>;
  using Scalar = typename R::Elem;
  // Not owned; it must outlive the chain's run. Null records nothing.
  std::vector<std::int64_t>* divisor_degrees = nullptr;
  static std::int64_t degree(const Poly& p) { return p.degree(); }
  static bool is_zero(const Poly& p) { return p.is_zero(); }
  static Scalar lc(const Poly& p) { return p.coeffs[static_cast<std::size_t>(p.degree())]; }
  static Poly clone(const Poly& p) { return p; }
  static void power(Scalar& out, const Scalar& b, std::uint64_t e, bool /*checked*/) {
    // R::pow takes a 32-bit exponent, so a larger one faults rather than being truncated to a
    // wrong power.
    if (e > UINT32_MAX) internal_fault("RingPoly: a subresultant power past 2^32");
    out = R::pow(b, static_cast<std::uint32_t>(e));
  }
  // prem(a, −b) = (−1)^(δ+1)·prem(a, b), δ = deg a − deg b.
  void remainder(Poly& out, const Poly& a, const Poly& b, const resultant::ChainOptions& o) const {
    if (divisor_degrees != nullptr) divisor_degrees->push_back(b.degree());
    if (o.polls.remainder) budget::poll();
    out = Poly::pseudo_rem(a, b);
    // An even δ makes (−1)^(δ+1) equal to −1, hence the negation.
    if ((a.degree() - b.degree()) % 2 == 0)
      for (Scalar& c : out.coeffs) c = R::sub(R::zero(), c);
  }
  static Poly scale(const Poly& p, const Scalar& s) { return Poly::scale(p, s); }
  static void divexact(Poly& out, const Poly& p, const Scalar& s) {
    auto q = Poly::exquo_scalar(p, s);
    // The chain's divisions are exact in theory, so a failure means broken arithmetic, not bad
    // input, and is a fault.
    if (!q) internal_fault("RingPoly: a subresultant division is not exact");
    out = std::move(*q);
  }
  static void mul(Scalar& out, const Scalar& s, const Scalar& t) { out = R::mul(s, t); }
};

// Over the integers, 6x + 6 and 4x^2 − 4 have contents 6 and 4, so c = 2; the primitive parts
// share x + 1, and the result is 2x + 2.
template <class R>
RingPoly<R> RingPoly<R>::gcd(const RingPoly& a, const RingPoly& b) {
  if constexpr (requires { R::poly_gcd(a, b); }) {
    return R::poly_gcd(a, b);
  } else {
    RingPoly A = trim(a);
    RingPoly B = trim(b);
    if (A.is_zero()) return B;
    if (B.is_zero()) return A;
    if (A.degree() < B.degree()) std::swap(A, B);
    const Elem ca = content(A);
    const Elem cb = content(B);
    const Elem c = R::gcd(ca, cb);
    if (auto q = exquo_scalar(A, ca)) A = std::move(*q);
    if (auto q = exquo_scalar(B, cb)) B = std::move(*q);
    // B is now primitive, so as a constant it adds no common factor and only the contents' gcd
    // remains.
    if (B.degree() == 0) return RingPoly{{c}};
    // The project's subresultant chain, polled once per pseudo-remainder:
    // its last nonzero remainder (B when the first one vanishes) is the
    // gcd's multiple, and a constant one means coprime.
    std::vector<std::int64_t> degrees{A.degree()};  // deg A_1, then the divisors'
    std::vector<RingPoly> chain = resultant::subresultant_chain_over(
        RingChainOps<R>{&degrees}, A, B,
        {.polls = {.remainder = true}, .keep_all = false, .last_remainder = true});
    if (!chain.empty() && chain.back().degree() == 0) {
      B = RingPoly{{R::one()}};
    } else if (!chain.empty()) {
      // The sign the classical sequence (A_{k+2} = prem(A_k, A_{k+1}) /
      // (g·h^δ)) gives that remainder A_{p+1}, p pseudo-remainders in all, so
      // that the gcd keeps its sign: its signs ε follow the degrees alone, as
      // does that of h against the chain's ψ (η).
      const auto odd = [](std::int64_t e) { return e % 2 != 0; };
      int eps_k = 1, eps_k1 = 1, eta = 1;  // ε_k, ε_{k+1}, η_k
      // The last recorded divisor is the wanted remainder itself, so the loop stops one entry
      // early. Degrees 5, 3, 1 take one pass with δ = 2: ratio and ε_3 become −1, and the
      // remainder is negated.
      for (std::size_t k = 1; k + 1 < degrees.size(); ++k) {
        const std::int64_t delta = degrees[k - 1] - degrees[k];
        const int ratio = eps_k * (odd(delta) ? eta : 1) * (odd(delta + 1) ? -1 : 1);
        const int eps_k2 = eps_k * (odd(delta + 1) ? eps_k1 : 1) * ratio;
        // Uses ε_{k+1} and the old η, so it must come after ratio and before the shift below.
        eta = (odd(delta) ? eps_k1 : 1) * (odd(1 - delta) ? eta : 1);
        eps_k = eps_k1;
        eps_k1 = eps_k2;
      }
      B = std::move(chain.back());
      if (eps_k1 < 0)
        for (Elem& x : B.coeffs) x = R::sub(R::zero(), x);
    }
    if (R::is_zero(c)) return RingPoly{};
    // The chain's remainder may carry an extra factor from R; taking the primitive part removes it
    // before the true common content c is put back.
    return scale(primitive_part(B), c);
  }
}

}  // namespace vortanix::dense
