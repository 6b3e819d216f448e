#pragma once
// Large-stack segments for deep recursion. run_on_big_stack runs a body on a
// fresh thread with a 16 MiB stack and waits for it. stack_guard wraps one
// recursive node rewrite: rewriting a node rewrites its children first, so a
// rewriting engine recurses once per level; the guard keeps that recursion
// within a per-thread allowance and moves the rest of a deep rewrite onto a
// segment. Segments start further segments, so no depth can exhaust a stack;
// only the memory for a new segment can run out (SegmentUnavailable).
//
// The allowance of a thread is sized on its first guarded rewrite from the
// stack the thread really has: what lies below that point, less the reserve
// a segment keeps (kSegmentReserveBytes), at a segment's bytes per level, so
// that a thread with a large stack (the interpreter's main thread) rewrites
// as deep in place as a segment would with the same room, and starts no
// thread for it. A thread with less room keeps the fixed minimum below.
#include <cstdint>
#include <new>
#include <vector>

#include "core/kernel/derivation.hpp"

namespace vortanix::kernel {

struct RecursionGuard {
  std::uintptr_t stack_top = 0;             // highest stack address the guard ran at
  std::uint64_t max_stack_bytes = 524'288;  // stack guarded rewrites may use below it
  std::uint64_t depth = 0;                  // guarded rewrites now in progress here
  std::uint64_t max_depth = 32;             // in-place rewrites stop at this depth
  bool sized = false;                       // the allowance fits the thread's stack
};

inline constexpr std::size_t kSegmentStackBytes = 16'777'216;
inline constexpr RecursionGuard kSegmentGuard{0, 12'582'912, 1, 768, true};
// Below a segment's allowance: for what the rewrites call without the guard.
inline constexpr std::size_t kSegmentReserveBytes =
    kSegmentStackBytes - kSegmentGuard.max_stack_bytes;
inline constexpr std::size_t kSegmentLevelBytes =
    kSegmentGuard.max_stack_bytes / kSegmentGuard.max_depth;

// No thread with a segment's stack could be started (address space or thread
// limit reached). A resource exhaustion, not a broken invariant: it is a
// std::bad_alloc, so callers and the binding treat it as out of memory.
class SegmentUnavailable : public std::bad_alloc {
 public:
  const char* what() const noexcept override;
};

// This thread's record.
RecursionGuard& recursion_guard();

// Segments started by this process so far (for tests and diagnostics).
std::uint64_t segments_started();

// One node rewrite handed to the guard: appends its steps to `steps` and
// answers the node's final id.
class GuardedWork {
 public:
  virtual ExprId run(std::vector<RewriteStep>& steps) = 0;
  // Called on the segment thread after run(): moves what the work recorded
  // in that thread's own state into `steps`, or into the work, before the
  // thread ends.
  virtual void leave_segment(std::vector<RewriteStep>& steps) {}
  // Called on the waiting thread once the segment has ended: hands what
  // leave_segment kept in the work to this thread's own state.
  virtual void back_from_segment() {}

 protected:
  ~GuardedWork() = default;
};

// Runs fn(ctx) on a new thread with a 16 MiB stack and waits for it. An
// exception that ends the body is raised again here, unchanged. Throws
// SegmentUnavailable when the thread cannot be started.
void run_on_big_stack(void (*fn)(void*), void* ctx);

// The rewrite of node `id` (whose stored depth bounds the recursion below
// it): in place while this thread's allowance lasts, else on a segment.
ExprId stack_guard(const ExprPool& pool, ExprId id, GuardedWork& work,
                   std::vector<RewriteStep>& steps);

}  // namespace vortanix::kernel
