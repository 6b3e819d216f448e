#pragma once
// The dispatcher's calls into the genus-1 routes, the elliptic outputs and
// the residue-divisor verdicts. Until those routes exist each of these
// declines (nothing, false or Undecided), so the dispatcher ends with its
// undecided texts and never claims a proof it does not have.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/integrate/algebraic/route_outcome.hpp"
#include "core/integrate/algebraic/torsion.hpp"
#include "core/integrate/risch/ratfn.hpp"
#include "core/kernel/derivation.hpp"

namespace vortanix::algebraic {

// A residue component of B·dx/y: residues are the roots of the minimal
// polynomial (kind 1: rational abscissas).
struct ResidueComponent {
  std::uint8_t kind = 0;
  QList minimal_polynomial;
  std::vector<jacobian_torsion::AlgebraicPlace> places;
};
struct ResidueDivisor {
  std::vector<jacobian_torsion::RationalPlace> places;
  std::vector<ResidueComponent> components;
};

// Verdict outcomes of the algebraic-residue routes: 1 means non-torsion.
inline constexpr std::uint8_t kNonTorsionOutcome = 1;

// F with F′ = A + B·√P, checked numerically on the curve.
bool check_on_curve(ExprId F, const RatFn& A, const RatFn& B, const QList& P, ExprId x,
                    const ExprPool& pool);
std::optional<ExprId> genus2_coates_torsion_log(
    const QList& P, const std::vector<jacobian_torsion::RationalPlace>& places, std::uint32_t order,
    const RatFn& A, const RatFn& B, ExprId x, const ExprPool& pool,
    std::vector<RewriteStep>& steps);
}  // namespace vortanix::algebraic

namespace vortanix::genus1_log {
std::optional<ExprId> integrate(const QList& P, const RatFn& A, const RatFn& B, ExprId x,
                                const ExprPool& pool);
std::string describe_curve(const QList& P);
}  // namespace vortanix::genus1_log

namespace vortanix::elliptic_output {
std::optional<ExprId> first_kind(ExprId A, ExprId B, ExprId P, ExprId x, const ExprPool& pool);
std::optional<ExprId> higher_kind(ExprId A, ExprId B, ExprId P, ExprId x, const ExprPool& pool);
}  // namespace vortanix::elliptic_output

namespace vortanix::number_field {
// The residue divisor of B·dx/y on y^n = P, when it is certified complete.
std::optional<algebraic::ResidueDivisor> rational_part_helper(std::uint64_t n, const QList& P,
                                                              const RatFn& A, const RatFn& B);
}  // namespace vortanix::number_field

namespace vortanix::genus_zero {
std::uint8_t rational_abscissa_verdict(const QList& P, const algebraic::ResidueDivisor& divisor);
std::uint8_t quadratic_abscissa_verdict(const QList& P, const algebraic::ResidueDivisor& divisor);
}  // namespace vortanix::genus_zero

namespace vortanix::find_order {
// The genus of y^n = P for squarefree P; nothing when P is not squarefree.
std::optional<std::uint32_t> superelliptic_genus(std::uint64_t n, const QList& P);
jacobian_torsion::TorsionVerdict torsion_order(
    std::uint64_t n, const QList& P, const std::vector<jacobian_torsion::RationalPlace>& places);
}  // namespace vortanix::find_order

namespace vortanix::subst {
// The generator substitution of the rational integrator's substitution
// routes; declines until that route exists.
algebraic::RouteOutcome generator_substitution(ExprId f, ExprId x, const ExprPool& pool);
}  // namespace vortanix::subst
