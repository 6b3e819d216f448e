/*
 * Compares exponent vectors under three term orders and does arithmetic on sparse rational
 * polynomials held as maps from exponent vector to coefficient. The map keeps its own key order,
 * whatever term order a caller asks for, so a leading term is found by scanning the entries under
 * the requested order. Sums, products and shifts are delegated to the term map helpers, and a
 * two-operand result takes its slot count from the left operand. Powers are built from the
 * budget-polled product.
 */
#include "core/poly/groebner/gb_poly.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix {

namespace monomial_order {

std::optional<MonomialOrder> parse(std::string_view text) {
  std::string lower;
  lower.reserve(text.size());
  for (char c : text)
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "lex") return MonomialOrder::Lex;
  if (lower == "grlex") return MonomialOrder::GrLex;
  if (lower == "grevlex" || lower == "degrevlex") return MonomialOrder::GRevLex;
  return std::nullopt;
}

std::string_view name(MonomialOrder order) {
  switch (order) {
    case MonomialOrder::Lex:
      return "lex";
    case MonomialOrder::GrLex:
      return "grlex";
    case MonomialOrder::GRevLex:
      return "grevlex";
  }
  return "lex";
}

namespace {
// Slot 0 weighs most: {2,0} is greater than {1,5} whatever follows. When the shared slots agree,
// the shorter vector is the smaller.
std::strong_ordering lex(const Exponents& a, const Exponents& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] <=> b[i];
  return a.size() <=> b.size();
}
}  // namespace

std::strong_ordering compare(MonomialOrder order, const Exponents& a, const Exponents& b) {
  if (order == MonomialOrder::Lex) return lex(a, b);
  const std::uint64_t da = groebner::total_degree(a), db = groebner::total_degree(b);
  if (da != db) return da <=> db;
  if (order == MonomialOrder::GrLex) return lex(a, b);
  // Equal degrees are settled from the last slot backwards, and the smaller exponent there wins,
  // hence the swapped operands below. For {1,0,1} against {0,2,0}, both of degree 2, the last slot
  // has 1 against 0, so the first is smaller; grlex would call it greater.
  std::size_t i = a.size(), j = b.size();
  while (i > 0 && j > 0) {
    --i;
    --j;
    if (a[i] != b[j]) return b[j] <=> a[i];
  }
  return std::strong_ordering::equal;
}

}  // namespace monomial_order

namespace groebner {

std::string ExponentOverflow::message() const {
  return fmt::format("exponent {} exceeds the largest supported exponent 4294967295", value_);
}

std::uint32_t add_exponent(std::uint32_t a, std::uint32_t b) {
  // Widening one operand makes the sum 64-bit, so 4294967295 + 1 is seen as 4294967296 and handed
  // to the exception instead of wrapping to 0.
  const std::uint64_t s = std::uint64_t{a} + b;
  if (s > std::numeric_limits<std::uint32_t>::max()) throw ExponentOverflow(s);
  return static_cast<std::uint32_t>(s);
}

std::uint64_t total_degree(const Exponents& e) {
  std::uint64_t d = 0;
  for (std::uint32_t x : e) d += x;
  return d;
}

bool monomial_divides(const Exponents& a, const Exponents& b) {
  // A shorter a counts as having power 0 in the slots it lacks, so {1} divides {1,3}. A longer a
  // is refused even if its extra slots are zero.
  if (a.size() > b.size()) return false;
  for (std::size_t s = 0; s < a.size(); ++s)
    if (a[s] > b[s]) return false;
  return true;
}

}  // namespace groebner

namespace tmap = groebner::term_map;

GbPoly GbPoly::constant(const BigRat& c, std::uint64_t n) {
  GbPoly p;
  p.n_vars = n;
  p.terms = tmap::constant(c, n);
  return p;
}

GbPoly GbPoly::from_term(const Exponents& e, const BigRat& c) {
  GbPoly p;
  p.n_vars = e.size();
  // A zero coefficient must leave no entry, because is_zero tests only whether the map is empty.
  if (!c.is_zero()) p.terms.emplace(e, c);
  return p;
}

