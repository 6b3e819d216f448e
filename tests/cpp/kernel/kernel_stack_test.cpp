#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/kernel/fault.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/stack_guard.hpp"

namespace vortanix {
namespace {

std::size_t own_stack_bytes() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  std::size_t bytes = 0;
  pthread_attr_getstacksize(&attr, &bytes);
  pthread_attr_destroy(&attr);
  return bytes;
}

TEST(BigStack, RunsTheBodyOnASegmentAndRaisesItsExceptionUnchanged) {
  std::size_t seen = 0;
  const std::uint64_t before = kernel::segments_started();
  kernel::run_on_big_stack([](void* p) { *static_cast<std::size_t*>(p) = own_stack_bytes(); },
                           &seen);
  EXPECT_GE(seen, kernel::kSegmentStackBytes);
  EXPECT_EQ(kernel::segments_started(), before + 1);
  try {
    kernel::run_on_big_stack([](void*) { throw std::out_of_range("from the segment"); }, nullptr);
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "from the segment");
  }
}

// A work item that nests `levels` guarded rewrites, as an engine does.
class Nest final : public kernel::GuardedWork {
 public:
  Nest(const ExprPool& pool, ExprId leaf, int levels) : pool_(pool), leaf_(leaf), levels_(levels) {}
  ExprId run(std::vector<RewriteStep>& steps) override {
    if (levels_ == 0) return leaf_;
    Nest inner(pool_, leaf_, levels_ - 1);
    return kernel::stack_guard(pool_, leaf_, inner, steps);
  }
  void leave_segment(std::vector<RewriteStep>& steps) override {
    steps.push_back(RewriteStep{{}, "left", leaf_, leaf_});
  }

 private:
  const ExprPool& pool_;
  ExprId leaf_;
  int levels_;
};

TEST(BigStack, TheGuardMovesDeepNestingToSegmentsAndCallsTheirExit) {
  const ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  std::vector<RewriteStep> steps;
  Nest shallow(pool, x, 8);
  EXPECT_EQ(kernel::stack_guard(pool, x, shallow, steps), x);
  EXPECT_TRUE(steps.empty());  // within the thread's own allowance
  Nest deep(pool, x, 5000);
  const std::uint64_t before = kernel::segments_started();
  EXPECT_EQ(kernel::stack_guard(pool, x, deep, steps), x);
  const std::uint64_t segments = kernel::segments_started() - before;
  EXPECT_GT(segments, 1u);
  EXPECT_EQ(steps.size(), segments);  // one exit per segment
  EXPECT_EQ(kernel::recursion_guard().depth, 0u);
}

// Runs `levels` nested guarded rewrites on a new thread with a stack of
// `stack_bytes`; answers the segments they started (-1 when the thread or
// the rewrite failed).
std::int64_t segments_for_nest_on_thread(std::size_t stack_bytes, int levels) {
  struct Job {
    int levels;
    std::int64_t segments = -1;
  } job{levels};
  auto body = [](void* raw) -> void* {
    auto* j = static_cast<Job*>(raw);
    const ExprPool pool;
    const ExprId x = pool.symbol("x", Domain::Real);
    std::vector<RewriteStep> steps;
    Nest nest(pool, x, j->levels);
    const std::uint64_t before = kernel::segments_started();
    if (kernel::stack_guard(pool, x, nest, steps) == x && kernel::recursion_guard().depth == 0)
      j->segments = static_cast<std::int64_t>(kernel::segments_started() - before);
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t t;
  const bool started = pthread_create(&t, &attr, body, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return -1;
  pthread_join(t, nullptr);
  return job.segments;
}

TEST(BigStack, AThreadRewritesInPlaceAsDeepAsItsOwnStackHolds) {
  // 64 MiB hold 2,000 levels at a segment's bytes per level with a
  // segment's reserve to spare: no segment. 1 MiB hold the fixed minimum
  // only, so the same nesting moves to segments; 200 levels fit 8 MiB.
  EXPECT_EQ(segments_for_nest_on_thread(std::size_t{64} << 20, 2000), 0);
  EXPECT_GT(segments_for_nest_on_thread(std::size_t{1} << 20, 2000), 0);
  EXPECT_EQ(segments_for_nest_on_thread(std::size_t{8} << 20, 200), 0);
  EXPECT_GT(segments_for_nest_on_thread(std::size_t{8} << 20, 2000), 0);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// What a child process, whose address space ends a few MiB above what it
// already uses, gets from asking for a segment: 0 for SegmentUnavailable
// (a std::bad_alloc), 2 for an internal fault, 3 for anything else, 4 when
// the segment ran after all.
int spawn_under_address_limit() {
  const pid_t pid = fork();
  if (pid == 0) {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    if (pages == 0) _exit(5);
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (4u << 20);
    const rlimit lim{limit, limit};
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(5);
    int code = 4;
    try {
      kernel::run_on_big_stack([](void*) {}, nullptr);
    } catch (const kernel::SegmentUnavailable& e) {
      const std::bad_alloc& as_bad_alloc = e;
      code = as_bad_alloc.what()[0] != '\0' ? 0 : 3;
    } catch (const InternalFault&) {
      code = 2;
    } catch (...) {
      code = 3;
    }
    _exit(code);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(BigStack, ASegmentThatCannotBeStartedIsOutOfMemoryNotAFault) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve the address space themselves";
  EXPECT_EQ(spawn_under_address_limit(), 0);
}

}  // namespace
}  // namespace vortanix
