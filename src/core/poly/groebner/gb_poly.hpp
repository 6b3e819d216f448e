#pragma once
// Polynomials over the rationals in exponent-vector form, the three term
// orders, and computed bases. A GbPoly knows no variable names: slot i is the
// i-th variable of a list its caller keeps.
#include <algorithm>
#include <compare>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/poly/groebner/term_map.hpp"
#include "support/bignum.hpp"

namespace vortanix {

using support::BigRat;

enum class MonomialOrder : std::uint8_t { Lex = 0, GrLex = 1, GRevLex = 2 };

namespace monomial_order {
// "lex", "grlex", "grevlex", "degrevlex" in any case; anything else none.
std::optional<MonomialOrder> parse(std::string_view text);
std::string_view name(MonomialOrder order);
std::strong_ordering compare(MonomialOrder order, const Exponents& a, const Exponents& b);

// The entry of a monomial-keyed map whose monomial is greatest in `order`
// (the last of equals); terms.end() for an empty map.
template <class Terms>
auto leading_entry(MonomialOrder order, const Terms& terms) {
  auto best = terms.begin();
  if (best == terms.end()) return best;
  for (auto it = std::next(best); it != terms.end(); ++it)
    if (compare(order, best->first, it->first) <= 0) best = it;
  return best;
}
}  // namespace monomial_order

namespace groebner {
// An exponent sum (a product, an lcm, a shift) left the 32-bit range. Thrown
// rather than wrapped, so no result silently loses a power; the binding
// raises it as ValueError. Not a std::exception, so no fault handler takes it.
class ExponentOverflow {
 public:
  explicit ExponentOverflow(std::uint64_t value) : value_(value) {}
  std::uint64_t value() const { return value_; }
  std::string message() const;

 private:
  std::uint64_t value_;
};

// a + b, or ExponentOverflow.
std::uint32_t add_exponent(std::uint32_t a, std::uint32_t b);
// Total degree as a 64-bit sum (no 32-bit wrap).
std::uint64_t total_degree(const Exponents& e);
bool monomial_divides(const Exponents& a, const Exponents& b);

// Whether a term of a monomial-keyed map has a nonzero power in one of
// `slots` (a slot past a monomial's length has power 0).
template <class Terms>
bool uses_slots(const Terms& terms, std::span<const std::uint64_t> slots) {
  return std::any_of(terms.begin(), terms.end(), [&](const auto& t) {
    return std::any_of(slots.begin(), slots.end(),
                       [&](std::uint64_t s) { return s < t.first.size() && t.first[s] != 0; });
  });
}
}  // namespace groebner

struct GbPoly {
  std::map<Exponents, BigRat> terms;
  std::uint64_t n_vars = 0;

  bool is_zero() const { return terms.empty(); }

  static GbPoly constant(const BigRat& c, std::uint64_t n);
  static GbPoly from_term(const Exponents& e, const BigRat& c);
  static std::optional<Exponents> leading_monomial(const GbPoly& p, MonomialOrder order);
  static std::optional<std::pair<const Exponents*, const BigRat*>> leading_term(
      const GbPoly& p, MonomialOrder order);
  static std::optional<BigRat> leading_coefficient(const GbPoly& p, MonomialOrder order);
  static GbPoly monic(const GbPoly& p, MonomialOrder order);
  static GbPoly add(const GbPoly& a, const GbPoly& b);
  static GbPoly neg(const GbPoly& p);
  static GbPoly sub(const GbPoly& a, const GbPoly& b);
  static GbPoly scale(const GbPoly& p, const BigRat& c);
  static GbPoly mul_term(const GbPoly& p, const Exponents& m, const BigRat& c);
  static GbPoly mul(const GbPoly& a, const GbPoly& b);
  // Which polls mul_polled makes: the budget's size check with the term
  // bound |a|·|b| before any work, and with SizeAndRows one poll per term of
  // a besides, so that a long product stops within a row; SizeAndClock polls
  // the clock and cancellation per row, counting no step.
  enum class Polls : std::uint8_t { Size, SizeAndRows, SizeAndClock };
  // mul with the budget polled (a stop is budget::Stop); the same terms as mul.
  static GbPoly mul_polled(const GbPoly& a, const GbPoly& b, Polls polls);
  // p^e by squaring with mul_polled's polls per product, from the constant 1
  // in n_vars variables (the result's n_vars).
  static GbPoly pow_polled(const GbPoly& p, std::uint32_t e, Polls polls, std::uint64_t n_vars);
  static std::optional<BigRat> constant_value(const GbPoly& p);
  // Highest exponent of slot `var` over the terms (0 for the zero polynomial).
  static std::uint32_t degree_in(const GbPoly& p, std::uint64_t var);

  friend bool operator==(const GbPoly&, const GbPoly&) = default;
};

struct GroebnerBasis {
  std::vector<GbPoly> generators;
  MonomialOrder order = MonomialOrder::Lex;
};

}  // namespace vortanix
