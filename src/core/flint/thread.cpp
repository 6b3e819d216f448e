#include "core/flint/thread.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <flint/flint.h>

namespace vortanix::flint {

void release_thread_memory() { flint_cleanup(); }

namespace {

// How often the waiting caller polls: a stop is seen within this.
constexpr auto kSlice = std::chrono::milliseconds(5);

// Abandoned calls still running on their helpers. Each holds a core (and
// what its work owns) until its one FLINT or MPFR call ends, which may be
// hours for a primality proof: nothing can stop a library call from outside.
// So at most kMaxAbandonedHelpers are abandoned at once. A place is taken
// when a stop abandons a call (never more than the bound, however many
// threads stop at the same moment) and given back when that call ends; a new
// call while every place is taken runs on the caller's thread, unstoppable
// as before, and a stop that finds no free place waits for its work.
std::atomic<int> g_abandoned{0};

// Takes a place for an abandoned call; false when every one is taken.
bool take_abandoned_place() {
  int n = g_abandoned.load(std::memory_order_relaxed);
  while (n < kMaxAbandonedHelpers &&
         !g_abandoned.compare_exchange_weak(n, n + 1, std::memory_order_relaxed)) {
  }
  return n < kMaxAbandonedHelpers;
}

struct Job {
  std::function<void()> work;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool abandoned = false;
  std::exception_ptr error;
};

}  // namespace

int abandoned_helpers() { return g_abandoned.load(std::memory_order_relaxed); }

void run_abandonable(std::function<void()> work, const std::function<void()>& poll) {
  if (g_abandoned.load(std::memory_order_relaxed) >= kMaxAbandonedHelpers) {
    work();
    return;
  }
  auto job = std::make_shared<Job>();
  job->work = std::move(work);
  try {
    std::thread([job]() mutable {
      std::exception_ptr error;
      try {
        job->work();
      } catch (...) {
        error = std::current_exception();  // rethrown on the calling thread
      }
      // The work's data (an abandoned result too) is freed on this thread,
      // before FLINT's cache of this thread is handed back.
      job->work = nullptr;
      bool abandoned = false;
      {
        const std::lock_guard lock(job->m);
        job->error = std::move(error);
        job->done = true;
        abandoned = job->abandoned;
      }
      job->cv.notify_one();
      job.reset();
      release_thread_memory();
      if (abandoned) g_abandoned.fetch_sub(1, std::memory_order_relaxed);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the call runs here, unstoppable as before.
    job->work();
    return;
  }
  std::unique_lock lock(job->m);
  while (!job->cv.wait_for(lock, kSlice, [&] { return job->done; })) {
    lock.unlock();
    try {
      poll();
    } catch (...) {
      lock.lock();
      if (!job->done) {
        if (take_abandoned_place()) {
          job->abandoned = true;
        } else {
          job->cv.wait(lock, [&] { return job->done; });
        }
      }
      throw;  // the stop, to the caller
    }
    lock.lock();
  }
  if (job->error) std::rethrow_exception(job->error);
}

}  // namespace vortanix::flint
