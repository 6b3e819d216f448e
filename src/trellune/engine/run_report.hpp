#pragma once
// Statistics of running rules: per rule the time spent searching and
// applying and the matches applied, per rule set the search, apply and
// rebuild times, and whether anything changed. Maps keep first-insertion
// order; a missing key counts as zero.
#include <chrono>
#include <cstdint>
#include <string>

#include "trellune/registry/type_info.hpp"
#include "trellune/util/symbol.hpp"

namespace trellune {

// Whole seconds and nanoseconds below one second, as measured on the
// monotonic clock.
struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;

  static Duration from(std::chrono::steady_clock::duration d);
  static Duration since(std::chrono::steady_clock::time_point start) {
    return from(std::chrono::steady_clock::now() - start);
  }
  // Carries nanoseconds into the seconds; seconds past 64 bits are an
  // internal fault ("overflow when adding durations").
  Duration& operator+=(const Duration& other);
  std::uint64_t whole_millis() const;
  double seconds() const;
  friend bool operator==(const Duration&, const Duration&) = default;
};

struct RunReport {
  SymbolMap<Duration> search_time_per_rule;
  SymbolMap<Duration> apply_time_per_rule;
  SymbolMap<Duration> search_time_per_ruleset;
  SymbolMap<std::uint64_t> num_matches_per_rule;
  SymbolMap<Duration> apply_time_per_ruleset;
  SymbolMap<Duration> rebuild_time_per_ruleset;
  bool updated = false;

  // Adds every duration and count of `other` under the same key (keys new to
  // this report are appended in other's order); ORs `updated`.
  void merge(const RunReport& other);

  // The text form: one "Rule ..." line per rule, ordered by total whole
  // milliseconds (stable), then one "Ruleset ..." line per rule set.
  std::string to_string() const;
};

// Adds `d` under `key` (created at zero, appended at the end, when absent).
void add_duration(SymbolMap<Duration>& map, EngineSymbol key, const Duration& d);

// A rule name as the report shows it: line feeds as blanks, and cut to at
// most 80 bytes at a character boundary with "..." appended when longer.
std::string report_rule_name(std::string_view name);

}  // namespace trellune
