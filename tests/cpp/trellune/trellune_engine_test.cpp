// The engine object's parts that stand on their own: run reports.
#include <gtest/gtest.h>

#include <string>

#include "trellune/engine/run_report.hpp"
#include "trellune/util/fault.hpp"

namespace trellune {
namespace {

// Splits milliseconds into whole seconds and leftover nanoseconds, so ms(1500) is {1, 500'000'000}
// and the second part stays below one billion.
Duration ms(std::uint64_t n) { return {n / 1000, static_cast<std::uint32_t>((n % 1000) * 1'000'000)}; }

TEST(RunReport, EmptyPrintsNothing) { EXPECT_EQ(RunReport{}.to_string(), ""); }

TEST(RunReport, DurationsCarryAndOverflowIsAFault) {
  // 0.7 s plus 1.5 s is 2.2 s: the nanosecond parts add up to 1'200'000'000, so one second has to
  // carry into the first field.
  Duration a{0, 700'000'000};
  a += Duration{1, 500'000'000};
  EXPECT_EQ(a, (Duration{2, 200'000'000}));
  // The seconds are already at their maximum, and the two additions overflow by different routes:
  // 600'000'000 + 500'000'000 nanoseconds carries a second into the full field, then a whole
  // second is added directly. The second check reuses the object, so it relies on the failed
  // addition leaving the seconds full.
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
  // Here s goes in ahead of r, so the later check that r still comes first in a shows that a key
  // already present keeps its place.
  b.search_time_per_rule[r] = {1, 500'000'000};
  b.num_matches_per_rule[r] = 5;
  b.rebuild_time_per_ruleset[set] = {0, 1};
  b.updated = true;
  // r is in both reports, so its numbers add up (0.7 s + 1.5 s, 2 + 5 matches). s and set are
  // known to b alone and are taken over as they are, and so is the updated flag.
  a.merge(b);
  ASSERT_EQ(a.search_time_per_rule.size(), 2u);
  EXPECT_EQ(a.search_time_per_rule.begin()->first, r);
  EXPECT_EQ(a.search_time_per_rule.at(r), (Duration{2, 200'000'000}));
  EXPECT_EQ(a.search_time_per_rule.at(s), (Duration{3, 0}));
  EXPECT_EQ(a.num_matches_per_rule.at(r), 7u);
  EXPECT_EQ(a.rebuild_time_per_ruleset.at(set), (Duration{0, 1}));
  EXPECT_TRUE(a.updated);
}

TEST(RunReport, RulesSortByTotalMillisStablyThenRulesetsInMapOrder) {
  RunReport rep;
  const EngineSymbol slow("slow"), fast("fast"), tie("tie"), only_apply("only_apply");
  // Rules are ordered by search plus apply time, smallest first: 1, 30, 30, 35 ms. Sorting by
  // search time alone would put slow (10 ms) ahead of fast and tie.
  rep.search_time_per_rule[slow] = ms(10);
  rep.apply_time_per_rule[slow] = ms(25);  // 35 ms in all
  rep.search_time_per_rule[fast] = ms(30);
  // The same 30 ms total as fast. Having been entered later, tie must print after it, which a sort
  // that is not stable would not ensure.
  rep.search_time_per_rule[tie] = ms(30);
  // This rule has no search entry at all, so the report has to collect names from the apply map
  // too and print zero for what is absent.
  rep.apply_time_per_rule[only_apply] = ms(1);
  rep.num_matches_per_rule[fast] = 4;
  // b has entries in two maps but gets one line. a takes by far the longest and still prints
  // first, so rulesets are not sorted by time as rules are.
  rep.apply_time_per_ruleset[EngineSymbol("b")] = ms(2);
  rep.search_time_per_ruleset[EngineSymbol("a")] = ms(1500);
  rep.rebuild_time_per_ruleset[EngineSymbol("b")] = ms(3);
  rep.rebuild_time_per_ruleset[EngineSymbol("c")] = ms(4);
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
  // The limit is 80 bytes, not characters, and the dots come on top of it. In the last row 78
  // ASCII bytes and a two-byte character end exactly at byte 80, so that character stays and just
  // the "!" is dropped; in the row before it the cut falls back to byte 79.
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

  // The report applies the same shortening when it prints, while the map key stays the full name.
  // An entry with zero time is enough to get a line.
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

// Binary mode keeps line feeds untouched on every platform, which the exact comparison with
// prog.out needs. A file that can't be opened reads as an empty text, so a program with neither
// .out nor .err is expected to print nothing.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Resolves to tests/trellune/programs, starting from the path of this source as the compiler was
// given it. If that path is relative, the test depends on the working directory it is started in.
fs::path programs_dir() {
  return fs::path(__FILE__).parent_path() / ".." / ".." / "trellune" / "programs";
}

// Each prog.tl runs on a fresh engine whose fact directory is the programs
// folder. prog.out holds the expected output texts, each followed by a line
// feed; prog.err a line the error text must contain.
TEST(Programs, EveryProgramGivesItsExpectedOutputOrError) {
  // Counts the programs found, so that a folder without a single .tl entry fails at the end
  // instead of passing with nothing checked.
  std::size_t ran = 0;
  for (const auto& entry : fs::directory_iterator(programs_dir())) {
    if (entry.path().extension() != ".tl") continue;
    ++ran;
    const fs::path prog = entry.path();
    SCOPED_TRACE(prog.filename().string());
    EGraph eg;
    eg.set_fact_directory(programs_dir());
    auto result = eg.parse_and_run_program(prog.filename().string(), slurp(prog));
    // replace_extension changes the path in place, hence one copy for each companion name.
    fs::path err = prog, out = prog;
    err.replace_extension(".err");
    out.replace_extension(".out");
    // An .err next to the program decides the case: success is then a failure of the test, and an
    // .out beside it is not looked at.
    if (fs::exists(err)) {
      // A failed ASSERT leaves the whole test, so programs later in the directory walk don't run.
      // A failed EXPECT lets the loop go on.
      ASSERT_FALSE(result.has_value());
      // The trailing line feed belongs to the text file, not to the message. Left in, it would
      // make the substring search miss.
      std::string want = slurp(err);
      while (!want.empty() && want.back() == '\n') want.pop_back();
      EXPECT_NE(result.error().message().find(want), std::string::npos)
          << result.error().message();
      continue;
    }
    ASSERT_TRUE(result.has_value()) << result.error().message();
    std::string got;
    for (const auto& t : *result) got += t + "\n";
    EXPECT_EQ(got, slurp(out));
  }
  EXPECT_GT(ran, 0u);
}

}  // namespace
}  // namespace trellune

// ------------------------------------------------------- the engine object

#include <fmt/format.h>

#include "trellune/engine/state.hpp"
#include "trellune/fresh.hpp"
#include "trellune/util/log.hpp"

namespace trellune {
namespace {

// Runs a program that is meant to succeed. A failure is recorded with the program text and the
// error, then empty outputs are returned, so the calling test carries on to its own checks.
Outputs run_ok(EGraph& eg, std::string_view text) {
  auto r = eg.parse_and_run_program(std::nullopt, text);
  if (!r) ADD_FAILURE() << text << "\n" << r.error().message();
  return r ? *r : Outputs{};
}

// The name must be known to both the function table and the type information. A false result
// doesn't tell which of the two lacks it.
bool has_function(const EGraph& eg, std::string_view name) {
  return eg.functions().contains(EngineSymbol(name)) &&
         eg.type_info().func_type(EngineSymbol(name)) != nullptr;
}

TEST(EngineObject, FreshEngineHasOnlyTheEmptyDefaultRulesetAndRunningItUpdatesNothing) {
  EGraph eg;
  const auto& sets = eg.state().rulesets;
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets.begin()->first, EngineSymbol());
  EXPECT_FALSE(sets.begin()->second.combined);
  EXPECT_TRUE(sets.begin()->second.rules.empty());
  EXPECT_TRUE(eg.functions().empty());
  EXPECT_EQ(eg.recent_run_report(), nullptr);
  EXPECT_EQ(eg.extract_report(), nullptr);
  EXPECT_TRUE(run_ok(eg, "").empty());

