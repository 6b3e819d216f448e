#include "core/solver/mod.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"
#include "core/solver/views.hpp"
#include "support/overload.hpp"

namespace vortanix::solver {

namespace {

using Read = std::expected<GbPoly, std::string>;

// The product's term count is bounded before it is formed.
GbPoly checked_mul(const GbPoly& a, const GbPoly& b) {
  budget::poll_size(static_cast<std::uint64_t>(a.terms.size()) * b.terms.size());
  return GbPoly::mul(a, b);
}

Read read_pow(ExprId base, ExprId exponent, std::span<const ExprId> vars, std::uint64_t n,
              const ExprPool& pool) {
  const BigInt* x = pool.integer_view(exponent);
  if (x == nullptr) return std::unexpected("symbolic or non-integer exponent");
  const BigInt magnitude = x->sign() < 0 ? -*x : *x;
  if (!magnitude.fits_u32())
    return std::unexpected(fmt::format(
        "exponent {} exceeds the largest supported exponent 4294967295", x->to_string()));
  auto b = expr_to_poly_rec(base, vars, n, pool);
  if (!b) return b;
  std::uint64_t k = static_cast<std::uint32_t>(magnitude.to_i64());
  if (x->sign() < 0) {
    // A negative power is a polynomial only when its base is a non-zero
    // number, as in y·3·2⁻¹.
    auto c = GbPoly::constant_value(*b);
    if (!c || c->sign() == 0)
      return std::unexpected(fmt::format("negative exponent {} in polynomial", x->to_string()));
    budget::poll_size(c->bit_length() * k);
    *b = GbPoly::constant(BigRat(c->den(), c->num()), n);
  }
  GbPoly acc = GbPoly::constant(BigRat(BigInt(1)), n);
  GbPoly sq = std::move(*b);
  while (k > 0) {
    if (k & 1) acc = checked_mul(acc, sq);
    k >>= 1;
    if (k > 0) sq = checked_mul(sq, sq);
  }
  return acc;
}

Read read_node(ExprId e, std::span<const ExprId> vars, std::uint64_t n, const ExprPool& pool) {
  if (auto it = std::find(vars.begin(), vars.end(), e); it != vars.end()) {
    const auto i = static_cast<std::size_t>(it - vars.begin());
    if (i >= n) internal_fault("expr_to_poly: variable slot out of range");
    Exponents m(n, 0);
    m[i] = 1;
    return GbPoly::from_term(m, BigRat(BigInt(1)));
  }
  using namespace node_view;
  return std::visit(
      support::Overload{
          [&](const Var& v) -> Read {
            Exponents m(n, 0);
            m.at(v.index) = 1;
            return GbPoly::from_term(m, BigRat(BigInt(1)));
          },
          [&](const Symbol& s) -> Read {
            return std::unexpected(fmt::format("free symbol '{}' not in variable list", s.name));
          },
          [&](const Integer& v) -> Read { return GbPoly::constant(BigRat(v.value), n); },
          [&](const Rational& v) -> Read { return GbPoly::constant(v.value, n); },
          [&](const Float& v) -> Read {
            // A non-finite value has no polynomial; reading it as zero would
            // change the ideal without a word.
            auto q = BigRat::from_double(v.value);
            if (!std::isfinite(v.value) || !q)
              return std::unexpected("non-finite float in polynomial");
            return GbPoly::constant(*q, n);
          },
          [&](const Add& a) -> Read {
            GbPoly sum = GbPoly::constant(BigRat(), n);
            for (ExprId t : a.operands) {
              auto p = expr_to_poly_rec(t, vars, n, pool);
              if (!p) return p;
              sum = GbPoly::add(sum, *p);
            }
            return sum;
          },
          [&](const Mul& m) -> Read {
            GbPoly prod = GbPoly::constant(BigRat(BigInt(1)), n);
            for (ExprId t : m.operands) {
              auto p = expr_to_poly_rec(t, vars, n, pool);
              if (!p) return p;
              prod = checked_mul(prod, *p);
            }
            return prod;
          },
          [&](const Pow& p) -> Read { return read_pow(p.base, p.exponent, vars, n, pool); },
          [&](const Func& f) -> Read {
            return std::unexpected(fmt::format("function '{}' is not a polynomial", f.name));
          },
          [&](const Other&) -> Read { return std::unexpected("unsupported expression node"); },
      },
      symbol_value(pool, e, vars));
}

}  // namespace

std::expected<GbPoly, std::string> expr_to_poly_rec(ExprId expr, std::span<const ExprId> vars,
                                                    std::uint64_t n, const ExprPool& pool) {
  try {
    return read_node(expr, vars, n, pool);
  } catch (const groebner::ExponentOverflow& o) {
    return std::unexpected(o.message());
  }
}

std::expected<GbPoly, std::string> expr_to_poly(ExprId expr, std::span<const ExprId> vars,
                                                const ExprPool& pool) {
  return expr_to_poly_rec(expr, vars, vars.size(), pool);
}

std::optional<ExprId> to_expr(const GbPoly& p, std::span<const ExprId> vars, const ExprPool& pool) {
  std::vector<ExprId> terms;
  const BigRat one(BigInt(1));
  for (const auto& [e, c] : p.terms) {
    std::vector<ExprId> factors;
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (e[i] == 0) continue;
      if (i >= vars.size()) return std::nullopt;
      factors.push_back(e[i] == 1 ? vars[i] : pool.pow(vars[i], pool.integer_i64(e[i])));
    }
    if (c == one && !factors.empty()) {
      terms.push_back(factors.size() == 1 ? factors.front() : pool.mul(std::move(factors)));
      continue;
    }
    const ExprId coef = rational_to_expr(c, pool);
    if (factors.empty()) {
      terms.push_back(coef);
    } else {
      factors.insert(factors.begin(), coef);
      terms.push_back(pool.mul(std::move(factors)));
    }
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

}  // namespace vortanix::solver
