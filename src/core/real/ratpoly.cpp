/*
 * Keeps a polynomial as a map from exponent vectors to coefficients and converts it to and from
 * the other forms the certificates need. Expressions come in through the Groebner reader,
 * arithmetic is handed to GbPoly, and the text, Lean and expression writers walk the map backwards
 * so that the lexicographically highest term comes first. Queries and writers treat an empty map
 * as zero, which is why terms that cancel have to leave the map.
 */
#include "core/real/ratpoly.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "core/budget/budget.hpp"
#include "core/modular/number_theory.hpp"
#include "core/poly/groebner/gb_read.hpp"

namespace vortanix {

namespace ratpoly {
std::string rational_text(const BigRat& q) { return q.to_string(); }

ExprId rational_to_expr(const BigRat& q, const ExprPool& pool) { return pool.number(q); }
}  // namespace ratpoly

ExtendedRational ExtendedRational::from_integer(std::int64_t v) {
  return {BigRat(BigInt(static_cast<long long>(v)))};
}

std::string ExtendedRational::to_text() const {
  if (const BigRat* q = std::get_if<BigRat>(&value)) return ratpoly::rational_text(*q);
  return std::holds_alternative<NegInfinity>(value) ? "-oo" : "+oo";
}

namespace sos {
TermView term_view(ExprId e, std::span<const ExprId> vars, const ExprPool& pool) {
  if (pool.symbol_view(e)) {
    // A symbol outside the list is no variable here, so it becomes a generator of its own.
    if (std::find(vars.begin(), vars.end(), e) != vars.end()) return {TermView::Variable{}};
    return {TermView::Opaque{}};
  }
  if (pool.integer_view(e) || pool.rational_view(e) || pool.float_view(e))
    return {TermView::Number{}};
  if (auto a = pool.as_add(e)) return {TermView::Operands{{a->begin(), a->end()}}};
  if (auto m = pool.as_mul(e)) return {TermView::Operands{{m->begin(), m->end()}}};
  // Any integer node as exponent makes a Power, but only the base is handed on; a caller that
  // needs the exponent reads it from the node. With an exponent such as 1/2 the whole power is
  // Opaque.
  if (auto pw = pool.as_pow(e); pw && pool.integer_view(pw->second))
    return {TermView::Power{pw->first}};
  return {TermView::Opaque{}};
}
}  // namespace sos

RatPoly RatPoly::constant(std::size_t n, const BigRat& c) {
  RatPoly p(n);
  // Going through add_term means that c = 0 yields the empty map, not a stored zero.
  p.add_term(Exponents(n, 0), c);
  return p;
}

RatPoly RatPoly::monomial(std::size_t n, Exponents e, const BigRat& c) {
  RatPoly p(n);
  p.add_term(e, c);
  return p;
}

RatPoly RatPoly::one(std::size_t n) { return constant(n, BigRat(BigInt(1))); }

RatPoly RatPoly::from_terms(std::size_t n, const Terms& terms) {
  RatPoly p(n);
  // This bypasses add_term, so a zero coefficient in the input would stay and be printed by
  // to_text as a term.
  p.p_.terms = terms;
  return p;
}

// For x^2*y + y^3 the result is (true, 3). For x^2 + y the lowest exponent vector is that of y, so
// the result is (false, 1).
std::pair<bool, std::uint32_t> RatPoly::homogeneous_degree() const {
  if (p_.terms.empty()) return {true, 0};
  auto deg = [](const Exponents& e) {
    // The sum is 64 bits wide so that large 32-bit exponents cannot wrap and make different
    // degrees compare equal.
    std::uint64_t s = 0;
    for (std::uint32_t k : e) s += k;
    return s;
  };
  const std::uint64_t first = deg(p_.terms.begin()->first);
  const bool same = std::all_of(p_.terms.begin(), p_.terms.end(),
                                [&](const auto& t) { return deg(t.first) == first; });
  return {same, static_cast<std::uint32_t>(first)};
}

// Multiplying the polynomial by the result clears its fractions: 1/2*x + 1/3*y gives 6.
BigInt RatPoly::denominator_lcm() const {
  BigInt l(1);
  for (const auto& [e, c] : p_.terms) number_theory::lcm_assign_den(l, c);
  return l;
}

RatPoly RatPoly::sum_of_variable_squares(std::size_t n) {
  RatPoly p(n);
  for (std::size_t i = 0; i < n; ++i) {
    Exponents e(n, 0);
    e[i] = 2;
    p.add_term(e, BigRat(BigInt(1)));
  }
  return p;
}

// Keeps the rule that no stored coefficient is zero: a zero c is dropped at once, and an entry
// whose sum cancels is erased. Adding 3*x and then -3*x to an empty polynomial leaves it empty
// again.
void RatPoly::add_term(const Exponents& e, const BigRat& c) {
  if (c.is_zero()) return;
  auto [it, inserted] = p_.terms.try_emplace(e, c);
  if (inserted) return;
  it->second += c;
  if (it->second.is_zero()) p_.terms.erase(it);
}

RatPoly RatPoly::add(const RatPoly& a, const RatPoly& b) {
  return RatPoly(GbPoly::add(a.p_, b.p_));
}

RatPoly RatPoly::sub(const RatPoly& a, const RatPoly& b) {
  return RatPoly(GbPoly::sub(a.p_, b.p_));
}

RatPoly RatPoly::mul(const RatPoly& a, const RatPoly& b) {
  return RatPoly(GbPoly::mul_polled(a.p_, b.p_, GbPoly::Polls::SizeAndRows));
}

RatPoly RatPoly::pow(const RatPoly& a, std::uint32_t e) {
  return RatPoly(GbPoly::pow_polled(a.p_, e, GbPoly::Polls::SizeAndRows, a.n()));
}

RatPoly RatPoly::scale(const BigRat& c) const { return RatPoly(GbPoly::scale(p_, c)); }

BigRat RatPoly::coeff(const Exponents& e) const {
  auto it = p_.terms.find(e);
  return it == p_.terms.end() ? BigRat() : it->second;
}

// Needs a point with at least one value per variable; the length is not checked. Powers are formed
// by repeated multiplication, so the work grows with the exponents: 3*x^2*y at (2, 5) is 3*2*2*5 =
// 60.
BigRat RatPoly::eval(std::span<const BigRat> point) const {
  BigRat sum;
  for (const auto& [e, c] : p_.terms) {
    BigRat t = c;
    for (std::size_t i = 0; i < e.size(); ++i)
      for (std::uint32_t k = 0; k < e[i]; ++k) t *= point[i];
    sum += t;
  }
  return sum;
}

// Zero and a nonzero constant both give 0; is_zero tells them apart.
std::uint32_t RatPoly::total_degree() const {
  std::uint32_t best = 0;
  for (const auto& [e, c] : p_.terms) {
    std::uint32_t s = 0;
    for (std::uint32_t k : e) s += k;
    best = std::max(best, s);
  }
  return best;
}

std::string RatPoly::to_text(std::span<const std::string> names) const {
  if (p_.terms.empty()) return "0";
  std::string out;
  for (auto it = p_.terms.rbegin(); it != p_.terms.rend(); ++it) {
    const auto& [e, c] = *it;
    if (!out.empty()) out += " + ";
    std::string vars;
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (e[i] == 0) continue;
      if (!vars.empty()) vars += "*";
      vars += names[i];
      if (e[i] > 1) vars += fmt::format("^{}", e[i]);
    }
    // A constant term prints its coefficient even when that is 1. Otherwise a 1 is left out, while
    // -1 stays and gives -1*x.
    if (vars.empty()) {
      out += c.to_string();
    } else if (c == BigRat(BigInt(1))) {
      out += vars;
    } else {
      out += c.to_string() + "*" + vars;
    }
  }
  return out;
}

