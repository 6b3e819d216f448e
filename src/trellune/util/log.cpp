#include "trellune/util/log.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace trellune::log {
namespace {

struct State {
  std::mutex mutex;
  std::shared_ptr<const Sink> sink;
  std::shared_ptr<const Flush> flush;
  std::atomic<bool> has_sink{false};
  std::atomic<std::uint8_t> level{static_cast<std::uint8_t>(Level::Info)};
};

State& state() {
  static State* s = new State();
  return *s;
}

}  // namespace

void set_log_sink(Sink sink, Flush flush_fn) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.has_sink.store(static_cast<bool>(sink), std::memory_order_release);
  s.sink = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  s.flush = flush_fn ? std::make_shared<const Flush>(std::move(flush_fn)) : nullptr;
}

void set_max_level(Level level) {
  state().level.store(static_cast<std::uint8_t>(level), std::memory_order_relaxed);
}

Level max_level() { return static_cast<Level>(state().level.load(std::memory_order_relaxed)); }

bool enabled(Level level) {
  const State& s = state();
  return s.has_sink.load(std::memory_order_acquire) && level != Level::Off &&
         static_cast<std::uint8_t>(level) >= s.level.load(std::memory_order_relaxed);
}

void record(Level level, std::string_view target, std::string_view message) {
  std::shared_ptr<const Sink> sink;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    sink = s.sink;
  }
  // Called outside the lock so a sink may log or reinstall itself.
  if (sink) (*sink)(level, target, message);
}

void flush() {
  std::shared_ptr<const Flush> f;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    f = s.flush;
  }
  if (f) (*f)();
}

}  // namespace trellune::log
