#include "core/primitive/arg_derivative.hpp"

#include <atomic>

namespace vortanix::primitive {
namespace {

std::atomic<ArgumentDerivative> g_argument_derivative{nullptr};

}  // namespace

void set_argument_derivative(ArgumentDerivative fn) {
  g_argument_derivative.store(fn, std::memory_order_release);
}

std::optional<ExprId> argument_derivative(ExprId expr, ExprId var, const ExprPool& pool) {
  const ArgumentDerivative fn = g_argument_derivative.load(std::memory_order_acquire);
  if (fn != nullptr) return fn(expr, var, pool);
  // A symbol's derivative needs no differentiation, so the registry's
  // capability probes (which differentiate by symbols) answer the same
  // whether or not differentiation was installed first.
  if (pool.kind(expr) == NodeKind::Symbol) return pool.integer(expr == var ? 1 : 0);
  return std::nullopt;
}

}  // namespace vortanix::primitive
