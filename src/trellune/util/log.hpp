#pragma once
// Logging facade of the engine. The library installs no sink: records are
// dropped until a host (the command line) installs one with set_log_sink.
// Targets used by the engine: "trellune", "trellune::actions", "trellune::gj".
#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace trellune::log {

// Targets of the engine's records.
inline constexpr std::string_view kEngine = "trellune";
inline constexpr std::string_view kActions = "trellune::actions";
inline constexpr std::string_view kJoin = "trellune::gj";

enum class Level : std::uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Off = 5 };

using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;
using Flush = std::function<void()>;

// Installs (or, with an empty function, removes) the process-wide sink.
void set_log_sink(Sink sink, Flush flush = {});
// Records below this level are not formatted at all (default Info).
void set_max_level(Level level);
Level max_level();

// Levels per target: a record's target takes the level set for the longest
// target that equals it or heads it ("trellune" heads "trellune::gj"), and
// the level of set_max_level when none is set.
void set_target_level(std::string_view target, Level level);
void clear_target_levels();

// True when a sink is installed and the level admits `level` for some
// target (the default level or one set for a target).
bool enabled(Level level);
// True when a sink is installed and the level of `target` admits `level`.
bool enabled(Level level, std::string_view target);

void record(Level level, std::string_view target, std::string_view message);
void flush();

template <class... Args>
void write(Level level, std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(level, target)) record(level, target, fmt::format(f, std::forward<Args>(args)...));
}

template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  write(Level::Info, target, f, std::forward<Args>(args)...);
}

template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  write(Level::Debug, target, f, std::forward<Args>(args)...);
}

template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  write(Level::Warn, target, f, std::forward<Args>(args)...);
}

}  // namespace trellune::log
