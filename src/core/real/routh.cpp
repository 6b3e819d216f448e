#include "core/real/routh.hpp"

#include <fmt/format.h>

#include <set>
#include <string>

#include "core/budget/budget.hpp"
#include "core/poly/cancel.hpp"
#include "core/poly/mpoly.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::routh {

namespace {

constexpr std::uint32_t kMaxDegree = 24;
constexpr std::uint64_t kU32Max = 0xFFFFFFFFULL;

CadOpError cad(std::string text) { return CadOpError{cad_op_error::Cad{std::move(text)}}; }

std::optional<std::uint64_t> small_exponent(ExprId e, const ExprPool& pool) {
  const BigInt* k = pool.integer_view(e);
  if (!k || !k->fits_u32()) return std::nullopt;
  return static_cast<std::uint64_t>(k->to_i64());
}

// (degree, coefficient) of one monomial.
std::expected<std::pair<std::uint32_t, ExprId>, CadOpError> term_degree_coeff(
    ExprId t, ExprId var, const ExprPool& pool) {
  if (t == var) return std::pair{1u, pool.integer(1)};
  if (is_free_of(t, var, pool)) return std::pair{0u, t};
  if (auto p = pool.as_pow(t); p && p->first == var)
    if (auto k = small_exponent(p->second, pool))
      return std::pair{static_cast<std::uint32_t>(*k), pool.integer(1)};
  const auto factors = pool.as_mul(t);
  if (!factors)
    return std::unexpected(
        cad("Routh: characteristic polynomial is not polynomial in the analysis variable"));
  std::uint64_t degree = 0;
  std::vector<ExprId> coeff;
  for (ExprId f : *factors) {
    if (is_free_of(f, var, pool)) {
      coeff.push_back(f);
      continue;
    }
    auto sub = term_degree_coeff(f, var, pool);
    if (!sub) return sub;
    degree += sub->first;
    if (sub->second != pool.integer(1)) coeff.push_back(sub->second);
  }
  const ExprId c = coeff.empty()       ? pool.integer(1)
                   : coeff.size() == 1 ? coeff[0]
                                       : pool.mul(std::move(coeff));
  return std::pair{static_cast<std::uint32_t>(degree), c};
}

std::expected<void, CadOpError> collect_coefficients(ExprId e, ExprId var, std::vector<ExprId>& c,
                                                     const ExprPool& pool) {
  const auto sum = pool.as_add(e);
  const std::vector<ExprId> terms =
      sum ? std::vector<ExprId>(sum->begin(), sum->end()) : std::vector<ExprId>{e};
  for (ExprId t : terms) {
    auto dc = term_degree_coeff(t, var, pool);
    if (!dc) return std::unexpected(std::move(dc.error()));
    if (dc->first >= c.size())
      return std::unexpected(cad("Routh: internal degree miscount while collecting coefficients"));
    ExprId& slot = c[dc->first];
    slot = slot == pool.integer(0) ? dc->second : pool.add({slot, dc->second});
  }
  return {};
}

// A reduced fraction over the parameters, kept as numerator and denominator
// so that entries never grow as unreduced trees from row to row.
struct Entry {
  ExprId num;
  ExprId den;
};

std::expected<Entry, CadOpError> reduce(ExprId e, const std::vector<ExprId>& params,
                                        const ExprPool& pool) {
  auto f = cancel::to_fraction(e, params, pool);
  if (!f) return std::unexpected(CadOpError{cad_op_error::Poly{std::move(f.error())}});
  return Entry{f->first, f->second};
}

ExprId as_expr(const Entry& e, const ExprPool& pool) {
  if (e.den == pool.integer(1)) return e.num;
  return pool.mul({e.num, pool.pow(e.den, pool.integer(-1))});
}

bool is_zero(ExprId e, const ExprPool& pool) {
  const BigInt* n = pool.integer_view(e);
  return n && n->is_zero();
}

std::optional<int> literal_sign(ExprId e, const ExprPool& pool) {
  if (const BigInt* n = pool.integer_view(e)) return n->sign();
  if (const BigRat* q = pool.rational_view(e)) return q->sign();
  return std::nullopt;
}

// One first-column entry N/D as the condition reads it. D is, up to the
// constant `den_sign`, a product of powers of earlier numerators, listed by
// index with odd multiplicity; so wherever the earlier entries all have one
// sign, the sign of D is known and N carries the sign of the entry.
// `exact_den` is false when D did not split that way: then N·D is read.
struct ColumnEntry {
  ExprId num = 0;
  int den_sign = 1;
  std::vector<std::size_t> odd_powers;
  bool exact_den = true;
  ExprId product = 0;  // N·D, when !exact_den
};

std::expected<ColumnEntry, CadOpError> column_entry(const Entry& e,
                                                    const std::vector<ColumnEntry>& earlier,
                                                    const std::vector<ExprId>& params,
                                                    const ExprPool& pool) {
  ColumnEntry out;
  out.num = e.num;
  if (e.den == pool.integer(1)) return out;
  auto den = MultiPoly::from_symbolic(e.den, params, pool);
  if (!den) return std::unexpected(CadOpError{cad_op_error::Poly{std::move(den.error())}});
  MultiPoly rest = std::move(*den);
  for (std::size_t i = 0; i < earlier.size(); ++i) {
    if (!earlier[i].exact_den) continue;
    auto fp = MultiPoly::from_symbolic(earlier[i].num, params, pool);
    if (!fp || fp->is_zero() || fp->as_constant()) continue;
    unsigned times = 0;
    while (!rest.as_constant()) {
      budget::poll();
      auto q = MultiPoly::exact_div_flint(rest, *fp);
      if (!q) break;
      rest = std::move(*q);
      ++times;
    }
    if (times % 2) out.odd_powers.push_back(i);
  }
  if (auto d = rest.as_constant()) {
    out.den_sign = d->sign();
    return out;
  }
  auto prod = multipoly::normalize_expr(pool.mul({e.num, e.den}), params, pool);
  if (!prod) return std::unexpected(CadOpError{cad_op_error::Poly{std::move(prod.error())}});
  out.exact_den = false;
  out.product = *prod;
  out.odd_powers.clear();
  return out;
}

// The atoms "entry has sign σ" for every entry, given all earlier ones do.
Formula sign_condition(const std::vector<ColumnEntry>& col, int sigma, const ExprPool& pool,
                       const std::vector<ExprId>& params) {
  const PredicateKind rel = sigma > 0 ? PredicateKind::Gt : PredicateKind::Lt;
  const ExprId zero = pool.integer(0);
  std::vector<int> num_sign(col.size(), 0);  // sign of each numerator in this branch
  Formula f = Formula::constant(true);
  bool any = false;
  for (std::size_t j = 0; j < col.size(); ++j) {
    ExprId carrier = col[j].product;
    if (col[j].exact_den) {
      int t = col[j].den_sign;
      for (std::size_t i : col[j].odd_powers) t *= num_sign[i];
      num_sign[j] = sigma * t;
      carrier = col[j].num;
      if (t < 0) {
        auto r = multipoly::normalize_expr(pool.mul({pool.integer(-1), carrier}), params, pool);
        carrier = r ? *r : pool.mul({pool.integer(-1), carrier});
      }
    }
    carrier = simplify::simplify(carrier, pool).value;
    // An entry equal to the branch's unit states nothing.
    if (const BigInt* v = pool.integer_view(carrier); v && *v == BigInt(sigma)) continue;
    Formula atom = Formula::atom(rel, carrier, zero);
    f = any ? Formula::conj(std::move(f), std::move(atom)) : std::move(atom);
    any = true;
  }
  return f;
}

}  // namespace

