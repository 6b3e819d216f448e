#pragma once
// A pool with the variable x, a reader that folds numeric subterms, and the
// exact derivative of an expression on y² = P taken in the function field,
// the oracle for antiderivatives built on curves.
#include <gtest/gtest.h>

#include "core/diff/diff.hpp"
#include "core/integrate/algebraic/radical_field.hpp"
#include "core/parse/parse.hpp"

namespace vortanix::test {

inline BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }
inline QList ql(std::initializer_list<long> c) {
  QList out;
  for (long v : c) out.push_back(q(v));
  return out;
}

struct CurveFx {
  ExprPool pool;
  parse::NameTable names;
  ExprId x = pool.symbol("x", Domain::Complex);
  CurveFx() { names["x"] = x; }
  ExprId p(std::string_view s) {
    auto e = parse::parse(s, pool, names);
    EXPECT_TRUE(e) << s;
    return e ? fold(*e) : x;
  }
  ExprId fold(ExprId e) {
    if (auto v = poly_rde::const_value(e, pool)) return poly_rde::rational_to_expr(*v, pool);
    if (auto a = pool.as_add(e)) return pool.add(folded(*a));
    if (auto m = pool.as_mul(e)) return pool.mul(folded(*m));
    if (auto pw = pool.as_pow(e)) return pool.pow(fold(pw->first), fold(pw->second));
    if (auto fn = pool.func_view(e)) return pool.func(fn->head, folded(fn->args));
    return e;
  }
  std::vector<ExprId> folded(std::span<const ExprId> ops) {
    std::vector<ExprId> r;
    for (ExprId o : ops) r.push_back(fold(o));
    return r;
  }
  // e on y² = P as Σ cᵢ·yⁱ, or nothing when it is not an element of it.
  std::optional<AlgElem> on_curve(ExprId e, const QList& P) {
    auto k = AlgField::radical(2, P);
    if (!k) return std::nullopt;
    const exp_case::RadicalContext ctx{2, P, *k, x, pool};
    return exp_case::expr_to_algfield(e, ctx);
  }
  // d/dx of e, as an element of y² = P.
  std::optional<AlgElem> derivative_on_curve(ExprId e, const QList& P) {
    auto d = diff::diff(e, x, pool);
    if (!d) return std::nullopt;
    return on_curve(d->value, P);
  }
};

}  // namespace vortanix::test