// Each number and name carries its own type, so that Lean divides in the reals and not in the
// naturals, and reads exponents as naturals. For 1/2*x^2 the result is (((1 : ℝ) / (2 : ℝ)) * (x :
// ℝ) ^ (2 : ℕ)).
std::string RatPoly::to_lean(std::span<const std::string> names) const {
  if (p_.terms.empty()) return "(0 : ℝ)";
  std::string out = "(";
  bool first = true;
  for (auto it = p_.terms.rbegin(); it != p_.terms.rend(); ++it) {
    const auto& [e, c] = *it;
    if (!first) out += " + ";
    first = false;
    std::vector<std::string> factors;
    const bool constant_term =
        std::all_of(e.begin(), e.end(), [](std::uint32_t k) { return k == 0; });
    // The constant term needs its number even when it is 1, or nothing would stand between the
    // plus signs.
    if (constant_term || c != BigRat(BigInt(1))) {
      if (c.is_integer())
        factors.push_back(fmt::format("({} : ℝ)", c.num().to_string(10)));
      else
        factors.push_back(
            fmt::format("(({} : ℝ) / ({} : ℝ))", c.num().to_string(10), c.den().to_string(10)));
    }
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (e[i] == 1) factors.push_back(fmt::format("({} : ℝ)", names[i]));
      if (e[i] > 1) factors.push_back(fmt::format("({} : ℝ) ^ ({} : ℕ)", names[i], e[i]));
    }
    for (std::size_t k = 0; k < factors.size(); ++k) out += (k ? " * " : "") + factors[k];
  }
  return out + ")";
}

// vars must be in the same order as the exponent positions, the order from_expr was given, for the
// expression to mean the same polynomial.
ExprId RatPoly::to_expr(std::span<const ExprId> vars, const ExprPool& pool) const {
  if (p_.terms.empty()) return pool.integer(0);
  std::vector<ExprId> terms;
  for (auto it = p_.terms.rbegin(); it != p_.terms.rend(); ++it) {
    const auto& [e, c] = *it;
    std::vector<ExprId> factors;
    const bool constant_term =
        std::all_of(e.begin(), e.end(), [](std::uint32_t k) { return k == 0; });
    if (constant_term || c != BigRat(BigInt(1))) factors.push_back(pool.number(c));
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (e[i] == 1) factors.push_back(vars[i]);
      if (e[i] > 1) factors.push_back(pool.pow(vars[i], pool.integer_i64(e[i])));
    }
    // A lone factor is used as it is, without a product node around it; the sum below treats a
    // lone term the same way.
    terms.push_back(factors.empty()       ? pool.integer(1)
                    : factors.size() == 1 ? factors[0]
                                          : pool.mul(std::move(factors)));
  }
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

std::expected<RatPoly, std::string> RatPoly::from_expr(ExprId e, std::span<const ExprId> vars,
                                                       const ExprPool& pool) {
  using groebner::GbRead;
  auto p = groebner::read_gb_poly(e, vars, pool, GbRead::Certificate);
  // The error text is asked for in the same mode as the reading, so that the wording fits the
  // rules that rejected the expression.
  if (!p) return std::unexpected(groebner::gb_read_text(p.error(), GbRead::Certificate));
  return RatPoly(std::move(*p));
}

}  // namespace vortanix
