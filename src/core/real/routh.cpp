#include "core/real/routh.hpp"

#include <fmt/format.h>
#include <gmp.h>

#include <optional>
#include <set>
#include <string>

#include "core/budget/budget.hpp"
#include "core/modular/number_theory.hpp"
#include "core/poly/cancel.hpp"
#include "core/poly/mpoly.hpp"
#include "core/poly/ratfun.hpp"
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

ExprId as_expr(const Entry& e, const ExprPool& pool) {
  if (e.den == pool.integer(1)) return e.num;
  return pool.mul({e.num, pool.pow(e.den, pool.integer(-1))});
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

// A polynomial entry is already in normal form as MultiPoly writes it; only
// what is not (a numeric tree, a quotient) goes through the simplifier.
ExprId tidy(ExprId e, const std::vector<ExprId>& params, const ExprPool& pool) {
  if (!params.empty() && MultiPoly::from_symbolic(e, params, pool)) return e;
  return simplify::simplify(e, pool).value;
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
    carrier = tidy(carrier, params, pool);
    // An entry equal to the branch's unit states nothing.
    if (const BigInt* v = pool.integer_view(carrier); v && *v == BigInt(sigma)) continue;
    // A numeric entry is its truth value: a relation between numbers is no
    // condition on the parameters.
    std::optional<int> numeric_sign;
    if (const BigInt* v = pool.integer_view(carrier)) numeric_sign = v->sign();
    if (const BigRat* v = pool.rational_view(carrier)) numeric_sign = v->sign();
    if (numeric_sign == sigma) continue;
    Formula atom = numeric_sign ? Formula::constant(false) : Formula::atom(rel, carrier, zero);
    f = any ? Formula::conj(std::move(f), std::move(atom)) : std::move(atom);
    any = true;
  }
  return f;
}

CadOpError zero_pivot(std::size_t row) {
  return cad(fmt::format(
      "Routh: the pivot of row {} is identically zero (a root on the imaginary axis or a "
      "symmetric pair); the table is not formed past it",
      row));
}

