#pragma once
// The verification domain of an integrand holding sqrt(P): sample points and
// interval boxes where P is safely positive, inside the window of a Legendre
// form and away from its excluded points.
#include <span>

#include "core/integrate/algebraic/elliptic/numeric.hpp"
#include "core/integrate/algebraic/gate/gate.hpp"

namespace vortanix::elliptic_output {

gate::Domain radicand_domain(std::span<const double> P, const Window& window);

// The window's intervals: consecutive break points max(lo, -bound), the
// excluded points strictly between (ascending), min(hi, bound), kept when at
// least min_width wide.
std::vector<std::pair<double, double>> window_intervals(const Window& window, double bound,
                                                        double min_width);

// The window with each further finite point strictly inside (lo, hi) and not
// yet present appended; excluded points end in decreasing order.
Window merge_excluded(Window window, std::span<const double> points);

}  // namespace vortanix::elliptic_output
