#pragma once
// Hermite reduction of algebraic integrands: f = g′ + h with h having only
// simple poles at finite places. On radical curves yⁿ = P the integral basis
// yⁱ/dᵢ is diagonal and each coordinate is reduced on its own; the general
// reduction works in any integral basis of Q(x)[y]/(q).
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/integrate/algebraic/alg_field.hpp"

namespace vortanix::hermite_curve {

struct Reduction {
  AlgElem g, h;  // n coefficients each
};

// f = Σ fᵢ·yⁱ on yⁿ = P, at most n coefficients. Nothing for n < 2, no
// integral basis, a missing inverse modulo a repeated factor, a remainder
// whose denominator keeps a repeated factor, or g′ + h ≠ f. Budget stops are
// thrown (budget::Stop).
std::optional<Reduction> reduce_radical(std::uint64_t n, const QList& p, const AlgElem& f);

// The remainder of p by q; p itself for q = 0.
QList poly_rem(const QList& p, const QList& q);
// pᵏ by k products (1 for k = 0). Polls the budget.
QList poly_pow(const QList& p, std::uint32_t k);

}  // namespace vortanix::hermite_curve
