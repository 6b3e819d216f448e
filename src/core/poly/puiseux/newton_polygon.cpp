// The lower Newton polygon of a set of exponent pairs (x-exponent v, y-exponent j).
#include "core/poly/puiseux/internal.hpp"

namespace vortanix::puiseux {

std::vector<NewtonEdge> newton_polygon(std::span<const BiKey> points) {
  return detail::newton_polygon_with([&](auto&& visit) {
    for (const BiKey& p : points) visit(p);
  });
}

}  // namespace vortanix::puiseux
