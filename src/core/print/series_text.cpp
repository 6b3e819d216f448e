/*
 * Turns a truncated series, a sum with exactly one O(.) term, into text ordered by rising exponent
 * of the expansion variable. series_str finds the remainder, reads the variable from its argument,
 * turns the other operands into Term records through term_of, sorts them and joins them with the
 * remainder at the end. Input that fails check_display_size, or has no remainder or several, goes
 * to ExprDisplay instead.
 */
#include "core/print/series_text.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/kernel/display.hpp"

namespace vortanix::display {

namespace {

struct Term {
  std::int64_t exponent = 0;
  std::string text;
};

// The operands of a node of kind `k`, or the node alone.
std::vector<ExprId> parts(const ExprPool& pool, ExprId id, NodeKind k) {
  if (pool.kind(id) != k) return {id};
  const IdList kids = pool.children(id);
  return {kids.begin(), kids.end()};
}

bool is_one(const ExprPool& pool, ExprId id) {
  auto v = pool.as_integer(id);
  return v && *v == BigInt(1);
}

// The exponent of u in one factor: 1 for u, k for u^k with an integer k that
// fits, nothing for any other factor.
std::optional<std::int64_t> power_of(const ExprPool& pool, ExprId factor, ExprId u) {
  if (factor == u) return 1;
  auto p = pool.as_pow(factor);
  if (!p || p->first != u) return std::nullopt;
  // The exponent becomes an int64 sort key, so a symbolic, fractional or larger exponent leaves
  // the factor in the coefficient and the term at exponent 0.
  auto k = pool.as_integer(p->second);
  if (!k || !k->fits_i64()) return std::nullopt;
  return k->to_i64();
}

Term term_of(const ExprPool& pool, ExprId term, ExprId u) {
  Term out;
  const std::vector<ExprId> factors = parts(pool, term, NodeKind::Mul);
  std::vector<ExprId> coefficient;
  std::optional<ExprId> power;
  for (ExprId f : factors) {
    // Only the first power of u sets the exponent; a second one joins the coefficient so that it
    // is not lost from the text.
    if (auto k = power_of(pool, f, u); k && !power) {
      out.exponent = *k;
      power = f;
    } else if (!is_one(pool, f)) {
      coefficient.push_back(f);
    }
  }
  // The power goes last whatever its stored place: x^2 * 3 becomes 3 * x^2.
  if (power) coefficient.push_back(*power);
  if (coefficient.empty()) {
    out.text = "1";
  } else if (coefficient.size() == 1) {
    render_plain(pool, coefficient[0], out.text);
  } else {
    out.text = "(";
    for (std::size_t i = 0; i < coefficient.size(); ++i) {
      if (i > 0) out.text += " * ";
      render_plain(pool, coefficient[i], out.text);
    }
    out.text += ')';
  }
  return out;
}

}  // namespace

std::string series_str(const ExprPool& pool, ExprId id) {
  if (!check_display_size(pool, id)) return ExprDisplay{pool, id}.to_string();
  const std::vector<ExprId> terms = parts(pool, id, NodeKind::Add);
  std::optional<ExprId> remainder;
  for (ExprId t : terms)
    if (pool.kind(t) == NodeKind::BigO) {
      if (remainder) return ExprDisplay{pool, id}.to_string();
      remainder = t;
    }
  if (!remainder) return ExprDisplay{pool, id}.to_string();
  // The remainder O(u^E) names the expansion variable u.
  ExprId u = *pool.big_o_view(*remainder);
  // O(x^3) gives u = x, while O(x^(1/2)) keeps the whole power as u.
  if (auto p = pool.as_pow(u); p && pool.as_integer(p->second)) u = p->first;
  std::vector<Term> shown;
  for (ExprId t : terms)
    if (t != *remainder) shown.push_back(term_of(pool, t, u));
  // A stable sort keeps the stored order of terms with equal exponents, such as two constants at
  // 0.
  std::stable_sort(shown.begin(), shown.end(),
                   [](const Term& a, const Term& b) { return a.exponent < b.exponent; });
  std::string rest;
  render_plain(pool, *remainder, rest);
  if (shown.empty()) return rest;
  std::string out = "(";
  for (const Term& t : shown) {
    out += t.text;
    out += " + ";
  }
  out += rest;
  out += ')';
  return out;
}

std::string series_repr(const ExprPool& pool, ExprId id) {
  return "Series(" + series_str(pool, id) + ")";
}

}  // namespace vortanix::display
