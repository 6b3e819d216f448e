// Printer of the rule language and the texts of engine errors.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "trellune/ast/parse.hpp"
#include "trellune/ast/print.hpp"
#include "trellune/error.hpp"
#include "trellune/registry/type_info.hpp"

using namespace trellune;

namespace {

// A rejected text is recorded as a failure but does not end the test, and an empty vector comes
// back. Callers that index the result therefore assert its size first. The Parser is new on each
// call, so nothing one text defines can affect how the next is read.
std::vector<Command> parse(std::string_view text) {
  Parser p;
  auto r = p.parse_program(std::nullopt, text);
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().to_string());
  return r ? *r : std::vector<Command>{};
}

// Commands are separated by one line feed with none after the last, so an empty list gives an
// empty string and a single command gives just its to_text form.
std::string print_all(const std::vector<Command>& cmds) {
  std::string out;
  for (std::size_t i = 0; i < cmds.size(); ++i) {
    if (i) out.push_back('\n');
    print(out, cmds[i]);
  }
  return out;
}

}  // namespace

// The parsed command is compared with its own source, so an entry must hold one command, already
// in the printer's normal form. "(extract e)" could not stand here, because it prints as "(extract
// e 0)"; such texts belong in NormalisedForms.
TEST(TrellunePrinter, CommandsPrintBackExactly) {
  // Texts whose printed form is the text itself.
  const char* texts[] = {
      "(rewrite (Mul (Num -1) (Mul (Num -1) ?x)) ?x :ruleset explore)",
      "(rewrite (f x) (g x) :subsume :when ((= x 1) (h x)) :ruleset r)",
      "(birewrite (Add a b) (Add b a))",
      "(set-option node_limit 100)",
      "(sort S)",
      "(sort V (Vec i64))",
      "(sort M (Map i64 String))",
      "(datatype Expr (Num i64) (Add Expr Expr :cost 2) (Nil))",
      "(datatype* (E (Num i64)) (sort L (Vec E)))",
      "(constructor C (i64 i64) E :cost 3)",
      "(constructor C () E :unextractable)",
      "(relation edge (i64 i64))",
      "(function f (i64) i64 :merge (max old new))",
      "(function f () i64 :no-merge)",
      "(ruleset r)",
      "(unstable-combined-ruleset c a b)",
      "(union a b)",
      "(let x (f 1))",
      "(set (g 1 2) 3)",
      "(delete (g 1 2))",
      "(subsume (g 1))",
      "(extract e 3)",
      "(panic \"boom\")",
      "(f 1 2.5 \"s\" true ())",
      "(print-stats)",
      "(simplify (run r) (Add (Num 1) (Num 2)))",
      "(query-extract :variants 2 (f 1))",
      "(check (= (f 1) 2) (g 3))",
      "(print-function f 10)",
      "(print-size f)",
      "(input f \"data.tsv\")",
      "(output \"out.txt\" (f 1) (g 2))",
      "(push 2)",
      "(pop 3)",
      "(fail (check (= a b)))",
      "(include \"lib.egg\")",
  };
  for (const char* text : texts) {
    auto cmds = parse(text);
    // The assertion guards cmds[0] below. It ends the whole test at the first text that does not
    // give one command, while a wrong printed form is reported and the loop goes on.
    ASSERT_EQ(cmds.size(), 1u) << text;
    EXPECT_EQ(to_text(cmds[0]), text);
  }
}

