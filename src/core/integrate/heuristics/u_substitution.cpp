// u-substitution: an inner expression u with f/u' free of x once u is named
// t; the integral in t comes from the elementary stage, and the result is
// accepted only when it differentiates back to f.
#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/diff/diff.hpp"
#include "core/integrate/engine.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/walk.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::engine {

namespace {

constexpr std::uint32_t kMaxDepth = 3;
constexpr std::size_t kMaxInner = 12;

ExprId reciprocal(ExprId e, const ExprPool& pool) {
  if (auto m = pool.as_mul(e)) {
    std::vector<ExprId> out;
    for (ExprId f : *m) out.push_back(reciprocal(f, pool));
    return pool.mul(std::move(out));
  }
  if (auto p = pool.as_pow(e)) return pool.pow(p->first, pool.mul({pool.integer(-1), p->second}));
  return pool.pow(e, pool.integer(-1));
}

struct Collector {
  const ExprPool& pool;
  ExprId x;
  std::vector<ExprId>& list;
  std::unordered_set<ExprId>& seen;
  void consider(ExprId e) {
    if (!free_of(e, x, pool) && seen.insert(e).second) list.push_back(e);
  }
  // Pre-order, operands first to last. A shared node is visited once: a
  // second visit would consider the same operands again, which adds nothing.
  void walk(ExprId root) {
    walk::pre_order_operands(pool, root, walk::OperandOrder::FirstFirst, [&](ExprId e) {
      if (auto p = pool.as_pow(e)) {
        if (p->first != x) consider(p->first);
      } else if (auto f = pool.func_view(e)) {
        for (ExprId a : f->args)
          if (a != x) consider(a);
      }
      return walk::Next::Into;
    });
  }
};

void exp_atoms(ExprId e, ExprId x, const ExprPool& pool, std::vector<ExprId>& out) {
  walk::pre_order_operands(pool, e, walk::OperandOrder::LastFirst, [&](ExprId t) {
    if (auto f = pool.func_view(t);
        f && f->head.name() == "exp" && f->args.size() == 1 && !free_of(f->args[0], x, pool))
      out.push_back(t);
    return walk::Next::Into;
  });
}

// For u = exp(v): every exp(w) of e with w = k·v, k an integer, is t^k.
void exp_multiples(ExprId u, ExprId e, ExprId x, ExprId t, const ExprPool& pool,
                   std::unordered_map<ExprId, ExprId>& names) {
  auto fu = pool.func_view(u);
  if (!fu || fu->head.name() != "exp" || fu->args.size() != 1) return;
  const ExprId v = fu->args[0];
  std::vector<ExprId> atoms;
  exp_atoms(e, x, pool, atoms);
  for (ExprId a : atoms) {
    if (a == u) continue;
    const ExprId w = pool.func_view(a)->args[0];
    auto k = rational_integrate::constant_quotient(w, v, x, pool);
    if (!k || !k->is_integer() || k->is_zero() || !k->num().fits_i64()) continue;
    names.emplace(a, pool.pow(t, pool.integer_i64(k->num().to_i64())));
  }
}

// h = c·P·(x-free factors) with P/du a rational constant: that constant
// times the x-free factors.
std::optional<ExprId> rational_cofactor(ExprId h, ExprId du, ExprId x, const ExprPool& pool) {
  std::vector<ExprId> free, dependent;
  for (ExprId f : pool.mul_factors(h)) (free_of(f, x, pool) ? free : dependent).push_back(f);
  if (dependent.empty()) return std::nullopt;
  const ExprId p = dependent.size() == 1 ? dependent[0] : pool.mul(dependent);
  auto c = rational_integrate::constant_quotient(p, du, x, pool);
  if (!c || c->is_zero()) return std::nullopt;
  free.push_back(pool.number(*c));
  return simplify::simplify(pool.mul(std::move(free)), pool).value;
}

}  // namespace

std::optional<ExprId> u_substitution(const integrate::Integrator& in, ExprId f, ExprId x,
                                     const ExprPool& pool, std::uint32_t depth) {
  if (depth >= kMaxDepth) return std::nullopt;
  std::vector<ExprId> integrands{f};
  const ExprId trig = simplify::simplify_trig(f, pool).value;
  if (trig != f) integrands.push_back(trig);
  const ExprId t = pool.symbol("__usub_u", Domain::Real);
  const bool complex = holds_imaginary_unit(f, pool);
  std::set<std::pair<ExprId, ExprId>> tried;
  for (ExprId h : integrands) {
    std::unordered_set<ExprId> seen;
    std::vector<ExprId> a, b;
    if (pool.as_mul(h))
      for (ExprId fac : *pool.as_mul(h))
        if (fac != x && !free_of(fac, x, pool) && seen.insert(fac).second) a.push_back(fac);
    Collector{pool, x, b, seen}.walk(h);
    std::vector<ExprId> atoms;
    exp_atoms(h, x, pool, atoms);
    for (ExprId e : atoms)
      if (seen.insert(e).second) a.push_back(e);
    if (b.size() >= 2)
      std::stable_sort(b.begin(), b.end(), [&](ExprId l, ExprId r) {
        return operation_count(l, pool) < operation_count(r, pool);
      });
    b.insert(b.end(), a.begin(), a.end());
    if (b.size() > kMaxInner) b.resize(kMaxInner);
    for (ExprId u : b) {
      budget::poll();
      if (u == x || free_of(u, x, pool)) continue;
      auto d = diff::diff(u, x, pool);
      if (!d) continue;
      const ExprId du = d->value;
      if (const BigInt* z = pool.integer_view(du); z != nullptr && z->is_zero()) continue;
      const ExprId q = simplify::simplify(pool.mul({h, reciprocal(du, pool)}), pool).value;
      // The simplifier may have rewritten u inside q; its normal form is u too.
      const ExprId su = simplify::simplify(u, pool).value;
      std::unordered_map<ExprId, ExprId> names{{u, t}, {su, t}};
      exp_multiples(u, q, x, t, pool, names);
      ExprId g = pool.substitute(q, names);
      if (!free_of(g, x, pool)) {
        // The quotient may be rational in x and not cancelled by the
        // simplifier: u' against the x-dependent factors of h, exactly.
        auto r = rational_cofactor(pool.substitute(h, names), du, x, pool);
        if (!r) continue;
        g = *r;
      }
      if (!tried.insert({u, g}).second) continue;
      // A linear u that takes every i out of f (x shifted or scaled by a
      // complex constant) leaves a real integrand: the whole driver takes it,
      // its algebraic and special-function methods included. It cannot come
      // back here, for g holds no i.
      const bool real_shift = complex && as_linear(u, x, pool) && !holds_imaginary_unit(g, pool);
      std::expected<Derivation, IntegrateError> inner = [&] {
        const integrate::RootSumPolicyScope forbid(in, RootSumPolicy::Forbid);
        return real_shift ? integrate_nested(in, g, t, pool)
                          : integrate_elementary(in, g, t, pool, depth + 1);
      }();
      // Neither entry hands a stop back as its failure: both throw it on.
      if (!inner) continue;
      const ExprId F = simplify::simplify(pool.substitute(inner->value, {{t, u}}), pool).value;
      if (verify_antiderivative(F, f, x, pool) == Verification::Unverified) continue;
      return F;
    }
  }
  return std::nullopt;
}

}  // namespace vortanix::engine
