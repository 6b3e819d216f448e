#pragma once
// The driver's rewrite stage: an antiderivative of an equal form of f (or of
// its terms one by one), nothing when no rewrite applies or every attempt
// declines; only a budget stop comes back as an error.
#include <expected>
#include <optional>

#include "core/integrate/integrate_error.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::engine {

std::expected<std::optional<Derivation>, IntegrateError> integrate_by_rewrite(
    ExprId f, ExprId x, const ExprPool& pool);

}  // namespace vortanix::engine