// Covers texts whose printed form differs from what was written. Omitted counts are filled in
// (push becomes 1, extract becomes 0), an empty argument list leaves a blank after the head as in
// "(f )", and the short run form is spelled out as a schedule.
TEST(TrellunePrinter, NormalisedForms) {
  struct Case {
    const char* text;
    const char* printed;
  };
  // In the float case 3.0 keeps its ".0", since a bare 3 would read back as an integer. 1e20 is
  // written out in full, and because that number is beyond the 64-bit integer range it still reads
  // back as a float. In the schedules, the members of run-schedule, saturate and repeat are
  // printed inside an explicit seq, even when there is one member.
  const Case cases[] = {
      {"(extract e)", "(extract e 0)"},
      {"(push)", "(push 1)"},
      {"(pop)", "(pop 1)"},
      {"(query-extract (f))", "(query-extract :variants 0 (f ))"},
      {"(f)", "(f )"},
      {"(sort S (Vec))", "(sort S (Vec ))"},
      {"(check)", "(check )"},
      {"(print-size)", "(print-size )"},
      {"(run 5)", "(run-schedule (repeat 5 (run)))"},
      {"(run r 5 :until (f))", "(run-schedule (repeat 5 (run r :until (f ))))"},
      {"(run-schedule (run r :until))", "(run-schedule (seq (run r :until )))"},
      {"(run-schedule (run r :until (= a b)) (run))",
       "(run-schedule (seq (run r :until (= a b)) (run)))"},
      {"(run-schedule (saturate a b))", "(run-schedule (seq (saturate (seq (run a) (run b)))))"},
      {"(run-schedule (repeat 2 a))", "(run-schedule (seq (repeat 2 (seq (run a)))))"},
      {"(f 3.0 1e20 -0.0 0.1 NaN inf -inf 2.5)",
       "(f 3.0 100000000000000000000 -0.0 0.1 NaN inf -inf 2.5)"},
      {"(output \"a\\\"b\\\\c\\n\")", "(output \"a\\\"b\\\\c\\n\" )"},
  };
  for (const auto& c : cases) {
    auto cmds = parse(c.text);
    ASSERT_EQ(cmds.size(), 1u) << c.text;
    EXPECT_EQ(to_text(cmds[0]), c.printed) << c.text;
  }
}

// Checks exact white space: the second fact and the second action line up under the first one
// inside their parentheses, and the actions start on a line of their own.
TEST(TrellunePrinter, RuleLayout) {
  // The three literals join into one text with nothing between the rules. The closing parenthesis
  // alone ends a command.
  auto cmds = parse(
      "(rule ((f x) (g x)) ((union x y)) :ruleset r :name \"n\")"
      "(rule () ())"
      "(rule ((f x)) ((h x) (k x)))");
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(to_text(cmds[0]),
            "(rule ((f x)\n"
            "       (g x))\n"
            "      ((union x y))\n"
            "        :ruleset r :name \"n\")");
  // A rule with neither ruleset nor name still gets its last line, which then holds just blanks
  // and the closing parenthesis.
  EXPECT_EQ(to_text(cmds[1]), "(rule ()\n      ()\n         )");
  EXPECT_EQ(to_text(cmds[2]),
            "(rule ((f x))\n"
            "      ((h x)\n"
            "       (k x))\n"
            "         )");
  // The printed rule reads back as the same rule.
  auto again = parse(to_text(cmds[0]));
  ASSERT_EQ(again.size(), 1u);
  // The two rules were read from texts with different layouts, so this equality must not depend on
  // where in the source a command stood.
  EXPECT_EQ(again[0], cmds[0]);
}

// Each value goes from a literal to its quoted text, through the parser and back to a literal.
// Comparing values instead of texts leaves the choice of escapes open; the two checks at the end
// fix the spelling for a few characters.
TEST(TrellunePrinter, StringLiteralsReadBackToTheSameValue) {
  // The value with an embedded NUL is built with its length, 8, because construction from a plain
  // C string would stop after "nul" and the NUL would never be tested.
  const std::string values[] = {
      "plain",
      "quote \" inside",
      "back\\slash",
      "tab\tand\nline",
      "cr\rnul",
      std::string("nul\0byte", 8),
      "bell\a esc\x1b",
      "é ü ✓ \U0001F600",
      "zero\u200bwidth",
      "it's",
      // Malformed bytes, overlong quote and NUL among them, are kept as they are.
      "stray \xff byte",
      "overlong \xc0\xa2 quote",
      "overlong \xc0\x80 nul",
      "cut \xe2\x82",
  };
  for (const std::string& v : values) {
    const Literal lit = Literal::String(EngineSymbol(v));
    const std::string text = "(f " + lit.to_string() + ")";
    auto cmds = parse(text);
    ASSERT_EQ(cmds.size(), 1u) << text;
    // A call at top level is parsed as an expression wrapped in an action wrapped in a command, so
    // three steps lead to its arguments.
    const auto& call =
        *cmds[0].as<Command::ActionCommand>()->action.as<Action::ExprAction>()->expr.as_call();
    ASSERT_EQ(call.args.size(), 1u);
    EXPECT_EQ(call.args[0].as_lit()->value, lit) << text;
  }
  EXPECT_EQ(Literal::String(EngineSymbol("a\"b")).to_string(), "\"a\\\"b\"");
  EXPECT_EQ(quote_text("\x01\u0301"), "\"\\u{1}\\u{301}\"");
}

