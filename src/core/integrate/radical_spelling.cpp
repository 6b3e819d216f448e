// The radical readers of the integrator take square roots as sqrt(P) and its
// integer powers; a user may spell them P^(n/2), with the exponent a
// Rational node or a product of numbers (P^(-(1/2)) is P^(1/2·-1)). Writing
// every such power of a polynomial P as sqrt(P)^n gives all spellings one reading, so they get
// one answer. Nothing else of the integrand is rewritten: its other shapes
// are what the rule table is keyed on.
#include <optional>

#include "core/budget/budget.hpp"
#include "core/integrate/engine.hpp"
#include "core/kernel/post_order.hpp"
#include "core/poly/uni_poly.hpp"

namespace vortanix::engine {

namespace {

// A Rational node, or a product of Integer and Rational nodes, as its value.
std::optional<BigRat> numeric_exponent(const ExprPool& pool, ExprId e) {
  if (const BigRat* q = pool.rational_view(e)) return *q;
  const auto ops = pool.as_mul(e);
  if (!ops) return std::nullopt;
  BigRat acc{BigInt{1}};
  for (ExprId f : *ops) {
    if (const BigInt* i = pool.integer_view(f))
      acc = acc * BigRat{*i};
    else if (const BigRat* r = pool.rational_view(f))
      acc = acc * *r;
    else
      return std::nullopt;
  }
  return acc;
}

ExprId respell(const ExprPool& pool, ExprId x, ExprId e) {
  const auto p = pool.as_pow(e);
  if (!p) return e;
  const auto [base, exponent] = *p;
  const std::optional<BigRat> q = numeric_exponent(pool, exponent);
  if (!q || !(q->den() == 2L)) return e;
  // Only the radicands the sqrt(P(x)) readers serve: a polynomial in x with
  // more than one term. Roots of monomials, numbers and transcendental
  // radicands keep the spelling their own readers (elliptic, tower) take.
  if (pool.kind(base) != NodeKind::Add || !UniPoly::from_symbolic_rational(base, x, pool))
    return e;
  const ExprId root = pool.func("sqrt", {base});
  if (q->num() == 1L) return root;
  return pool.pow(root, pool.integer_big(q->num()));
}

}  // namespace

ExprId integrand_reading(ExprId f, ExprId x, const ExprPool& pool) {
  walk::Memo<ExprId> memo;
  return walk::rebuild(pool, f, memo, [] { budget::poll(); },
                       [&pool, x](ExprId, ExprId rebuilt) { return respell(pool, x, rebuilt); });
}

}  // namespace vortanix::engine
