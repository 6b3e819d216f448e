// Command, action, fact, schedule and expression parsers of the rule language.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <random>

#include "trellune/ast/parse.hpp"
#include "trellune/ast/print.hpp"

using namespace trellune;

namespace {

// Uses a new parser for each call, so no macro or counter carries over from one case to the next.
// The result is returned by value and remains usable after the parser is gone.
ParseResult<std::vector<Command>> parse(std::string_view text) {
  Parser p;
  return p.parse_program(std::nullopt, text);
}

// For texts that must hold exactly one command. It throws otherwise, because front() on an empty
// vector would be undefined. The command is returned by value, so a caller that keeps a pointer
// from as<>() must first store the command in a variable.
Command parse_one(std::string_view text) {
  auto r = parse(text);
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().to_string());
  if (!r || r->size() != 1) throw std::runtime_error("no single command");
  return r->front();
}

// One text that must not parse, the message it must give, and the part of the text that the error
// must blame.
struct ErrorCase {
  const char* text;
  const char* message;
  const char* span_text;  // nullptr: the whole text
};

// Compares the bare message, without the position that to_string() adds, and the source text under
// the error's span. With a null span_text the span must equal the text to its last character, so
// such cases must not have blanks around them. The ASSERT leaves this helper, so the first text
// that parses ends the table.
void expect_errors(const std::vector<ErrorCase>& cases) {
  for (const auto& c : cases) {
    auto r = parse(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
    EXPECT_EQ(r.error().span.string(), c.span_text ? c.span_text : c.text) << c.text;
  }
}

}  // namespace

TEST(TrelluneParser, EveryUsageText) {
  // A command with the wrong number of arguments answers with its usage text and blames itself as
  // a whole. The last three entries have the wrong count in a nested form, so the span is that
  // form and not the command around it.
  expect_errors({
      {"(set-option x)", "usage: (set-option <name> <value>)", nullptr},
      {"(sort)", "usages:\n(sort <name>)\n(sort <name> (<container sort> <argument sort>*))",
       nullptr},
      {"(sort a b c)", "usages:\n(sort <name>)\n(sort <name> (<container sort> <argument sort>*))",
       nullptr},
      {"(datatype)", "usage: (datatype <name> <variant>*)", nullptr},
      {"(constructor C)",
       "usages:\n(constructor <name> (<input sort>*) <output sort>)\n"
       "(constructor <name> (<input sort>*) <output sort> :cost <cost>)\n"
       "(constructor <name> (<input sort>*) <output sort> :unextractable)",
       nullptr},
      {"(relation r)", "usage: (relation <name> (<input sort>*))", nullptr},
      {"(function f (i64))",
       "usages:\n(function <name> (<input sort>*) <output sort> :merge <expr>)\n"
       "(function <name> (<input sort>*) <output sort> :no-merge)",
       nullptr},
      {"(ruleset)", "usage: (ruleset <name>)", nullptr},
      {"(unstable-combined-ruleset)", "usage: (unstable-combined-ruleset <name> <child ruleset>*)",
       nullptr},
      {"(rule ((f x)))", "usage: (rule (<fact>*) (<action>*) <option>*)", nullptr},
      {"(rewrite a)", "usage: (rewrite <expr> <expr> <option>*)", nullptr},
      {"(birewrite a)", "usage: (birewrite <expr> <expr> <option>*)", nullptr},
      {"(run)", "usage: (run <ruleset>? <uint> <:until (<fact>*)>?)", nullptr},
      {"(print-stats 1)", "usage: (print-stats)", nullptr},
      {"(simplify r)", "usage: (simplify <schedule> <expr>)", nullptr},
      {"(query-extract)", "usage: (query-extract <:variants <uint>>? <expr>)", nullptr},
      {"(print-function f)", "usage: (print-function <table name> <number of rows>)", nullptr},
      {"(print-size a b)", "usage: (print-size <table name>?)", nullptr},
      {"(input f)", "usage: (input <table name> \"<file name>\")", nullptr},
      {"(output)", "usage: (output <file name> <expr>+)", nullptr},
      {"(push 1 2)", "usage: (push <uint>?)", nullptr},
      {"(pop 1 2)", "usage: (pop <uint>?)", nullptr},
      {"(fail)", "usage: (fail <command>)", nullptr},
      {"(include)", "usage: (include <file name>)", nullptr},
      {"(let x)", "usage: (let <name> <expr>)", nullptr},
      {"(set (f) 1 2)", "usage: (set (<table name> <expr>*) <expr>)", nullptr},
      {"(delete)", "usage: (delete (<table name> <expr>*))", nullptr},
      {"(subsume a b)", "usage: (subsume (<table name> <expr>*))", nullptr},
      {"(union a)", "usage: (union <expr> <expr>)", nullptr},
      {"(panic)", "usage: (panic <string>)", nullptr},
      {"(extract)", "usage: (extract <expr> <number of variants>?)", nullptr},
      {"(extract a b c)", "usage: (extract <expr> <number of variants>?)", nullptr},
      {"(check (= a b c))", "usage: (= <expr> <expr>)", "(= a b c)"},
      {"(run-schedule (repeat))", "usage: (repeat <number of iterations> <schedule>*)", "(repeat)"},
      {"(datatype* (sort L))", "usage: (sort <name> (<container sort> <argument sort>*))",
       "(sort L)"},
  });
}

