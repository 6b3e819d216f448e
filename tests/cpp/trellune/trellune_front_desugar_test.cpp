// Desugaring of surface commands, removal of globals, and a whole rewrite
// program through reader, parser, printer, desugaring and globals removal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "trellune/ast/desugar.hpp"
#include "trellune/ast/print.hpp"
#include "trellune/ast/remove_globals.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/sort/eq_sort.hpp"
#include "trellune/typecheck/typecheck.hpp"

using namespace trellune;
namespace fs = std::filesystem;

namespace {

// Converts each desugared command back to its surface form and prints it, with a newline between
// commands and none at the end. An empty vector gives an empty string, which the include test uses
// to show that a file without commands adds nothing.
std::string texts(const std::vector<DesugaredCommand>& ds) {
  std::string out;
  for (std::size_t i = 0; i < ds.size(); ++i) {
    if (i) out += "\n";
    print(out, to_command(ds[i]));
  }
  return out;
}

// One parser and one desugaring context shared by the calls of a test. The context is built from
// the parser, so parser must stay declared first, since members are initialised in declaration
// order. The context also keeps its name counter between calls, so tests that expect numbered
// names depend on the order of their calls.
struct Fixture {
  Parser parser;
  DesugarContext ctx{parser};

  // The program is parsed without a file name, so spans in error messages read "In 1:1-26" with no
  // file. A parse error is recorded as a test failure and also returned as an EngineError, which
  // lets the caller's own check stop the test before it reads a missing value.
  DesugarResult run(std::string_view text) {
    auto cmds = parser.parse_program(std::nullopt, text);
    EXPECT_TRUE(cmds) << text << (cmds ? "" : cmds.error().to_string());
    if (!cmds) return std::unexpected(EngineError(cmds.error()));
    return desugar_commands(std::move(*cmds), ctx);
  }
  // On an error this records a failure and returns an empty string, so a test that expects ""
  // still fails when desugaring went wrong.
  std::string text_of(std::string_view text) {
    auto r = run(text);
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().message());
    return r ? texts(*r) : "";
  }
};

