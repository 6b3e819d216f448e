#include "core/kernel/stack_guard.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <exception>

#include "core/kernel/fault.hpp"

namespace vortanix::kernel {
namespace {

std::atomic<std::uint64_t> g_segments{0};

// Restores the depth on every way out, faults included.
class DepthHold {
 public:
  explicit DepthHold(RecursionGuard& g) : g_(g) { ++g_.depth; }
  ~DepthHold() {
    if (g_.depth > 0) --g_.depth;
  }
  DepthHold(const DepthHold&) = delete;
  DepthHold& operator=(const DepthHold&) = delete;

 private:
  RecursionGuard& g_;
};

struct Trampoline {
  void (*fn)(void*);
  void* ctx;
  std::exception_ptr failure;
};

void* trampoline(void* raw) {
  auto* t = static_cast<Trampoline*>(raw);
  try {
    t->fn(t->ctx);
  } catch (...) {
    // Carried to the waiting thread, which raises it again.
    t->failure = std::current_exception();
  }
  return nullptr;
}

struct SegmentCall {
  GuardedWork* work;
  std::vector<RewriteStep>* steps;
  ExprId result = 0;
};

// What a segment thread runs: the segment's guard record, the work, then
// whatever the work keeps per thread.
ExprId segment_body(GuardedWork& work, std::vector<RewriteStep>& steps) {
  RecursionGuard& g = recursion_guard();
  g = kSegmentGuard;
  ExprId out = 0;
  {
    // The segment's own node is level 1 of its record.
    struct Leave {
      RecursionGuard& g;
      ~Leave() {
        if (g.depth > 0) --g.depth;
      }
    } leave{g};
    out = work.run(steps);
  }
  work.leave_segment(steps);
  return out;
}

void run_segment(void* raw) {
  auto* c = static_cast<SegmentCall*>(raw);
  c->result = segment_body(*c->work, *c->steps);
}

// The allowance of this thread's first guarded rewrite, at address `here`:
// the room below it less a segment's reserve, when that is more than the
// fixed minimum. Left at the minimum when the stack's bounds are unknown or
// `here` lies outside them (an alternate stack).
void size_to_stack(RecursionGuard& g, std::uintptr_t here) {
  g.sized = true;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* addr = nullptr;
  std::size_t size = 0;
  const bool known = pthread_attr_getstack(&attr, &addr, &size) == 0;
  pthread_attr_destroy(&attr);
  const auto low = reinterpret_cast<std::uintptr_t>(addr);
  if (!known || here <= low || here - low > size) return;
  const std::uint64_t room = here - low;
  if (room < kSegmentReserveBytes + g.max_stack_bytes) return;
  g.max_stack_bytes = room - kSegmentReserveBytes;
  g.max_depth = std::max<std::uint64_t>(g.max_depth, g.max_stack_bytes / kSegmentLevelBytes);
}

}  // namespace

RecursionGuard& recursion_guard() {
  thread_local RecursionGuard g;
  return g;
}

std::uint64_t segments_started() { return g_segments.load(std::memory_order_relaxed); }

const char* SegmentUnavailable::what() const noexcept {
  return "no memory for a 16 MiB stack segment of a deep recursion";
}

void run_on_big_stack(void (*fn)(void*), void* ctx) {
  Trampoline t{fn, ctx, nullptr};
  pthread_attr_t attr;
  // Every failure here is the system refusing memory or a thread (EAGAIN,
  // ENOMEM), not a fault of ours.
  if (pthread_attr_init(&attr) != 0) throw SegmentUnavailable();
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attr, kSegmentStackBytes) == 0 &&
                       pthread_create(&thread, &attr, trampoline, &t) == 0;
  pthread_attr_destroy(&attr);
  if (!started) throw SegmentUnavailable();
  g_segments.fetch_add(1, std::memory_order_relaxed);
  if (pthread_join(thread, nullptr) != 0) internal_fault("a scoped thread panicked");
  if (t.failure) std::rethrow_exception(t.failure);
}

ExprId stack_guard(const ExprPool& pool, ExprId id, GuardedWork& work,
                   std::vector<RewriteStep>& steps) {
  RecursionGuard& g = recursion_guard();
  volatile char marker = 0;
  const auto here = reinterpret_cast<std::uintptr_t>(&marker);
  if (!g.sized) size_to_stack(g, here);
  const std::uintptr_t used = g.stack_top >= here ? g.stack_top - here : 0;
  g.stack_top = std::max(g.stack_top, here);
  // A subtree that would cross this thread's limit but fits a fresh segment
  // moves now, whole, rather than one segment for each node at the limit.
  const std::uint64_t below = pool.depth(id);
  const bool crosses = g.depth + below > g.max_depth && below + 1 < kSegmentGuard.max_depth;
  if (used < g.max_stack_bytes && g.depth < g.max_depth && !crosses) {
    DepthHold hold(g);
    return work.run(steps);
  }
  SegmentCall call{&work, &steps};
  run_on_big_stack(run_segment, &call);
  work.back_from_segment();
  return call.result;
}

}  // namespace vortanix::kernel
