#pragma once
// Coefficient asymptotics of rational generating functions from the pole of
// smallest modulus, with the constant fitted to the exact series.
#include <expected>

#include "core/calculus/asymptotic.hpp"
#include "core/calculus/asymptotic_common.hpp"

namespace vortanix::singularity {

std::expected<AsymptoticReport, asymptotic::AsymptoticError> coefficient_asymptotics(
    const ExprPool& pool, ExprId gf, ExprId z, ExprId n);

}  // namespace vortanix::singularity