TEST(TrellunePrinter, UnprintableCharactersAreEscapedByCode) {
  struct Case {
    const char* text;
    const char* quoted;
  };
  const Case cases[] = {
      {"e\u0301", "\"e\\u{301}\""},       // combining acute accent
      {"\u20dd", "\"\\u{20dd}\""},        // enclosing circle
      {"a\u200db", "\"a\\u{200d}b\""},    // zero-width joiner (format)
      {"\u0378", "\"\\u{378}\""},         // unassigned
      {"\U000E0001", "\"\\u{e0001}\""},   // language tag (format)
      {"\U0010FFFF", "\"\\u{10ffff}\""},  // noncharacter
      {"\u2029", "\"\\u{2029}\""},        // paragraph separator
      {"\u0085", "\"\\u{85}\""},          // C1 control
      {"\u00e9\u00a0\u0416\u4e2d\U0001F600", "\"\u00e9\u00a0\u0416\u4e2d\U0001F600\""},
      {"\uE000", "\"\uE000\""},  // private use stays
      {"~ '", "\"~ '\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote_text(c.text), c.quoted) << c.text;
    auto cmds = parse("(f " + quote_text(c.text) + ")");
    ASSERT_EQ(cmds.size(), 1u);
    const auto& call =
        *cmds[0].as<Command::ActionCommand>()->action.as<Action::ExprAction>()->expr.as_call();
    EXPECT_EQ(call.args[0].as_lit()->value.expect_string().str(), c.text);
  }
}

// The comparison is exact, without a tolerance, so the printer has to give enough digits to
// identify the double. 5e-324, the smallest positive double, and 1e300 cover the far ends. NaN
// cannot be in this list because it does not compare equal to itself.
TEST(TrellunePrinter, FloatsReadBackToTheSameValue) {
  const double values[] = {0.1, 1e20, 1e300, 5e-324, -2.5, 3.0, 123456789.125, -0.0, 1e-7};
  for (double v : values) {
    const std::string text = Literal::Float(v).to_string();
    auto cmds = parse("(f " + text + ")");
    ASSERT_EQ(cmds.size(), 1u) << text;
    const auto& arg =
        cmds[0].as<Command::ActionCommand>()->action.as<Action::ExprAction>()->expr.as_call()->args
            [0];
    // The kind is checked before the value: 3.0 printed as "3" would come back as an integer
    // literal.
    ASSERT_TRUE(arg.as_lit() && arg.as_lit()->value.is_float()) << text;
    // The sign needs its own check because -0.0 == 0.0 holds, so the value comparison below would
    // not notice a lost minus sign.
    EXPECT_EQ(std::signbit(arg.as_lit()->value.expect_float()), std::signbit(v)) << text;
    EXPECT_EQ(arg.as_lit()->value.expect_float(), v) << text;
  }
}

// Parses a program, prints it, parses the output and compares the two command lists one by one.
// The commands are printed together by print_all, so this also shows that neighbouring commands
// stay separate when read back.
TEST(TrellunePrinter, RoundTripOfAProgram) {
  const char* program = R"(
    (datatype Math (Num i64) (Var String) (Add Math Math) (Mul Math Math))
    (function depth (Math) i64 :merge (min old new))
    (relation seen (Math))
    (ruleset shrink)
    (rewrite (Add ?x (Num 0)) ?x :ruleset shrink)
    (birewrite (Mul ?a ?b) (Mul ?b ?a))
    (rule ((= e (Add a b)) (seen e)) ((set (depth e) 1) (union e (Add b a))) :name "comm")
    (let start (Add (Num 1) (Var "x")))
    (run-schedule (repeat 3 (saturate shrink) (run)))
    (check (= start (Add (Num 1) (Var "x"))))
    (query-extract :variants 1 start)
    (fail (check (seen start)))
    (push) (pop)
  )";
  auto tree1 = parse(program);
  // The count covers push and pop separately, although they share a line. If a command is added
  // before run-schedule, both this number and the index 8 used below must change.
  ASSERT_EQ(tree1.size(), 14u);
  const std::string text1 = print_all(tree1);
  auto tree2 = parse(text1);
  ASSERT_EQ(tree2.size(), tree1.size());
  // A printed schedule reads back wrapped in one more sequence (run-schedule
  // and saturate/repeat hold their members as a sequence); all else is equal.
  for (std::size_t i = 0; i < tree1.size(); ++i) {
    if (tree1[i].as<Command::RunScheduleCommand>()) continue;
    EXPECT_EQ(tree2[i], tree1[i]) << to_text(tree1[i]);
  }
  const auto* sched = tree2[8].as<Command::RunScheduleCommand>();
  ASSERT_TRUE(sched);
  // Each form that holds a sequence gains one level on reading back. The first print has one seq
  // under run-schedule, one under repeat and one under saturate; the parser wraps each again, so
  // all three show up here as "(seq (seq ...".
  EXPECT_EQ(to_text(tree2[8]),
            "(run-schedule (seq (seq (repeat 3 (seq (seq (saturate (seq (seq (run shrink)))) "
            "(run)))))))");
}

