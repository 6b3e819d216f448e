// The threads of the modular routes: the polling a helper thread does, the
// sharing of independent runs over the oneTBB pool, and the spare run a
// route may hand its generation-order run to.
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/flint/integer.hpp"
#include "core/poly/groebner/modular_internal.hpp"

namespace vortanix::groebner::packed::detail {

namespace {

// FLINT keeps a pool of big integers per thread until flint_cleanup() hands
// it back; a pool thread that ran a task here does so when it ends.
struct FlintThreadExit {
  ~FlintThreadExit() { flint::release_thread_memory(); }
};
thread_local FlintThreadExit t_flint_exit;
// Using the thread-local makes it live, and so its destructor due, on this thread.
void hand_back_flint_at_exit() { (void)&t_flint_exit; }

thread_local const std::atomic<bool>* t_abort = nullptr;
}  // namespace

void poll() {
  if (t_abort != nullptr && t_abort->load(std::memory_order_relaxed)) throw Aborted{};
  budget::poll();  // on a helper: the cancellation flag
}

// The modular routes running in the process at this moment. Helper threads
// pay off only on idle cores: when the callers alone fill the machine (many
// bases computed side by side), every route keeps its work on its own thread.
namespace {
std::atomic<std::size_t> g_routes{0};
}  // namespace
RouteCount::RouteCount() { g_routes.fetch_add(1, std::memory_order_relaxed); }
RouteCount::~RouteCount() { g_routes.fetch_sub(1, std::memory_order_relaxed); }
// Read once: the standard library asks the system on every call, which cost
// tens of microseconds on a loaded machine.
namespace {
std::size_t core_count() {
  static const std::size_t cores = std::thread::hardware_concurrency();
  return cores;
}
}  // namespace
bool threads_fit(std::size_t threads) {
  const std::size_t cores = core_count();
  return cores > 1 && g_routes.load(std::memory_order_relaxed) * threads <= cores;
}
// The cores' share of one running route, at most kProofThreads: the threads
// a proof may spread over.
constexpr std::size_t kProofThreads = 8;
std::size_t thread_share() {
  const std::size_t cores = core_count();
  const std::size_t routes = std::max<std::size_t>(g_routes.load(std::memory_order_relaxed), 1);
  return std::clamp<std::size_t>(cores / routes, 1, kProofThreads);
}

// Runs that other threads finish and one thread waits for, asleep until a
// run ends and waking every `poll_every` to poll its own budget. (Outside
// the anonymous namespace: SpareRun::Impl holds one.)
class RunsDone {
 public:
  void finish() {
    {
      const std::lock_guard lock(mutex_);
      ++done_;
    }
    finished_.notify_all();
  }
  // Until `count` runs have finished; a poll that throws ends the wait.
  void wait_polling(std::size_t count, std::chrono::microseconds poll_every) {
    std::unique_lock lock(mutex_);
    while (!finished_.wait_for(lock, poll_every, [&] { return done_ >= count; })) {
      lock.unlock();
      budget::poll();
      lock.lock();
    }
  }
  // Until `count` runs have finished, without polling (the runs were told to
  // stop, and end at their next poll).
  void wait(std::size_t count) {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return done_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  std::size_t done_ = 0;
};

// Runs body(i) for every i below `count`: 0 on this thread, the others
// offered to the pool of worker threads (oneTBB), each run exactly once by
// whichever thread claims it first, so that an index no pool thread has
// started by the time this thread is free runs here and nothing waits on a
// busy pool. While pool threads run, this thread polls its own budget; a stop
// (or any error) here raises `abort`, which the others see at their next
// poll, and is rethrown once they ended. The first error of another run
// (other than its abort) is rethrown after all ended.
void share_out(std::size_t count, const std::function<void(std::size_t)>& body,
               std::atomic<bool>& abort) {
  const auto claimed = std::make_unique<std::atomic<bool>[]>(count);
  std::vector<std::exception_ptr> errors(count);
  RunsDone done;
  auto run = [&](std::size_t i) {
    if (claimed[i].exchange(true)) return;
    hand_back_flint_at_exit();
    const std::atomic<bool>* const saved = t_abort;
    t_abort = &abort;
    try {
      body(i);
    } catch (...) {
      errors[i] = std::current_exception();
      abort.store(true);
    }
    t_abort = saved;
    done.finish();
  };
  tbb::this_task_arena::isolate([&] {
    tbb::task_group group;
    for (std::size_t i = 1; i < count; ++i) group.run([&run, i] { run(i); });
    claimed[0].store(true);
    try {
      body(0);
      for (std::size_t i = 1; i < count; ++i) run(i);
      done.wait_polling(count - 1, std::chrono::microseconds(50));
    } catch (...) {
      abort.store(true);
      group.wait();
      throw;
    }
    group.wait();
  });
  for (const std::exception_ptr& e : errors) {
    if (!e) continue;
    try {
      std::rethrow_exception(e);
    } catch (const Aborted&) {
    }
  }
}

// The spare run: a task of a task_group run inside the route's isolated
// region of the oneTBB pool, so that the route's own waits there take no
// other caller's task (whose polls would read this thread's budget), and
// that the route, when it waits for the group, may run the task itself.
// Whoever claims the work first does it: the task finds it claimed and
// returns at once.
struct SpareRun::Impl {
  static constexpr int kOpen = 0, kRoute = 1, kPool = 2;
  explicit Impl(const std::function<void()>& w) : work(w) {}
  const std::function<void()>& work;
  tbb::task_group group;
  bool offered = false;
  std::atomic<int> owner{kOpen};
  std::atomic<bool> abort{false};  // raised by the route, seen by a pool run's polls
  RunsDone pool_run;               // finished once, when a pool run ends
  std::exception_ptr error;        // of the pool run
  // Whether `who` took the work; else the owner it found.
  bool claim(int who, int& found) {
    found = kOpen;
    return owner.compare_exchange_strong(found, who);
  }
  void run_on_pool() {
    int found;
    if (!claim(kPool, found)) return;
    hand_back_flint_at_exit();
    const std::atomic<bool>* const saved = t_abort;
    t_abort = &abort;
    try {
      work();
    } catch (const Aborted&) {
    } catch (...) {
      error = std::current_exception();
    }
    t_abort = saved;
    pool_run.finish();
  }
  // After the route: a pool run is told to stop and waited for; the task,
  // taken or not, is waited for (one not yet taken runs here and returns).
  void settle() {
    if (!offered) return;
    int found;
    if (!claim(kRoute, found) && found == kPool) {
      abort.store(true);
      pool_run.wait(1);
    }
    group.wait();
  }
};

void SpareRun::offer() {
  if (impl_.offered) return;
  impl_.group.run([im = &impl_] { im->run_on_pool(); });
  impl_.offered = true;
}

void SpareRun::finish() {
  int found;
  if (!impl_.offered || impl_.claim(SpareRun::Impl::kRoute, found)) {
    impl_.work();
    return;
  }
  if (found != SpareRun::Impl::kPool) return;  // done here before
  impl_.pool_run.wait_polling(1, std::chrono::microseconds(100));
  if (impl_.error) std::rethrow_exception(impl_.error);
}

void with_spare_run(const std::function<void()>& work,
                    const std::function<void(SpareRun&)>& route) {
  tbb::this_task_arena::isolate([&] {
    SpareRun::Impl impl(work);
    SpareRun spare(impl);
    try {
      route(spare);
    } catch (...) {
      impl.settle();
      throw;
    }
    impl.settle();
  });
}

}  // namespace vortanix::groebner::packed::detail
