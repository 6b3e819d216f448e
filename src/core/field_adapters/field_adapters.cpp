/*
 * Supplies exact arithmetic on rational functions in two representations, text forms for hashes
 * and results, and a simplified sum of expressions. The field operations build a raw numerator and
 * denominator or delegate to the underlying type, and equality then relies on results being
 * normalised. The functions keep no state between calls.
 */
#include "core/field_adapters/field_adapters.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "core/simplify/simplify.hpp"

namespace vortanix::field_adapters {

RatFn RatFnField::zero() { return RatFn::from_int(0); }
RatFn RatFnField::one() { return RatFn::from_int(1); }
RatFn RatFnField::from_int(std::int64_t n) { return RatFn::from_int(n); }
RatFn RatFnField::add(const RatFn& a, const RatFn& b) { return RatFn::add(a, b); }
RatFn RatFnField::mul(const RatFn& a, const RatFn& b) {
  // The product goes through make because eq compares coefficient lists and needs the normal form.
  return RatFn::make(poly_rde::mul(a.num, b.num), poly_rde::mul(a.den, b.den));
}
RatFn RatFnField::neg(const RatFn& a) { return RatFn::neg(a); }
std::optional<RatFn> RatFnField::inverse(const RatFn& a) {
  // An empty numerator is the zero function, which would become a zero denominator after the swap.
  if (a.num.empty()) return std::nullopt;
  return RatFn::make(a.den, a.num);
}
bool RatFnField::eq(const RatFn& a, const RatFn& b) {
  // Both normalised, so equal lists mean equal functions.
  return a.num.size() == b.num.size() && a.num == b.num && a.den.size() == b.den.size() &&
         a.den == b.den;
}

QFrac QFracField::add(QFrac a, QFrac b) {
  RatUniPoly num = RatUniPoly::add(RatUniPoly::mul(a.num, b.den), RatUniPoly::mul(b.num, a.den));
  RatUniPoly den = RatUniPoly::mul(a.den, b.den);
  // For 1/x + 1/x, make receives 2x over x^2.
  return QFrac::make(std::move(num), std::move(den));
}
QFrac QFracField::mul(QFrac a, QFrac b) { return QFrac::mul_reduce(a, b); }

std::string residue_error_text(const ResidueError& e) { return e.message(); }

std::string modular_evaluation_text(const modular_recurrence::ModularEvaluation& e) {
  return fmt::format("{} residue(s) mod {}^{} ({} step(s), {} singular, working precision {})",
                     e.residues.size(), e.prime, e.precision, e.steps, e.n_singular,
                     e.working_precision);
}

std::string expr_hash_plain(const ExprHash& h) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(32);
  for (std::uint8_t b : h.bytes) {
    // High half first, and leading zeros are kept: byte 0x0a gives "0a", so 16 bytes always fill
    // 32 digits.
    s += kDigits[b >> 4];
    s += kDigits[b & 0xF];
  }
  return s;
}
std::string expr_hash_debug(const ExprHash& h) { return "ExprHash(" + expr_hash_plain(h) + ")"; }

ExprId sum_of(std::span<const ExprId> terms, const ExprPool& pool) {
  // Answered before pool.add, so no sum without terms is ever built.
  if (terms.empty()) return pool.integer(0);
  return simplify::simplify(pool.add(std::vector<ExprId>(terms.begin(), terms.end())), pool).value;
}

}  // namespace vortanix::field_adapters