TEST(TrellunePrinter, MutatedProgramsPrintBackToEqualCommands) {
  // Byte-level mutations of programs that use every form: whatever still
  // parses prints to text that reads back to an equal command (schedules
  // aside, which read back one sequence deeper).
  const std::string seeds[] = {
      "(datatype* (E (Num i64) (Add E E :cost 2)) (sort L (Vec E)))",
      "(constructor C (i64 E) E :cost 3) (relation r (i64)) (function f () E :no-merge)",
      "(function g (i64) i64 :merge (max old new)) (unstable-combined-ruleset c a b)",
      "(rule ((= e (Add a b)) (f x)) ((union e b) (set (g 1) 2) (delete (g 3)) (subsume (f)) "
      "(let y 1) (extract e 2) (panic \"p\\\"q\")) :ruleset rs :name \"n\\\\m\")",
      "(rewrite (Add a b) (Add b a) :when ((= a (Num 1)) (f a)) :subsume :ruleset rs)",
      "(birewrite (Mul a b) (Mul b a) :when ((f a))) (print-function f 10) (print-size g)",
      "(query-extract :variants 3 (f 1)) (check (= a b) (f \"s\\t\" 1.5 NaN -inf true ()))",
      "(input f \"in.csv\") (output \"o\\u{7f}t\" (f 1) x) (push 2) (pop) (include \"a\")",
      "(set-option n 1) (let s \"\xc3\xa9\\u{301}\\0\\r\") (let z 1e20) (let w -0.0) (fail (let g "
      "1))",
  };
  // Pieces chosen to disturb the structure: parentheses, quotes, a backslash, comment starts,
  // option keys without values, numbers, and bytes outside ASCII, some of them malformed UTF-8.
  const char* inserts[] = {"(",     ")",  " ",  "\"",  "\\",   ":cost",    ":when",
                           ":name", "1",  "-1", "1.5", "\xff", "\xc0\xa2", "\xe2\x80\xa8",
                           ";",     "\n", "()"};
  // The seed is fixed and the raw output is reduced with %, without the standard distributions,
  // whose results may differ between library implementations. A failing text therefore turns up
  // again on the next run.
  std::mt19937 rng(11);
  int compared = 0;
  for (int iter = 0; iter < 4000; ++iter) {
    std::string text = seeds[rng() % std::size(seeds)];
    // Starts at 0 to 3 and counts down through 0, which makes one to four mutations per text. The
    // cast to int matters: an unsigned m would never drop below zero and the loop would not end.
    for (int m = static_cast<int>(rng() % 4); m >= 0; --m) {
      // The position may equal the size. That is valid for erase, which then removes nothing, and
      // for insert, which appends. Overwriting has no byte to replace there, hence the bounds
      // check in the default branch.
      const std::size_t at = rng() % (text.size() + 1);
      switch (rng() % 3) {
        case 0:
          text.erase(at, 1 + rng() % 6);
          break;
        case 1:
          text.insert(at, inserts[rng() % std::size(inserts)]);
          break;
        default:
          if (at < text.size()) text[at] = static_cast<char>(rng());
      }
    }
    // The parse helper is not used here because it records a test failure for rejected text, and
    // rejection is an expected outcome for a mutated program.
    Parser parser;
    auto cmds = parser.parse_program(std::nullopt, text);
    if (!cmds) continue;
    for (const Command& c : *cmds) {
      const std::string printed = to_text(c);
      Parser again;
      auto back = again.parse_program(std::nullopt, printed);
      // This holds for schedules too: their printed text must still parse to exactly one command,
      // even though the equality check below leaves them out.
      ASSERT_TRUE(back && back->size() == 1) << text << "\n=> " << printed;
      // simplify is left out along with run-schedule because it also carries a schedule.
      if (c.as<Command::RunScheduleCommand>() || c.as<Command::SimplifyCommand>()) continue;
      EXPECT_EQ(back->front(), c) << text << "\n=> " << printed;
      ++compared;
    }
  }
  // Without a lower limit the test would also pass if the parser refused nearly all the mutated
  // texts and hardly anything were compared.
  EXPECT_GT(compared, 1000);
}