// The pointers refer into p.terms, so p must outlive them and keep that entry. The two accessors
// below copy the value out instead.
std::optional<std::pair<const Exponents*, const BigRat*>> GbPoly::leading_term(
    const GbPoly& p, MonomialOrder order) {
  auto best = monomial_order::leading_entry(order, p.terms);
  if (best == p.terms.end()) return std::nullopt;
  return std::pair{&best->first, &best->second};
}

std::optional<Exponents> GbPoly::leading_monomial(const GbPoly& p, MonomialOrder order) {
  auto t = leading_term(p, order);
  if (!t) return std::nullopt;
  return *t->first;
}

std::optional<BigRat> GbPoly::leading_coefficient(const GbPoly& p, MonomialOrder order) {
  auto t = leading_term(p, order);
  if (!t) return std::nullopt;
  return *t->second;
}

GbPoly GbPoly::monic(const GbPoly& p, MonomialOrder order) {
  auto lc = leading_coefficient(p, order);
  // The zero polynomial has no leading coefficient to invert and comes back unchanged. Otherwise
  // 2x + 6 is scaled by 1/2 to x + 3.
  if (!lc) return p;
  const BigRat inv = BigRat(BigInt(1)) / *lc;
  return scale(p, inv);
}

GbPoly GbPoly::add(const GbPoly& a, const GbPoly& b) {
  return {tmap::sum(a.terms, b.terms), a.n_vars};
}

GbPoly GbPoly::neg(const GbPoly& p) { return {tmap::negated(p.terms), p.n_vars}; }

GbPoly GbPoly::sub(const GbPoly& a, const GbPoly& b) { return add(a, neg(b)); }

GbPoly GbPoly::scale(const GbPoly& p, const BigRat& c) {
  if (c.is_zero()) return constant(BigRat(), p.n_vars);
  return {tmap::scaled(p.terms, c), p.n_vars};
}

GbPoly GbPoly::mul_term(const GbPoly& p, const Exponents& m, const BigRat& c) {
  if (c.is_zero()) return {{}, p.n_vars};
  // A monomial shift copies the coefficients (no product, no gcd).
  if (c == BigRat(BigInt(1))) return {tmap::shifted(p.terms, m), p.n_vars};
  return {tmap::shifted(p.terms, m, c), p.n_vars};
}

GbPoly GbPoly::mul(const GbPoly& a, const GbPoly& b) {
  return {tmap::product(a.terms, b.terms), a.n_vars};
}

GbPoly GbPoly::mul_polled(const GbPoly& a, const GbPoly& b, Polls polls) {
  budget::poll_size(static_cast<std::uint64_t>(a.terms.size()) * b.terms.size());
  // With Polls::Size the callback stays null, leaving the size check above as the sole poll.
  void (*row)() = polls == Polls::SizeAndRows    ? &budget::poll
                  : polls == Polls::SizeAndClock ? &budget::poll_clock
                                                 : nullptr;
  return {tmap::product(a.terms, b.terms, row), a.n_vars};
}

// Each set bit of e multiplies the current square into the result: for e = 5, binary 101, p and
// then p^4 are taken. An exponent of 0 skips the loop and gives 1, for a zero p too.
GbPoly GbPoly::pow_polled(const GbPoly& p, std::uint32_t e, Polls polls, std::uint64_t n_vars) {
  GbPoly result = constant(BigRat(BigInt(1)), n_vars);
  GbPoly base = p;
  while (e > 0) {
    if (e & 1u) result = mul_polled(result, base, polls);
    e >>= 1;
    // No square is formed after the last bit. It would be wasted work, and it could throw
    // needlessly: raising x^2147483648 to the power 1 would otherwise compute an exponent of
    // 4294967296.
    if (e > 0) base = mul_polled(base, base, polls);
  }
  return result;
}

std::optional<BigRat> GbPoly::constant_value(const GbPoly& p) {
  // Zero has no stored term, so it is answered before the first entry is read below.
  if (p.terms.empty()) return BigRat();
  if (!tmap::is_constant(p.terms)) return std::nullopt;
  return p.terms.begin()->second;
}

std::uint32_t GbPoly::degree_in(const GbPoly& p, std::uint64_t var) {
  std::uint32_t d = 0;
  for (const auto& [e, c] : p.terms)
    if (var < e.size()) d = std::max(d, e[var]);
  return d;
}

}  // namespace vortanix
