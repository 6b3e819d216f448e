#pragma once
// Q(x)[y]/(q): an algebraic function field over the rational functions of
// the integration variable, with the derivation d/dx extended to y through
// y' = −q_x/q_y. Elements are lists of RatFn, entry i the coefficient of yⁱ;
// results are reduced below deg_y q and carry no trailing zeros. A field is
// immutable and elements do not refer to it: every operation takes it.
// The ring arithmetic is the dense layer's quotient ring over Q(x); this
// type adds the derivation and the size guard of powers.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/integrate/exact/ratfn.hpp"

namespace vortanix {

namespace number_field {
struct RationalFunctions;
}
namespace dense {
template <class F>
class QuotientField;
}

using AlgElem = std::vector<RatFn>;
// Complete in alg_field.cpp only, which keeps the layer's bodies out of
// this header's users.
using AlgRing = dense::QuotientField<number_field::RationalFunctions>;

class AlgField {
 public:
  // q's coefficients in y, each a polynomial in x, constant term first;
  // trailing zeros are dropped. A q that is not squarefree in y, or of
  // degree below 1 in y, is an internal fault.
  static AlgField make(const std::vector<QList>& q);
  // y^n = c. Nothing for n = 0 or an n above kMaxRadicalIndex; c = 0 with
  // n ≥ 2 is the internal fault of a q that is not squarefree. Budget stops
  // are thrown (budget::Stop).
  static std::optional<AlgField> radical(std::uint64_t n, const QList& c);

  // Each element of a radical field has n coefficients, so the index is
  // capped well below anything that fits in memory.
  static constexpr std::uint64_t kMaxRadicalIndex = 4096;
  // Powers whose predicted size (machine words of all coefficients) passes
  // this are refused with a budget stop rather than attempted.
  static constexpr std::uint64_t kMaxPowerSize = 1u << 16;

  const std::vector<RatFn>& q() const;
  const AlgElem& y_prime() const { return y_prime_; }
  std::int64_t degree_in_y() const { return static_cast<std::int64_t>(q().size()) - 1; }

  AlgElem reduce(const AlgElem& a) const;
  AlgElem add(const AlgElem& a, const AlgElem& b) const;
  AlgElem sub(const AlgElem& a, const AlgElem& b) const;
  AlgElem mul(const AlgElem& a, const AlgElem& b) const;
  AlgElem neg(const AlgElem& a) const;
  AlgElem from_int(std::int64_t n) const;
  AlgElem embed(RatFn c) const;
  static AlgElem generator();
  // Nothing when a shares a factor with q (zero divisors included) or is 0.
  std::optional<AlgElem> inverse(const AlgElem& a) const;
  // By squaring, polling the budget; nothing when n < 0 and a has no
  // inverse. A result predicted past kMaxPowerSize, the budget or
  // cancellation throws budget::Stop.
  std::optional<AlgElem> pow(const AlgElem& a, std::int64_t n) const;
  // Whether pow(a, n) stays within kMaxPowerSize (for n < 0 the prediction
  // is made on a, not on its inverse): callers that decline oversized
  // powers ask first.
  bool pow_fits(const AlgElem& a, std::int64_t n) const;
  AlgElem derivative(const AlgElem& a) const;

  static std::int64_t degree(const AlgElem& a);
  static bool elem_eq(const AlgElem& a, const AlgElem& b);
  static bool is_zero(const AlgElem& a);

 private:
  // The predicted size of base^mag, saturated at kMaxPowerSize + 1; 0 when
  // the answer needs no products.
  std::uint64_t predicted_power_size(const AlgElem& base, std::uint64_t mag) const;

  AlgField(std::vector<RatFn> q, AlgElem y_prime);

  // Shared by the copies of a field: it is immutable.
  std::shared_ptr<const AlgRing> ring_;
  AlgElem y_prime_;
};

}  // namespace vortanix
