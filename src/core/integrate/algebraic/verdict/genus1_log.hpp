#pragma once
// Integrals on curves of genus 1, y² = P(x) with P squarefree of degree 3
// or 4: Hermite reduction leaves simple poles, whose residue divisor is
// carried to a Weierstrass model; when it is torsion of order n ≤ 12 a
// function f with divisor n·t·D (t clearing the residues' denominators) is
// built by chord-and-tangent steps and the integral is
// g + (1/(n·t))·log f, accepted after a numeric check.
#include <optional>
#include <string>
#include <vector>

#include "core/integrate/algebraic/curve/alg_field.hpp"
#include "core/integrate/algebraic/curve/torsion.hpp"

namespace vortanix::genus1_log {

using Place = jacobian_torsion::RationalPlace;

// The antiderivative of Σ cᵢ·yⁱ, or nothing (a decline). Budget stops are
// thrown (budget::Stop). On a quartic, residues at the places at infinity
// are taken up only with `places_at_infinity` (rational when the leading
// coefficient is a square); otherwise they decline.
std::optional<ExprId> integrate(const QList& p, const AlgElem& integrand, ExprId x,
                                const ExprPool& pool, bool places_at_infinity = false);
// ∫ A + B·√P, the dispatcher's split.
std::optional<ExprId> integrate(const QList& p, const RatFn& a, const RatFn& b, ExprId x,
                                const ExprPool& pool, bool places_at_infinity = false);

// Σ cᵢ·yⁱ as an expression (0 for no nonzero coefficient).
ExprId element_to_expr(const AlgElem& e, ExprId y, ExprId x, const ExprPool& pool);
// F′ against the integrand at 0.3, 1.4, 2.7, 3.6, 4.9 where P > 1e-6; at
// least two points must agree and none may disagree.
bool verify_numeric(ExprId f, const AlgElem& integrand, const QList& p, ExprId x,
                    const ExprPool& pool);
std::string describe_curve(const QList& p);
// True when a place at infinity carries a nonzero coefficient.
bool find_nonzero(const std::vector<Place>& places);

// ⌊(deg P − 1)/2⌋ for squarefree P of degree ≥ 1; nothing otherwise.
std::optional<std::int64_t> hyperelliptic_genus(const QList& p);
// The places of the residue divisor of h = h₀ + h₁·y (simple poles at
// finite places) on y² = P, deg P ∈ {3, 4}, with their residues; nothing
// when a residue sits at a place that is not rational.
std::optional<std::vector<Place>> residue_places(const QList& p, const AlgElem& h);

}  // namespace vortanix::genus1_log
