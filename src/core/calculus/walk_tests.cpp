/*
 * Answers structural questions about expressions and determines their sign where it can. Most of
 * the searches pass a small test to any_node, which is any_below with no node barred from descent;
 * a test may also record what it sees in captured variables and return false to keep the walk
 * going. definite_sign draws on the infinity tests and on eval first, and recurses over the
 * structure only when these settle nothing. No state is kept between calls.
 */
#include "core/calculus/walk_tests.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/calculus/branch_cut.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/post_order.hpp"
#include "core/kernel/walk.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/simplify.hpp"

namespace vortanix::calc {

namespace {

// Pre-order search over every child of every node kind.
bool any_node(const ExprPool& pool, ExprId root, NodeTest pred) {
  // The tests are held by reference, which is sound here because the walk finishes before the
  // caller's temporary lambdas are destroyed.
  return any_below(pool, root, [](ExprId) { return true; }, pred);
}

constexpr std::array<std::string_view, 7> kReserved = {"__sxp",    "__asy_t",   "__ml_u",  "__ml_v",
                                                       "__lt_inf", "__lt_ninf", "__lt_reg"};

}  // namespace

bool any_below(const ExprPool& pool, ExprId root, NodeTest enter, NodeTest hit) {
  // The last child is searched first.
  return walk::pre_order_children(pool, root, walk::OperandOrder::LastFirst, [&](ExprId id) {
    // enter is asked first, so a node it refuses is neither offered to hit nor descended into. The
    // root goes through the same two tests.
    if (!enter(id)) return walk::Next::Over;
    return hit(id) ? walk::Next::End : walk::Next::Into;
  });
}

std::optional<double> eval(const ExprPool& pool, ExprId id,
                           const std::unordered_map<ExprId, double>& bindings) {
  // Works on a copy so the caller's map stays untouched. emplace does not overwrite, so a binding
  // the caller gave for a symbol named "pi" wins over π.
  std::unordered_map<ExprId, double> all = bindings;
  any_node(pool, id, [&](ExprId n) {
    if (auto s = pool.symbol_view(n); s && s->name == "pi") all.emplace(n, std::numbers::pi);
    return false;
  });
  return jit::sampler::eval_at(id, all, pool);
}

bool has_symbol(const ExprPool& pool, ExprId id) {
  return any_node(pool, id, [&](ExprId n) { return pool.kind(n) == NodeKind::Symbol; });
}

// Catches 1/(x − x) as well as 1/0: the base is simplified when it is not already a number. A base
// whose simplified form is not a rational number counts as nonzero here.
bool has_zero_division(const ExprPool& pool, ExprId id) {
  return any_node(pool, id, [&](ExprId n) {
    auto p = pool.as_pow(n);
    if (!p) return false;
    auto e = pool.as_rational(p->second);
    if (!e || e->sign() >= 0) return false;
    auto b = pool.as_rational(p->first);
    if (!b) b = pool.as_rational(simplify::simplify(p->first, pool).value);
    return b && b->is_zero();
  });
}

bool has_opaque_dependence(const ExprPool& pool, ExprId id, ExprId var) {
  // The kinds the limit code does not look into. Their children are not
  // operands, so only the full free-of test sees var below them.
  auto opaque = [&](ExprId n) { return !expr::is_free_of(pool, n, var); };
  // An opaque node free of var does not end the search, since its own test just returns false and
  // the walk moves on.
  return any_node(pool, id, [&](ExprId n) {
    return visit(
        pool, n, [&](const view::Piecewise&) { return opaque(n); },
        [&](const view::Predicate&) { return opaque(n); },
        [&](const view::Forall&) { return opaque(n); },
        [&](const view::Exists&) { return opaque(n); },
        [&](const view::BigO&) { return opaque(n); },
        [&](const view::RootSum&) { return opaque(n); }, [](const auto&) { return false; });
  });
}

// Names must match in full. The returned view points into kReserved, which has static storage, so
// it outlives both the call and the pool.
std::optional<std::string_view> reserved_symbol(const ExprPool& pool, ExprId id) {
  std::optional<std::string_view> found;
  any_node(pool, id, [&](ExprId n) {
    auto s = pool.symbol_view(n);
    if (!s) return false;
    for (std::string_view r : kReserved)
      if (s->name == r) {
        found = r;
        return true;
      }
    return false;
  });
  return found;
}

bool is_pos_infinity(const ExprPool& pool, ExprId id) {
  auto s = pool.symbol_view(id);
  return s && s->name == "∞" && (s->domain == Domain::Positive || s->domain == Domain::Real);
}

// Accepts exactly two factors, in either order. Other negative multiples such as −2·∞ are not
// recognised.
bool is_neg_infinity(const ExprPool& pool, ExprId id) {
  auto m = pool.as_mul(id);
  if (!m || m->size() != 2) return false;
  const ExprId a = (*m)[0], b = (*m)[1];
  auto minus_one = [&](ExprId x) {
    auto q = pool.as_integer(x);
    return q && *q == -1;
  };
  return (minus_one(a) && is_pos_infinity(pool, b)) || (minus_one(b) && is_pos_infinity(pool, a));
}

ExprId neg_infinity(const ExprPool& pool) {
  return pool.mul({pool.integer(-1), pool.pos_infinity()});
}

// Tries the cheapest and most certain evidence first. A result of 0 means undecided as well as
// zero, so callers cannot take it as proof that the value vanishes.
int definite_sign(const ExprPool& pool, ExprId id) {
  if (auto q = pool.as_rational(id)) return q->sign();
  if (is_pos_infinity(pool, id)) return 1;
  if (is_neg_infinity(pool, id)) return -1;
  // A constant: its enclosure decides when it can be taken; doubles only
  // when the value stands well clear of 0.
  if (auto re = crossing_sign(pool, id, CutAxis::Imaginary); re && *re != 0) {
    // A nonzero first result counts only if the second is known to be exactly 0; otherwise the
    // value may not be real and has no sign.
    auto im = crossing_sign(pool, id, CutAxis::Real);
    return im && *im == 0 ? *re : 0;
  }
  if (auto v = eval(pool, id)) {
    if (v && std::isfinite(*v) && std::fabs(*v) > 1e-6) return *v > 0 ? 1 : -1;
    // A value was computed but lies too near 0 to trust, such as 1e-9, so the sign is left open
    // without trying the structural rules.
    return 0;
  }
  return visit(
      pool, id, [](const view::Symbol& s) { return s.domain == Domain::Positive ? 1 : 0; },
      [&](const view::Mul& m) {
        // One undecided factor leaves the product undecided, since it might be 0. For −2·x with x
        // of positive domain the result is −1.
        int s = 1;
        for (ExprId f : m.factors) {
          const int fs = definite_sign(pool, f);
          if (fs == 0) return 0;
          s *= fs;
        }
        return s;
      },
      [&](const view::Add& a) {
        // Terms must all have the same known sign: x + 1 with x positive gives 1, while x − 1
        // gives 0.
        int s = 0;
        for (ExprId f : a.terms) {
          const int fs = definite_sign(pool, f);
          if (fs == 0 || (s != 0 && fs != s)) return 0;
          s = fs;
        }
        return s;
      },
      [&](const view::Pow& p) {
        const ExprId b = p.base, e = p.exp;
        if (auto n = pool.as_integer(e); n && n->tmod(BigInt(2)).is_zero() && !n->is_zero()) {
          // b^(2k) > 0 once b is known nonzero.
          return definite_sign(pool, b) != 0 ? 1 : 0;
        }
        // Nonzero even exponents have already returned, so for a negative base the even case left
        // here is b^0 = 1. A negative base with a non-integer exponent stays undecided.
        const int bs = definite_sign(pool, b);
        return bs > 0 ? 1
                      : (bs < 0 && pool.as_integer(e)
                             ? (pool.as_integer(e)->tmod(BigInt(2)).is_zero() ? 1 : -1)
                             : 0);
      },
      [&](const view::Func& f) {
        // exp is positive on real arguments only, as exp(iπ) = −1 shows, so an argument containing
        // the imaginary unit is not decided.
        if (f.head == fn::exp() && f.args.size() == 1 &&
            !pool.occurs(f.args[0], pool.imaginary_unit()))
          return 1;
        return 0;
      },
      [](const auto&) { return 0; });
}

}  // namespace vortanix::calc
