#pragma once
// Per-thread state of the Python layer: the number of budget frames that Python
// code pushed on this thread, and the side-condition texts of the thread's last
// `solve`. Only the owning thread reaches either, so neither needs a lock.
//
// Long engine calls release the interpreter lock through the kit's Gil::release
// (bind/kit.hpp): arguments are converted first, the result after.
#include <cstdint>
#include <string>
#include <vector>

namespace vortanix::py {

// Budget frames pushed by `push_budget` on this thread and not yet popped by
// `pop_budget`. When the thread ends, one engine frame is popped for each.
struct BudgetDepth {
  // Adds one and returns the new count. Fails with InternalFault (after the
  // caller's engine frame has been popped again) when the thread's record is
  // already torn down or the count would overflow.
  static std::uint64_t push();
  // Decrements the count when it is positive; false (count left at 0) otherwise.
  static bool pop();
  static std::uint64_t get();
};

// The side conditions recorded by this thread's last `solve`, in solver order.
struct SideConditions {
  static void clear();
  static void replace(std::vector<std::string> texts);
  static std::vector<std::string> snapshot();
};

}  // namespace vortanix::py

namespace vortanix::py {

// Frames that the Python-side context layer reports as open (process-wide).
// `ExprPool.symbol` consults `vortanix._context` only while it is non-zero.
std::uint64_t active_context_frames();

}  // namespace vortanix::py
