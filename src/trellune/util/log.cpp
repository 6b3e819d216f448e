/*
 * Keeps the process-wide logging state behind one mutex and mirrors parts of it in atomics, so a
 * record that will be dropped is usually rejected without locking. The write templates ask enabled
 * first, then format, then call record, which copies the sink pointer under the lock and calls it
 * after unlocking. Setters update the guarded data and its atomic mirror together. A sink removed
 * between the two calls just drops the record.
 */
#include "trellune/util/log.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace trellune::log {
namespace {

struct State {
  std::mutex mutex;
  std::shared_ptr<const Sink> sink;
  std::shared_ptr<const Flush> flush;
  std::atomic<bool> has_sink{false};
  std::atomic<std::uint8_t> level{static_cast<std::uint8_t>(Level::Info)};
  // Few entries, read under the mutex; the lowest of their levels lets the
  // common case skip the lock.
  std::vector<std::pair<std::string, Level>> targets;
  std::atomic<std::uint8_t> lowest_target{static_cast<std::uint8_t>(Level::Off)};
  std::atomic<bool> has_targets{false};
};

// Requiring "::" after the head keeps matches on whole segments: "trellune::g" does not head
// "trellune::gj".
bool heads(std::string_view head, std::string_view target) {
  if (!target.starts_with(head)) return false;
  return target.size() == head.size() || target.substr(head.size()).starts_with("::");
}

// Off is refused as a record level, since otherwise 5 >= 5 would let it through a threshold of
// Off.
bool admits(Level level, Level threshold) {
  return level != Level::Off &&
         static_cast<std::uint8_t>(level) >= static_cast<std::uint8_t>(threshold);
}

// Never deleted, so logging from destructors of static objects still finds a live mutex.
State& state() {
  static State* s = new State();
  return *s;
}

}  // namespace

// Both callbacks are replaced together: installing a sink without a flush function drops the
// earlier one.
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

void set_target_level(std::string_view target, Level level) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  bool found = false;
  for (auto& [t, l] : s.targets)
    if (t == target) {
      l = level;
      found = true;
    }
  if (!found) s.targets.emplace_back(std::string(target), level);
  // Recomputed from scratch because the changed entry may have been the lowest and just been
  // raised.
  auto lowest = static_cast<std::uint8_t>(Level::Off);
  for (const auto& [t, l] : s.targets) lowest = std::min(lowest, static_cast<std::uint8_t>(l));
  s.lowest_target.store(lowest, std::memory_order_relaxed);
  s.has_targets.store(true, std::memory_order_release);
}

void clear_target_levels() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.targets.clear();
  s.lowest_target.store(static_cast<std::uint8_t>(Level::Off), std::memory_order_relaxed);
  s.has_targets.store(false, std::memory_order_release);
}

bool enabled(Level level) {
  const State& s = state();
  if (!s.has_sink.load(std::memory_order_acquire)) return false;
  return admits(level, static_cast<Level>(s.level.load(std::memory_order_relaxed))) ||
         admits(level, static_cast<Level>(s.lowest_target.load(std::memory_order_relaxed)));
}

// The first test can pass too much: with default Info and "trellune" set to Error, Info passes it
// but is refused here by the longest match.
bool enabled(Level level, std::string_view target) {
  if (!enabled(level)) return false;
  State& s = state();
  if (!s.has_targets.load(std::memory_order_acquire)) return true;
  std::lock_guard lock(s.mutex);
  std::size_t best = 0;
  auto threshold = static_cast<Level>(s.level.load(std::memory_order_relaxed));
  // Needed besides best, as an empty entry matching an empty target has size 0 and would never
  // exceed it.
  bool any = false;
  for (const auto& [t, l] : s.targets)
    if (heads(t, target) && (!any || t.size() > best)) {
      best = t.size();
      threshold = l;
      any = true;
    }
  return admits(level, threshold);
}

// Checks no level itself. The copied pointer keeps the sink alive if another thread replaces it
// during the call.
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
