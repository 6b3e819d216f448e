#pragma once
// Squarefree decomposition of dense rational polynomials.
#include <vector>

#include "core/integrate/exact/poly_rde.hpp"

namespace vortanix::dense {

// [f₁, …, f_k] with P = f₁·f₂²·…·f_k^k (Yun): fⱼ the product of the factors
// of multiplicity exactly j, f₁ carrying P's leading coefficient and the
// others monic ([1] for none). Empty for P = 0 and for a constant.
// Polls the budget (budget::Stop).
std::vector<QList> squarefree_decomposition(const QList& p);

}  // namespace vortanix::dense
