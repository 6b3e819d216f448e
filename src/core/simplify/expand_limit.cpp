#include "core/simplify/expand_limit.hpp"

#include <algorithm>
#include <utility>

#include "core/kernel/fault.hpp"

namespace vortanix::rules {
namespace {

// Trivially destructible, so it stays readable while the thread's other
// thread-locals are torn down.
thread_local bool t_list_gone = false;
thread_local std::uint64_t t_records = 0;

struct HitList {
  std::vector<ExpandLimitHit> hits;
  bool borrowed = false;
  ~HitList() { t_list_gone = true; }
};

// Scoped exclusive access to this thread's list.
class Borrow {
 public:
  Borrow() {
    if (t_list_gone) internal_fault("expansion-limit list accessed after its thread ended");
    thread_local HitList list;
    if (list.borrowed) internal_fault("already borrowed");
    list.borrowed = true;
    list_ = &list;
  }
  ~Borrow() { list_->borrowed = false; }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  std::vector<ExpandLimitHit>& hits() { return list_->hits; }

 private:
  HitList* list_;
};

}  // namespace

std::uint64_t expand_limit_records() { return t_records; }

void record_expand_limit_hit(ExprId node, std::uint32_t exponent, std::uint64_t terms) {
  ++t_records;
  Borrow b;
  auto& hits = b.hits();
  if (hits.size() >= kMaxExpandLimitHits) return;
  if (std::any_of(hits.begin(), hits.end(), [&](const ExpandLimitHit& h) { return h.node == node; }))
    return;
  hits.push_back({node, exponent, terms});
}

void reset_expand_limit_hits() {
  Borrow b;
  b.hits().clear();
}

std::vector<ExpandLimitHit> take_expand_limit_hits() {
  Borrow b;
  return std::exchange(b.hits(), {});
}

std::vector<RewriteStep> drain_expand_limit_hits() {
  std::vector<ExpandLimitHit> hits = take_expand_limit_hits();
  std::vector<RewriteStep> steps;
  steps.reserve(hits.size());
  // Built in place: moving a temporary step in trips g++ 12's false
  // -Warray-bounds on the short-string copy.
  for (const ExpandLimitHit& h : hits) {
    RewriteStep& s = steps.emplace_back();
    s.rule = "expand_pow_limit_reached";
    s.before = s.after = h.node;
  }
  return steps;
}

}  // namespace vortanix::rules
