/*
 * Keeps times as exact integers, folds the statistics of one run into another and renders them as
 * text. A duration is seconds plus a nanosecond remainder, so sums over many passes lose nothing
 * to rounding; floating point enters when a line is printed. RunReport::merge adds times through
 * add_duration, and to_string gathers its rules and rule sets from the time maps and then looks up
 * each figure.
 */
#include "trellune/engine/run_report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "support/utf8.hpp"
#include "trellune/util/fault.hpp"

namespace trellune {

namespace {
constexpr std::uint32_t kNanosPerSec = 1'000'000'000;
constexpr std::size_t kMaxNameBytes = 80;
}  // namespace

Duration Duration::from(std::chrono::steady_clock::duration d) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  // A zero or negative interval becomes the zero duration, so the cast below sees positive counts:
  // 1500000000 ns gives 1 s and 500000000 ns.
  if (ns <= 0) return {};
  const auto u = static_cast<std::uint64_t>(ns);
  return {u / kNanosPerSec, static_cast<std::uint32_t>(u % kNanosPerSec)};
}

Duration& Duration::operator+=(const Duration& other) {
  std::uint64_t secs_sum = 0;
  if (__builtin_add_overflow(secs, other.secs, &secs_sum)) {
    engine_fault("overflow when adding durations");
  }
  std::uint32_t n = nanos + other.nanos;  // both below 1e9: no wrap
  // Two remainders sum to less than 2e9, so one carry is enough: 0.7 s plus 0.6 s leaves 0.3 s and
  // one more second.
  if (n >= kNanosPerSec) {
    n -= kNanosPerSec;
    if (__builtin_add_overflow(secs_sum, std::uint64_t{1}, &secs_sum)) {
      engine_fault("overflow when adding durations");
    }
  }
  secs = secs_sum;
  nanos = n;
  return *this;
}

std::uint64_t Duration::whole_millis() const {
  // Saturates instead of wrapping for absurd durations; the report only sorts by it.
  const std::uint64_t ms = nanos / 1'000'000;
  // Tests whether secs * 1000 + ms would pass the maximum, without computing the product that
  // might wrap.
  if (secs > (UINT64_MAX - ms) / 1000) return UINT64_MAX;
  return secs * 1000 + ms;
}

double Duration::seconds() const {
  return static_cast<double>(secs) + static_cast<double>(nanos) / 1e9;
}

void add_duration(SymbolMap<Duration>& map, EngineSymbol key, const Duration& d) {
  map[key] += d;
}

void RunReport::merge(const RunReport& other) {
  for (const auto& [k, d] : other.search_time_per_rule) add_duration(search_time_per_rule, k, d);
  for (const auto& [k, d] : other.apply_time_per_rule) add_duration(apply_time_per_rule, k, d);
  for (const auto& [k, d] : other.search_time_per_ruleset)
    add_duration(search_time_per_ruleset, k, d);
  for (const auto& [k, n] : other.num_matches_per_rule) num_matches_per_rule[k] += n;
  for (const auto& [k, d] : other.apply_time_per_ruleset)
    add_duration(apply_time_per_ruleset, k, d);
  for (const auto& [k, d] : other.rebuild_time_per_ruleset)
    add_duration(rebuild_time_per_ruleset, k, d);
  updated = updated || other.updated;
}

std::string report_rule_name(std::string_view name) {
  std::string text(name);
  std::replace(text.begin(), text.end(), '\n', ' ');
  if (text.size() <= kMaxNameBytes) return text;
  // The dots come on top of the cut text, so a result can reach 83 bytes.
  std::string out(support::utf8_prefix(text, kMaxNameBytes));
  out += "...";
  return out;
}

namespace {

Duration lookup(const SymbolMap<Duration>& map, EngineSymbol key) {
  auto it = map.find(key);
  return it == map.end() ? Duration{} : it->second;
}

}  // namespace

std::string RunReport::to_string() const {
  std::vector<EngineSymbol> rules;
  SymbolMap<std::monostate> seen;
  // A rule gets a line when it has a search or an apply time; a match count alone does not list
  // it. The seen map keeps a rule found in both maps from appearing twice.
  for (const auto& [k, d] : search_time_per_rule)
    if (seen.emplace(k, std::monostate{}).second) rules.push_back(k);
  for (const auto& [k, d] : apply_time_per_rule)
    if (seen.emplace(k, std::monostate{}).second) rules.push_back(k);
  // Each part is cut to whole milliseconds before adding, so 0.6 ms of search and 0.6 ms of apply
  // total 0. The slowest rule ends up last.
  auto total = [&](EngineSymbol r) {
    const std::uint64_t a = lookup(search_time_per_rule, r).whole_millis();
    const std::uint64_t b = lookup(apply_time_per_rule, r).whole_millis();
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
  };
  std::stable_sort(rules.begin(), rules.end(),
                   [&](EngineSymbol a, EngineSymbol b) { return total(a) < total(b); });

  std::string out;
  for (EngineSymbol r : rules) {
    auto it = num_matches_per_rule.find(r);
    const std::uint64_t matches = it == num_matches_per_rule.end() ? 0 : it->second;
    out += fmt::format("Rule {}: search {:.3f}s, apply {:.3f}s, num matches {}\n",
                       report_rule_name(r.str()), lookup(search_time_per_rule, r).seconds(),
                       lookup(apply_time_per_rule, r).seconds(), matches);
  }

  std::vector<EngineSymbol> sets;
  SymbolMap<std::monostate> seen_sets;
  for (const auto* map : {&search_time_per_ruleset, &apply_time_per_ruleset,
                          &rebuild_time_per_ruleset}) {
    for (const auto& [k, d] : *map)
      if (seen_sets.emplace(k, std::monostate{}).second) sets.push_back(k);
  }
  for (EngineSymbol s : sets) {
    out += fmt::format("Ruleset {}: search {:.3f}s, apply {:.3f}s, rebuild {:.3f}s\n", s,
                       lookup(search_time_per_ruleset, s).seconds(),
                       lookup(apply_time_per_ruleset, s).seconds(),
                       lookup(rebuild_time_per_ruleset, s).seconds());
  }
  return out;
}

}  // namespace trellune
