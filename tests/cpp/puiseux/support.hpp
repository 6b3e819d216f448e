/*
 * Turns small integer tables into curves, renders expansions as text, and puts an expansion back
 * into its curve to see whether it solves it. Rational branches first pass through lifted, which
 * makes each coefficient a one-entry field element, so they share the term printer and the check
 * with branches over a larger field. substitution_failure does its arithmetic on dense polynomials
 * in s through s_mul and reports by text, where the empty string means success and anything else
 * says what went wrong.
 */
#pragma once
// Test support for the Puiseux suites: input builders, a printer whose text
// the tables compare, and the substitution check that every expansion
// passes, computed apart from the recursions that produced it.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/poly/puiseux/puiseux.hpp"

namespace vortanix::puiseux::testing {

inline BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }

// F from (x-exponent, y-exponent, numerator[, denominator]) rows.
struct Row {
  std::uint32_t x, y;
  // With d left out a row is an integer coefficient; {0, 0, -1, 2} is the constant -1/2.
  long n, d = 1;
};
// Rows are neither merged nor sorted, so repeated exponent pairs and zero coefficients stay in the
// list as written.
inline std::vector<BivariateTerm> poly(std::initializer_list<Row> rows) {
  std::vector<BivariateTerm> f;
  for (const Row& r : rows) f.push_back({r.x, r.y, q(r.n, r.d)});
  return f;
}
// Coefficients run from the constant term up, so L({0, 1}) is the polynomial t.
inline RatPoly L(std::initializer_list<long> c) {
  RatPoly p;
  for (long v : c) p.push_back(q(v));
  return p;
}

// "t^2-3/2*t+1" style, highest power first; "0" for zero.
// Index of the last nonzero entry, 0 when none; the list without trailing zeros.
inline std::uint64_t detail_last(const RatPoly& p) {
  // i stays one above the index it tests, because an unsigned index could not drop below zero to
  // end the loop.
  for (std::size_t i = p.size(); i > 0; --i)
    if (!p[i - 1].is_zero()) return i - 1;
  // A polynomial with only a constant term gives 0 as well, so this result alone does not tell it
  // from zero.
  return 0;
}
// Works on its own copy; a list of zeros comes back empty.
inline RatPoly trim(RatPoly p) {
  while (!p.empty() && p.back().is_zero()) p.pop_back();
  return p;
}

inline std::string show_elem(const FieldElem& e) {
  std::string s;
  for (std::size_t i = e.size(); i > 0; --i) {
    const BigRat& c = e[i - 1];
    if (c.is_zero()) continue;
    const std::size_t k = i - 1;
    std::string cs = c.to_string();
    std::string term;
    if (k == 0) {
      term = cs;
    } else {
      const std::string power = k == 1 ? "t" : "t^" + std::to_string(k);
      // A factor of 1 or -1 is left out before a power, so the entries {1, -3/2, 1} print as
      // "t^2-3/2*t+1".
      term = cs == "1" ? power : cs == "-1" ? "-" + power : cs + "*" + power;
    }
    // A negative term brings its own minus sign, so a plus goes only before the others.
    if (!s.empty() && term[0] != '-') s += "+";
    s += term;
  }
  return s.empty() ? "0" : s;
}
inline std::string show_rat_poly(const RatPoly& p) {
  std::string s = "(";
  for (std::size_t i = 0; i < p.size(); ++i) s += (i ? ", " : "") + p[i].to_string();
  return s + ")";
}
inline std::string show_terms(const std::vector<FieldTerm>& terms) {
  std::string s = "(";
  for (std::size_t i = 0; i < terms.size(); ++i)
    s += (i ? ", (" : "(") + terms[i].exp.to_string() + ", " + show_elem(terms[i].coeff) + ")";
  return s + ")";
}
inline std::vector<FieldTerm> lifted(const std::vector<RatTerm>& terms) {
  std::vector<FieldTerm> out;
  for (const RatTerm& t : terms) out.push_back({t.exp, FieldElem{t.coeff}});
  return out;
}
inline std::string show_tail(std::uint64_t r, std::uint64_t d, const std::optional<BigRat>& order) {
  return " r=" + std::to_string(r) + " d=" + std::to_string(d) +
         (order ? " order " + order->to_string() : " exact");
}
inline std::string show(const PuiseuxExpansion& e) {
  return show_terms(e.terms) + show_tail(e.ramification, e.degree, e.order);
}
// The degree is printed as 1, so both kinds of expansion have one text format.
inline std::string show(const RatPuiseuxExpansion& e) {
  return show_terms(lifted(e.terms)) + show_tail(e.ramification, 1, e.order);
}
template <class E>
std::vector<std::string> show_all(const std::vector<E>& es) {
  std::vector<std::string> out;
  for (const E& e : es) out.push_back(show(e));
  return out;
}