TEST(TrelluneEngineError, Texts) {
  auto file = SourceFile::make(std::string("prog.egg"), "(push)\n(x)\n(pop 1)\n");
  // Offsets count bytes from 0 and the end is exclusive. The first two lines take 7 and 4 bytes,
  // so "(pop 1)" covers 11 up to 18. The message counts from 1 and includes the last column, which
  // gives 3:1-7.
  const Span pop_span = Span::text(file, 11, 18);
  EXPECT_EQ(EngineError(EngineError::Pop{pop_span}).message(),
            "In 3:1-7 of prog.egg: (pop 1)\nTried to pop too much");

  // This source has no name, so the messages built from it lack the "of ..." part seen above.
  const Span s = Span::text(SourceFile::make(std::nullopt, "abc"), 0, 3);
  EXPECT_EQ(EngineError(EngineError::ExpectFail{s}).message(),
            "In 1:1-3: abc\nCommand should have failed.");
  EXPECT_EQ(EngineError(EngineError::NoSuchRuleset{EngineSymbol("r"), s}).message(),
            "In 1:1-3: abc\nNo such ruleset: r");
  EXPECT_EQ(EngineError(EngineError::CombinedRulesetError{EngineSymbol("c"), s}).message(),
            "In 1:1-3: abc\nAttempted to add a rule to combined ruleset c. Combined rulesets may "
            "only depend on other rulesets.");
  EXPECT_EQ(EngineError(ParseError{s, "expected fact"}).message(),
            "In 1:1-3: abc\nparse error: expected fact");
  EXPECT_EQ(EngineError(NotFoundError{"No value found for f [Value { bits: 1 }]"}).message(),
            "Not found: No value found for f [Value { bits: 1 }]");
  // The debug form quotes and escapes its text, so the quotes and the line feed in the message
  // appear as escape sequences.
  EXPECT_EQ(NotFoundError{"say \"hi\"\n"}.to_debug_string(),
            "NotFoundError(\"say \\\"hi\\\"\\n\")");
  EXPECT_EQ(EngineError(EngineError::MergeError{EngineSymbol("f"), Value(1), Value(2)}).message(),
            "Illegal merge attempted for function f, Value { bits: 1 } != Value { bits: 2 }");
  EXPECT_EQ(EngineError(EngineError::SubsumeMergeError{EngineSymbol("f")}).message(),
            "Cannot subsume function with merge: f");
  EXPECT_EQ(EngineError(EngineError::ExtractError{Value(7)}).message(),
            "extraction failure: Value { bits: 7 }");
  // With no errors to list, the heading and its line feed remain. The check error below behaves
  // the same way with no facts.
  EXPECT_EQ(EngineError(EngineError::TypeErrors{}).message(), "Errors:\n");
  EXPECT_EQ(EngineError(EngineError::CheckError{{}, s}).message(),
            "In 1:1-3: abc\nCheck failed: \n");

  Parser p;
  auto facts = p.parse_program(std::nullopt, "(check (= (f 1) 2) (g x))");
  ASSERT_TRUE(facts);
  auto check = facts->front().as<Command::CheckCommand>();
  // Facts are printed in source form, one to a line, with no line feed after the last.
  EXPECT_EQ(EngineError(EngineError::CheckError{check->facts, s}).message(),
            "In 1:1-3: abc\nCheck failed: \n(= (f 1) 2)\n(g x)");

  // The end of the message is the error code's own text, which comes from the standard library, so
  // its wording depends on the platform.
  const auto io = EngineError(EngineError::IoError{
      "out.txt", std::make_error_code(std::errc::no_such_file_or_directory), s});
  EXPECT_EQ(io.message(), "In 1:1-3: abc\nIO error: out.txt: No such file or directory");
  EXPECT_EQ(io.code(), "IoError");
  EXPECT_FALSE(io.remediation().empty());
  EXPECT_EQ(EngineError(EngineError::Pop{s}).to_debug_string(), "Pop(In 1:1-3: abc)");
}

