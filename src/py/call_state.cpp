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
};

ThreadRecord* record() {
  if (t_torn_down) return nullptr;
  thread_local ThreadRecord r;
  return &r;
}

}  // namespace

std::uint64_t BudgetDepth::push() {
  ThreadRecord* r = record();
  if (r == nullptr || r->budget_depth == std::numeric_limits<std::uint64_t>::max()) {
    budget::pop();  // the frame the caller just pushed must not outlive the count
    internal_fault("budget depth of this thread cannot be recorded");
  }
  return ++r->budget_depth;
}

bool BudgetDepth::pop() {
  ThreadRecord* r = record();
  if (r == nullptr) return false;
  if (r->budget_depth == 0) return false;
  --r->budget_depth;
  return true;
}

std::uint64_t BudgetDepth::get() {
  ThreadRecord* r = record();
  return r == nullptr ? 0 : r->budget_depth;
}

void SideConditions::clear() {
  if (ThreadRecord* r = record()) r->side_conditions.clear();
}

void SideConditions::replace(std::vector<std::string> texts) {
  ThreadRecord* r = record();
  if (r == nullptr) internal_fault("side conditions of this thread cannot be recorded");
  r->side_conditions = std::move(texts);
}

std::vector<std::string> SideConditions::snapshot() {
  ThreadRecord* r = record();
  if (r == nullptr) return {};
  return r->side_conditions;
}

}  // namespace vortanix::py
