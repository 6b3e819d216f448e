// The engine object's parts that stand on their own: run reports.
#include <gtest/gtest.h>

#include <string>

#include "trellune/engine/run_report.hpp"
#include "trellune/util/fault.hpp"

namespace trellune {
namespace {

// Checks how run reports add up, merge and print, then runs whole programs through the engine. The
// report tests fill a RunReport's per-rule and per-ruleset maps by hand and read the result back
// through merge, to_string or report_rule_name. Durations are pairs of seconds and nanoseconds,
// which the helper here builds from milliseconds: ms(1500) gives {1, 500'000'000}. The program
// test shares no state with them: it gives each program in a folder its own EGraph and compares
// the outcome with the files beside that program.
Duration ms(std::uint64_t n) { return {n / 1000, static_cast<std::uint32_t>((n % 1000) * 1'000'000)}; }

TEST(RunReport, EmptyPrintsNothing) { EXPECT_EQ(RunReport{}.to_string(), ""); }

TEST(RunReport, DurationsCarryAndOverflowIsAFault) {
  Duration a{0, 700'000'000};
  a += Duration{1, 500'000'000};
  EXPECT_EQ(a, (Duration{2, 200'000'000}));
  // The seconds start at their maximum, so the carry out of 600 + 500 million nanoseconds is
  // already too much. The second throw also needs the failed addition to have left the seconds
  // where they were: had they wrapped to 0, adding one more would fit.
  Duration big{UINT64_MAX, 600'000'000};
  EXPECT_THROW(big += (Duration{0, 500'000'000}), EngineFault);
  EXPECT_THROW(big += (Duration{1, 0}), EngineFault);
}

TEST(RunReport, MergeAddsKeyByKeyAndAppendsNewKeys) {
  const EngineSymbol r("r"), s("s"), set("rs");
  RunReport a, b;
  a.search_time_per_rule[r] = {0, 700'000'000};
  a.num_matches_per_rule[r] = 2;
  b.search_time_per_rule[s] = {3, 0};
  b.search_time_per_rule[r] = {1, 500'000'000};
  b.num_matches_per_rule[r] = 5;
  b.rebuild_time_per_ruleset[set] = {0, 1};
  b.updated = true;
  a.merge(b);
  ASSERT_EQ(a.search_time_per_rule.size(), 2u);
  // r was in a before the merge, so it stays in front even though b met s first.
  EXPECT_EQ(a.search_time_per_rule.begin()->first, r);
  EXPECT_EQ(a.search_time_per_rule.at(r), (Duration{2, 200'000'000}));
  EXPECT_EQ(a.search_time_per_rule.at(s), (Duration{3, 0}));
  EXPECT_EQ(a.num_matches_per_rule.at(r), 7u);
  EXPECT_EQ(a.rebuild_time_per_ruleset.at(set), (Duration{0, 1}));
  // The flag was set on b alone, so merge has to carry it over along with the maps.
  EXPECT_TRUE(a.updated);
}

TEST(RunReport, RulesSortByTotalMillisStablyThenRulesetsInMapOrder) {
  RunReport rep;
  const EngineSymbol slow("slow"), fast("fast"), tie("tie"), only_apply("only_apply");
  rep.search_time_per_rule[slow] = ms(10);
  rep.apply_time_per_rule[slow] = ms(25);  // 35 ms in all
  rep.search_time_per_rule[fast] = ms(30);
  rep.search_time_per_rule[tie] = ms(30);
  rep.apply_time_per_rule[only_apply] = ms(1);
  rep.num_matches_per_rule[fast] = 4;
  rep.apply_time_per_ruleset[EngineSymbol("b")] = ms(2);
  rep.search_time_per_ruleset[EngineSymbol("a")] = ms(1500);
  rep.rebuild_time_per_ruleset[EngineSymbol("b")] = ms(3);
  rep.rebuild_time_per_ruleset[EngineSymbol("c")] = ms(4);
  // Rules go by search plus apply time, smallest first: 1, 30, 30 and 35 ms. fast and tie are
  // level and keep the order they were added in. Rulesets are not sorted by time, or a with its
  // 1.5 s would come last. A name found in just one of the maps still gets a line, with zeros for
  // the rest.
  EXPECT_EQ(rep.to_string(),
            "Rule only_apply: search 0.000s, apply 0.001s, num matches 0\n"
            "Rule fast: search 0.030s, apply 0.000s, num matches 4\n"
            "Rule tie: search 0.030s, apply 0.000s, num matches 0\n"
            "Rule slow: search 0.010s, apply 0.025s, num matches 0\n"
            "Ruleset a: search 1.500s, apply 0.000s, rebuild 0.000s\n"
            "Ruleset b: search 0.000s, apply 0.002s, rebuild 0.003s\n"
            "Ruleset c: search 0.000s, apply 0.000s, rebuild 0.004s\n");
}

TEST(RunReport, RuleNamesAreFlattenedAndCutAtACharacterBoundary) {
  const std::string eighty(80, 'x');
  const std::string hundred(100, 'y');
  // 79 ASCII bytes and a two-byte character straddling byte 80.
  const std::string straddle = std::string(79, 'z') + "\xC3\xA9" + "tail";
  // The limit is 80 bytes, and "..." is added only when something was cut. If the limit falls
  // inside a multi-byte character, the whole character goes, so the text stays valid UTF-8. In the
  // last case 78 + 2 bytes fill the limit exactly, so the accented letter stays and just the "!"
  // is dropped.
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"a\nb", "a b"},
      {eighty, eighty},
      {hundred, std::string(80, 'y') + "..."},
      {straddle, std::string(79, 'z') + "..."},
      {std::string(78, 'w') + "\xC3\xA9" + "!", std::string(78, 'w') + "\xC3\xA9..."},
  };
  for (const auto& c : cases) EXPECT_EQ(report_rule_name(c.name), c.shown) << c.name;

