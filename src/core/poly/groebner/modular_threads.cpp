// The threads of the modular routes: the polling a helper thread does, the
// sharing of independent runs over the oneTBB pool, and the one spare-core
// thread that a route may hand its generation-order run to.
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
#include <system_error>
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
  std::atomic<std::size_t> done{1};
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
    done.fetch_add(1);
  };
  tbb::this_task_arena::isolate([&] {
    tbb::task_group group;
    for (std::size_t i = 1; i < count; ++i) group.run([&run, i] { run(i); });
    claimed[0].store(true);
    try {
      body(0);
      for (std::size_t i = 1; i < count; ++i) run(i);
      while (done.load() < count) {
        budget::poll();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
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

namespace {

// One thread for the whole process that runs offered tasks, kept for the
// next call: a thread started per call cost its start and its scratch
// buffers grown anew each time. It holds at most one task in waiting; a
// route that finds the slot taken, or that claims its own task first, runs
// the work on its own thread, so a late or busy helper delays nobody. The
// slot is offered with try_lock, so that no route ever blocks on it. The
// thread is detached and the object never destroyed: the thread may wait on
// it until the process ends, and in a forked child (which has no such
// thread) nobody joins a thread that is not there; there every task is
// claimed back by its own route.
class SpareCore {
 public:
  static SpareCore& get() {
    alignas(SpareCore) static std::byte storage[sizeof(SpareCore)];
    static SpareCore* const core = std::construct_at(reinterpret_cast<SpareCore*>(storage));
    return *core;
  }
  bool offer(std::shared_ptr<SpareTask> task) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || waiting_ != nullptr) return false;
    if (!started_) {
      try {
        std::thread([this] { loop(); }).detach();
      } catch (const std::system_error&) {
        return false;  // no thread to be had: the route runs the work itself
      }
      started_ = true;
    }
    waiting_ = std::move(task);
    wake_.notify_one();
    return true;
  }
  SpareCore() = default;
  SpareCore(const SpareCore&) = delete;
  SpareCore& operator=(const SpareCore&) = delete;

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return waiting_ != nullptr; });
      std::shared_ptr<SpareTask> task = std::move(waiting_);
      waiting_ = nullptr;
      lock.unlock();
      if (task->claim()) {
        t_abort = &task->abort;
        try {
          task->body();
        } catch (const Aborted&) {
        } catch (...) {
          task->error = std::current_exception();
        }
        t_abort = nullptr;
        task->state.store(SpareTask::kDone);
      }
      task.reset();  // the task's route may be gone: drop it before waiting again
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::shared_ptr<SpareTask> waiting_;
  bool started_ = false;
};

}  // namespace

bool offer_to_spare_core(std::shared_ptr<SpareTask> task) {
  return SpareCore::get().offer(std::move(task));
}

}  // namespace vortanix::groebner::packed::detail
