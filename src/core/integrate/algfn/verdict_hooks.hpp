#pragma once
// The dispatcher's and the entry's calls into routes that are not built
// here yet: the genus-1 elliptic logarithm, the elliptic outputs and the
// generator substitution. Each declines (nothing, or Declined) until its
// route exists, so no answer or verdict rests on a missing route.
#include <optional>
#include <string>

#include "core/integrate/algebraic/route_outcome.hpp"
#include "core/integrate/risch/ratfn.hpp"

namespace vortanix::algebraic::pending {

std::optional<ExprId> genus1_log(const QList& P, const RatFn& A, const RatFn& B, ExprId x,
                                 const ExprPool& pool);
std::optional<ExprId> elliptic_first_kind(ExprId A, ExprId B, ExprId P, ExprId x,
                                          const ExprPool& pool);
std::optional<ExprId> elliptic_higher_kind(ExprId A, ExprId B, ExprId P, ExprId x,
                                           const ExprPool& pool);
RouteOutcome generator_substitution(ExprId f, ExprId x, const ExprPool& pool);

}  // namespace vortanix::algebraic::pending