  // The map key keeps the full name; shortening happens on printing. An entry with zero time still
  // yields a line.
  RunReport rep;
  rep.search_time_per_rule[EngineSymbol(hundred)] = {};
  EXPECT_EQ(rep.to_string(), "Rule " + std::string(80, 'y') +
                                 "...: search 0.000s, apply 0.000s, num matches 0\n");
}

}  // namespace
}  // namespace trellune

// ------------------------------------------------------------ programs

#include <filesystem>
#include <fstream>
#include <sstream>

#include "trellune/engine/egraph.hpp"

namespace trellune {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line feeds untranslated, so texts compare byte for byte. A file that cannot be
// opened reads as an empty string, not as an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Found relative to this source file, so moving either the test or the programs folder breaks the
// lookup.
fs::path programs_dir() { return fs::path(__FILE__).parent_path() / ".." / "trellune" / "programs"; }

// Each prog.tl runs on a fresh engine whose fact directory is the programs
// folder. prog.out holds the expected output texts, each followed by a line
// feed; prog.err a line the error text must contain.
TEST(Programs, EveryProgramGivesItsExpectedOutputOrError) {
  std::size_t ran = 0;
  for (const auto& entry : fs::directory_iterator(programs_dir())) {
    if (entry.path().extension() != ".tl") continue;
    ++ran;
    const fs::path prog = entry.path();
    SCOPED_TRACE(prog.filename().string());
    EGraph eg;
    eg.set_fact_directory(programs_dir());
    auto result = eg.parse_and_run_program(prog.filename().string(), slurp(prog));
    fs::path err = prog, out = prog;
    err.replace_extension(".err");
    out.replace_extension(".out");
    // The presence of a .err file decides which outcome is wanted; a .out file beside it is then
    // not read.
    if (fs::exists(err)) {
      ASSERT_FALSE(result.has_value());
      // The final line feed has to go, since the message is searched for this exact text. An empty
      // .err accepts any error message.
      std::string want = slurp(err);
      while (!want.empty() && want.back() == '\n') want.pop_back();
      EXPECT_NE(result.error().message().find(want), std::string::npos)
          << result.error().message();
      continue;
    }
    // A failed ASSERT leaves the whole test, so the programs after this one are not run.
    ASSERT_TRUE(result.has_value()) << result.error().message();
    std::string got;
    for (const auto& t : *result) got += t + "\n";
    EXPECT_EQ(got, slurp(out));
  }
  // Without this, an empty folder would pass with nothing checked.
  EXPECT_GT(ran, 0u);
}

}  // namespace
}  // namespace trellune
