#pragma once
// The logarithmic part r·log f of ∫ B·√P on an odd-degree curve y² = P
// whose residue divisor, of rational places, is torsion of a known order,
// from a function with a multiple of that divisor; and the numeric check on
// the curve that every such exact construction passes before it is used.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/integrate/algebraic/curve/torsion.hpp"
#include "core/integrate/exact/ratfn.hpp"
#include "core/kernel/derivation.hpp"

namespace vortanix::algebraic {

// The sample abscissae of check_on_curve.
inline constexpr double kCurveSamples[] = {0.3, 1.4, 2.7, 3.6, 4.9, 5.8};

// Nothing for P of even degree, no finite place, a zero divisor, no
// function found, or a candidate that fails the check; on success appends
// the step "genus2_coates_torsion_log" (before sqrt(P), after F).
std::optional<ExprId> genus2_coates_torsion_log(
    const QList& p, const std::vector<jacobian_torsion::RationalPlace>& places, std::uint32_t m,
    const std::vector<RatFn>& components, ExprId x, const ExprPool& pool,
    std::vector<RewriteStep>& steps);

// F′ against Σ Rⱼ·√Pʲ (against 0 without components) at the samples where
// P > 1e-6; any disagreement, or a derivative without a finite value there,
// refuses, and at least two points must agree.
bool check_on_curve(ExprId f, const std::vector<RatFn>& components, const QList& p, ExprId x,
                    const ExprPool& pool);
// The same comparison at the given abscissae.
bool agrees_on_curve(ExprId f, const std::vector<RatFn>& components, const QList& p, ExprId x,
                     const ExprPool& pool, std::span<const double> samples);

}  // namespace vortanix::algebraic
