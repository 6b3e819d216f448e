#pragma once
// Whether a polynomial over Q is the square of one: the test that tells the
// square-root cases a generator is degenerate (its field would be reducible).
#include "core/integrate/exact/poly_rde.hpp"

namespace vortanix::alg_rde {

// p = s² for some s in Q[x]; the zero polynomial counts as a square.
bool is_square(const QList& p);
// a, b or a·b is a square (tested in that order).
bool pair_has_square(const QList& a, const QList& b);
// q or p² − q is a square.
bool nested_has_square(const QList& p, const QList& q);

}  // namespace vortanix::alg_rde
