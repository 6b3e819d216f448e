#pragma once
// Q[x] on bare coefficient lists: QList, the rational list (constant term
// first, zero the empty list) that number-field elements and most of the
// integration code use, is DensePoly<QField>'s storage, and these are the
// layer's loops (dense::list over QField) on it, so a list is never copied
// into a polynomial to be operated on. Inputs may carry trailing zeros;
// results are trimmed. Only pow polls the budget (the size admission, then
// once per round of squaring), and rat_pow, xgcd and euclid_gcd when asked.
// Bodies in qlist.cpp.
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/kernel/number.hpp"
#include "core/poly/dense/dense_poly.hpp"
#include "core/poly/dense/fields.hpp"

namespace vortanix {

using QList = dense::Coeffs<dense::QField>;

namespace dense {

namespace qlist {
QList trim(QList p);
// −1 for a list that is empty or all zero.
std::int64_t degree(const QList& p);
// 0 outside the list.
BigRat coeff(const QList& p, std::int64_t i);
bool equal(const QList& a, const QList& b);
QList one();
QList add(const QList& a, const QList& b);
QList sub(const QList& a, const QList& b);
QList mul(const QList& a, const QList& b);
QList scale(const QList& p, const BigRat& c);
QList monic(const QList& p);
// b must not be zero (an internal fault otherwise).
std::pair<QList, QList> divrem(const QList& a, const QList& b);
QList quo(const QList& a, const QList& b);
// By squaring: absent past the size cap; a budget stop is thrown.
std::optional<QList> pow(const QList& p, std::uint32_t n);
// The rounds of a power by squaring seen by its caller (list::poly_pow_rounds):
// round() runs at the start of each with the result so far, the base, and
// the exponent's bits still to use (the lowest says whether this round
// multiplies the base into the result, any higher one whether it squares
// the base); false ends the power with no answer. The caller's own polls or
// caps go there.
class PowRounds {
 public:
  virtual bool round(const QList& result, const QList& base, std::uint64_t bits) = 0;

 protected:
  ~PowRounds() = default;
};
// p^n by squaring with `rounds` called per round; nothing else polls or caps.
std::optional<QList> pow_rounds(const QList& p, std::uint64_t n, PowRounds& rounds);
// x^n for a coefficient, by squaring: 1 for n = 0 (0^0 too), and 0 to a
// negative power is the internal fault of a division by zero. Absent when
// admit_size refuses the result's estimated words, |n|·bits(x)/64 + 1 (a
// budget refusal is thrown). With `polled`, one budget poll at the start of
// each round of squaring.
std::optional<BigRat> rat_pow(const BigRat& x, std::int64_t n, bool polled = false);
// x^n by squaring with no size check and no polls (1 for n = 0): for
// callers that bound the result's size themselves.
BigRat rat_pow_unchecked(const BigRat& x, std::uint64_t n);
// Monic, through FLINT's integer gcd; gcd(0, 0) is the empty list.
QList gcd(const QList& a, const QList& b);
// Monic, by Euclid over Q, for small degrees, where the integer gcd's
// conversions cost more. With `polled`, one budget poll before each
// division.
QList euclid_gcd(const QList& a, const QList& b, bool polled = false);
// By the extended Euclid; (0, 1, 0) for a = b = 0. With `polled`, one budget
// poll before each division.
dense::Xgcd<QList> xgcd(const QList& a, const QList& b, bool polled = false);
QList derivative(const QList& p);
// The antiderivative with constant term 0.
QList antiderivative(const QList& p);
BigRat eval(const QList& p, const BigRat& t);
// The integer polynomial proportional to p, as coefficients.
std::vector<BigInt> to_integer_coeffs(const QList& p);
}  // namespace qlist

// The short names the integration code calls these by.
using qlist::antiderivative;
using qlist::derivative;
using qlist::eval;
using qlist::scale;

extern template struct DensePoly<QField>;

}  // namespace dense

}  // namespace vortanix