// The first column by fraction-free elimination over integer polynomials:
// F_i = (F_{i-1}[0]·F_{i-2}[j+1] − F_{i-2}[0]·F_{i-1}[j+1]) / F_{i-3}[0], the
// division exact from row 4 on, and the true entry is F_i[0] / F_{i-1}[0]
// (F_0[0] and F_1[0] for the first two). Taken when every coefficient has a
// constant denominator, which a positive common multiple clears; nothing
// otherwise.
std::expected<std::optional<std::vector<Entry>>, CadOpError> fraction_free(
    const std::vector<std::vector<RationalFunction>>& top, std::uint32_t n,
    const std::vector<ExprId>& params, const ExprPool& pool) {
  BigInt scale(1);
  for (std::size_t r = 0; r < 2; ++r)
    for (const RationalFunction& f : top[r]) {
      auto d = f.denominator.as_constant();
      if (!d) return std::optional<std::vector<Entry>>{};
      number_theory::lcm_assign(scale, *d);
    }
  if (scale.sign() < 0) mpz_neg(scale.raw(), scale.raw());
  const std::size_t width = n / 2 + 1;
  std::vector<std::vector<MultiPoly>> F(n + 1);
  for (std::size_t r = 0; r < 2; ++r)
    for (const RationalFunction& f : top[r]) {
      BigInt q;
      mpz_divexact(q.raw(), scale.raw(), f.denominator.as_constant()->raw());
      auto m = MultiPoly::mul(f.numerator, MultiPoly::constant(params, q));
      if (!m) return std::unexpected(CadOpError{cad_op_error::Poly{std::move(m.error())}});
      F[r].push_back(std::move(*m));
    }
  const MultiPoly zero = MultiPoly::constant(params, BigInt(0));
  auto at = [&](std::size_t r, std::size_t j) -> const MultiPoly& {
    return j < F[r].size() ? F[r][j] : zero;
  };
  for (std::size_t i = 2; i <= n; ++i) {
    if (F[i - 1][0].is_zero()) return std::unexpected(zero_pivot(i - 1));
    for (std::size_t j = 0; j < width; ++j) {
      budget::poll();
      auto p1 = MultiPoly::mul(F[i - 1][0], at(i - 2, j + 1));
      auto p2 = MultiPoly::mul(F[i - 2][0], at(i - 1, j + 1));
      if (!p1 || !p2)
        return std::unexpected(
            CadOpError{cad_op_error::Poly{std::move(!p1 ? p1.error() : p2.error())}});
      MultiPoly g = MultiPoly::sub(std::move(*p1), std::move(*p2));
      if (i >= 4 && !g.is_zero()) {
        auto q = MultiPoly::exact_div_flint(g, F[i - 3][0]);
        if (!q) internal_fault("Routh: a fraction-free division was not exact");
        g = std::move(*q);
      }
      F[i].push_back(std::move(g));
    }
  }
  std::vector<Entry> out;
  for (std::size_t i = 0; i <= n; ++i) {
    if (i < 2) {
      out.push_back({F[i][0].to_expr(pool), pool.integer(1)});
      continue;
    }
    // The quotient in lowest terms: the first column shows its numerator.
    MultiPoly num = F[i][0], den = F[i - 1][0];
    if (auto g = MultiPoly::gcd(num, den); g && !g->as_constant()) {
      auto a = MultiPoly::exact_div_flint(num, *g);
      auto b = MultiPoly::exact_div_flint(den, *g);
      if (a && b) {
        num = std::move(*a);
        den = std::move(*b);
      }
    }
    out.push_back({num.to_expr(pool), den.to_expr(pool)});
  }
  return std::optional<std::vector<Entry>>{std::move(out)};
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
  // Any other expression reads as an opaque name: x^2 + 1 "in x + 1" is a
  // constant, and the table would call it stable.
  if (!pool.symbol_view(var)) return std::unexpected(cad("Routh: the analysis variable must be a symbol"));
  const auto [ok, n_written] = degree_in(poly, var, pool);
  if (!ok) return std::unexpected(cad("Routh: not a polynomial in the analysis variable"));
  if (n_written > kMaxDegree)
    return std::unexpected(
        cad("Routh: characteristic polynomial degree exceeds the supported cap"));
  std::vector<ExprId> coeff(n_written + 1, pool.integer(0));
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
  // The array over rational functions of the parameters, kept in normal
  // form: entries never grow as unreduced trees from row to row.
  auto fraction = [&](ExprId e) -> std::expected<RationalFunction, CadOpError> {
    auto f = cancel::to_fraction(e, params, pool);
    if (!f) return std::unexpected(CadOpError{cad_op_error::Poly{std::move(f.error())}});
    auto r = RationalFunction::from_expr(f->first, f->second, params, pool);
    if (!r) return std::unexpected(CadOpError{cad_op_error::Poly{std::move(r.error())}});
    return std::move(*r);
  };
  // The degree is that of the polynomial once leading terms that cancel
  // (s³ − s³, 0·s²) are gone: a table one row too tall reads a zero pivot
  // or a spurious sign change.
  std::uint32_t n = n_written;
  for (; n > 0; --n) {
    auto lead = fraction(coeff[n]);
    if (!lead) return std::unexpected(std::move(lead.error()));
    if (!lead->numerator.is_zero()) break;
  }
  coeff.resize(n + 1);
  if (n == 0) {
    auto c = fraction(coeff[0]);
    if (!c) return std::unexpected(std::move(c.error()));
    if (c->numerator.is_zero())
      return std::unexpected(
          cad("Routh: the characteristic polynomial is identically zero, so it has no "
              "stability verdict"));
  }
  RouthTable table{{}, Formula::constant(true), n};
  if (n == 0) {
    table.first_column.push_back(coeff[0]);
    return table;
  }
  auto lift = [](std::expected<RationalFunction, PolyExprError>&& r)
      -> std::expected<RationalFunction, CadOpError> {
    if (!r) return std::unexpected(CadOpError{cad_op_error::Poly{std::move(r.error())}});
    return std::move(*r);
  };
  const std::size_t width = n / 2 + 1;
  const RationalFunction zero_rf = RationalFunction::constant_i64(params, 0);
  std::vector<std::vector<RationalFunction>> rows(n + 1,
                                                  std::vector<RationalFunction>(width, zero_rf));
  for (std::size_t k = 0; k <= n; ++k) {
    auto e = fraction(coeff[n - k]);
    if (!e) return std::unexpected(std::move(e.error()));
    rows[k % 2][k / 2] = std::move(*e);
  }
  std::optional<std::vector<Entry>> ff;
  if (!params.empty()) {
    auto r = fraction_free(rows, n, params, pool);
    if (!r) return std::unexpected(std::move(r.error()));
    ff = std::move(*r);
  }
  for (std::size_t i = 2; i <= n && !ff; ++i) {
    const auto& a = rows[i - 2];
    const auto& b = rows[i - 1];
    if (b[0].numerator.is_zero()) return std::unexpected(zero_pivot(i - 1));
    for (std::size_t j = 0; j < width; ++j) {
      budget::poll();
      const std::size_t m = j + 1;
      if (m >= width) break;  // past the row's end both products are zero
      // A[m] − A[0]·B[m]/B[0]
      auto prod = lift(RationalFunction::mul(a[0], b[m]));
      if (!prod) return std::unexpected(std::move(prod.error()));
      auto quot = lift(RationalFunction::div(std::move(*prod), b[0]));
      if (!quot) return std::unexpected(std::move(quot.error()));
      auto e = lift(RationalFunction::sub(a[m], std::move(*quot)));
      if (!e) return std::unexpected(std::move(e.error()));
      rows[i][j] = std::move(*e);
    }
  }
  std::vector<Entry> firsts;
  if (ff) {
    firsts = std::move(*ff);
  } else {
    for (std::size_t i = 0; i <= n; ++i)
      firsts.push_back({rows[i][0].numerator.to_expr(pool), rows[i][0].denominator.to_expr(pool)});
  }

  // The first column shows each entry's numerator, turned to the sign the
  // entry has where the earlier entries are positive.
  std::vector<ColumnEntry> col;
  for (std::size_t i = 0; i <= n; ++i) {
    auto ce = column_entry(firsts[i], col, params, pool);
    if (!ce) return std::unexpected(std::move(ce.error()));
    col.push_back(std::move(*ce));
  }
  {
    std::vector<int> num_sign(col.size(), 0);
    for (std::size_t j = 0; j < col.size(); ++j) {
      ExprId shown = as_expr(firsts[j], pool);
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
      table.first_column.push_back(tidy(shown, params, pool));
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
  table.condition = logic::simplify(table.condition);
  return table;
}

}  // namespace vortanix::routh