TEST(TrelluneParser, OptionAndAccessorErrors) {
  // A bad set of options blames the whole command, while an argument of the wrong kind blames just
  // that argument. In (rewrite a b :when (= x y)) the list after :when is read as a list of facts,
  // so its first item "=" is the one blamed. In (run r :until (= a b)) no count follows r, so r
  // itself is taken for the count.
  expect_errors({
      {"x", "expected command", nullptr},
      {"()", "expected command", nullptr},
      {"(function f (i64) i64)", "functions are required to specify merge behaviour", nullptr},
      {"(function f (i64) i64 :merge new :no-merge)", "could not parse function options", nullptr},
      {"(function f (i64) i64 :merge)", "could not parse function options", nullptr},
      {"(constructor C (i64) E :cost 3 :unextractable)", "could not parse constructor options",
       nullptr},
      {"(constructor C (i64) E :weight 3)", "could not parse constructor options", nullptr},
      {"(birewrite a b :subsume)", "could not parse birewrite options", nullptr},
      {"(rewrite a b :when)", "could not parse rewrite options", nullptr},
      {"(rewrite a b :when (= x y))", "expected fact", "="},
      {"(rule ((f x)) ((g x)) :name r)", "expected rule name to be a string literal", "r"},
      {"(rule ((f x)) ((g x)) :priority 1)", "could not parse rule option", nullptr},
      {"(rule ((f x)) ((g x)) ruleset)", "option key must start with ':'", "ruleset"},
      {"(run rs)", "expected number of iterations to be a nonnegative integer literal", "rs"},
      {"(run r :until (= a b))",
       "expected number of iterations to be a nonnegative integer literal", "r"},
      {"(run 1 :until (f) :until (g))", "could not parse run options", nullptr},
      {"(push -1)", "expected number of times to push to be a nonnegative integer literal", "-1"},
      {"(pop x)", "expected number of times to pop to be a nonnegative integer literal", "x"},
      {"(output f x)", "expected file name to be a string literal", "f"},
      {"(input f out)", "expected file name to be a string literal", "out"},
      {"(include f)", "expected file name to be a string literal", "f"},
      {"(query-extract :variants -1 (f))",
       "expected number of variants to be a nonnegative integer literal", "-1"},
      {"(query-extract :count 1 (f))", "could not parse query-extract options", nullptr},
      {"(relation r (i64 \"s\"))", "expected input sort", "\"s\""},
      {"(relation r i64)", "expected input sorts", "i64"},
      {"(function f i64 i64 :no-merge)", "expected input sorts", "i64"},
      {"(function f (i64) (i64) :no-merge)", "expected output sort", "(i64)"},
      {"(datatype E (Num \"x\"))", "expected variant argument type", "\"x\""},
      {"(datatype E Num)", "expected datatype variant", "Num"},
      {"(datatype E (Num :cost x))", "expected cost to be a nonnegative integer literal", "x"},
      {"(unstable-combined-ruleset c a (b))", "expected subruleset name", "(b)"},
      {"(print-function f -1)",
       "expected number of rows to print to be a nonnegative integer literal", "-1"},
      {"(let (x) 1)", "expected binding name", "(x)"},
      {"(set f 1)", "expected table lookup", "f"},
      {"(panic msg)", "expected error message to be a string literal", "msg"},
      {"(union ((f) x) y)", "expected call expression", "((f) x)"},
      {"(check x)", "expected fact", "x"},
      {"(run-schedule (loop r))", "expected either saturate, seq, repeat, or run", "(loop r)"},
      {"(run-schedule (run r :when x))", "could not parse run options", "(run r :when x)"},
      {"(run-schedule (run r 5))", "option key must start with ':'", "5"},
      {"(run-schedule (repeat x r))",
       "expected number of iterations to be a nonnegative integer literal", "x"},
      {"(run-schedule 1)", "expected schedule", "1"},
      {"(fail x)", "expected command", "x"},
  });
}

