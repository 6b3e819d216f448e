// Products of radicals of two linear factors whose exponents add up to an
// integer, L1^r·L2^s = (L1/L2)^r·L2^(r+s), so that the rational
// parametrisation sees one radical of a linear fractional radicand.
#include <map>

#include "core/integrate/algebraic/genus0.hpp"
#include "core/kernel/walk.hpp"

namespace vortanix::parametrize {

namespace {

std::optional<BigRat> number(ExprId e, const ExprPool& pool) {
  if (const BigInt* i = pool.integer_view(e)) return BigRat(*i);
  if (const BigRat* q = pool.rational_view(e)) return *q;
  return std::nullopt;
}

bool linear(ExprId e, ExprId x, const ExprPool& pool) {
  auto p = poly_rde::from_expr(e, x, pool);
  return p && poly_rde::degree(poly_rde::trim(*p)) == 1;
}

// e as L^r with L linear in x: powers of powers, sqrt and cbrt unfolded.
std::optional<std::pair<ExprId, BigRat>> linear_power(ExprId e, ExprId x, const ExprPool& pool) {
  BigRat r(BigInt(1));
  for (;;) {
    if (auto p = pool.as_pow(e)) {
      auto k = number(p->second, pool);
      if (!k) return std::nullopt;
      r *= *k;
      e = p->first;
    } else if (auto f = pool.func_view(e);
               f && f->args.size() == 1 && (f->head.name() == "sqrt" || f->head.name() == "cbrt")) {
      r /= BigRat(BigInt(f->head.name() == "sqrt" ? 2 : 3));
      e = f->args[0];
    } else {
      break;
    }
  }
  if (r.is_integer() || !linear(e, x, pool)) return std::nullopt;
  return std::pair{e, r};
}

ExprId merge(ExprId e, ExprId x, const ExprPool& pool, bool& changed) {
  if (expr::is_free_of(pool, e, x)) return e;
  auto rec = [&](ExprId c) { return merge(c, x, pool, changed); };
  if (auto m = pool.as_mul(e)) {
    std::map<ExprId, BigRat> powers;
    std::vector<ExprId> rest;
    for (ExprId o : *m) {
      if (auto lp = linear_power(o, x, pool)) {
        auto [it, fresh] = powers.try_emplace(lp->first, lp->second);
        if (!fresh) it->second += lp->second;
      } else {
        rest.push_back(rec(o));
      }
    }
    if (powers.size() == 2) {
      auto it = powers.begin();
      const auto& [L1, r] = *it;
      const auto& [L2, s] = *std::next(it);
      // Square roots of two linear factors are a square root of a
      // quadratic, which the Euler substitutions take in x itself.
      if (!r.is_integer() && r.den() != BigInt(2) && (r + s).is_integer()) {
        const ExprId ratio = pool.mul({L1, pool.pow(L2, pool.integer(-1))});
        rest.push_back(pool.pow(ratio, poly_rde::rational_to_expr(r, pool)));
        rest.push_back(pool.pow(L2, poly_rde::rational_to_expr(r + s, pool)));
        changed = true;
        return pool.mul(std::move(rest));
      }
    }
    for (const auto& [L, r] : powers)
      rest.push_back(pool.pow(L, poly_rde::rational_to_expr(r, pool)));
    return pool.mul(std::move(rest));
  }
  if (auto p = pool.as_pow(e)) return pool.pow(rec(p->first), p->second);
  if (auto r = genus0::map_operands(e, pool, rec)) return *r;
  return e;
}

}  // namespace

std::optional<ExprId> merge_linear_radicals(ExprId f, ExprId x, const ExprPool& pool) {
  bool changed = false;
  const ExprId g = merge(f, x, pool, changed);
  if (!changed) return std::nullopt;
  return g;
}

}  // namespace vortanix::parametrize
