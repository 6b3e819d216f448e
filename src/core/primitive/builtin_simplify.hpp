#pragma once
// The simplify operation of the built-in primitive functions, keyed by the
// function's head. Only gamma, lambert_w, digamma and dilog have one; every
// other head answers nothing.
#include <optional>
#include <span>

#include "core/kernel/pool.hpp"

namespace vortanix::primitive {

// The simplified application head(args), or nothing when the primitive has
// no simplification for these arguments (an empty argument list included).
std::optional<ExprId> builtin_simplify(FunctionId head, std::span<const ExprId> args,
                                       const ExprPool& pool);

}  // namespace vortanix::primitive
