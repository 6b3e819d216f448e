#pragma once
// Algebraic-residue routes on y² = P(x): the places that carry the
// algebraic residues of a logarithmic part, with coordinates in an explicit
// number field, and the residues written over a ℚ-independent family whose
// first member is 1, handed to Trager's ℚ-basis criterion.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/integrate/algebraic/verdict/trager_log.hpp"

namespace vortanix::genus_zero {

using trager_log::AlgebraicPlace;
using trager_log::RationalPlace;
using trager_log::TorsionVerdict;

// The places over the roots of q; the residue at (x₀, y₀) is a(x₀) + b(x₀)·y₀
// (a, b reduced modulo q). kind 1: q = x − x₀; kind 2: q an irreducible
// quadratic.
struct ResidueComponent {
  QList q, a, b;
  std::uint64_t kind = 0;
};

// Nothing is a decline; otherwise Trager's verdict unchanged.
using RouteVerdict = std::optional<TorsionVerdict>;

// Components over rational abscissae, residues in Q(√d₁, …, √dₖ). Declines
// on a component of another kind, P(x₀) = 0, a square P(x₀) (its residues
// are rational and would break the independence of the family), or a
// kernel that bounded factoring cannot settle.
RouteVerdict rational_abscissa_verdict(const QList& p, const std::vector<RationalPlace>& places,
                                       const std::vector<ResidueComponent>& components,
                                       const trager_log::TorsionSearch& search = {});
// One component over the roots of an irreducible quadratic; its residue
// field is built as a Galois quartic or as the Galois closure of degree 8,
// and the route declines when the field built is not a field.
RouteVerdict quadratic_abscissa_verdict(const QList& p, const std::vector<RationalPlace>& places,
                                        const std::vector<ResidueComponent>& components,
                                        const trager_log::TorsionSearch& search = {});

// Trial division stops at this prime bound; the cofactor left is settled by
// a square test, a primality proof or its size, else the kernel is unknown.
inline constexpr std::uint64_t kTrialBound = 1u << 16;
// The squarefree d (sign included) with r = d·c², c > 0 rational; 0 for 0.
// Nothing when the factorisation is not settled within the bound above.
std::optional<BigInt> squarefree_kernel(const BigRat& r);

struct QuarticStep {
  QList m, w, s;
  std::vector<QList> images;  // θ under the four automorphisms
};
struct TowerStep {
  QList m2, w2, s_e, s_conj;
};
// k = w² − D, e ∈ Q(w). Both fail when the field they build is reducible.
std::optional<QuarticStep> galois_quartic_step(const QList& k, const QList& e);
std::optional<TowerStep> tower_step(const QList& k, const QList& e);
// (u, v) with (u + v·√D)² = a + b·√D.
std::optional<std::pair<BigRat, BigRat>> sqrt_in_quadratic_field(const BigRat& a, const BigRat& b,
                                                                 const BigRat& d);

// Small dense helpers, over Q.
QList compose_mod(const QList& f, const QList& g, const QList& r);
QList rem(const QList& p, const QList& q);
QList poly_sub(const QList& p, const QList& q);
QList mul_mod(const QList& r, const QList& p, const QList& q);
QList embed_linear(const QList& r, const QList& e, const QList& g);
QList shift_linear(const QList& e, const BigRat& s);
QList add_constant(const QList& p, const BigRat& c);
std::optional<BigRat> rational_sqrt(const BigRat& r);

}  // namespace vortanix::genus_zero