bool is_free_of(ExprId e, ExprId var, const ExprPool& pool) {
  if (e == var) return false;
  if (pool.symbol_view(e) || pool.integer_view(e) || pool.rational_view(e)) return true;
  if (const auto a = pool.as_add(e)) {
    for (ExprId t : *a)
      if (!is_free_of(t, var, pool)) return false;
    return true;
  }
  if (const auto m = pool.as_mul(e)) {
    for (ExprId t : *m)
      if (!is_free_of(t, var, pool)) return false;
    return true;
  }
  if (auto p = pool.as_pow(e))
    return is_free_of(p->first, var, pool) && is_free_of(p->second, var, pool);
  std::set<ExprId> syms;
  multipoly::free_symbols_into(e, pool, syms);
  return !syms.contains(var);
}

std::pair<bool, std::uint32_t> degree_in(ExprId e, ExprId var, const ExprPool& pool) {
  if (e == var) return {true, 1};
  if (is_free_of(e, var, pool)) return {true, 0};
  if (auto p = pool.as_pow(e)) {
    if (p->first != var) return {false, 0};
    auto k = small_exponent(p->second, pool);
    return k ? std::pair{true, static_cast<std::uint32_t>(*k)} : std::pair{false, 0u};
  }
  if (const auto m = pool.as_mul(e)) {
    std::uint64_t sum = 0;
    for (ExprId f : *m) {
      auto [ok, d] = degree_in(f, var, pool);
      if (!ok) return {false, 0};
      sum += d;
      if (sum > kU32Max) return {false, 0};
    }
    return {true, static_cast<std::uint32_t>(sum)};
  }
  if (const auto a = pool.as_add(e)) {
    std::uint32_t best = 0;
    for (ExprId t : *a) {
      auto [ok, d] = degree_in(t, var, pool);
      if (!ok) return {false, 0};
      best = std::max(best, d);
    }
    return {true, best};
  }
  return {false, 0};
}

