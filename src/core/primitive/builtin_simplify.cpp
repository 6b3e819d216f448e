#include "core/primitive/builtin_simplify.hpp"

#include "core/primitive/registry.hpp"

namespace vortanix::primitive {

// Through the plain registry: building the probed one differentiates and
// simplifies, which would reach this rule again while it is being built.
std::optional<ExprId> builtin_simplify(FunctionId head, std::span<const ExprId> args,
                                       const ExprPool& pool) {
  if (args.empty()) return std::nullopt;
  const PrimitiveFunction* f = plain_default_registry().get(head.name());
  if (f == nullptr) return std::nullopt;
  return f->simplify(args, pool);
}

}  // namespace vortanix::primitive
