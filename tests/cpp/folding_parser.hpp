#pragma once
// Expressions for the integration tests: parsed, with the reader's numeric
// subterms (1·3⁻¹) folded to the Integer and Rational nodes that expressions
// from the module carry; and polynomials over ℚ from short coefficient lists.
#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "core/integrate/exact/poly_rde.hpp"
#include "core/parse/parse.hpp"

namespace vortanix::test {

inline BigRat q(long n, long d = 1) { return BigRat::from_i64_pair(n, d); }
inline QList ql(std::initializer_list<long> c) {
  QList out;
  for (long v : c) out.push_back(q(v));
  return out;
}

struct FoldingParser {
  explicit FoldingParser(Domain domain = Domain::Real) : x(pool.symbol("x", domain)) {
    names["x"] = x;
  }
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

  ExprPool pool;
  parse::NameTable names;
  ExprId x;
};

}  // namespace vortanix::test
