// The double-precision point evaluator of the gate and of the algebraic
// routes, and the two small expression helpers of the residual.
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/eval/root_sum.hpp"
#include "core/integrate/algebraic/gate/gate.hpp"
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
    switch (pool.kind(e)) {
      case NodeKind::Integer:
        return pool.integer_view(e)->to_double();
      case NodeKind::Rational:
        return pool.rational_view(e)->to_double();
      case NodeKind::Float:
        return pool.float_view(e)->to_double(MPFR_RNDN);
      case NodeKind::Add: {
        double s = 0.0;
        for (ExprId t : *pool.as_add(e)) {
          auto v = eval(t);
          if (!v) return std::nullopt;
          s += *v;
        }
        return s;
      }
      case NodeKind::Mul: {
        double p = 1.0;
        for (ExprId f : *pool.as_mul(e)) {
          auto v = eval(f);
          if (!v) return std::nullopt;
          p *= *v;
        }
        return p;
      }
      case NodeKind::Pow: {
        auto [b, ex] = *pool.as_pow(e);
        auto bv = eval(b);
        if (!bv) return std::nullopt;
        auto ev = eval(ex);
        if (!ev) return std::nullopt;
        return std::pow(*bv, *ev);
      }
      case NodeKind::Func: {
        auto f = *pool.func_view(e);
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
      }
      case NodeKind::RootSum: {
        auto rs = *pool.root_sum_view(e);
        ComplexBindings bindings{{var, Complex(x, 0.0)}};
        return root_sum::eval_numeric(pool, rs.poly, rs.var, rs.body, bindings);
      }
      default:
        return std::nullopt;
    }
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