  // Even a run without rules leaves a report behind: the pointer was null before and is set now,
  // with updated still false.
  run_ok(eg, "(run 5)");
  ASSERT_NE(eg.recent_run_report(), nullptr);
  EXPECT_FALSE(eg.recent_run_report()->updated);
  // One pass of two timestamp steps, then the repeat stops: nothing changed.
  EXPECT_EQ(eg.timestamp(), 2u);
}

// Rules whose actions only add rows skip the interpreter and buffer only the
// match values they read. The same rule with one more action that changes
// nothing (a primitive whose result is dropped) takes the interpreter: both
// must leave the same rows in the same order, the same fresh classes and
// the same match counts.
TEST(EngineObject, PlainInsertRulesMatchTheInterpreter) {
  // The edges hold the cycle 1, 2, 3 and a loop on 4. Some path rows exist beforehand, so inserts
  // also meet duplicates. (Mk 2) is left out on purpose of the list, so rules that build Mk must
  // both find existing classes and make a fresh one.
  const std::string decls =
      "(datatype N (Mk i64) (Pair N N))\n"
      "(relation edge (i64 i64))\n(relation path (i64 i64))\n"
      "(relation tag (i64 i64 i64))\n(relation flag (i64))\n"
      "(edge 1 2)\n(edge 2 3)\n(edge 3 1)\n(edge 1 3)\n(edge 3 4)\n(edge 4 4)\n"
      "(path 4 1)\n(path 2 2)\n(Mk 1)\n(Mk 3)\n(Mk 4)\n";
  // The rows are printed rather than counted, because a difference in row order or in the classes
  // would not show in the sizes.
  const std::string tail =
      "(run-schedule (saturate (run)))\n"
      "(print-function path 100)\n(print-function tag 100)\n(print-function flag 100)\n"
      "(print-function Mk 100)\n(print-function Pair 100)\n(print-size)\n";
  struct Case {
    const char* query;
    const char* actions;
  };
  // The rows differ in what the actions read: all match values, a table the query itself scans, a
  // subset (c is not used in the third), constants alone, and constructor calls that may make
  // classes. (edge a a) matches just the row (4 4).
  const Case cases[] = {
      {"(edge a b)", "(path a b)"},
      {"(path a b) (edge b c)", "(path a c)"},
      {"(edge a b) (edge b c) (edge c d)", "(path d a) (tag 7 d b)"},
      {"(edge a a)", "(flag 1)"},
      {"(edge a b)", "(Mk b) (Mk a)"},
      {"(edge a b) (Mk a)", "(Mk b) (tag b 0 a)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " => " + c.actions);
    std::string results[2];
    std::uint64_t matches[2] = {0, 0};
    // Each variant gets its own engine, so class numbering and row order start from the same point
    // and can be compared as text.
    for (int interpreted = 0; interpreted < 2; ++interpreted) {
      EGraph eg;
      // The name is fixed to "r" because the match count is looked up under it below.
      const std::string rule = fmt::format("(rule ({}) ({}{}) :name \"r\")\n", c.query, c.actions,
                                           interpreted ? " (let z (+ 0 0))" : "");
      run_ok(eg, decls + rule);
      const auto& rules = eg.state().rulesets.begin()->second.rules;
      ASSERT_EQ(rules.size(), 1u);
      // Makes sure the two variants really take different routes. If the extra action did not
      // clear inserts, the comparison would set one route against itself.
      EXPECT_EQ(rules.begin()->second.inserts.has_value(), interpreted == 0);
      for (const auto& t : run_ok(eg, tail)) results[interpreted] += t + "\n";
      matches[interpreted] = eg.overall_run_report().num_matches_per_rule.at(EngineSymbol("r"));
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(matches[0], matches[1]);
    // Two rules that match nothing would agree as well, so at least one match is required.
    EXPECT_GT(matches[0], 0u);
  }
}

TEST(EngineObject, TypeInfoRegistersBaseSortsAndEveryDeclaration) {
  EGraph eg;
  for (const char* s : {"Unit", "String", "bool", "i64", "f64", "BigInt", "BigRat"})
    EXPECT_NE(eg.type_info().sort(EngineSymbol(s)), nullptr) << s;
  // Asking for an unknown sort gives null, not a fault; the same lookup succeeds once the datatype
  // is declared.
  EXPECT_EQ(eg.type_info().sort(EngineSymbol("Math")), nullptr);
  run_ok(eg, "(datatype Math (Num i64) (Add Math Math)) (let two (Num 2))");
  const SortHandle math = eg.type_info().sort(EngineSymbol("Math"));
  ASSERT_NE(math, nullptr);
  EXPECT_TRUE(math->is_eq_sort());
  const FuncType* add = eg.type_info().func_type(EngineSymbol("Add"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->subtype, FunctionSubtype::Constructor);
  ASSERT_EQ(add->input.size(), 2u);
  EXPECT_EQ(add->input[1]->name(), EngineSymbol("Math"));
  EXPECT_EQ(add->output->name(), EngineSymbol("Math"));
  // The global became a function without inputs holding one row.
  EXPECT_NE(eg.type_info().global_type(EngineSymbol("two")), nullptr);
  EXPECT_TRUE(eg.functions().contains(EngineSymbol("two")));
  EXPECT_EQ(eg.function_by_name(EngineSymbol("two")).nodes().len(), 1u);
}

TEST(EngineObject, PopRestoresTheSavedCopyButKeepsMessagesReportsAndExtraction) {
  EGraph eg;
  run_ok(eg, "(relation base (i64)) (base 1)");
  const std::uint64_t counter = eg.symbol_gen().counter();
  const Timestamp ts = eg.timestamp();
  eg.push_snapshot();
  EXPECT_EQ(eg.snapshot_depth(), 1u);
  // Advances the counter after the snapshot, so that a pop which forgot to restore it would hand
  // out a different name for the same draw below.
  const EngineSymbol drawn = eg.symbol_gen().fresh("probe");
  // Collect texts without handing them over: the program ends in an error.
  auto r = eg.parse_and_run_program(std::nullopt,
                                    "(datatype M (A i64)) (let a (A 7)) (base 2)"
                                    "(rule ((base x)) ((A x))) (run 3) (extract a) (print-size base)"
                                    "(fail (check (base 5))) (check (base 9))");
  // Just the final check on (base 9) fails. By then the extraction and the size have been
  // collected, and as the call returns an error they stay in the engine.
  ASSERT_FALSE(r);
  EXPECT_NE(eg.timestamp(), ts);

  ASSERT_TRUE(eg.pop_snapshot());
  EXPECT_EQ(eg.snapshot_depth(), 0u);
  EXPECT_FALSE(has_function(eg, "A"));
  EXPECT_EQ(eg.type_info().sort(EngineSymbol("M")), nullptr);
  EXPECT_EQ(eg.function_by_name(EngineSymbol("base")).nodes().len(), 1u);
  EXPECT_EQ(eg.timestamp(), ts);
  // Has to come before the next draw, which moves the counter again.
  EXPECT_EQ(eg.symbol_gen().counter(), counter);
  EXPECT_EQ(eg.symbol_gen().fresh("probe"), drawn);  // the counter reverted
  EXPECT_TRUE(eg.state().rulesets.begin()->second.rules.empty());
  // Carried over: the texts, the run reports and the last extraction.
  ASSERT_NE(eg.messages(), nullptr);
  // The "2" is the size of base before the pop, rows 1 and 2, although the table is back to one
  // row.
  EXPECT_EQ(*eg.messages(), (std::vector<std::string>{"(A 7)", "2"}));
  EXPECT_TRUE(eg.overall_run_report().updated);
  ASSERT_NE(eg.recent_run_report(), nullptr);
  EXPECT_TRUE(eg.recent_run_report()->updated);
  ASSERT_NE(eg.extract_report(), nullptr);
  const auto* best = std::get_if<ExtractReport::Best>(&eg.extract_report()->node);
  ASSERT_NE(best, nullptr);
  // The report holds its own term DAG, so the term still prints after the pop has removed the
  // constructor A. Its cost of 2 is 1 for A and 1 for the i64 child.
  EXPECT_EQ(best->termdag->to_string(best->term), "(A 7)");
  EXPECT_EQ(best->cost, 2u);
  // The next successful program hands the kept texts over first.
  EXPECT_EQ(run_ok(eg, "(print-size base)"), (Outputs{"(A 7)", "2", "1"}));
}

TEST(EngineObject, NestedPushesUnwindInOrderAndAnEmptyPopChangesNothing) {
  EGraph eg;
  // With nothing pushed, pop returns an error of the Pop kind rather than throwing.
  auto pop = eg.pop_snapshot();
  ASSERT_FALSE(pop);
  EXPECT_NE(pop.error().as<EngineError::Pop>(), nullptr);
  run_ok(eg, "(relation r (i64)) (r 0)");
  eg.push_snapshot();
  run_ok(eg, "(r 1)");
  eg.push_snapshot();
  run_ok(eg, "(r 2) (relation q (i64))");
  // Looks the function up by name on each call, because a pop puts a saved copy in place and a
  // reference taken before it should not be relied on.
  const auto rows = [&] { return eg.function_by_name(EngineSymbol("r")).nodes().len(); };
  EXPECT_EQ(rows(), 3u);
  ASSERT_TRUE(eg.pop_snapshot());
  EXPECT_EQ(rows(), 2u);
  EXPECT_FALSE(has_function(eg, "q"));
  ASSERT_TRUE(eg.pop_snapshot());
  EXPECT_EQ(rows(), 1u);
  ASSERT_FALSE(eg.pop_snapshot());
  EXPECT_EQ(rows(), 1u);
}

TEST(EngineObject, ExtractReportsTheBestTermOrTheVariants) {
  EGraph eg;
  // The union puts (F (A)) and (B) in one class. Five variants are asked for and two exist; (B)
  // comes first because it is declared before F.
  run_ok(eg, "(datatype M (A) (B) (F M)) (let f (F (A))) (union f (B)) (extract f 5)");
  ASSERT_NE(eg.extract_report(), nullptr);
  const auto* variants = std::get_if<ExtractReport::Variants>(&eg.extract_report()->node);
  ASSERT_NE(variants, nullptr);
  std::vector<std::string> texts;
  for (const Term& t : variants->terms) texts.push_back(variants->termdag->to_string(t));
  EXPECT_EQ(texts, (std::vector<std::string>{"(B)", "(F (A))"}));
  // Without a count the report switches from Variants to Best, where (B) at cost 1 beats (F (A))
  // at cost 2.
  run_ok(eg, "(extract f)");
  const auto* best = std::get_if<ExtractReport::Best>(&eg.extract_report()->node);
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(best->termdag->to_string(best->term), "(B)");
  EXPECT_EQ(best->cost, 1u);
  // A failed extraction leaves the last report alone.
  ASSERT_FALSE(eg.parse_and_run_program(std::nullopt, "(extract 3 1)"));
  EXPECT_NE(std::get_if<ExtractReport::Best>(&eg.extract_report()->node), nullptr);
}

TEST(EngineObject, ShowDesugaredPrintsEachCommandAndRunsOnlyPushAndPop) {
  EGraph eg;
  eg.set_run_mode(RunMode::ShowDesugared);
  const Outputs out =
      run_ok(eg, "(relation r (i64)) (r 1) (push 2) (pop) (datatype M (F M) (G M))"
             "(rewrite (F a) (G a)) (panic \"no\")");
  EXPECT_TRUE(eg.functions().empty());  // nothing declared, inserted or run
  // (push 2) and (pop) do take effect in this mode: two snapshots less one leaves one.
  EXPECT_EQ(eg.snapshot_depth(), 1u);
  // A lower bound, since one source command may print as several. The first four texts have known
  // places and the panic is found from the end.
  ASSERT_GE(out.size(), 6u);
  EXPECT_NE(out[0].find("(relation r (i64))"), std::string::npos) << out[0];
  EXPECT_EQ(out[1], "(r 1)");
  EXPECT_EQ(out[2], "(push 2)");
  EXPECT_EQ(out[3], "(pop 1)");
  EXPECT_EQ(out.back(), "(panic \"no\")");
}

// One log record. The strings are owned copies, because the sink receives views that may not
// outlast the call.
struct Captured {
  log::Level level;
  std::string target, text;
};

// Installs a capturing sink; removes it and every level change afterwards.
class LogCapture {
 public:
  // The sink captures this, so the object must stay where it is until its destructor has taken the
  // sink away.
  LogCapture() {
    log::set_log_sink([this](log::Level l, std::string_view t, std::string_view m) {
      records.push_back({l, std::string(t), std::string(m)});
    });
  }
  // Log settings are shared by the whole process, so anything left set would change what later
  // tests see.
  ~LogCapture() {
    log::set_log_sink({});
    log::clear_target_levels();
    log::set_max_level(log::Level::Info);
  }
  // The target must be equal, while the text may sit anywhere in the record.
  bool has(std::string_view target, std::string_view text) const {
    for (const auto& r : records)
      if (r.target == target && r.text.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<Captured> records;
};

TEST(EngineLog, TargetLevelsFilterRecordsByTheLongestHeadingTarget) {
  // Each row sets levels and says which of three messages should get through. In the third, Warn
  // on "trellune" silences the engine message, while the longer "trellune::actions" at Info wins
  // for the extraction message.
  struct Case {
    std::vector<std::pair<const char*, log::Level>> levels;
    bool engine_info, actions_info, join_debug;
  } cases[] = {
      {{}, true, true, false},
      {{{"trellune::actions", log::Level::Off}}, true, false, false},
      {{{"trellune", log::Level::Warn}, {"trellune::actions", log::Level::Info}}, false, true,
       false},
      {{{"trellune", log::Level::Debug}, {"trellune::gj", log::Level::Debug}}, true, true, true},
      // "trellune::g" does not head "trellune::gj".
      {{{"trellune::g", log::Level::Debug}}, true, true, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // Built anew for each row, so the destructor clears one row's levels before the next. Declared
    // before the engine, it also outlives it, and a record logged while the engine is destroyed
    // still has a place to go.
    LogCapture cap;
    for (const auto& [t, l] : cases[i].levels) log::set_target_level(t, l);
    EGraph eg;
    // One program sets off all three messages: a declaration, a rule matching the single row of r,
    // and an extraction costing 1 + 1.
    run_ok(eg,
           "(datatype M (A i64)) (relation r (i64)) (rule ((r x)) ((A x))) (r 1) (run 1)"
           "(extract (A 1))");
    EXPECT_EQ(cap.has(log::kEngine, "Declared function"), cases[i].engine_info);
    EXPECT_EQ(cap.has(log::kActions, "extracted with cost 2: (A 1)"), cases[i].actions_info);
    EXPECT_EQ(cap.has(log::kJoin, "Matched 1 times"), cases[i].join_debug);
  }
}

}  // namespace
}  // namespace trellune