TEST(TrelluneParser, FailNestingIsBounded) {
  // Wraps (push) in the given number of fails: depth 2 gives "(fail (fail (push)))", and depth 0
  // gives the push alone.
  auto nested = [](std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "(fail ";
    return text + "(push)" + std::string(depth, ')');
  };
  // Exactly the limit is still accepted. The loop below counts the wrappers to make sure that none
  // was dropped on the way.
  auto ok = parse(nested(kMaxFailDepth));
  ASSERT_TRUE(ok) << ok.error().to_string();
  const Command* c = &ok->front();
  std::size_t depth = 0;
  while (const auto* f = c->as<Command::FailCommand>()) {
    // Steps from the wrapper to the command inside it. The pointer stays valid because the
    // outermost command, held in ok, owns the whole chain.
    c = &*f->command;
    ++depth;
  }
  EXPECT_EQ(depth, kMaxFailDepth);
  EXPECT_TRUE(c->as<Command::PushCommand>());
  // A chain as deep as the reader allows is refused at the first fail too
  // many, instead of exhausting the stack here or in a later stage.
  for (std::size_t d : {kMaxFailDepth + 1, kMaxSexpDepth - 1}) {
    auto r = parse(nested(d));
    ASSERT_FALSE(r) << d;
    EXPECT_EQ(r.error().message, fmt::format("fail nested deeper than {} levels", kMaxFailDepth));
    // The outer kMaxFailDepth fails are accepted and the next one is blamed, so the span holds
    // what remains from there on. With one fail too many that is nested(1), or "(fail (push))".
    EXPECT_EQ(r.error().span.string(), nested(d - kMaxFailDepth));
  }
}

