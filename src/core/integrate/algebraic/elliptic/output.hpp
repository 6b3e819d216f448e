#pragma once
// Elliptic antiderivatives of A + B sqrt(P) with deg P = 3 or 4: the first
// kind, k / sqrt(P) as a multiple of EllipticF from the Legendre reduction,
// and the higher kind, a gated least-squares fit over candidate lists of
// sqrt(P) terms, poles, EllipticF, EllipticE, EllipticPi and logarithms.
// Neither reports an error: a failed precondition or a refused candidate is
// "not accepted", and the caller goes on with its next method.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/integrate/algebraic/elliptic/recognize.hpp"
#include "core/integrate/algebraic/gate/gate.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vortanix::elliptic_output {

// A radicand with several real arcs where P > 0 gets one reduction per arc:
// the answer is piecewise over the arcs when each has an accepted candidate,
// else the first accepted one with side conditions naming the arc it holds on.
struct Output {
  bool accepted = false;
  ExprId candidate = 0;  // meaningful when a candidate was built
  std::vector<SideCondition> conditions;
};

// The dispatcher's gate setting: samples only (tolerance 1e-7, at least 3),
// the exact proof tried first, level Sampled.
gate::GateConfig default_gate_config();

// Every constant recognised on the way, in candidates refused too, is
// counted in `seen` when it is not exact (here and in the steps below).
Output firstkind_output(ExprId A, ExprId B, ExprId P, ExprId x, const ExprPool& pool,
                        const gate::GateConfig& config, InexactCount* seen = nullptr);
Output higherkind_output(ExprId A, ExprId B, ExprId P, ExprId x, const ExprPool& pool,
                         const gate::GateConfig& config, InexactCount* seen = nullptr);
Output firstkind_output_default(ExprId A, ExprId B, ExprId P, ExprId x, const ExprPool& pool,
                                InexactCount* seen = nullptr);
Output higherkind_output_default(ExprId A, ExprId B, ExprId P, ExprId x, const ExprPool& pool,
                                 InexactCount* seen = nullptr);

// --- steps, exposed for their tests ---

struct LegendreForm;
// The arc of a form as a predicate in x: x >= lo, x <= hi, both, or either
// for an arc through infinity.
ExprId arc_predicate(const LegendreForm& form, ExprId x, const ExprPool& pool,
                     InexactCount* seen = nullptr);
// The same as side conditions: x - lo > 0, hi - x > 0, or (x - lo)(x - hi) > 0.
std::vector<SideCondition> arc_conditions(const LegendreForm& form, ExprId x, const ExprPool& pool,
                                          InexactCount* seen = nullptr);
// One answer from the candidates found per form (in the forms' order) when P
// has `arcs` real arcs: piecewise when every arc has one, else the first with
// its arc's side conditions; not accepted when none was found.
Output combine_arcs(const std::vector<LegendreForm>& forms,
                    const std::vector<std::optional<ExprId>>& found, std::size_t arcs, ExprId x,
                    const ExprPool& pool, InexactCount* seen = nullptr);

// log((x - p)^2), and log(y + v) when y at x = p is finite and v > 0.
std::vector<ExprId> log_terms_at(double p, ExprId y, ExprId x, const ExprPool& pool,
                                 InexactCount* seen = nullptr);
// Real roots of D where |N| > 1e-7, none within 1e-6 of another.
std::vector<double> real_poles(std::span<const double> N, std::span<const double> D);
// (x0, n = 1/sin^2 phi(x0)) for a pole x0 away from the roots of P, sin^2 phi
// continued algebraically where phi has no real value; nothing when n is 1
// or not finite.
std::optional<std::pair<double, double>> pi_characteristic(double x0, ExprId amplitude, ExprId x,
                                                           std::span<const double> real_roots,
                                                           const ExprPool& pool);
// The other point where sin^2 phi takes its value at x0, from a scan of
// [-40, 40] and bisection; nothing when the scan finds none.
std::optional<double> partner_point(double x0, ExprId amplitude, ExprId x, const ExprPool& pool);
// The candidate lists offered to the fitter, in order.
struct HigherKindParts {
  ExprId y, F, E;
  std::uint64_t delta;
  std::vector<double> S, R;  // amplitude pole; real roots of P, increasing
  std::vector<std::pair<double, double>> characteristics;
  std::vector<ExprId> pi_terms, log_terms;
};
std::vector<std::vector<ExprId>> candidate_lists(const HigherKindParts& parts, ExprId x,
                                                 const ExprPool& pool,
                                                 InexactCount* seen = nullptr);

}  // namespace vortanix::elliptic_output