// A type error wrapped in an EngineError keeps its message unchanged, with no second position or
// prefix. In a group, the messages follow the heading separated by line feeds, and a repeated
// error is listed again instead of being merged.
TEST(TrelluneEngineError, TypeErrorsAreShownAlone) {
  const Span s = Span::text(SourceFile::make(std::nullopt, "abc"), 0, 3);
  TypeError te = TypeError::Unbound{EngineSymbol("x"), s};
  EXPECT_EQ(EngineError(te).message(), te.message());
  EXPECT_EQ(EngineError(EngineError::TypeErrors{{te}}).message(), "Errors:\n" + te.message());
  EXPECT_EQ(EngineError(EngineError::TypeErrors{{te, te}}).message(),
            "Errors:\n" + te.message() + "\n" + te.message());
}

// The primitive's name appears once in the sentence and once as the head of the failed call,
// followed by the argument values.
TEST(TrelluneEngineError, PrimitiveErrorNamesThePrimitiveTwice) {
  TypeInfo info = TypeInfo::make_default();
  const auto* plus = info.primitives(EngineSymbol("+"));
  ASSERT_TRUE(plus && !plus->empty());
  EXPECT_EQ(EngineError(EngineError::PrimitiveError{plus->front(), {Value(1), Value(2)}}).message(),
            "Evaluating primitive + failed. (+ Value { bits: 1 } Value { bits: 2 })");
  // Without arguments the blank after the name remains, as it does when the printer writes "(f )".
  EXPECT_EQ(EngineError(EngineError::PrimitiveError{plus->front(), {}}).message(),
            "Evaluating primitive + failed. (+ )");
}

// The name contains both quotes and a backslash. The test looks at the escaped spelling in the
// printed rule and then at the value read back, so an error made the same way in printing and
// reading would still be noticed.
TEST(TrellunePrinter, RuleNamesReadBack) {
  auto cmds = parse("(rule ((f x)) ((g x)) :name \"say \\\"hi\\\" \\\\ there\")");
  ASSERT_EQ(cmds.size(), 1u);
  const std::string text = to_text(cmds[0]);
  EXPECT_NE(text.find(":name \"say \\\"hi\\\" \\\\ there\""), std::string::npos) << text;
  auto again = parse(text);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].as<Command::RuleCommand>()->name.str(), "say \"hi\" \\ there");
}
