#pragma once
// Boundary of multi-index telescoping certificates over a constant box: a
// face passes only when G_t = c_t·F is shown to vanish at every point of it.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vortanix {

struct BoundaryStatus {
  struct Vanishes {};
  struct Nonzero {
    std::int64_t point = 0;
  };
  struct Unknown {
    std::string reason;
  };
  std::variant<Vanishes, Nonzero, Unknown> value;

  bool implies_sum_recurrence() const { return !std::holds_alternative<Unknown>(value); }
  // "vanishes", "nonzero" or "unknown".
  std::string_view kind() const;
  // One side-condition text, for the two-index and the m-index certificates.
  static std::vector<std::string> describe_2d(const BoundaryStatus& s, const std::string& j_range,
                                              const std::string& k_range);
  static std::vector<std::string> describe_md(const BoundaryStatus& s,
                                              std::span<const std::string> ranges);
};
using TelescopingBoundaryVerdict = BoundaryStatus;

namespace telescoping2d {

// The limit as an integer, or the reason it is refused.
std::variant<BigRat, std::string> parse_limit(ExprId limit, ExprId n,
                                              std::span<const ExprId> indices,
                                              const ExprPool& pool);
BoundaryStatus check_boundary(std::span<const ExprId> certs, ExprId term, ExprId n,
                              std::span<const ExprId> indices,
                              std::span<const std::pair<ExprId, ExprId>> limits,
                              const ExprPool& pool);
BoundaryStatus check_boundary_2d(ExprId term, ExprId n, ExprId j, ExprId k, ExprId cert1,
                                 ExprId cert2, ExprId j_lo, ExprId j_hi, ExprId k_lo, ExprId k_hi,
                                 const ExprPool& pool);

}  // namespace telescoping2d

}  // namespace vortanix
