#include "py/call_state.hpp"

#include <limits>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/kernel/fault.hpp"

namespace vortanix::py {

namespace {

// Set when this thread's record has been destroyed (thread exit); trivially
// destructible, so it stays readable to the end.
thread_local bool t_torn_down = false;

struct ThreadRecord {
  ThreadRecord() {
    // Make sure the engine's stack exists before this record, so that it is
    // destroyed after it and the pops below still find it.
    (void)budget::depth();
  }
  ~ThreadRecord() {
    for (; budget_depth > 0; --budget_depth) budget::pop();
    t_torn_down = true;
  }
  std::uint64_t budget_depth = 0;
  std::vector<std::string> side_conditions;
  bool borrowed = false;
};

ThreadRecord* record() {
  if (t_torn_down) return nullptr;
  thread_local ThreadRecord r;
  return &r;
}

// Exclusive use of the record for one operation; re-entrance would be a fault.
class Borrow {
 public:
  explicit Borrow(ThreadRecord& r) : r_(r) {
    if (r_.borrowed) internal_fault("Already borrowed");
    r_.borrowed = true;
  }
  ~Borrow() { r_.borrowed = false; }
  ThreadRecord* operator->() { return &r_; }

 private:
  ThreadRecord& r_;
};

}  // namespace

std::uint64_t BudgetDepth::push() {
  ThreadRecord* r = record();
  if (r == nullptr || r->borrowed || r->budget_depth == std::numeric_limits<std::uint64_t>::max()) {
    budget::pop();  // the frame the caller just pushed must not outlive the count
    internal_fault("budget depth of this thread cannot be recorded");
  }
  Borrow b(*r);
  return ++b->budget_depth;
}

bool BudgetDepth::pop() {
  ThreadRecord* r = record();
  if (r == nullptr) return false;
  Borrow b(*r);
  if (b->budget_depth == 0) return false;
  --b->budget_depth;
  return true;
}

std::uint64_t BudgetDepth::get() {
  ThreadRecord* r = record();
  return r == nullptr ? 0 : r->budget_depth;
}

void SideConditions::clear() {
  if (ThreadRecord* r = record()) {
    Borrow b(*r);
    b->side_conditions.clear();
  }
}

void SideConditions::replace(std::vector<std::string> texts) {
  ThreadRecord* r = record();
  if (r == nullptr) internal_fault("side conditions of this thread cannot be recorded");
  Borrow b(*r);
  b->side_conditions = std::move(texts);
}

std::vector<std::string> SideConditions::snapshot() {
  ThreadRecord* r = record();
  if (r == nullptr) return {};
  Borrow b(*r);
  return b->side_conditions;
}

}  // namespace vortanix::py
