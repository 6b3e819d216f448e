#pragma once
// Integral bases of radical curves y^n = P(x) over Q[x], the integrality
// test for elements of an algebraic function field, traces, the
// discriminant of the power basis and the rational multiple roots of P.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/integrate/algebraic/curve/alg_field.hpp"

namespace vortanix::integral_basis {

using IntegralBasis = std::vector<AlgElem>;

// wᵢ = yⁱ/dᵢ with dᵢ = Π fⱼ^⌊j·i/n⌋ over the squarefree decomposition
// P = Π fⱼ^j, each confirmed integral; nothing for n ≤ 1, an index past the
// field cap, P = 0, or a candidate that fails the test.
std::optional<IntegralBasis> compute(std::uint64_t n, const QList& p);
// Every coefficient of w's characteristic polynomial (Newton's identities on
// the traces of its powers) is a polynomial.
bool is_integral(const AlgField& k, const AlgElem& w);
bool is_integral(const std::vector<QList>& q, const AlgElem& w);
RatFn trace(const AlgField& k, const AlgElem& a);
// The numerator of det(Tr(y^(i+j))).
QList discriminant(const std::vector<QList>& q);
// The distinct rational roots of gcd(P, P′), 0 first, from the factorisation.
std::vector<BigRat> rational_multiple_roots(const QList& p);

}  // namespace vortanix::integral_basis
