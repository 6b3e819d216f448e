#pragma once
// K[x] over a number field K (NumberField): dense lists of field elements,
// constant term first, their arithmetic the dense layer's (dense::list over
// the field object). The operations that loop as long as their operands are
// large (division, gcd and what is built on them, powers) poll the budget
// as the rest of the layer does: a value or "no" (no such polynomial, e.g.
// an impossible division) is returned, and a stop (the budget ran out or
// cancellation was requested) is thrown as budget::Stop, so that no caller
// can read a stop as a mathematical answer.
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/poly/dense/number_field.hpp"

namespace vortanix {

struct KPoly {
  std::vector<QList> coeffs;

  static KPoly normalize(KPoly p);
  static std::int64_t degree(const KPoly& p);
  static QList coeff(const KPoly& p, std::int64_t i);
  static KPoly add(const NumberField& k, const KPoly& a, const KPoly& b);
  static KPoly sub(const NumberField& k, const KPoly& a, const KPoly& b);
  static KPoly mul(const NumberField& k, const KPoly& a, const KPoly& b);
  static KPoly scale(const NumberField& k, const KPoly& p, const QList& s);
  // By squaring; "no" past the size cap, a stop on a size refusal.
  static std::optional<KPoly> pow(const NumberField& k, const KPoly& p, std::uint32_t e);
  // The zero polynomial for zero; nothing when the leading coefficient has no inverse.
  static std::optional<KPoly> monic(const NumberField& k, const KPoly& p);
  static KPoly derivative(const NumberField& k, const KPoly& p);
  static KPoly antiderivative(const NumberField& k, const KPoly& p);
  static bool eq(const KPoly& a, const KPoly& b);
  static std::optional<std::pair<KPoly, KPoly>> divrem(const NumberField& k, const KPoly& a,
                                                       const KPoly& b);
  static std::optional<KPoly> rem(const NumberField& k, const KPoly& a, const KPoly& b);
  static std::optional<KPoly> exquo(const NumberField& k, const KPoly& a, const KPoly& b);
  static std::optional<KPoly> gcd(const NumberField& k, const KPoly& a, const KPoly& b);
  // (gcd(p, p′), p / gcd(p, p′)): the repeated factors of p, each to one
  // less than its multiplicity, and p's squarefree part times lc(p); "no"
  // where the gcd or the division is.
  static std::optional<std::pair<KPoly, KPoly>> squarefree_split(const NumberField& k,
                                                                 const KPoly& p);
  static std::optional<dense::Xgcd<KPoly>> xgcd(const NumberField& k, const KPoly& a,
                                                             const KPoly& b);
  static std::optional<KPoly> inverse_mod(const NumberField& k, const KPoly& a, const KPoly& b);

  friend bool operator==(const KPoly&, const KPoly&) = default;
};

}  // namespace vortanix