// A directory on disk that lasts as long as the object. The process id in its name keeps test
// processes that run at the same time apart. Two objects in one process would share the directory,
// and the first to be destroyed would delete the other's files, so a test should hold one at a
// time.
class TempDir {
 public:
  TempDir() : path_(fs::temp_directory_path() / ("trellune_front_" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  fs::path write(const std::string& name, const std::string& text) const {
    // The stream is a temporary that is destroyed at the end of this statement, so the text is
    // flushed and the file closed before the path is returned. Writing the same name again
    // replaces the content.
    std::ofstream(path_ / name) << text;
    return path_ / name;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

TEST(TrelluneDesugar, DeclarationsBecomeFunctions) {
  Fixture f;
  auto dt = f.run("(datatype E (Num i64) (Add E E :cost 2))");
  ASSERT_TRUE(dt);
  // One sort plus one constructor for each of the two variants. The sort comes first and the
  // variants keep their written order, so index 2 below is Add.
  ASSERT_EQ(dt->size(), 3u);
  EXPECT_TRUE((*dt)[0].as<DesugaredCommand::Sort>());
  const auto& add = (*dt)[2].as<DesugaredCommand::Function>()->decl;
  EXPECT_EQ(add.subtype, FunctionSubtype::Constructor);
  EXPECT_EQ(add.cost, 2u);
  EXPECT_EQ(add.schema.output.str(), "E");
  EXPECT_EQ(add.schema.input.size(), 2u);
  EXPECT_FALSE(add.unextractable);
  // The span covers the variant alone, not the whole datatype command, so a message about Add can
  // point at its own text.
  EXPECT_EQ(add.span.string(), "(Add E E :cost 2)");

  // With no variants there are no constructors, and the sort declaration is the single result.
  EXPECT_EQ(f.run("(datatype Empty)")->size(), 1u);

  auto rel = f.run("(relation edge (i64 i64))");
  const auto& r = rel->front().as<DesugaredCommand::Function>()->decl;
  EXPECT_EQ(r.subtype, FunctionSubtype::Relation);
  // The relation text names no output sort; desugaring supplies Unit. It also marks the table
  // unextractable, as it does for a function, while ignore_viz stays false. The functions made for
  // globals have ignore_viz set to true instead.
  EXPECT_EQ(r.schema.output.str(), "Unit");
  EXPECT_TRUE(r.unextractable);
  EXPECT_FALSE(r.ignore_viz);

  auto fn = f.run("(function f (i64) i64 :merge (max old new))");
  const auto& fd = fn->front().as<DesugaredCommand::Function>()->decl;
  EXPECT_EQ(fd.subtype, FunctionSubtype::Custom);
  EXPECT_TRUE(fd.unextractable);
  // A function has no cost at all, which is different from a cost of zero: the optional is empty.
  // The constructor C below carries 5 because its text says so.
  EXPECT_FALSE(fd.cost);
  EXPECT_TRUE(fd.merge);

  auto ctor = f.run("(constructor C (i64) E :cost 5)");
  const auto& cd = ctor->front().as<DesugaredCommand::Function>()->decl;
  EXPECT_EQ(cd.cost, 5u);
  EXPECT_FALSE(cd.unextractable);
  EXPECT_TRUE(f.run("(constructor C (i64) E :unextractable)")
                  ->front()
                  .as<DesugaredCommand::Function>()
                  ->decl.unextractable);

  // Plain sorts first, then container sorts, then every constructor.
  EXPECT_EQ(f.text_of("(datatype* (A (MkA i64)) (sort B (Vec A)) (C (MkC A) (Nil)))"),
            "(sort A)\n(sort C)\n(sort B (Vec A))\n(constructor MkA (i64) A)\n"
            "(constructor MkC (A) C)\n(constructor Nil () C)");
}

TEST(TrelluneDesugar, PassThroughCommands) {
  Fixture f;
  const char* same[] = {
      "(set-option x 1)",
      "(sort S)",
      "(ruleset r)",
      "(unstable-combined-ruleset c a b)",
      "(union a b)",
      "(print-stats)",
      "(check (f 1))",
      "(print-function f 3)",
      "(print-size )",
      "(input f \"x.tsv\")",
      "(output \"o\" (f 1))",
      "(push 2)",
      "(pop 1)",
  };
  // These texts are already in the printer's own form, so equality shows both that desugaring
  // keeps the command and that printing restores it. That is why print-size is written with a
  // blank before the parenthesis: the printer puts one there even when no table name follows.
  for (const char* text : same) EXPECT_EQ(f.text_of(text), text);
  // The schedules after run-schedule are collected in a sequence, even when there is just one, so
  // the text does not come back unchanged.
  EXPECT_EQ(f.text_of("(run-schedule (run r))"), "(run-schedule (seq (run r)))");
  // The short form with a count is a repeat around a run without a ruleset.
  EXPECT_EQ(f.text_of("(run 3)"), "(run-schedule (repeat 3 (run)))");
  // None of the commands above may draw a fresh name. If one did, the numbers in the names
  // generated for later commands would shift.
  EXPECT_EQ(f.ctx.symbol_gen().counter(), 0u);
}

TEST(TrelluneDesugar, RewritesBecomeRules) {
  Fixture f;
  auto r = f.run("(rewrite (f x) (g x))");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  const auto* rule = r->front().as<DesugaredCommand::Rule>();
  // A rewrite has no :name option here, so the rule is named after the printed command. The left
  // side becomes a query that binds rewrite_var__, and the head unions that variable with the
  // right side.
  EXPECT_EQ(rule->name.str(), "(rewrite (f x) (g x))");
  EXPECT_TRUE(rule->ruleset.empty());
  EXPECT_EQ(to_text(rule->rule.body.at(0)), "(= rewrite_var__ (f x))");
  ASSERT_EQ(rule->rule.head.size(), 1u);
  EXPECT_EQ(to_text(rule->rule.head[0]), "(union rewrite_var__ (g x))");

  auto named = f.run("(rewrite (Mul (Num -1) (Mul (Num -1) ?x)) ?x :ruleset explore)");
  // The options are part of the name, so the same rewrite placed in two rulesets gives two
  // different rule names.
  EXPECT_EQ(named->front().as<DesugaredCommand::Rule>()->name.str(),
            "(rewrite (Mul (Num -1) (Mul (Num -1) ?x)) ?x :ruleset explore)");
  EXPECT_EQ(named->front().as<DesugaredCommand::Rule>()->ruleset.str(), "explore");

  auto quoted = f.run("(rewrite (Var \"x\") (Num 0))");
  // Double quotes in the command become single quotes in the name. The name is itself printed
  // between double quotes after :name, so the quotes of "x" would otherwise end that string early.
  EXPECT_EQ(quoted->front().as<DesugaredCommand::Rule>()->name.str(),
            "(rewrite (Var 'x') (Num 0))");

  auto sub = f.run("(rewrite (f x) (g x) :subsume :when ((h x)))");
  const auto& srule = sub->front().as<DesugaredCommand::Rule>()->rule;
  // :subsume adds a second action on the left side after the union, and the :when conditions
  // follow the binding equation in the body. The order matters to the index checks below.
  ASSERT_EQ(srule.head.size(), 2u);
  EXPECT_EQ(to_text(srule.head[1]), "(subsume (f x))");
  ASSERT_EQ(srule.body.size(), 2u);
  EXPECT_EQ(to_text(srule.body[1]), "(h x)");

  auto bad = f.run("(rewrite x (g x) :subsume)");
  // Subsuming needs a table call to mark, and a bare variable names no table row. The span 1:1-26
  // counts columns from 1 and includes the closing parenthesis, the 26th character.
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "In 1:1-26: (rewrite x (g x) :subsume)\nSubsumed rewrite must have a function call on "
            "the lhs");

  auto bi = f.run("(birewrite (f x) (g x) :when ((h x)))");
  // Each direction becomes a rule of its own with its own copy of the condition, so both bodies
  // hold two facts: the binding equation and (h x). The suffixes => and <= keep the two names
  // distinct, since both start from the same command text.
  ASSERT_EQ(bi->size(), 2u);
  const auto* fwd = (*bi)[0].as<DesugaredCommand::Rule>();
  const auto* bwd = (*bi)[1].as<DesugaredCommand::Rule>();
  EXPECT_EQ(fwd->name.str(), "(birewrite (f x) (g x) :when ((h x)))=>");
  EXPECT_EQ(bwd->name.str(), "(birewrite (f x) (g x) :when ((h x)))<=");
  EXPECT_EQ(to_text(bwd->rule.body[0]), "(= rewrite_var__ (g x))");
  EXPECT_EQ(to_text(bwd->rule.head[0]), "(union rewrite_var__ (f x))");
  EXPECT_EQ(bwd->rule.head.size(), 1u);
  EXPECT_EQ(bwd->rule.body.size(), 2u);

  auto rl = f.run("(rule ((f x)) ((g x)))");
  // An unnamed rule is also named after its printed form, which has line breaks that the source
  // text lacks. The nine blanks before the last parenthesis are where the options would stand.
  EXPECT_EQ(rl->front().as<DesugaredCommand::Rule>()->name.str(),
            "(rule ((f x))\n      ((g x))\n         )");
  auto rn = f.run("(rule ((f x)) ((g x)) :name \"keep\")");
  EXPECT_EQ(rn->front().as<DesugaredCommand::Rule>()->name.str(), "keep");
}

TEST(TrelluneDesugar, SimplifyAndQueryExtractDrawFreshNames) {
  Fixture f;
  // Takes number 0, so the names expected below start at 1 and show that desugaring continues the
  // shared counter instead of starting its own.
  f.ctx.symbol_gen().fresh("warmup");  // counter now 1
  // The push and pop bracket the let and the run, so the temporary binding and what the schedule
  // derives are dropped again after the extract. One name is drawn, which moves the counter from 1
  // to 2.
  EXPECT_EQ(f.text_of("(simplify (run r) (Add a b))"),
            "(push 1)\n(let $desugar_simplify1 (Add a b))\n(run-schedule (run r))\n"
            "(extract $desugar_simplify1 0)\n(pop 1)");
  EXPECT_EQ(f.ctx.symbol_gen().counter(), 2u);

  // A plain variable needs no query, so it becomes a single extract with the count as its second
  // argument and draws no name.
  EXPECT_EQ(f.text_of("(query-extract :variants 2 x)"), "(extract x 2)");
  EXPECT_EQ(f.ctx.symbol_gen().counter(), 2u);

  // A call is turned into a rule in a ruleset of its own, so the run at the end fires that rule
  // and no other. Three names are drawn in the order variable 2, ruleset 3, rule name 4, although
  // the ruleset is printed before the variable. The counter therefore ends at 5.
  EXPECT_EQ(f.text_of("(query-extract (f 1))"),
            "(check (f 1))\n(ruleset $desugar_qextract_ruleset3)\n"
            "(rule ((= $desugar_qextract_var2 (f 1)))\n      ((extract $desugar_qextract_var2 0))\n"
            "        :ruleset $desugar_qextract_ruleset3 :name \"$desugar_qextract_rulename4\")\n"
            "(run-schedule (run $desugar_qextract_ruleset3))");
  EXPECT_EQ(f.ctx.symbol_gen().counter(), 5u);

  // This is the largest signed 64-bit value and must come through with its digits intact.
  auto largest = f.run("(query-extract :variants 9223372036854775807 x)");
  ASSERT_TRUE(largest);
  EXPECT_EQ(texts(*largest), "(extract x 9223372036854775807)");
  // The reader takes 9223372036854775808 as a float, so no count above the
  // signed range gets this far from text; a built command is refused.
  Command huge = Command::QueryExtractCommand{Span(), 9223372036854775808ull,
                                              SurfaceExpr::var(Span(), EngineSymbol("x"))};
  // The command holds its count unsigned, so 2^63 fits there, but it is one past the signed
  // maximum. Desugaring returns an error instead of letting the value wrap to a negative count.
  auto refused = desugar_command(std::move(huge), f.ctx);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "number of variants is too large");
}

TEST(TrelluneDesugar, FailWrapsTheLastCommand) {
  Fixture f;
  auto r = f.run("(fail (birewrite (f x) (g x)))");
  ASSERT_TRUE(r);
  // The birewrite desugars to two rules. The forward one is emitted as it is, and fail wraps the
  // last, so the name checked below ends in <=.
  ASSERT_EQ(r->size(), 2u);
  EXPECT_TRUE((*r)[0].as<DesugaredCommand::Rule>());
  const auto* fail = (*r)[1].as<DesugaredCommand::Fail>();
  ASSERT_TRUE(fail);
  EXPECT_EQ(fail->command->as<DesugaredCommand::Rule>()->name.str(), "(birewrite (f x) (g x))<=");
  // When the inner command desugars to one command, that one is the last and nothing is left
  // outside the fail.
  EXPECT_EQ(f.text_of("(fail (check (= a b)))"), "(fail (check (= a b)))");
}

TEST(TrelluneDesugar, Includes) {
  TempDir dir;
  dir.write("lib.egg", "(ruleset r)\n(include \"inner.egg\")\n");
  dir.write("inner.egg", "(sort S)");
  dir.write("empty.egg", "");
  dir.write("broken.egg", "(ruleset");
  dir.write("self.egg", "(include \"self.egg\")");
  dir.write("a.egg", "(include \"b.egg\")");
  dir.write("b.egg", "(include \"a.egg\")");

  Fixture f;
  // Include names are resolved against this directory, so the files can be written under the
  // temporary path while the programs use short names.
  f.ctx.fact_directory = dir.path();
  // Included commands take the place of the include. lib.egg itself includes inner.egg, so the
  // result is its ruleset, then the nested sort, then the push that followed in the outer program.
  EXPECT_EQ(f.text_of("(include \"lib.egg\") (push 1)"), "(ruleset r)\n(sort S)\n(push 1)");
  EXPECT_EQ(f.text_of("(include \"empty.egg\")"), "");
  // The included commands' spans name their file.
  auto inner = f.run("(include \"inner.egg\")");
  // The file name in the span is the one written in the include command, not the full path under
  // the temporary directory.
  EXPECT_EQ(inner->front().as<DesugaredCommand::Sort>()->span.to_string(),
            "In 1:1-8 of inner.egg: (sort S)");

  auto broken = f.run("(push 1) (include \"broken.egg\")");
  // An error inside an included file fails the whole run, and the push desugared before it is not
  // returned. The text "(ruleset" is 8 characters long, so its end is reported as the empty range
  // at column 9.
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code(), "ParseError");
  EXPECT_EQ(broken.error().message(),
            "In 1:9-9 of broken.egg: \nparse error: unexpected end of file");

  auto missing = f.run("(include \"nope.egg\")");
  // A file that cannot be read is blamed on the include command, whose 20 characters make the span
  // 1:1-20, since there is no text in the missing file to point at.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "In 1:1-20: (include \"nope.egg\") Failed to read file nope.egg");
  // Neither a directory nor a device that never ends is read.
  // Nor is a name cut short at a NUL byte taken for the file before it.
  for (const char* odd :
       {"(include \".\")", "(include \"/dev/zero\")", "(include \"inner.egg\\0x\")"}) {
    // The doubled backslash in the last name leaves the escape for the language's reader to decode
    // rather than the C++ compiler.
    auto r = f.run(odd);
    ASSERT_FALSE(r) << odd;
    EXPECT_EQ(r.error().code(), "ProgramError");
    EXPECT_NE(r.error().message().find(") Failed to read file "), std::string::npos);
  }

  for (const char* cyc : {"(include \"self.egg\")", "(include \"a.egg\")"}) {
    // The first program is a file that includes itself, the second a loop through two files, a to
    // b and back to a. Comparing with the direct parent alone would miss the second.
    auto r = f.run(cyc);
    ASSERT_FALSE(r) << cyc;
    EXPECT_NE(r.error().message().find("Include cycle"), std::string::npos) << r.error().message();
  }
  // The stack must be unwound on the error paths as well. An entry left behind by a failed include
  // would make a later include of the same file look like a cycle, and it would count towards the
  // nesting limit.
  EXPECT_TRUE(f.ctx.include_stack.empty());
  // A file included twice in a row is no cycle.
  EXPECT_EQ(f.text_of("(include \"inner.egg\") (include \"inner.egg\")"), "(sort S)\n(sort S)");

  // A chain of distinct files may nest 64 includes deep, not more.
  for (std::size_t i = 1; i <= kMaxIncludeDepth; ++i) {
    // Each file includes the one with the next number, and the file after the loop ends the chain
    // with a real command.
    dir.write(fmt::format("chain{}.egg", i), fmt::format("(include \"chain{}.egg\")", i + 1));
  }
  dir.write(fmt::format("chain{}.egg", kMaxIncludeDepth + 1), "(push 1)");
  // Starting at chain2 opens the files 2 to kMaxIncludeDepth + 1, which is exactly
  // kMaxIncludeDepth nested includes. Starting at chain1 adds one more level and must fail.
  auto chain = f.run("(include \"chain2.egg\")");
  ASSERT_TRUE(chain) << chain.error().message();
  EXPECT_EQ(texts(*chain), "(push 1)");
  auto too_deep = f.run("(include \"chain1.egg\")");
  ASSERT_FALSE(too_deep);
  // The include that goes too deep is the one that names the last file, and it is written in the
  // file numbered kMaxIncludeDepth. That include is the whole content of its file, so its length
  // is also the end column of the span.
  const std::string last = fmt::format("(include \"chain{}.egg\")", kMaxIncludeDepth + 1);
  EXPECT_EQ(too_deep.error().message(),
            fmt::format("In 1:1-{} of chain{}.egg: {}\nincludes nested deeper than {} levels",
                        last.size(), kMaxIncludeDepth, last, kMaxIncludeDepth));
  EXPECT_TRUE(f.ctx.include_stack.empty());

  auto empty_fail = f.run("(fail (include \"empty.egg\"))");
  // Fail wraps the last command, and an empty include gives it none to wrap, so this is an error
  // rather than a fail that vanishes.
  ASSERT_FALSE(empty_fail);
  EXPECT_EQ(empty_fail.error().code(), "ProgramError");
}

// ------------------------------------------------------------ globals removal

namespace {

// Makes a new sort object on each call. The tests keep one handle and pass it to their nodes, so
// equal sorts are also the same object.
SortHandle sort_named(const char* name) { return std::make_shared<EqSort>(EngineSymbol(name)); }

// The global flag decides whether removal touches the variable. The name is not looked up: a later
// test uses a global z that no command defines, and it is still replaced.
ResolvedExpr rvar(const char* name, SortHandle sort, bool global) {
  return ResolvedExpr::var(Span(), ResolvedVar{EngineSymbol(name), std::move(sort), global});
}

// Builds a typed call without a type checker. The input sorts are read from the arguments, so that
// loop has to run before the arguments are moved into the node.
ResolvedExpr rcall(const char* name, SortHandle out, std::vector<ResolvedExpr> args) {
  std::vector<SortHandle> inputs;
  for (const auto& a : args) inputs.push_back(output_sort(a));
  return ResolvedExpr::call(
      Span(),
      ResolvedCall::func(FuncType{EngineSymbol(name), FunctionSubtype::Constructor,
                                  std::move(inputs), std::move(out)}),
      std::move(args));
}

std::string rtexts(const std::vector<ResolvedDesugaredCommand>& ds) {
  std::string out;
  for (std::size_t i = 0; i < ds.size(); ++i) {
    if (i) out += "\n";
    print(out, to_command(ds[i]));
  }
  return out;
}

using RD = ResolvedDesugaredCommand;

}  // namespace

TEST(TrelluneGlobals, GlobalDefinitionsAndRuleHeads) {
  const SortHandle expr = sort_named("Expr");
  SymbolGen gen;
  const ResolvedExpr one = rcall("Num", expr, {ResolvedExpr::lit(Span(), Literal::Int(1))});
  std::vector<RD> program;
  program.push_back(RD::Action{
      ResolvedAction::LetAction{Span(), ResolvedVar{EngineSymbol("x"), expr, false}, one}});
  // The resolved rule takes its head before its body, the reverse of the printed order. The
  // variable x is flagged as global here, while the let above binds the same name with the flag
  // unset.
  program.push_back(RD::Rule{
      EngineSymbol("r"), EngineSymbol(),
      ResolvedRule{
          Span(),
          {ResolvedAction::UnionAction{Span(), rvar("e", expr, false), rvar("x", expr, true)}},
          {ResolvedFact::Eq{Span(), rvar("e", expr, false), one}}}});
  auto out = remove_globals(std::move(program), gen);
  // The let gives two commands, a function declaration and a set, and the rule stays one.
  ASSERT_EQ(out.size(), 3u);
  const auto& decl = out[0].as<RD::Function>()->decl;
  EXPECT_EQ(decl.name.str(), "x");
  EXPECT_TRUE(decl.schema.input.empty());
  EXPECT_EQ(decl.schema.output.str(), "Expr");
  EXPECT_TRUE(decl.unextractable);
  EXPECT_TRUE(decl.ignore_viz);
  EXPECT_EQ(decl.subtype, FunctionSubtype::Custom);
  EXPECT_FALSE(decl.merge);
  // In the rule head x is replaced by the variable $x0, and a fact that binds $x0 to the table
  // lookup is added at the end of the body. In the set the global becomes a direct call, printed
  // "(x )" because it has no arguments.
  EXPECT_EQ(rtexts(out),
            "(function x () Expr :no-merge)\n"
            "(set (x ) (Num 1))\n"
            "(rule ((= e (Num 1))\n"
            "       (= (x ) $x0))\n"
            "      ((union e $x0))\n"
            "         :name \"r\")");
  EXPECT_EQ(gen.counter(), 1u);
  // The printed text does not show the types of the set's target, so these are checked on the
  // node: no inputs and the output sort Expr.
  const auto* set = out[1].as<RD::Action>()->action.as<ResolvedAction::SetAction>();
  ASSERT_TRUE(set && set->head.as_func());
  EXPECT_TRUE(set->head.as_func()->input.empty());
  EXPECT_EQ(set->head.as_func()->output->name().str(), "Expr");
}

TEST(TrelluneGlobals, RepeatedAndBodyOnlyGlobals) {
  const SortHandle expr = sort_named("Expr");
  SymbolGen gen;
  auto g = [&](const char* n) { return rvar(n, expr, true); };
  auto pair = [&](ResolvedExpr a, ResolvedExpr b) {
    return rcall("P", expr, {std::move(a), std::move(b)});
  };
  // The head uses x, y, x, x in that order and draws $x0, $y1, $x2 and $x3. Substitution runs
  // after the last draw, so even the first use of x is printed as $x3, and the counter ends at 4.
  ResolvedRule rule{
      Span(),
      {ResolvedAction::UnionAction{Span(), pair(g("x"), g("y")), pair(g("x"), g("x"))}},
      {ResolvedFact::Fact{pair(g("z"), rvar("v", expr, false))}}};
  auto out = remove_globals_cmd(RD::Rule{EngineSymbol("r"), EngineSymbol("rs"), rule}, gen);
  ASSERT_EQ(out.size(), 1u);
  // Three uses of x draw three names; the map keeps x's first position and
  // its last name. The body-only global z becomes a call and draws nothing.
  EXPECT_EQ(rtexts(out),
            "(rule ((P (z ) v)\n"
            "       (= (x ) $x3)\n"
            "       (= (y ) $y1))\n"
            "      ((union (P $x3 $y1) (P $x3 $x3)))\n"
            "        :ruleset rs :name \"r\")");
  EXPECT_EQ(gen.counter(), 4u);

  // A rule without globals is unchanged and draws nothing.
  ResolvedRule plain{
      Span(),
      {ResolvedAction::UnionAction{Span(), rvar("a", expr, false), rvar("b", expr, false)}},
      {ResolvedFact::Eq{Span(), rvar("a", expr, false), rvar("b", expr, false)}}};
  RD plain_cmd = RD::Rule{EngineSymbol("p"), EngineSymbol(), plain};
  // The command is passed by copy, so the original is still there to compare the result with.
  auto same = remove_globals_cmd(plain_cmd, gen);
  EXPECT_EQ(same.at(0), plain_cmd);
  EXPECT_EQ(gen.counter(), 4u);
}

TEST(TrelluneGlobals, OtherCommandsAndSorts) {
  const SortHandle expr = sort_named("Expr");
  SymbolGen gen;
  // The sort of a global: the literal's sort, the variable's, the call's output.
  auto decl_sort = [&](ResolvedExpr value) {
    auto out = remove_globals_cmd(
        RD::Action{ResolvedAction::LetAction{Span(), ResolvedVar{EngineSymbol("g"), expr, false},
                                             std::move(value)}},
        gen);
    return out.at(0).as<RD::Function>()->decl.schema.output.to_string();
  };
  EXPECT_EQ(decl_sort(ResolvedExpr::lit(Span(), Literal::Int(3))), "i64");
  EXPECT_EQ(decl_sort(ResolvedExpr::lit(Span(), Literal::String(EngineSymbol("s")))), "String");
  EXPECT_EQ(decl_sort(rvar("y", sort_named("Other"), true)), "Other");
  EXPECT_EQ(decl_sort(rcall("Num", expr, {})), "Expr");

  // Check of a global against a literal.
  std::vector<RD> cmds;
  // Outside rule heads a global is replaced by a direct call to its table. This also holds for
  // facts in a check, for output expressions, for option values and for the :until facts of a
  // schedule.
  cmds.push_back(RD::Check{Span(),
                           {ResolvedFact::Eq{Span(), rvar("x", expr, true),
                                             ResolvedExpr::lit(Span(), Literal::Int(1))}}});
  cmds.push_back(RD::Output{Span(), "f.txt", {rvar("x", expr, true)}});
  cmds.push_back(RD::SetOption{EngineSymbol("o"), rvar("x", expr, true)});
  ResolvedRunConfig until{EngineSymbol("r"),
                          std::vector<ResolvedFact>{ResolvedFact::Fact{rvar("x", expr, true)}}};
  cmds.push_back(RD::RunSchedule{ResolvedSchedule(ResolvedSchedule::Run{Span(), until})});
  cmds.push_back(RD::Push{1});
  EXPECT_EQ(rtexts(remove_globals(std::move(cmds), gen)),
            "(check (= (x ) 1))\n(output \"f.txt\" (x ))\n(set-option o (x ))\n"
            "(run-schedule (run r :until (x )))\n(push 1)");

  // Under fail, the declaration comes out unwrapped and only the set is wrapped.
  RD let = RD::Action{ResolvedAction::LetAction{Span(), ResolvedVar{EngineSymbol("k"), expr, false},
                                                rcall("Num", expr, {})}};
  // One fail goes in and two commands come out. The let inside becomes a declaration and a set,
  // and the position of the fail in the printed text shows which of them it covers.
  auto failed = remove_globals_cmd(RD::Fail{Span(), Box<RD>(let)}, gen);
  EXPECT_EQ(rtexts(failed), "(function k () Expr :no-merge)\n(fail (set (k ) (Num )))");

  // The conversion accepts global variables. A local one is a mistake in the calling code, so it
  // throws an EngineFault instead of returning an error.
  EXPECT_THROW(resolved_var_to_call(ResolvedVar{EngineSymbol("v"), expr, false}), EngineFault);
}

TEST(TrelluneFrontPipeline, ArithmeticRewriteProgram) {
  const char* program = R"(
    (datatype Math (Num i64) (Add Math Math) (Mul Math Math))
    (ruleset shrink)
    (rewrite (Add ?x (Num 0)) ?x :ruleset shrink)
    (birewrite (Add ?a ?b) (Add ?b ?a))
    (rule ((= e (Mul (Num a) (Num b)))) ((union e (Num (* a b)))) :name "fold")
    (let start (Add (Mul (Num 2) (Num 3)) (Num 0)))
    (rule ((= e (Add x y))) ((union e start)) :name "to-start")
    (run-schedule (repeat 2 (run shrink) (run)))
    (check (= start (Num 6)))
  )";
  Parser parser;
  auto parsed = parser.parse_program(std::nullopt, program);
  ASSERT_TRUE(parsed) << parsed.error().to_string();
  // The printed program parses back to the same commands (schedules aside).
  std::string printed;
  for (const auto& c : *parsed) printed += to_text(c) + "\n";
  auto reparsed = parser.parse_program(std::nullopt, printed);
  ASSERT_TRUE(reparsed);
  ASSERT_EQ(reparsed->size(), parsed->size());
  for (std::size_t i = 0; i < parsed->size(); ++i) {
    // A schedule gains a seq when it is printed, as the pass-through test shows, so it does not
    // parse back to an equal command. The others must be equal although their positions in the
    // text have changed.
    if (!(*parsed)[i].as<Command::RunScheduleCommand>()) {
      EXPECT_EQ((*reparsed)[i], (*parsed)[i]);
    }
  }

