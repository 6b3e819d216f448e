// The double-precision point evaluator of the gate and of the algebraic
// routes, and the two small expression helpers of the residual.
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/eval/root_sum.hpp"
#include "core/integrate/algebraic/gate/gate.hpp"
#include "core/kernel/visit.hpp"
#include "core/primitive/registry.hpp"

namespace vortanix::gate {
namespace {

// The registry is the process-wide default one, built on first use under the
// language's one-time initialisation guard and read-only afterwards.
const PrimitiveRegistry& registry() { return plain_default_registry(); }

// Shared sub-expressions are evaluated again at each occurrence, so a small
// DAG can stand for a huge tree: the walk polls the budget and cancellation
// every kPollEvery nodes.
constexpr std::uint32_t kPollEvery = 4096;

struct Walk {
  const ExprPool& pool;
  ExprId var;
  double x;
  std::uint32_t visited = 0;

  std::optional<double> eval(ExprId e) {
    if (++visited % kPollEvery == 0) budget::poll();
    if (e == var) return x;
    using R = std::optional<double>;
    return visit(
        pool, e, [](const view::Integer& n) -> R { return n.value.to_double(); },
        [](const view::Rational& q) -> R { return q.value.to_double(); },
        [](const view::Float& f) -> R { return f.value.to_double(MPFR_RNDN); },
        [&](const view::Add& a) -> R {
          double s = 0.0;
          for (ExprId t : a.terms) {
            auto v = eval(t);
            if (!v) return std::nullopt;
            s += *v;
          }
          return s;
        },
        [&](const view::Mul& m) -> R {
          double p = 1.0;
          for (ExprId f : m.factors) {
            auto v = eval(f);
            if (!v) return std::nullopt;
            p *= *v;
          }
          return p;
        },
        [&](const view::Pow& p) -> R {
          auto bv = eval(p.base);
          if (!bv) return std::nullopt;
          auto ev = eval(p.exp);
          if (!ev) return std::nullopt;
          return std::pow(*bv, *ev);
        },
        [&](const view::Func& f) -> R {
          std::vector<double> args;
          args.reserve(f.args.size());
          for (ExprId a : f.args) {
            auto v = eval(a);
            if (!v) return std::nullopt;
            args.push_back(*v);
          }
          const PrimitiveFunction* prim = registry().get(f.head.name());
          if (prim == nullptr) return std::nullopt;
          return prim->eval_f64(args);
        },
        [&](const view::RootSum& rs) -> R {
          ComplexBindings bindings{{var, Complex(x, 0.0)}};
          return root_sum::eval_numeric(pool, rs.poly, rs.var, rs.body, bindings);
        },
        [](const auto&) -> R { return std::nullopt; });
  }
};

}  // namespace

std::optional<double> eval_f64(ExprId expr, ExprId var, double x, const ExprPool& pool) {
  // The walk recurses along the tree; a node nested deeper than the kernel's
  // limit is refused instead of risking the stack.
  if (pool.depth(expr) > kMaxDepth) return std::nullopt;
  Walk w{pool, var, x};
  return w.eval(expr);
}

ExprId negate(ExprId e, const ExprPool& pool) {
  if (auto terms = pool.as_add(e)) {
    std::vector<ExprId> out;
    out.reserve(terms->size());
    for (ExprId t : *terms) out.push_back(negate(t, pool));
    return pool.add(std::move(out));
  }
  return pool.mul({pool.integer(-1), e});
}

bool is_zero_number(ExprId e, const ExprPool& pool) {
  if (const BigInt* i = pool.integer_view(e)) return i->is_zero();
  if (const BigRat* q = pool.rational_view(e)) return q->is_zero();
  if (const BigFloat* f = pool.float_view(e)) return f->to_double(MPFR_RNDN) == 0.0;
  return false;
}

}  // namespace vortanix::gate
