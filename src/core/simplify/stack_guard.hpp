#pragma once
// The guard around every recursive node rewrite. Rewriting a node rewrites
// its children first, so the engines recurse once per level; the guard keeps
// that recursion within a per-thread allowance and moves the rest of a deep
// rewrite onto a fresh thread with a large stack (a segment), which the
// caller waits for. Segments start further segments, so no depth can exhaust
// a stack.
#include <cstdint>
#include <vector>

#include "core/kernel/derivation.hpp"

namespace vortanix::stack {

struct RecursionGuard {
  std::uintptr_t stack_top = 0;             // highest stack address the guard ran at
  std::uint64_t max_stack_bytes = 524'288;  // stack guarded rewrites may use below it
  std::uint64_t depth = 0;                  // guarded rewrites now in progress here
  std::uint64_t max_depth = 32;             // in-place rewrites stop at this depth
};

inline constexpr std::size_t kSegmentStackBytes = 16'777'216;
inline constexpr RecursionGuard kSegmentGuard{0, 12'582'912, 1, 768};

// This thread's record.
RecursionGuard& recursion_guard();

// Segments started by this process so far (for tests and diagnostics).
std::uint64_t segments_started();

// One node rewrite handed to the guard: appends its steps to `steps` and
// answers the node's final id.
class GuardedWork {
 public:
  virtual ExprId run(std::vector<RewriteStep>& steps) = 0;

 protected:
  ~GuardedWork() = default;
};

// Runs fn(ctx) on a new thread with a 16 MiB stack and waits for it. An
// exception that ends the body is raised again here, unchanged.
void run_on_big_stack(void (*fn)(void*), void* ctx);

// What a segment thread runs: the segment's guard record, the work, then the
// segment's expansion-limit hits appended to the work's steps.
ExprId segment_body(GuardedWork& work, std::vector<RewriteStep>& steps);

}  // namespace vortanix::stack

namespace vortanix::engine {

// The rewrite of node `id` (whose stored depth bounds the recursion below
// it): in place while this thread's allowance lasts, else on a segment.
ExprId stack_guard(const ExprPool& pool, ExprId id, stack::GuardedWork& work,
                   std::vector<RewriteStep>& steps);

}  // namespace vortanix::engine
