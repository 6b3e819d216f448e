// The threads of the modular routes: the polling a helper thread does, the
// sharing of independent runs over the oneTBB pool, and the spare-core
// helper (an arena of that pool) that a route may hand its generation-order
// run to.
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
  Completion done;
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
      done.wait_polling(count - 1);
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

void Completion::finish() {
  {
    const std::lock_guard lock(mutex_);
    ++done_;
  }
  finished_.notify_all();
}

void Completion::wait_polling(std::size_t count, std::chrono::microseconds poll_every) {
  std::unique_lock lock(mutex_);
  while (!finished_.wait_for(lock, poll_every, [&] { return done_ >= count; })) {
    lock.unlock();
    budget::poll();
    lock.lock();
  }
}

void Completion::wait(std::size_t count) {
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return done_ >= count; });
}

namespace {

// The spare core: an arena of the oneTBB pool with one slot and none kept
// for application threads, so that only a pool thread takes its tasks, one
// at a time, and no caller that waits in the pool elsewhere runs a route's
// generation-order run with its own budget. It is never destroyed: a task
// may still wait in it when the process ends, and in a forked child (which
// has no pool threads) every task is claimed back by its own route.
tbb::task_arena& spare_arena() {
  alignas(tbb::task_arena) static std::byte storage[sizeof(tbb::task_arena)];
  static tbb::task_arena* const arena =
      std::construct_at(reinterpret_cast<tbb::task_arena*>(storage), 1, 0);
  return *arena;
}

}  // namespace

bool offer_to_spare_core(std::shared_ptr<SpareTask> task) {
  spare_arena().enqueue([task = std::move(task)] {
    // A task its route claimed back is dropped; its body may refer to a
    // route that is gone.
    if (!task->claim()) return;
    hand_back_flint_at_exit();
    t_abort = &task->abort;
    try {
      task->body();
    } catch (const Aborted&) {
    } catch (...) {
      task->error = std::current_exception();
    }
    t_abort = nullptr;
    task->state.store(SpareTask::kDone);
    task->helper_run.finish();
  });
  return true;
}

}  // namespace vortanix::groebner::packed::detail
