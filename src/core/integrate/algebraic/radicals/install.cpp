// The exponential case's solvers over radicals, tried in turn.
#include "core/integrate/algebraic/radicals/exp_radicals.hpp"

namespace vortanix::exp_case {

DelegateOutcome radical_delegates(const TermInput& in) {
  for (auto solver : {&sqrt_poly, &radical_poly, &compositum_poly, &nested_radical_poly}) {
    if (auto r = solver(in)) return r;
  }
  return std::nullopt;
}

}  // namespace vortanix::exp_case
