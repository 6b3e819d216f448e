#pragma once
// Hermite reduction of algebraic integrands: f = g′ + h with h having only
// simple poles at finite places. On radical curves yⁿ = P the integral basis
// yⁱ/dᵢ is diagonal and each coordinate is reduced on its own; the general
// reduction works in any integral basis of Q(x)[y]/(q).
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/integrate/algebraic/curve/alg_field.hpp"

namespace vortanix::hermite_curve {

struct Reduction {
  AlgElem g, h;  // n coefficients each
};

// f = Σ fᵢ·yⁱ on yⁿ = P, at most n coefficients. Nothing for n < 2, no
// integral basis, a missing inverse modulo a repeated factor, a remainder
// whose denominator keeps a repeated factor, or g′ + h ≠ f. Budget stops are
// thrown (budget::Stop).
std::optional<Reduction> reduce_radical(std::uint64_t n, const QList& p, const AlgElem& f);

using BasisRows = std::vector<AlgElem>;  // row k: wₖ over 1, y, …, yⁿ⁻¹

// f on Q(x)[y]/(q), q given by its coefficients in y: f = G′ + R in an
// integral basis, with the closed formula at repeated factors coprime to E
// (where the derivation does not couple the coordinates) and a linear
// system over Q elsewhere. Nothing for deg_y q < 2, q not squarefree in y,
// no integral basis, missing coordinates, a repeated factor left outside E,
// or G′ + R ≠ f. Budget stops are thrown (budget::Stop).
std::optional<Reduction> reduce(const std::vector<RatFn>& q, const AlgElem& f);
// The integral basis reduce works in, with its polynomial E: yⁱ/dᵢ for
// q = yⁿ − c, van Hoeij's basis otherwise; E is the discriminant of q.
struct BasisData {
  BasisRows rows;
  QList e;
};
std::optional<BasisData> integral_basis_for(const std::vector<RatFn>& q);
// Coordinates c with Σ cₖ·wₖ = f; nothing when the rows are singular.
std::optional<std::vector<RatFn>> basis_coordinates(const BasisRows& rows, std::size_t n,
                                                    const AlgElem& f);
AlgElem combine(const BasisRows& rows, const std::vector<RatFn>& c, const AlgField& k,
                std::size_t n);
// Σ of the positive denominator degrees of f's coordinates; 0 without them.
std::uint64_t coordinate_size(const BasisRows& rows, std::size_t n, const AlgElem& f);

// The remainder of p by q; p itself for q = 0.
QList poly_rem(const QList& p, const QList& q);
// pᵏ by squaring (1 for k = 0). Polls the budget once per round.
QList poly_pow(const QList& p, std::uint32_t k);

}  // namespace vortanix::hermite_curve