std::expected<RouthTable, CadOpError> routh_hurwitz(ExprId poly, ExprId var, const ExprPool& pool) {
  const auto [ok, n] = degree_in(poly, var, pool);
  if (!ok) return std::unexpected(cad("Routh: not a polynomial in the analysis variable"));
  if (n > kMaxDegree)
    return std::unexpected(
        cad("Routh: characteristic polynomial degree exceeds the supported cap"));
  std::vector<ExprId> coeff(n + 1, pool.integer(0));
  if (auto r = collect_coefficients(poly, var, coeff, pool); !r)
    return std::unexpected(std::move(r.error()));
  std::set<ExprId> syms;
  multipoly::free_symbols_into(poly, pool, syms);
  syms.erase(var);
  const std::vector<ExprId> params(syms.begin(), syms.end());
  if (!params.empty()) {
    for (ExprId& c : coeff) {
      auto r = multipoly::normalize_expr(c, params, pool);
      if (!r) return std::unexpected(CadOpError{cad_op_error::Poly{std::move(r.error())}});
      c = *r;
    }
  }
  RouthTable table{{}, Formula::constant(true), n};
  if (n == 0) {
    table.first_column.push_back(coeff[0]);
    return table;
  }
  const std::size_t width = n / 2 + 1;
  std::vector<std::vector<Entry>> rows(
      n + 1, std::vector<Entry>(width, {pool.integer(0), pool.integer(1)}));
  for (std::size_t k = 0; k <= n; ++k) {
    auto e = reduce(coeff[n - k], params, pool);
    if (!e) return std::unexpected(std::move(e.error()));
    rows[k % 2][k / 2] = *e;
  }
  for (std::size_t i = 2; i <= n; ++i) {
    const auto& a = rows[i - 2];
    const auto& b = rows[i - 1];
    if (is_zero(b[0].num, pool))
      return std::unexpected(cad(fmt::format(
          "Routh: the pivot of row {} is identically zero (a root on the imaginary axis or a "
          "symmetric pair); the table is not formed past it",
          i - 1)));
    const ExprId pivot = as_expr(b[0], pool);
    for (std::size_t j = 0; j < width; ++j) {
      budget::poll();
      const std::size_t m = j + 1;
      const ExprId am = m < width ? as_expr(a[m], pool) : pool.integer(0);
      const ExprId bm = m < width ? as_expr(b[m], pool) : pool.integer(0);
      const ExprId num =
          pool.add({pool.mul({pivot, am}),
                    pool.mul({pool.integer(-1), pool.mul({as_expr(a[0], pool), bm})})});
      auto e = reduce(pool.mul({num, pool.pow(pivot, pool.integer(-1))}), params, pool);
      if (!e) return std::unexpected(std::move(e.error()));
      rows[i][j] = *e;
    }
  }

  // The first column shows each entry's numerator, turned to the sign the
  // entry has where the earlier entries are positive.
  std::vector<ColumnEntry> col;
  for (std::size_t i = 0; i <= n; ++i) {
    auto ce = column_entry(rows[i][0], col, params, pool);
    if (!ce) return std::unexpected(std::move(ce.error()));
    col.push_back(std::move(*ce));
  }
  {
    std::vector<int> num_sign(col.size(), 0);
    for (std::size_t j = 0; j < col.size(); ++j) {
      ExprId shown = as_expr(rows[j][0], pool);
      if (col[j].exact_den) {
        int t = col[j].den_sign;
        for (std::size_t i : col[j].odd_powers) t *= num_sign[i];
        num_sign[j] = t;
        shown = col[j].num;
        if (t < 0) {
          auto r = multipoly::normalize_expr(pool.mul({pool.integer(-1), shown}), params, pool);
          shown = r ? *r : pool.mul({pool.integer(-1), shown});
        }
      }
      table.first_column.push_back(simplify::simplify(shown, pool).value);
    }
  }
  const auto lead = literal_sign(col[0].num, pool);
  if (lead && *lead < 0) {
    table.condition = sign_condition(col, -1, pool, params);
  } else if (lead) {
    table.condition = sign_condition(col, 1, pool, params);
  } else {
    table.condition =
        Formula::disj(sign_condition(col, 1, pool, params), sign_condition(col, -1, pool, params));
  }
  return table;
}

}  // namespace vortanix::routh
