#pragma once
// Substitutions for integrands holding a radical of a transcendental
// radicand. Each answers (a derivation with one step), fails (an error that
// ends the caller's search) or declines (the caller's next route runs). A
// budget or cancellation stop anywhere below, the nested driver calls
// included, ends the search as a failure whose text starts with the budget
// marker, never as a decline.
//
// The entry of the algebraic integrator calls subst::generator_substitution,
// which runs subst::rationalizing_substitution first.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/integrate/algebraic/gate/gate.hpp"
#include "core/integrate/algebraic/radicals/substitution/route_outcome.hpp"
#include "core/integrate/risch/integrator.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::elliptic_output {
struct InexactCount;
}  // namespace vortanix::elliptic_output

namespace vortanix::subst {

// u = w^(1/L) for one radicand w = tan, cot, tanh or exp of a x + b.
AlgebraicRouteOutcome rationalizing_substitution(const integrate::Integrator& in, ExprId f, ExprId x,
                                        const ExprPool& pool);
// The rationalizing substitution, then t = T(a x + b) for a generator of
// the integrand (tan, cot, sin, csc, cos, sec, their hyperbolic kin, exp).
AlgebraicRouteOutcome generator_substitution(const integrate::Integrator& in, ExprId f, ExprId x,
                                    const ExprPool& pool);

// --- shared pieces, exposed for their tests ---

// -6, -6 + 0.0731, ... (repeated addition) while below 6: 165 points.
const std::vector<double>& sampling_grid();
// The gate setting of both substitutions: enclosures where possible (order
// 6, tolerance 1e-7, 16 subdivisions, 2 boxes, 96 bits), samples at 1e-7,
// at least 8, the exact proof first, level Sampled.
gate::GateConfig gate_settings();
// The domain with its boxes replaced by the finite, non-empty intervals.
gate::Domain with_boxes(gate::Domain domain, std::span<const std::pair<double, double>> intervals);
// Maximal runs of consecutive points where `ok` holds, each shrunk by 0.12 of
// its width at both ends and kept when still wider than 0.2; widest first
// (ties in grid order), at most three.
std::vector<std::pair<double, double>> run_intervals(std::span<const double> points,
                                                     const std::function<bool(double)>& ok);
// The intervals of the grid where w is finite (and above 1e-4 for even L).
std::vector<std::pair<double, double>> radicand_intervals(std::span<const double> points, ExprId w,
                                                          ExprId x, std::uint32_t L,
                                                          const ExprPool& pool);

bool contains_root_sum(ExprId e, const ExprPool& pool);

struct Radical {
  std::uint32_t index;
  ExprId radicand;
  friend bool operator==(const Radical&, const Radical&) = default;
};
// The radicals whose radicand depends on x, depth first, with repeats.
std::vector<Radical> collect_radicals(ExprId f, ExprId x, const ExprPool& pool);
// e written in u = w^(1/L); nothing when x survives outside w.
std::optional<ExprId> rewrite_in_u(ExprId e, ExprId x, ExprId w, std::uint32_t L, ExprId u,
                                   const ExprPool& pool);

// The candidates of the numeric ansatz basis for num/den in u: powers,
// logarithms and poles at real roots, logarithms and arctangents (or powers)
// of the quadratics of conjugate pairs; nothing when den has no degree 1..8
// or a root is not finite. Roots recognised only as Floats are counted in
// `seen`.
std::optional<std::vector<ExprId>> ansatz_basis(std::vector<double> num, std::vector<double> den,
                                                ExprId u, const ExprPool& pool,
                                                elliptic_output::InexactCount* seen = nullptr);

}  // namespace vortanix::subst
