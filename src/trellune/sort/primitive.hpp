#pragma once
// The interface of every primitive operation that rules may call.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "trellune/ast/span.hpp"
#include "trellune/sort/sort.hpp"
#include "trellune/sort/type_constraint.hpp"
#include "trellune/sort/value.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

class PrimitiveOp {
 public:
  virtual ~PrimitiveOp() = default;

  // The name under which the primitive is filed and called.
  virtual EngineSymbol name() const = 0;
  // What the arguments and result of a call at `span` must be.
  virtual TypeConstraintBox get_type_constraints(const Span& span) const = 0;
  // The result for these arguments, or nothing when the primitive does not
  // hold for them. `input` and `output` are the signature type checking fixed
  // for the call. Primitives that need engine state (value tables, the
  // engine object in an action) read it through `ctx`.
  virtual std::optional<Value> apply(std::span<const Value> args, std::span<const SortHandle> input,
                                     const SortHandle& output, const EngineContext& ctx) const = 0;
};

using Prim = std::shared_ptr<const PrimitiveOp>;

// The argument-count check of fixed-arity primitives: a mismatch is an engine
// defect (type checking rules it out) and throws "wrong number of arguments".
void check_arity(std::span<const Value> args, std::size_t arity);

}  // namespace trellune
