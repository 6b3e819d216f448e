// zeilberger's candidate plan: the (order, certificate degree) pairs in
// visiting order, one at a time, either every degree of an order before the
// next order or by the cost d + 3·(J − 1).
#include "core/holonomic/telescope/zeilberger.hpp"

namespace vortanix::zeilberger {

CandidatePlan::CandidatePlan(std::uint64_t max_order, std::uint64_t max_degree, bool minimal)
    : max_order_(max_order), max_degree_(max_degree), minimal_(minimal) {
  done_ = max_order == 0;
}

bool CandidatePlan::next(std::uint64_t& order, std::uint64_t& degree) {
  if (done_) return false;
  if (minimal_) {
    order = j_;
    degree = d_;
    if (d_ == max_degree_) {
      d_ = 0;
      if (j_ == max_order_) done_ = true;
      ++j_;
    } else {
      ++d_;
    }
    return true;
  }
  using U = unsigned __int128;
  const U last = U{max_degree_} + 3 * U{max_order_} - 3;
  while (w_ <= last) {
    // The first order whose degree w − 3(J − 1) is at most max_degree.
    if (j_ == 0)
      j_ = w_ > max_degree_ ? static_cast<std::uint64_t>((w_ - max_degree_ + 2) / 3) + 1 : 1;
    const U off = 3 * U{j_ - 1};
    if (j_ > max_order_ || off > w_) {
      j_ = 0;
      ++w_;
      continue;
    }
    order = j_;
    degree = static_cast<std::uint64_t>(w_ - off);
    if (j_ == max_order_) {
      j_ = 0;
      ++w_;
    } else {
      ++j_;
    }
    return true;
  }
  done_ = true;
  return false;
}

}  // namespace vortanix::zeilberger
