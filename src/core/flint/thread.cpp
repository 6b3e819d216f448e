#include "core/flint/thread.hpp"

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

struct Job {
  std::function<void()> work;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::exception_ptr error;
};

}  // namespace

void run_abandonable(std::function<void()> work, const std::function<void()>& poll) {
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
      {
        const std::lock_guard lock(job->m);
        job->error = std::move(error);
        job->done = true;
      }
      job->cv.notify_one();
      job.reset();
      release_thread_memory();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the call runs here, unstoppable as before.
    job->work();
    job->work = nullptr;
    return;
  }
  std::unique_lock lock(job->m);
  while (!job->cv.wait_for(lock, kSlice, [&] { return job->done; })) {
    lock.unlock();
    poll();
    lock.lock();
  }
  if (job->error) std::rethrow_exception(job->error);
}

}  // namespace vortanix::flint
