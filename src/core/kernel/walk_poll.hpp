#pragma once
// The poll of the long linear walks that serve one call of the module (the
// writers, substitute, the pool file): a walk calls tick() per visited node,
// and every kPollEvery ticks the poll of the innermost PollScope on this
// thread runs (it may throw, e.g. budget::Stop; the module's entry points
// pass budget::poll_clock, the wall clock and a cancel, which counts no step,
// so a step limit falls where it did). Without a scope tick() does nothing,
// so the same walks inside messages, logs and other kernels never stop.
#include <cstddef>

namespace vortanix::walk {

inline constexpr std::size_t kTickPollEvery = 1024;

namespace detail {
inline thread_local void (*tl_poll)() = nullptr;
inline thread_local std::size_t tl_ticks = 0;
}  // namespace detail

inline void tick() {
  if (detail::tl_poll != nullptr && ++detail::tl_ticks % kTickPollEvery == 0) detail::tl_poll();
}

// The poll of the innermost scope on this thread (nullptr outside any), for
// a walk that goes on on another thread (a large-stack segment).
inline void (*current_poll())() { return detail::tl_poll; }

class PollScope {
 public:
  explicit PollScope(void (*poll)()) : saved_(detail::tl_poll) { detail::tl_poll = poll; }
  ~PollScope() { detail::tl_poll = saved_; }
  PollScope(const PollScope&) = delete;
  PollScope& operator=(const PollScope&) = delete;

 private:
  void (*saved_)();
};

}  // namespace vortanix::walk