namespace {

// Runs `body` on a thread whose stack is `bytes` long.
void on_small_stack(std::size_t bytes, std::function<void()> body) {
  // Some checks must show that deep input does not need a deep stack, which the main thread's size
  // would hide. The caller's function is handed over by address and joined before returning, so it
  // and the locals it captures by reference outlive the thread.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  // pthread_create takes a plain function pointer, so this lambda captures nothing and receives
  // the body through its void* argument.
  auto run = [](void* p) -> void* {
    (*static_cast<std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
  // Without the join this function could return while the thread still uses body and the caller's
  // locals.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace

TEST(TrelluneParser, DeepestNestingParsesAndPrintsOnASmallStack) {
  // The command and kMaxSexpDepth - 1 nested calls: as deep as the reader goes.
  const std::size_t depth = kMaxSexpDepth - 1;
  std::string lhs;
  // With a depth of 3 the text would be "(f (f (f x)))", each call having one argument. The right
  // side added below brings in a number, a string and the unit value, so the printer meets those
  // as well.
  for (std::size_t i = 0; i < depth; ++i) lhs += "(f ";
  lhs += "x" + std::string(depth, ')');
  const std::string text = "(rewrite " + lhs + " (g (h 1) \"s\" ()))";
  // The stack is 1 MiB. Parsing, printing and also the destruction of r happen inside the lambda,
  // so each of them has to cope with the full depth within it. An ASSERT in here leaves the lambda
  // and not the test.
  on_small_stack(1 << 20, [&] {
    auto r = parse(text);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(to_text(r->front()), text);
    const SurfaceExpr* e = &r->front().as<Command::RewriteCommand>()->rewrite.lhs;
    std::size_t calls = 0;
    // Walks down with a loop, so the check itself uses no stack per level. The single argument is
    // asserted before args[0] is read.
    while (const auto* c = e->as_call()) {
      ASSERT_EQ(c->args.size(), 1u);
      e = &c->args[0];
      ++calls;
    }
    EXPECT_EQ(calls, depth);
    EXPECT_EQ(e->as_var()->var.str(), "x");
  });
  // Schedules nest as deep (the command, the run and its fact take three
  // levels); the printer writes each level's sequence.
  const std::size_t levels_in = kMaxSexpDepth - 3;
  std::string schedule;
  // Even levels open a repeat and odd levels a saturate, so both kinds of nesting are covered.
  for (std::size_t i = 0; i < levels_in; ++i) schedule += i % 2 ? "(saturate " : "(repeat 2 ";
  schedule += "(run r :until (= a b))" + std::string(levels_in, ')');
  on_small_stack(1 << 20, [&] {
    auto r = parse("(run-schedule " + schedule + ")");
    ASSERT_TRUE(r) << r.error().to_string();
    const Schedule* s = &r->front().as<Command::RunScheduleCommand>()->schedule;
    std::size_t levels = 0;
    while (true) {
      if (const auto* seq = std::get_if<Schedule::Sequence>(&s->node)) {
        // The body of a repeat or saturate is held in a sequence, and so is the body of
        // run-schedule. These sequences are stepped through but not counted, because the source
        // text does not contain them.
        ASSERT_EQ(seq->items.size(), 1u);
        s = &seq->items[0];
      } else if (const auto* sat = std::get_if<Schedule::Saturate>(&s->node)) {
        s = &*sat->inner;
        ++levels;
      } else if (const auto* rep = std::get_if<Schedule::Repeat>(&s->node)) {
        EXPECT_EQ(rep->count, 2u);
        s = &*rep->inner;
        ++levels;
      } else {
        // Anything else ends the walk. The check after the loop makes sure that it stopped at the
        // innermost run.
        break;
      }
    }
    EXPECT_EQ(levels, levels_in);
    ASSERT_TRUE(std::get_if<Schedule::Run>(&s->node));
    EXPECT_EQ(to_text(*s), "(run r :until (= a b))");
    // The length is worked out from the source: 14 characters for "(run-schedule " and 1 for its
    // closing parenthesis, plus 6 for each "(seq " with its parenthesis. There is one such
    // sequence per level and one more directly under run-schedule. With 2 levels that adds 6 * 3 =
    // 18 characters.
    EXPECT_EQ(to_text(r->front()).size(), 14 + schedule.size() + 1 + 6 * (levels_in + 1));
  });
  // The first failing argument, left to right, is the one reported.
  auto bad = parse("(rewrite (f (g 1 (2 x)) ((h))) y)");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "expected call expression");
  // Both (2 x) and ((h)) are wrong. The first lies deeper but comes earlier in the text, so it
  // must win over the shallower one.
  EXPECT_EQ(bad.error().span.string(), "(2 x)");
}

TEST(TrelluneParser, SortDeclarationChecksDeclarationBeforeName) {
  // The sort command reads the container declaration first.
  auto r = parse("(sort (S) V)");
  ASSERT_FALSE(r);
  // Both the name (S) and the declaration V are wrong here, so the message that comes back shows
  // which of the two is read first.
  EXPECT_EQ(r.error().message, "expected container sort declaration");
  EXPECT_EQ(r.error().span.string(), "V");
  auto ok = parse_one("(sort S (Vec i64))");
  const auto* sc = ok.as<Command::SortCommand>();
  ASSERT_TRUE(sc && sc->presort);
  EXPECT_EQ(sc->presort->presort.str(), "Vec");
  ASSERT_EQ(sc->presort->args.size(), 1u);
  // The datatype* member reads the name first.
  auto m = parse("(datatype* (sort (S) V))");
  ASSERT_FALSE(m);
  // Again both parts are wrong, and this time the name is the one reported.
  EXPECT_EQ(m.error().message, "expected sort name");
}

TEST(TrelluneParser, AcceptedForms) {
  EXPECT_TRUE(parse("")->empty());
  EXPECT_TRUE(parse("; nothing here\n")->empty());

  // A head that is not a keyword makes the command an expression action, so (foo) is a call
  // without arguments and not an unknown command.
  Command foo = parse_one("(foo)");
  const auto* ac = foo.as<Command::ActionCommand>();
  ASSERT_TRUE(ac);
  const auto* ea = ac->action.as<Action::ExprAction>();
  ASSERT_TRUE(ea && ea->expr.as_call());
  EXPECT_TRUE(ea->expr.as_call()->args.empty());

  auto f1 = parse_one("(function f (i64) i64 :merge (max old new))");
  // The merge expression is present with :merge and empty with :no-merge. Leaving out both is an
  // error, so an empty merge always comes from an explicit choice.
  ASSERT_TRUE(f1.as<Command::FunctionCommand>()->merge);
  EXPECT_FALSE(parse_one("(function f (i64) i64 :no-merge)").as<Command::FunctionCommand>()->merge);

  // The command is stored first because c points into it.
  Command c_cmd = parse_one("(constructor C (i64) E :cost 3)");
  auto c = c_cmd.as<Command::ConstructorCommand>();
  EXPECT_EQ(c->cost, 3u);
  EXPECT_FALSE(c->unextractable);
  EXPECT_TRUE(parse_one("(constructor C () E :unextractable)")
                  .as<Command::ConstructorCommand>()
                  ->unextractable);

  EXPECT_TRUE(parse_one("(rewrite a b :subsume)").as<Command::RewriteCommand>()->subsume);
  // The :when option takes a list of facts, hence the double parentheses around a single
  // condition.
  auto rw = parse_one("(rewrite a b :when ((= x y)) :ruleset r)");
  EXPECT_EQ(rw.as<Command::RewriteCommand>()->rewrite.conditions.size(), 1u);
  EXPECT_EQ(rw.as<Command::RewriteCommand>()->ruleset.str(), "r");

  auto rule = parse_one("(rule ((f x)) ((g x)) :ruleset rs :name \"my rule\")");
  const auto* rc = rule.as<Command::RuleCommand>();
  EXPECT_EQ(rc->name.str(), "my rule");
  EXPECT_EQ(rc->ruleset.str(), "rs");
  EXPECT_EQ(rc->rule.body.size(), 1u);
  EXPECT_EQ(rc->rule.head.size(), 1u);

  // The four spellings with and without a ruleset and :until build the same shape, a repeat with
  // the count around a run. The ruleset and the facts belong to the run inside.
  for (const char* text :
       {"(run 10)", "(run rs 10)", "(run 10 :until (f))", "(run rs 10 :until (f) (g))"}) {
    Command run = parse_one(text);
    const auto* rs = run.as<Command::RunScheduleCommand>();
    ASSERT_TRUE(rs) << text;
    const auto* rep = rs->schedule.as<Schedule::Repeat>();
    ASSERT_TRUE(rep) << text;
    EXPECT_EQ(rep->count, 10u);
    ASSERT_TRUE(rep->inner->as<Schedule::Run>()) << text;
  }
  auto until = parse_one("(run rs 10 :until (f) (g))");
  const auto& cfg = until.as<Command::RunScheduleCommand>()
                        ->schedule.as<Schedule::Repeat>()
                        ->inner->as<Schedule::Run>()
                        ->config;
  EXPECT_EQ(cfg.ruleset.str(), "rs");
  ASSERT_TRUE(cfg.until);
  // The facts after :until are listed without a parenthesis around them, unlike those of :when, so
  // both (f) and (g) are taken.
  EXPECT_EQ(cfg.until->size(), 2u);

  // Push and pop without a number count as 1.
  EXPECT_EQ(parse_one("(push)").as<Command::PushCommand>()->count, 1u);
  EXPECT_EQ(parse_one("(pop)").as<Command::PopCommand>()->count, 1u);
  EXPECT_FALSE(parse_one("(print-size)").as<Command::PrintSizeCommand>()->name);
  EXPECT_TRUE(parse_one("(output \"f\")").as<Command::OutputCommand>()->exprs.empty());
  EXPECT_EQ(
      parse_one("(query-extract :variants 3 (f))").as<Command::QueryExtractCommand>()->variants,
      3u);
  // Leaving out :variants gives 0, the same value as writing it out as 0, so later stages cannot
  // tell the two apart.
  EXPECT_EQ(parse_one("(query-extract (f))").as<Command::QueryExtractCommand>()->variants, 0u);

  Command dt_cmd = parse_one("(datatype E (Num i64) (Add E E :cost 2))");
  auto dt = dt_cmd.as<Command::DatatypeCommand>();
  ASSERT_EQ(dt->variants.size(), 2u);
  // A variant without :cost has an empty cost, not a default number. Add has two argument types,
  // so :cost and its value were not taken for types.
  EXPECT_FALSE(dt->variants[0].cost);
  EXPECT_EQ(dt->variants[1].cost, 2u);
  EXPECT_EQ(dt->variants[1].types.size(), 2u);
  // With no value after it, :cost is not an option but an ordinary argument type. With a value, as
  // in (Num :cost x), it is an option and x must be a number.
  Command odd_cmd = parse_one("(datatype E (Num :cost))");
  auto odd = odd_cmd.as<Command::DatatypeCommand>();
  ASSERT_EQ(odd->variants[0].types.size(), 1u);
  EXPECT_EQ(odd->variants[0].types[0].str(), ":cost");

  auto mutual = parse_one("(datatype* (E (Num i64)) (sort L (Vec E)))");
  const auto& members = mutual.as<Command::MutualDatatypesCommand>()->members;
  ASSERT_EQ(members.size(), 2u);
  // The body of a member is a variant type: index 0 holds a list of constructors and index 1 a
  // container sort. Changing the order of its alternatives would break these two checks.
  EXPECT_EQ(members[0].body.node.index(), 0u);
  EXPECT_EQ(members[1].body.node.index(), 1u);

  auto fail = parse_one("(fail (check (= a b)))");
  ASSERT_TRUE(fail.as<Command::FailCommand>());
  EXPECT_TRUE(fail.as<Command::FailCommand>()->command->as<Command::CheckCommand>());

  // Top-level actions.
  for (const char* text : {"(union a b)", "(let x (f 1))", "(set (g 1) 2)", "(extract e)",
                           "(panic \"boom\")", "(f 1)", "(delete (f 1))", "(subsume (f 1))"}) {
    // These forms have no command type of their own. At the top level they are wrapped in an
    // action command.
    EXPECT_TRUE(parse_one(text).as<Command::ActionCommand>()) << text;
  }
}

TEST(TrelluneParser, ExpressionsFactsActionsSchedules) {
  Parser p;
  auto expr = [&](std::string_view t) { return p.parse_expr_text(std::nullopt, t); };
  // Empty parentheses are the unit value in an expression, while the same text is an error where a
  // command is expected.
  EXPECT_TRUE(expr("()")->as_lit()->value.is_unit());
  // A bare name is a variable, and the same name in parentheses is a call without arguments.
  EXPECT_TRUE(expr("f")->as_var());
  EXPECT_TRUE(expr("(f)")->as_call());
  EXPECT_TRUE(expr("\"s\"")->as_lit()->value.is_string());
  EXPECT_TRUE(expr("(let x 1)")->as_call());  // keywords are plain heads in expressions
  EXPECT_EQ(expr("((f) x)").error().message, "expected call expression");
  // Reads the first expression and ignores what follows, even unbalanced parentheses.
  // parse_program has no such tolerance for text it cannot read.
  EXPECT_TRUE(expr("(f 1) trailing junk )))"));

  auto extract = parse_one("(extract e)");
  const auto* ex = extract.as<Command::ActionCommand>()->action.as<Action::ExtractAction>();
  ASSERT_TRUE(ex);
  // The count of an extract is an expression, not a number, and a missing one is filled in as the
  // literal 0.
  EXPECT_EQ(ex->variants.as_lit()->value, Literal::Int(0));
  auto extract3 = parse_one("(extract e 3)");
  EXPECT_EQ(extract3.as<Command::ActionCommand>()
                ->action.as<Action::ExtractAction>()
                ->variants.as_lit()
                ->value,
            Literal::Int(3));

  // Reads one s-expression from the text and hands it to the schedule parser. This reaches
  // schedules directly, without the sequence that run-schedule puts around them. A reader error is
  // passed on as the result.
  auto sched = [&](std::string_view text) -> ParseResult<Schedule> {
    SexpCursor c(SourceFile::make(std::nullopt, text));
    auto s = c.next_sexp();
    if (!s) return std::unexpected(s.error());
    return p.parse_schedule(*s);
  };
  auto r = sched("r");
  // A bare name is short for a run of that ruleset.
  ASSERT_TRUE(r && r->as<Schedule::Run>());
  EXPECT_FALSE(r->as<Schedule::Run>()->config.until);
  auto dflt = sched("(run)");
  EXPECT_TRUE(dflt->as<Schedule::Run>()->config.ruleset.empty());
  auto du = sched("(run :until (= a b))");
  // Right after run, a word starting with a colon is read as an option and not as the ruleset, so
  // the ruleset stays empty.
  EXPECT_TRUE(du->as<Schedule::Run>()->config.ruleset.empty());
  EXPECT_EQ(du->as<Schedule::Run>()->config.until->size(), 1u);
  auto empty_until = sched("(run r :until)");
  // An :until without facts gives a list that is present but empty, which differs from the bare r
  // above, where there is no list. Code that tests config.until has to keep the two cases apart.
  ASSERT_TRUE(empty_until->as<Schedule::Run>()->config.until);
  EXPECT_TRUE(empty_until->as<Schedule::Run>()->config.until->empty());
  auto rep = sched("(repeat 3)");
  EXPECT_EQ(rep->as<Schedule::Repeat>()->count, 3u);
  // A repeat without a body is allowed and holds an empty sequence, so inner can be followed
  // without a null check.
  EXPECT_TRUE(rep->as<Schedule::Repeat>()->inner->as<Schedule::Sequence>()->items.empty());
  auto sat = sched("(saturate a b)");
  EXPECT_EQ(sat->as<Schedule::Saturate>()->inner->as<Schedule::Sequence>()->items.size(), 2u);
  EXPECT_TRUE(sched("(seq)")->as<Schedule::Sequence>()->items.empty());
}

namespace {
// A macro that turns one form into two equal actions, used to show that a single form can grow
// into several commands. It reads its first argument directly, so it must be given at least one.
// Both actions carry the span of the whole form.
struct DoubleAction : ActionMacro {
  EngineSymbol name() const override { return EngineSymbol("twice"); }
  ParseResult<std::vector<Action>> parse(std::span<const Sexp> args, const Span& span,
                                         Parser& parser) const override {
    auto e = parser.parse_expr(args[0]);
    if (!e) return std::unexpected(e.error());
    return std::vector<Action>{Action::ExprAction{span, *e}, Action::ExprAction{span, *e}};
  }
};
}  // namespace

TEST(TrelluneParser, MacrosAreConsultedBeforeBuiltinForms) {
  Parser p;
  p.add_action_macro(std::make_shared<DoubleAction>());
  auto cmds = p.parse_program(std::nullopt, "(twice (f 1))");
  ASSERT_TRUE(cmds);
  // Each action that the macro returns becomes a command of its own in the program.
  EXPECT_EQ(cmds->size(), 2u);
  // fail wraps exactly one command; a macro yielding two is refused.
  auto bad = p.parse_program(std::nullopt, "(fail (twice (f 1)))");
  ASSERT_FALSE(bad);
  // The error is the ordinary usage text of fail, the same one as for a fail without an argument.
  EXPECT_EQ(bad.error().message, "usage: (fail <command>)");
}

TEST(TrelluneParser, ArbitraryTokenSoupNeverEscapesAsAFault) {
  // Random programs from the language's own tokens: each either parses or
  // returns an error, and every parsed program prints to text that parses.
  const char* tokens[] = {"(",
                          ")",
                          "(",
                          ")",
                          " ",
                          "\"",
                          "\\",
                          "a",
                          "1",
                          "-2",
                          "1.5",
                          ":until",
                          ":ruleset",
                          ":name",
                          ":merge",
                          ":no-merge",
                          "rule",
                          "rewrite",
                          "birewrite",
                          "run",
                          "run-schedule",
                          "saturate",
                          "seq",
                          "repeat",
                          "let",
                          "set",
                          "union",
                          "extract",
                          "datatype",
                          "datatype*",
                          "sort",
                          "function",
                          "constructor",
                          "relation",
                          "check",
                          "fail",
                          "push",
                          "pop",
                          "=",
                          ";",
                          "\n",
                          "output",
                          "input",
                          "query-extract",
                          ":variants",
                          ":cost",
                          "simplify",
                          "\xc3\xa9",
                          "\xff",
                          "NaN",
                          "()",
                          "\"s\"",
                          ":when",
                          ":subsume",
                          "panic",
                          "delete",
                          "subsume"};
  // The seed is fixed and the output of mt19937 is set by the C++ standard, so the same programs
  // are tried on each run and a failure can be repeated.
  std::mt19937 rng(7);
  int parsed = 0;
  for (int iter = 0; iter < 20000; ++iter) {
    std::string text;
    const int len = static_cast<int>(rng() % 30);
    // The tokens are joined without blanks, so neighbours can fuse: "run" followed by "-2" gives
    // the single word "run-2". Parentheses are listed twice and come up more often. The list also
    // holds the byte 0xff, which never occurs in valid UTF-8.
    for (int i = 0; i < len; ++i) text += tokens[rng() % std::size(tokens)];
    auto r = parse(text);
    if (!r) {
      // A rejected text is a normal outcome, but the error has to say something. An exception that
      // escaped from the parser would fail the test.
      EXPECT_FALSE(r.error().message.empty()) << text;
      continue;
    }
    // Texts without a command, such as those of length 0, also count as parsed.
    ++parsed;
    std::string printed;
    for (const auto& c : *r) printed += to_text(c) + "\n";
    auto again = parse(printed);
    // On failure this shows the random text, its printed form and the error, which is enough to
    // repeat the case by hand.
    ASSERT_TRUE(again) << text << "\n=> " << printed << "\n" << again.error().to_string();
    // Compares the number of commands and not the commands themselves, because schedules come back
    // with an added seq.
    EXPECT_EQ(again->size(), r->size());
  }
  // Fails if the parser rejects nearly everything, since the printing check above would then have
  // had almost nothing to work on.
  EXPECT_GT(parsed, 100);
}