// Dense polynomials in s over K, cut at degree `cut` (none when 0).
struct SPoly {
  std::vector<FieldElem> c;
};
// An empty factor is the zero polynomial; returning early for it also keeps the length from
// wrapping when both are empty. With cut 4, factors of 3 and 4 coefficients give 4 instead of 6.
inline SPoly s_mul(const NumberField& k, const SPoly& a, const SPoly& b, std::size_t cut) {
  if (a.c.empty() || b.c.empty()) return {};
  std::size_t len = a.c.size() + b.c.size() - 1;
  if (cut != 0) len = std::min(len, cut);
  SPoly r{std::vector<FieldElem>(len)};
  for (std::size_t i = 0; i < a.c.size() && i < len; ++i) {
    if (NumberField::is_zero(a.c[i])) continue;
    for (std::size_t j = 0; j < b.c.size() && i + j < len; ++j)
      r.c[i + j] = k.add(r.c[i + j], k.mul(a.c[i], b.c[j]));
  }
  return r;
}

// Sets x = a + s^r, so that every exponent of y becomes a whole power of s, and wants each
// coefficient of F below s^(order*r) to vanish. For y^2 - x - x^3 with r = 2 and order 2 the cut
// is 4: y = s and x = s^2 cancel in degree 2, and the remaining -s^6 lies past the cut.
inline std::string substitution_failure(std::span<const BivariateTerm> f, const RatPoly& m,
                                        const FieldElem& a, const std::vector<FieldTerm>& terms,
                                        std::uint64_t r, const std::optional<BigRat>& order) {
  const NumberField k(m);
  std::size_t cut = 0;
  if (order) {
    const BigRat c = *order * BigRat(BigInt(r));
    if (!c.is_integer()) return "order times ramification is not an integer";
    cut = static_cast<std::size_t>(c.num().to_i64());
    // Order 0 has to leave here, since from now on a cut of 0 means no truncation at all.
    if (cut == 0) return "";  // nothing to check below order 0
  }
  SPoly x{{k.reduce(a)}};
  x.c.resize(std::max<std::size_t>(x.c.size(), r + 1));
  x.c[r] = k.add(x.c[r], k.from_int(1));
  SPoly y;
  for (const FieldTerm& t : terms) {
    const BigRat e = t.exp * BigRat(BigInt(r));
    if (!e.is_integer()) return "an exponent is not a multiple of 1/r";
    const auto i = static_cast<std::size_t>(e.num().to_i64());
    // A term at s^cut or beyond can only change degrees that are not compared.
    if (cut != 0 && i >= cut) continue;
    if (y.c.size() <= i) y.c.resize(i + 1);
    y.c[i] = k.add(y.c[i], k.reduce(t.coeff));
  }
  std::uint32_t dx = 0, dy = 0;
  for (const BivariateTerm& b : f) dx = std::max(dx, b.x_exp), dy = std::max(dy, b.y_exp);
  // Entry i holds the i-th power, starting from 1 at index 0. For the branch y = 0 the higher
  // powers of y are empty, yet yp[0] is still 1, so the terms of F without y are counted.
  std::vector<SPoly> xp{SPoly{{k.from_int(1)}}}, yp{SPoly{{k.from_int(1)}}};
  for (std::uint32_t i = 0; i < dx; ++i) xp.push_back(s_mul(k, xp.back(), x, cut));
  for (std::uint32_t i = 0; i < dy; ++i) yp.push_back(s_mul(k, yp.back(), y, cut));
  SPoly sum;
  for (const BivariateTerm& b : f) {
    SPoly t =
        s_mul(k, SPoly{{k.from_rational(b.coeff)}}, s_mul(k, xp[b.x_exp], yp[b.y_exp], cut), cut);
    if (sum.c.size() < t.c.size()) sum.c.resize(t.c.size());
    for (std::size_t i = 0; i < t.c.size(); ++i) sum.c[i] = k.add(sum.c[i], t.c[i]);
  }
  // Each product was already cut, so whatever is nonzero here is a failure; for an exact branch
  // that covers every degree.
  for (std::size_t i = 0; i < sum.c.size(); ++i)
    if (!NumberField::is_zero(sum.c[i]))
      return "F(x, y(x)) has a term of s-degree " + std::to_string(i) +
             (cut ? " below " + std::to_string(cut) : std::string(" (exact branch)"));
  return "";
}

}  // namespace vortanix::puiseux::testing