  // One top-level command at a time: desugar, type-check, remove globals.
  TypeInfo info = TypeInfo::make_default();
  DesugarContext ctx{parser};
  std::vector<std::string> out;
  // The commands are moved out one by one, so this loop has to come after the comparison above.
  // The type information lives outside the loop, since later commands use the sorts, functions and
  // globals that earlier ones declared.
  for (auto& command : *parsed) {
    auto desugared = desugar_command(std::move(command), ctx);
    ASSERT_TRUE(desugared) << desugared.error().message();
    auto typed = typecheck_program(info, parser.symbol_gen(), *desugared);
    ASSERT_TRUE(typed) << typed.error().message();
    // Removal comes after type checking because it works on resolved variables, which carry the
    // global flag. It draws from the same generator as the type checker, so the names of the two
    // stages cannot collide.
    for (const auto& c : remove_globals(std::move(*typed), parser.symbol_gen())) {
      out.push_back(to_text(to_command(c)));
    }
  }
  // Index 11 is the highest one read below. The datatype fills 0 to 3, the ruleset 4, the rewrite
  // 5, the birewrite 6 and 7, the fold rule 8, the let 9 and 10, and the to-start rule 11.
  ASSERT_GE(out.size(), 12u);
  EXPECT_EQ(out[0], "(sort Math)");
  EXPECT_EQ(out[1], "(constructor Num (i64) Math)");
  EXPECT_EQ(out[4], "(ruleset shrink)");
  EXPECT_EQ(out[5],
            "(rule ((= rewrite_var__ (Add ?x (Num 0))))\n      ((union rewrite_var__ ?x))\n"
            "        :ruleset shrink :name \"(rewrite (Add ?x (Num 0)) ?x :ruleset shrink)\")");
  EXPECT_EQ(out[9], "(function start () Math :no-merge)");
  EXPECT_EQ(out[10], "(set (start ) (Add (Mul (Num 2) (Num 3)) (Num 0)))");
  // The global in a rule head is looked up once in the query.
  const std::string& to_start = out[11];
  // The number after $start depends on how many names the earlier commands drew, so the text is
  // compared up to the number.
  EXPECT_NE(to_start.find("(= (start ) $start"), std::string::npos) << to_start;
  EXPECT_NE(to_start.find("((union e $start"), std::string::npos) << to_start;
  EXPECT_EQ(out.back(), "(check (= (start ) (Num 6)))");
}
