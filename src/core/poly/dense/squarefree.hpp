#pragma once
// Squarefree decomposition over Q (Yun, yun.hpp), on FLINT's gcd.
#include <utility>
#include <vector>

#include "core/poly/dense/dense_q.hpp"
#include "core/poly/dense/qlist.hpp"

namespace vortanix::dense {

// [f₁, …, f_k] with p = lc(p)·f₁·f₂²·…·f_k^k: fⱼ monic, the product of the
// factors of multiplicity exactly j ([1] for none), f_k not constant.
// Empty for a constant or zero. Polls the budget (budget::Stop).
std::vector<RatUniPoly> yun_squarefree(const RatUniPoly& p);

// Whether p has no repeated factor: deg gcd(p, p′) < 1, by qlist::gcd.
// Zero and the constants count as squarefree.
bool is_squarefree(const QList& p);

// gcd(p, p′), monic, by qlist::gcd: each repeated factor of p to one less
// than its multiplicity ([1] for a squarefree or constant p, empty for zero).
QList repeated_part(const QList& p);
// (repeated_part(p), p / repeated_part(p)): the second is p's squarefree
// part times lc(p). p not zero (an internal fault otherwise).
std::pair<QList, QList> squarefree_split(const QList& p);

}  // namespace vortanix::dense
