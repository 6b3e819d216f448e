// Type checking of engine programs: error texts, inference over overloaded
// primitives, the flat core form, and whole programs.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cctype>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "trellune/ast/desugar.hpp"
#include "trellune/ast/parse.hpp"
#include "trellune/ast/print.hpp"
#include "trellune/ast/resolved.hpp"
#include "trellune/ast/sexp.hpp"
#include "trellune/fresh.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/sort/eq_sort.hpp"
#include "trellune/sort/i64.hpp"
#include "trellune/sort/prim_helpers.hpp"
#include "trellune/typecheck/constraint.hpp"
#include "trellune/typecheck/core.hpp"
#include "trellune/typecheck/type_error.hpp"
#include "trellune/typecheck/typecheck.hpp"
#include "trellune/util/fault.hpp"
#include "trellune/util/persistent_map.hpp"

namespace trellune {
namespace {

// A fresh registry and generator, and a program run through reader, parser,
// desugaring and type checking.
struct Env {
  // The registry outlives a single check, so a test can declare sorts and functions in one call
  // and use them in the next. Declarations from a program that failed part way can also still be
  // in it.
  TypeInfo info = TypeInfo::make_default();
  Parser parser;
  // Desugaring, type checking and lowering all draw from the parser's one generator. A fresh Env
  // starts its numbering at 0, which the expected names such as $Num1 or $c0 rely on; anything
  // that draws a name earlier shifts them.
  SymbolGen& gen() { return parser.symbol_gen(); }

  // Returns the typed commands or the first type error. A text that fails to parse or desugar is a
  // mistake in the test itself, so it is recorded as a failure at once and then handed back as an
  // Unbound error naming the stage, which lets the caller carry on without a separate result type.
  Checked<std::vector<ResolvedDesugaredCommand>> check(std::string_view text) {
    auto parsed = parser.parse_program(std::nullopt, text);
    if (!parsed) {
      ADD_FAILURE() << parsed.error().to_string();
      return std::unexpected(TypeError(TypeError::Unbound{EngineSymbol("parse"), Span()}));
    }
    // The context is built anew for each call but refers to the same parser, so names drawn here
    // continue the numbering of earlier calls.
    DesugarContext ctx{parser};
    auto desugared = desugar_commands(std::move(*parsed), ctx);
    if (!desugared) {
      ADD_FAILURE() << desugared.error().to_string();
      return std::unexpected(TypeError(TypeError::Unbound{EngineSymbol("desugar"), Span()}));
    }
    return typecheck_program(info, gen(), *desugared);
  }
  SurfaceExpr expr(std::string_view text) { return *parser.parse_expr_text(std::nullopt, text); }
  // Parses the first expression of the text as a fact and ignores what follows it. The text must
  // hold at least one expression, since front() is taken without a check; a fact that does not
  // parse throws, which fails the running test.
  Fact fact(std::string_view text) {
    auto sexps = parse_sexps(text);
    auto f = parser.parse_fact(sexps.front());
    if (!f) throw std::runtime_error(f.error().to_string());
    return std::move(*f);
  }
  // Reads every top-level expression, so one string can hold several facts or actions side by
  // side. The result is dereferenced unchecked: the text must be readable.
  std::vector<Sexp> parse_sexps(std::string_view text) {
    return *read_all_sexps(SourceFile::make(std::nullopt, text));
  }
};

// --------------------------------------------------------------- messages

TEST(TypeErrorText, EveryVariantHasItsMessage) {
  // A span made from a file name, line and column prints as "At 3:7 of prog.egg". Spans of parsed
  // program text print as "In line:start-end: source" instead, as the program cases below show.
  const Span sp = Span::code("prog.egg", 3, 7);
  const std::string at = "At 3:7 of prog.egg\n";
  const EngineSymbol f("f");
  const SurfaceExpr call = SurfaceExpr::call(sp, f, {SurfaceExpr::lit(sp, Literal::Int(1))});
  const SortHandle i64 = std::make_shared<I64Sort>();
  // The sorts are told apart in the messages by name alone, so an equality sort called S is enough
  // to stand beside i64.
  const SortHandle s = std::make_shared<EqSort>(EngineSymbol("S"));
  struct Case {
    TypeError error;
    std::string code;
    std::string text;
  };
  // The expected texts fix details that are easy to disturb: a mismatch starts its second line
  // with a space and names the expected sort first, a string literal is printed with its inner
  // quote and backslash unescaped, and a function type mismatch has no position. The last case
  // joins its parts without a separator, because each part already begins with its own position
  // line.
  const std::vector<Case> cases = {
      {TypeError::Arity{call, 2}, "Arity", at + "Arity mismatch, expected 2 args: (f 1)"},
      {TypeError::Mismatch{call, s, i64}, "Mismatch",
       at + " Expect expression (f 1) to have type S, but get type i64"},
      {TypeError::Mismatch{
           SurfaceExpr::call(sp, f,
                             {SurfaceExpr::lit(sp, Literal::String(EngineSymbol("a\"b\\"))),
                              SurfaceExpr::lit(sp, Literal::Float(2.0))}),
           i64, s},
       "Mismatch", at + " Expect expression (f \"a\"b\\\" 2.0) to have type i64, but get type S"},
      {TypeError::Unbound{f, sp}, "Unbound", at + "Unbound symbol f"},
      {TypeError::UndefinedSort{f, sp}, "UndefinedSort", at + "Undefined sort f"},
      {TypeError::DisallowedSort{f, "no nesting", sp}, "DisallowedSort",
       at + "Sort f definition is disallowed: no nesting"},
      {TypeError::UnboundFunction{f, sp}, "UnboundFunction", at + "Unbound function f"},
      {TypeError::FunctionAlreadyBound{f, sp}, "FunctionAlreadyBound",
       at + "Function already bound f"},
      {TypeError::SortAlreadyBound{f, sp}, "SortAlreadyBound", at + "Sort f already declared."},
      {TypeError::PrimitiveAlreadyBound{f, sp}, "PrimitiveAlreadyBound",
       at + "Primitive f already declared."},
      {TypeError::FunctionTypeMismatch{i64, {i64, i64}, s, {i64}}, "FunctionTypeMismatch",
       "Function type mismatch: expected i64, i64 => i64, actual i64 => S"},
      {TypeError::FunctionTypeMismatch{i64, {}, s, {}}, "FunctionTypeMismatch",
       "Function type mismatch: expected  => i64, actual  => S"},
      {TypeError::PresortNotFound{f, sp}, "PresortNotFound", at + "Presort f not found."},
      {TypeError::InferenceFailure{SurfaceExpr::var(sp, EngineSymbol("x"))}, "InferenceFailure",
       at + "Failed to infer a type for: x"},
      {TypeError::AlreadyDefined{f, sp}, "AlreadyDefined", at + "Variable f was already defined"},
      {TypeError::ConstructorOutputNotSort{f, sp}, "ConstructorOutputNotSort",
       at + "The output type of constructor function f must be sort"},
      {TypeError::LookupInRuleDisallowed{f, sp}, "LookupInRuleDisallowed",
       at + "Value lookup of non-constructor function f in rule is disallowed."},
      {TypeError::AllAlternativeFailed{
           {TypeError::Unbound{f, sp}, TypeError::UndefinedSort{f, sp}}},
       "AllAlternativeFailed",
       "All alternative definitions considered failed\n" + at + "Unbound symbol f" + at +
           "Undefined sort f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.text) << c.code;
    EXPECT_EQ(c.error.code(), c.code);
    // The remediation text is free to change; it just must not be empty for any variant.
    EXPECT_FALSE(c.error.remediation().empty());
  }
  // Formatting through fmt has to give the same text as message(). The case used has a quote, a
  // backslash and a float in it, so any extra escaping would show.
  EXPECT_EQ(fmt::format("{}", cases[2].error), cases[2].text);
}

// ------------------------------------------------------- program errors

struct ProgramCase {
  // Serves both as the label in failure output and, after cleaning, as the suffix of the generated
  // test name.
  const char* name;
  const char* program;
  const char* expected;  // the whole message
};

// The fixture holds no state of its own; it exists to carry the parameter, and each test body
// builds its own Env.
class ProgramErrors : public ::testing::TestWithParam<ProgramCase> {};

// Compares the whole message, position included, so a case pins down which error wins when a
// program has several, and also which part of the source it is blamed on.
TEST_P(ProgramErrors, ReportsTheFirstError) {
  // A new Env per case keeps declarations of one program out of the next and restarts the fresh
  // names, which a text such as "expression $c0" depends on.
  Env env;
  auto result = env.check(GetParam().program);
  ASSERT_FALSE(result.has_value()) << GetParam().name;
  EXPECT_EQ(result.error().message(), GetParam().expected) << GetParam().name;
}

// Positions are line:first-last, counted from 1 with both ends included. "(sort i64)" has ten
// characters and gives 1:1-10, while the single x in "(rule ((= x y)) ())" sits at column 11 and
// gives 1:11-11. Editing the spacing of a program therefore means recounting its expected
// position.
INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramErrors,
    ::testing::Values(
        ProgramCase{"function named like a sort", "(sort Add)\n(function Add () i64 :no-merge)",
                    "In 2:1-31: (function Add () i64 :no-merge)\nSort Add already declared."},
        ProgramCase{"sort named like a function", "(function f () i64 :no-merge)\n(sort f)",
                    "In 2:1-8: (sort f)\nFunction already bound f"},
        ProgramCase{"builtin sort name", "(sort i64)",
                    "In 1:1-10: (sort i64)\nSort i64 already declared."},
        ProgramCase{
            "reserved set-of", "(function set-of () i64 :no-merge)",
            "In 1:1-34: (function set-of () i64 :no-merge)\nPrimitive set-of already declared."},
        ProgramCase{"reserved rebuild", "(relation rebuild (i64))",
                    "In 1:1-24: (relation rebuild (i64))\nPrimitive rebuild already declared."},
        ProgramCase{
            "primitive +", "(function + (i64 i64) i64 :no-merge)",
            "In 1:1-36: (function + (i64 i64) i64 :no-merge)\nPrimitive + already declared."},
        ProgramCase{"first undefined input", "(function g (i64 A) B :no-merge)",
                    "In 1:1-32: (function g (i64 A) B :no-merge)\nUndefined sort A"},
        ProgramCase{"undefined output", "(function g (i64) B :no-merge)",
                    "In 1:1-30: (function g (i64) B :no-merge)\nUndefined sort B"},
        ProgramCase{"duplicate function",
                    "(function g () i64 :no-merge)\n(function g () i64 :no-merge)",
                    "In 2:1-29: (function g () i64 :no-merge)\nFunction already bound g"},
        ProgramCase{"constructor output not a sort", "(constructor c () i64)",
                    "In 1:1-22: (constructor c () i64)\n"
                    "The output type of constructor function c must be sort"},
        ProgramCase{"merge reads an unbound variable", "(function g () i64 :merge (max old x))",
                    "In 1:36-36: x\nUnbound symbol x"},
        ProgramCase{"unknown presort", "(sort V (Vek i64))",
                    "In 1:1-18: (sort V (Vek i64))\nPresort Vek not found."},
        ProgramCase{"presort argument naming no sort", "(sort V (Vec Nope))",
                    "In 1:14-17: Nope\nUndefined sort Nope"},
        ProgramCase{"equality alone cannot fix a sort", "(rule ((= x y)) ())",
                    "In 1:11-11: x\nFailed to infer a type for: x"},
        ProgramCase{"literal conflicts with declared input",
                    "(sort S)\n(function g (f64) S :no-merge)\n(rule ((= v (g 1))) ())",
                    "In 3:16-16: 1\n Expect expression 1 to have type f64, but get type i64"},
        ProgramCase{"one argument too many",
                    "(sort S)\n(function g (f64) S :no-merge)\n(rule ((g 1.0 2.0)) ())",
                    "In 3:8-18: (g 1.0 2.0)\nArity mismatch, expected 1 args: (g 1.0 2.0)"},
        ProgramCase{"unknown head", "(rule ((foo x)) ())",
                    "In 1:8-14: (foo x)\nUnbound function foo"},
        ProgramCase{"undecided overload", "(rule ((= z (+ x y))) ())",
                    "In 1:16-16: x\nFailed to infer a type for: x"},
        ProgramCase{"extract count must be an integer", "(extract 1 1.5)",
                    "In 1:12-14: 1.5\n Expect expression 1.5 to have type i64, but get type f64"},
        ProgramCase{"let of a body variable",
                    "(sort S)\n(constructor c () S)\n(rule ((= x (c))) ((let x (c))))",
                    "In 3:20-30: (let x (c))\nVariable x was already defined"},
        ProgramCase{"let twice in one head", "(rule () ((let x 1) (let x 2)))",
                    "In 1:21-29: (let x 2)\nVariable x was already defined"},
        ProgramCase{"unbound in a top-level action", "(union a b)",
                    "In 1:8-8: a\nUnbound symbol a"},
        ProgramCase{
            "custom lookup in a rule head",
            "(sort S)\n(constructor c () S)\n(function f () S :no-merge)\n"
            "(rule ((= x (c))) ((union (f) x)))",
            "In 4:27-29: (f)\nValue lookup of non-constructor function f in rule is disallowed."},
        ProgramCase{"body error wins over a head lookup",
                    "(sort S)\n(function f () S :no-merge)\n(function g (i64) S :no-merge)\n"
                    "(rule ((g 1.5)) ((union (f) (f))))",
                    "In 4:11-13: 1.5\n Expect expression 1.5 to have type i64, but get type f64"},
        ProgramCase{"fail keeps a type error", "(fail (function g (Nope) i64 :no-merge))",
                    "In 1:7-39: (function g (Nope) i64 :no-merge)\nUndefined sort Nope"},
        ProgramCase{"until facts are checked", "(run 3 :until (foo 1))",
                    "In 1:15-21: (foo 1)\nUnbound function foo"},
        ProgramCase{"schedule facts inside a sequence",
                    "(run-schedule (seq (saturate (run)) (repeat 2 (run :until (= a b)))))",
                    "In 1:62-62: a\nFailed to infer a type for: a"},
        ProgramCase{"output expressions are checked", "(output \"f.txt\" 1 (nope))",
                    "In 1:19-24: (nope)\nUnbound function nope"},
        ProgramCase{"union of two sorts", "(sort S)\n(constructor c () S)\n(union (c) 2)",
                    // The conflict is found on the call's result term.
                    "In 3:8-10: (c)\n Expect expression $c0 to have type S, but get type i64"},
        ProgramCase{"value-eq of two sorts", "(check (value-eq 1 \"s\"))",
                    // Every later argument is constrained against the first, so the
                    // conflict is reported on the later one, its own sort first.
                    "In 1:20-22: \"s\"\n Expect expression \"s\" to have type String, but get "
                    "type i64"},
        ProgramCase{"set of a primitive", "(set (+ 1 2) 3)",
                    "In 1:1-15: (set (+ 1 2) 3)\nUnbound function +"},
        ProgramCase{"delete with wrong argument sort",
                    "(function g (i64) i64 :no-merge)\n(delete (g 1.5))",
                    "In 2:12-14: 1.5\n Expect expression 1.5 to have type i64, but get type f64"}),
    [](const auto& info) {
      // GoogleTest accepts letters, digits and underscores in a parameter name and requires names
      // to be unique within the suite. "primitive +" becomes "primitive__", so two cases differing
      // just in punctuation would clash.
      std::string n = info.param.name;
      // The cast in the loop is needed because isalnum is undefined for negative values, which a
      // plain char can have.
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

// ------------------------------------------------------------- flattening

std::string atom_str(const Atom& a) {
  // An equality atom has no function name, so it is shown with "=" as its head. A call such as
  // (Num 1) comes out as "Num(1, $Num1)", the last argument being the term for its result.
  std::string out = a.head.is_eq ? "=" : a.head.name.to_string();
  out += "(";
  for (std::size_t i = 0; i < a.args.size(); ++i) {
    if (i) out += ", ";
    // The prefix makes the difference between a global and a rule variable of the same spelling
    // visible in the expected strings.
    if (a.args[i].is_global()) out += "global:";
    out += to_string(a.args[i]);
  }
  return out + ")";
}

// Keeps the order of the atoms in the query, since the tests check that order as well as the
// contents.
std::vector<std::string> atom_strs(const Query& q) {
  std::vector<std::string> out;
  for (const auto& a : q.atoms) out.push_back(atom_str(a));
  return out;
}

// Flattening draws a call's name on the way into the expression and emits its atom on the way out.
// For (Add x (Num 1)) the outer call takes 0 and the inner takes 1, yet the Num atom is emitted
// first, because the Add atom refers to its result.
TEST(Flatten, AtomsPostOrderNamesPreOrder) {
  Env env;
  auto lowered = core::flatten_facts({env.fact("(= (Add x (Num 1)) y)"), env.fact("(Mul y z)")},
                                     env.info, env.gen());
  EXPECT_EQ(atom_strs(lowered.query),
            (std::vector<std::string>{"Num(1, $Num1)", "Add(x, $Num1, $Add0)", "=($Add0, y)",
                                      "Mul(y, z, $Mul2)"}));
  // Three calls draw three names; the equality itself draws none.
  EXPECT_EQ(env.gen().counter(), 3u);
  // The mapped facts run parallel to the input facts, not to the atoms: two facts here against
  // four atoms.
  ASSERT_EQ(lowered.mapped.size(), 2u);
  const auto* eq = lowered.mapped[0].as_eq();
  ASSERT_NE(eq, nullptr);
  // Each call in the mapped fact carries the name that stands for its result in the query. A
  // solved sort for $Add0 can thus be looked up for the matching tree node.
  EXPECT_EQ(eq->lhs.as_call()->head.var, EngineSymbol("$Add0"));
  EXPECT_EQ(eq->lhs.as_call()->args[1].as_call()->head.var, EngineSymbol("$Num1"));
}

TEST(Flatten, LeavesEqualitiesGlobalsAndEmptyCalls) {
  Env env;
  // Registers the global directly, so no let has to be run and the generator stays at 0.
  env.info.set_global_type(EngineSymbol("g"), std::make_shared<I64Sort>());
  // A bare variable and a bare literal yield no atom, which is why five facts give three atoms.
  // They still keep their places in the mapped list.
  auto lowered = core::flatten_facts({Fact(Fact::Fact{SurfaceExpr::var(Span(), EngineSymbol("x"))}),
                                      Fact(Fact::Fact{SurfaceExpr::lit(Span(), Literal::Int(3))}),
                                      env.fact("(= a b)"), env.fact("(f g)"), env.fact("(h)")},
                                     env.info, env.gen());
  EXPECT_EQ(atom_strs(lowered.query),
            (std::vector<std::string>{"=(a, b)", "f(global:g, $f0)", "h($h1)"}));
  ASSERT_EQ(lowered.mapped.size(), 5u);
  EXPECT_NE(lowered.mapped[0].as_fact()->expr.as_var(), nullptr);
  EXPECT_NE(lowered.mapped[1].as_fact()->expr.as_lit(), nullptr);
  // The global stays a variable in the mapped fact.
  EXPECT_NE(lowered.mapped[3].as_fact()->expr.as_call()->args[0].as_var(), nullptr);
  // Flattening again gives the same shapes with new names.
  auto again = core::flatten_facts({env.fact("(h)")}, env.info, env.gen());
  // The first flattening used 0 and 1 for f and h, so the next call of h gets 2.
  EXPECT_EQ(atom_strs(again.query), (std::vector<std::string>{"h($h2)"}));
}

// Checks the action form, which differs from the query form in two ways: inner calls are named
// before outer ones, and a call becomes a Let binding its result instead of an atom with an extra
// result argument.
TEST(Flatten, ActionsNameInnerCallsFirst) {
  Env env;
  // One source action can parse to several actions, so the parser returns a vector.
  std::vector<Action> actions = *env.parser.parse_action(env.parse_sexps("(f (g x))").front());
  BoundSet<EngineSymbol> bound;
  // The action reads x, and reading a name that is neither bound nor global is an error, so x is
  // entered as a rule body would have done.
  bound.insert(EngineSymbol("x"));
  auto lowered = core::to_core_actions(actions, bound, env.info, env.gen());
  ASSERT_TRUE(lowered.has_value());
  ASSERT_EQ(lowered->actions.size(), 2u);
  const auto* inner = lowered->actions[0].as<CoreAction::Let>();
  const auto* outer = lowered->actions[1].as<CoreAction::Let>();
  ASSERT_TRUE(inner && outer);
  // The call (g x) is evaluated and named first, then (f $g0), giving 0 to g and 1 to f. The order
  // matters because each Let may read the ones before it.
  EXPECT_EQ(inner->var, EngineSymbol("$g0"));
  EXPECT_EQ(outer->var, EngineSymbol("$f1"));
  EXPECT_EQ(outer->args.size(), 1u);  // no result argument: the variable is the result
  // Lowering writes the names it introduces into the set passed by the caller, so later actions
  // can refer to them.
  EXPECT_TRUE(bound.contains(EngineSymbol("$f1")));
  // The query form numbers the other way round.
  auto q = core::flatten_facts({env.fact("(f (g x))")}, env.info, env.gen());
  // Here the outer f takes 2 and the inner g takes 3, though g's atom still comes first.
  EXPECT_EQ(atom_strs(q.query), (std::vector<std::string>{"g(x, $g3)", "f($g3, $f2)"}));
}

// Fresh names drawn by type checking alone (desugaring draws its own first):
// one per flattened call, one for the changed call of a set, delete or
// subsume, and one more for a delete's or subsume's constraint; a command that
// fails keeps what it drew.
TEST(Flatten, TypeCheckingDrawsOneNamePerCallAndChangedRow) {
  struct Case {
    const char* program;
    // How far the generator's counter moves during type checking alone, whether or not the program
    // is accepted.
    std::uint64_t drawn;
    bool ok;
  };
  // Worked through: (delete (g (g 1))) draws one name for the inner call, one for the changed call
  // and one for the constraint, making 3. The set of (g 1) to (g 2) draws one for (g 2) and one
  // for the changed call, making 2. The rule with a nested g in its body draws two there and one
  // for its set.
  const std::vector<Case> cases = {
      {"(g (g 1))", 2, true},
      {"(set (g 1) (g 2))", 2, true},
      {"(delete (g (g 1)))", 3, true},
      {"(subsume (g 1))", 2, true},
      {"(rule ((= y (g (g x)))) ((set (g y) x)))", 3, true},
      {"(check (= (g 1) (g 2)))", 2, true},
      {"(rule ((g x)) ((let x (g 1))))", 1, false},  // the body's name stays drawn
      {"(rule ((g x)) ((g (g y))))", 1, false},      // y unbound before any head call
  };
  for (const auto& c : cases) {
    Env env;
    // The declaration is checked on its own beforehand, so nothing it might draw is counted.
    ASSERT_TRUE(env.check("(function g (i64) i64 :no-merge)").has_value());
    auto parsed = env.parser.parse_program(std::nullopt, c.program);
    ASSERT_TRUE(parsed.has_value()) << c.program;
    DesugarContext ctx{env.parser};
    auto desugared = desugar_commands(std::move(*parsed), ctx);
    ASSERT_TRUE(desugared.has_value()) << c.program;
    // Read after desugaring, which uses the same counter; taken any earlier, the difference would
    // include the names desugaring draws.
    const std::uint64_t before = env.gen().counter();
    auto typed = typecheck_program(env.info, env.gen(), *desugared);
    EXPECT_EQ(typed.has_value(), c.ok) << c.program;
    // Also compared for rejected programs: the numbering of later commands depends on names not
    // being given back after a failure.
    EXPECT_EQ(env.gen().counter() - before, c.drawn) << c.program;
  }
}

// ------------------------------------------------------- rules in core form

struct CoreEnv : Env {
  // Declares the constructors Num and Neg, the custom function cost and the global gl that the
  // rule texts below use. It uses EXPECT because GoogleTest's fatal assertions return from the
  // enclosing function in a form a constructor does not allow.
  CoreEnv() {
    auto r = check(
        "(datatype E (Num i64) (Neg E))\n"
        "(function cost (E) i64 :no-merge)\n"
        "(let gl (Num 0))");
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  }
  // Type checks the text, takes the last command as the rule and lowers it. The text must
  // therefore end in a rule. Declarations from the constructor are visible to it, and the failure
  // checks are nonfatal because the function returns a value.
  LoweredRule lower(std::string_view rule_text) {
    auto r = check(rule_text);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    const auto* rule = r->back().as<ResolvedDesugaredCommand::Rule>();
    EXPECT_NE(rule, nullptr);
    // Taken after type checking and before lowering. The constructor and the check have already
    // drawn names, so a test can predict the lowered names only as offsets from this point.
    base = gen().counter();
    auto lowered = core::lower_rule(rule->rule, info, gen());
    EXPECT_TRUE(lowered.has_value());
    return std::move(*lowered);
  }
  std::uint64_t base = 0;  // the generator's counter when the typed rule is lowered
};

// Lists the head actions that bind a variable to a plain term, written "x=y", in their order.
// Actions of other kinds are skipped, so the result shows what the equality solving put into the
// head.
std::vector<std::string> head_lets(const LoweredRule& r) {
  std::vector<std::string> out;
  for (const auto& a : r.head)
    if (const auto* l = a.as<ResolvedCoreAction::LetAtomTerm>())
      out.push_back(l->var.name.to_string() + "=" + to_string(l->term));
  return out;
}

// An equality with a variable on one side disappears from the query: the variable is replaced
// everywhere and a let in the head restores its value for the actions. An equality between
// constants is either dropped as true or kept as a filter.
TEST(LowerRule, EqualitiesAreSolvedBySubstitution) {
  struct Case {
    const char* rule;
    const char* query;
    std::vector<std::string> lets;
  };
  // In (= x (Num y)) the left variable gives way to the right one, so x is bound to $Num0. With x
  // = y and then y = 3, the lets come out as y=3 before x=y, since x reads y. A global is never
  // replaced, so (= gl x) binds x to gl. Equal constants such as 3 and 3 vanish, 3 and 4 stay as
  // value-eq, and two identical atoms are both kept with separate results.
  const std::vector<Case> cases = {
      {"(rule ((= x (Num y))) ())", "(Num y $Num0) \n", {"x=$Num0"}},
      {"(rule ((= (Num y) x)) ())", "(Num y x) \n", {"$Num0=x"}},
      {"(rule ((Num x) (= x y)) ())", "(Num y $Num0) \n", {"x=y"}},
      {"(rule ((Num x) (= x y) (= y 3)) ())", "(Num 3 $Num0) \n", {"y=3", "x=y"}},
      {"(rule ((Num y) (= 3 3) (= gl gl)) ())", "(Num y $Num0) \n", {}},
      {"(rule ((Num y) (= 3 4)) ())", "(Num y $Num0) \nwhere \n(value-eq 3 4 ())\n", {}},
      {"(rule ((Num y) (Num y)) ())", "(Num y $Num0) \n(Num y $Num1) \n", {}},
      {"(rule ((= gl x) (Neg x)) ())", "(Neg gl $Neg0) \n", {"x=gl"}},
  };
  for (const auto& c : cases) {
    // A new environment per rule keeps each case independent of the order of the table.
    CoreEnv env;
    LoweredRule lowered = env.lower(c.rule);
    // Renumber expected fresh names relative to the generator's position.
    auto shift = [&](std::string text) {
      // The table writes names as if lowering began at 0. With a base of 5, "$Num0" becomes
      // "$Num5" and "$Num1" becomes "$Num6", while a text without a dollar sign passes through
      // unchanged.
      const std::uint64_t base = env.base;
      // The step moves past the dollar sign just handled, so the loop goes forward even when the
      // new number has more digits than the old.
      for (std::size_t pos = 0; (pos = text.find('$', pos)) != std::string::npos; ++pos) {
        std::size_t end = pos + 1;
        while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
        // Letters after the dollar sign are the call's name and the digits after them its number.
        // Each expected name must have both, because stoull throws on an empty string.
        std::size_t digits = end;
        while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
          ++digits;
        const auto n = std::stoull(text.substr(end, digits - end)) + base;
        // Replaces just the digits, leaving the name before them in place.
        text.replace(end, digits - end, std::to_string(n));
      }
      return text;
    };
    EXPECT_EQ(to_string(lowered.body), shift(c.query)) << c.rule;
    std::vector<std::string> lets;
    for (const auto& l : c.lets) lets.push_back(shift(l));
    EXPECT_EQ(head_lets(lowered), lets) << c.rule;
  }
}

// A fact that is a lone literal produces no atom, so a rule can have a body and still lower to an
// empty query. That is accepted rather than reported as an error.
TEST(LowerRule, BareFactsGiveAnEmptyQuery) {
  CoreEnv env;
  // Built by hand in the order span, head, body, so the single literal is the body and the head is
  // empty.
  const Rule rule{Span(), {}, {Fact(Fact::Fact{SurfaceExpr::lit(Span(), Literal::Int(1))})}};
  auto typed = typecheck_rule(env.info, env.gen(), rule);
  ASSERT_TRUE(typed.has_value()) << typed.error().message();
  auto lowered = core::lower_rule(*typed, env.info, env.gen());
  ASSERT_TRUE(lowered.has_value());
  EXPECT_TRUE(lowered->body.atoms.empty());
  EXPECT_TRUE(lowered->head.empty());
}

// With literals on both sides there is no variable to substitute, so the equality remains as a
// value-eq call. The test checks that this call has been given concrete sorts, not left as a
// generic head.
TEST(LowerRule, ValueEqAtomIsFixedToTheSidesSorts) {
  CoreEnv env;
  LoweredRule lowered = env.lower("(rule ((= 3 4)) ())");
  ASSERT_EQ(lowered.body.atoms.size(), 1u);
  const auto* prim = lowered.body.atoms[0].head.as_primitive();
  ASSERT_NE(prim, nullptr);
  EXPECT_EQ(prim->primitive->name(), EngineSymbol("value-eq"));
  EXPECT_EQ(sort_names(prim->input), "i64, i64");
  EXPECT_EQ(prim->output->name(), EngineSymbol("Unit"));
  // The third argument is the result, which for value-eq is the unit literal: the atom filters
  // matches and binds nothing.
  EXPECT_TRUE(lowered.body.atoms[0].args[2].lit.is_unit());
  // The two helpers split a query by kind of head. The primitive atom is found by the first and
  // not by the second.
  EXPECT_EQ(filter_atoms(lowered.body).size(), 1u);
  EXPECT_TRUE(function_atoms(lowered.body).empty());
}

// Literal equality decides whether an equality atom is dropped as true, so it must treat NaN as
// equal to NaN and 0.0 as equal to -0.0, unlike a comparison of bits for the zeros and unlike the
// built-in operator for NaN.
TEST(LowerRule, FloatEqualitiesCompareNumerically) {
  CoreEnv env;
  const auto* overloads = env.info.primitives(EngineSymbol("value-eq"));
  ASSERT_NE(overloads, nullptr);
  using Typed = GenericAtom<AtomHead<ResolvedCall>, ResolvedVar>;
  const Span sp;
  auto lit = [&](double d) { return ResolvedAtomTerm::make_literal(sp, Literal::Float(d)); };
  // The atoms are built already resolved, which skips the reader and type inference and feeds the
  // equality pass directly.
  std::vector<Typed> atoms = {
      {sp, AtomHead<ResolvedCall>::eq(), {lit(NAN), lit(NAN)}},
      {sp, AtomHead<ResolvedCall>::eq(), {lit(0.0), lit(-0.0)}},
      {sp, AtomHead<ResolvedCall>::eq(), {lit(1.0), lit(NAN)}},
  };
  // The value-eq overload is passed in so the pass has a head for the equalities it cannot remove.
  // Of the three atoms only the last, 1.0 against NaN, is left.
  LoweredRule r = core::canonicalize_equalities(sp, atoms, {}, overloads->front());
  ASSERT_EQ(r.body.atoms.size(), 1u);
  EXPECT_EQ(to_string(r.body), "where \n(value-eq 1.0 NaN ())\n");
  // Literals that compare equal must hash alike, or a hashed lookup would treat them as different
  // keys. The sign bit differs in both pairs tested here.
  EXPECT_EQ(literal_hash(Literal::Float(0.0)), literal_hash(Literal::Float(-0.0)));
  EXPECT_EQ(literal_hash(Literal::Float(NAN)), literal_hash(Literal::Float(-NAN)));
}

TEST(LowerRule, HeadActionsKeepTheirForms) {
  CoreEnv env;
  LoweredRule lowered = env.lower(
      "(rule ((= e (Num n)) (= c (cost e))) ((delete (cost e)) (set (cost (Neg e)) (+ c 1))))");
  ASSERT_GE(lowered.head.size(), 4u);
  // The numbers are positions in the action variant: 0 is a Let of a call, 1 a let of a term, 3 a
  // set and 4 a change. Reordering the variant's alternatives changes them.
  std::vector<std::size_t> kinds;
  for (const auto& a : lowered.head) kinds.push_back(a.node.index());
  // lets of the passes, the change (no Let for the deleted call), the lets of
  // the set's arguments and value, then the set.
  EXPECT_EQ(kinds, (std::vector<std::size_t>{1, 1, 4, 0, 0, 3}));
  const auto* change = lowered.head[2].as<ResolvedCoreAction::Change>();
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->kind, ChangeKind::Delete);
  EXPECT_EQ(change->head.name(), EngineSymbol("cost"));
  // A delete names the row by its inputs alone, so (cost e) contributes one argument and no
  // result.
  EXPECT_EQ(change->args.size(), 1u);
}

// The clash is with a let earlier in the same head, not with a body variable, and the second let
// is the one reported.
TEST(LowerRule, LetOfABoundNameFails) {
  CoreEnv env;
  auto r = env.check("(rule ((= x (Num 1))) ((let y (Neg x)) (let y x)))");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "AlreadyDefined");
  EXPECT_EQ(r.error().message(), "In 1:40-48: (let y x)\nVariable y was already defined");
}

// ------------------------------------------------ inference over overloads

const ResolvedExpr::Call* find_call(const ResolvedExpr& e, std::string_view head) {
  // Searches depth first, the call itself before its arguments and those from left to right, so
  // the outermost match wins. The pointer refers into the given expression, which has to outlive
  // it; null means there is no such call.
  const auto* call = e.as_call();
  if (call == nullptr) return nullptr;
  if (call->head.name().str() == head) return call;
  for (const auto& a : call->args)
    if (const auto* found = find_call(a, head)) return found;
  return nullptr;
}

// Goes through the facts in order and looks at the left side of an equality before the right. The
// result points into the vector, so it is invalid once the facts are gone or moved.
const ResolvedExpr::Call* find_in_facts(const std::vector<ResolvedFact>& facts,
                                        std::string_view head) {
  for (const auto& f : facts) {
    if (const auto* eq = f.as_eq()) {
      if (const auto* c = find_call(eq->lhs, head)) return c;
      if (const auto* c = find_call(eq->rhs, head)) return c;
    } else if (const auto* c = find_call(f.as_fact()->expr, head)) {
      return c;
    }
  }
  return nullptr;
}

TEST(Overloads, ResolveToTheOverloadTheSortsSelect) {
  struct Case {
    // One or more facts in a single string; they are checked together, so one can settle the sorts
    // of another.
    const char* facts;
    const char* inputs;
    const char* output;
  };
  // In the fourth case nothing in (+ x y) picks an overload until (Num x) makes x an i64. In the
  // fifth, (bigint 2) makes y a BigInt in the second fact, and that in turn decides the plus of
  // the first.
  const std::vector<Case> cases = {
      {"(= z (+ x 1))", "i64, i64", "i64"},
      {"(= z (+ x 1.5))", "f64, f64", "f64"},
      {"(= z (+ x \"s\"))", "String, String", "String"},
      // Undecided on the first pass; the later atom fixes x, the next pass decides.
      {"(= z (+ x y)) (Num x)", "i64, i64", "i64"},
      {"(= z (+ x y)) (= w (+ (bigint 2) y))", "BigInt, BigInt", "BigInt"},
  };
  for (const auto& c : cases) {
    Env env;
    ASSERT_TRUE(env.check("(datatype E (Num i64))").has_value());
    std::vector<Fact> facts;
    for (const auto& sx : env.parse_sexps(c.facts)) facts.push_back(*env.parser.parse_fact(sx));
    auto typed = typecheck_facts(env.info, env.gen(), facts);
    ASSERT_TRUE(typed.has_value()) << c.facts << ": " << typed.error().message();
    // With two plus calls in the facts this finds the first one, which is the call that could not
    // be decided by itself.
    const auto* plus = find_in_facts(*typed, "+");
    ASSERT_NE(plus, nullptr);
    const auto* prim = plus->head.as_primitive();
    ASSERT_NE(prim, nullptr) << c.facts;
    EXPECT_EQ(sort_names(prim->input), c.inputs) << c.facts;
    EXPECT_EQ(prim->output->name().str(), c.output) << c.facts;
  }
}

// No overload takes an i64 beside an f64, so each one fails. The error has to hold one entry per
// registered overload in registration order, so that the message stays the same from run to run.
TEST(Overloads, AllFailingOverloadsAreListedInRegistrationOrder) {
  Env env;
  auto r = env.check("(rule ((= z (+ 1 2.5))) ())");
  ASSERT_FALSE(r.has_value());
  const auto* all = r.error().as<TypeError::AllAlternativeFailed>();
  ASSERT_NE(all, nullptr) << r.error().message();
  const auto* overloads = env.info.primitives(EngineSymbol("+"));
  ASSERT_NE(overloads, nullptr);
  ASSERT_EQ(all->errors.size(), overloads->size());
  // Rebuilds the whole text from the parts: the heading followed by each message with nothing in
  // between.
  std::string expected = "All alternative definitions considered failed\n";
  for (const auto& e : all->errors) {
    EXPECT_EQ(e.code(), "Mismatch");
    expected += e.message();
  }
  EXPECT_EQ(r.error().message(), expected);
  // String's overload comes first: the first literal is found not to be a String.
  EXPECT_NE(all->errors[0].message().find("to have type String, but get type i64"),
            std::string::npos)
      << all->errors[0].message();
}

TEST(Overloads, ADeclaredFunctionIsTheFirstAlternative) {
  Env env;
  const SortHandle i64 = env.info.sort(EngineSymbol("i64"));
  // Declarations never share a name with a primitive; the registry itself allows it.
  env.info.set_func_type(FuncType{EngineSymbol("+"), FunctionSubtype::Custom, {i64}, i64});
  const Span sp;
  Query q;
  // The terms are the two arguments followed by the result variable r, the same layout flattening
  // produces.
  q.atoms.push_back({sp,
                     AtomHead<EngineSymbol>::call(EngineSymbol("+")),
                     {AtomTerm::make_literal(sp, Literal::Int(1)),
                      AtomTerm::make_literal(sp, Literal::Float(2.5)),
                      AtomTerm::make_var(sp, EngineSymbol("r"))}});
  Problem p;
  ASSERT_TRUE(p.add_query(q, env.info).has_value());
  // Adding the query enters each of the atom's terms in the range, literals included: 1, 2.5 and
  // r.
  EXPECT_EQ(p.range.size(), 3u);
  auto solved = p.solve(sort_name_key);
  ASSERT_FALSE(solved.has_value());
  const TypeError e = solved.error().to_type_error();
  const auto* all = e.as<TypeError::AllAlternativeFailed>();
  ASSERT_NE(all, nullptr) << e.message();
  // One entry for the declared function plus one for each primitive overload.
  ASSERT_EQ(all->errors.size(), env.info.primitives(EngineSymbol("+"))->size() + 1);
  // The message shows the call without its result r, and a default span prints as an unknown
  // position.
  EXPECT_EQ(all->errors[0].message(),
            "In <unknown position>\nArity mismatch, expected 1 args: (+ 1 2.5)");
  for (std::size_t i = 1; i < all->errors.size(); ++i) EXPECT_EQ(all->errors[i].code(), "Mismatch");
}

TEST(Overloads, AcceptsSortsSolvesThePrimitiveConstraint) {
  Env env;
  const auto* overloads = env.info.primitives(EngineSymbol("+"));
  ASSERT_NE(overloads, nullptr);
  const SortHandle i64 = env.info.sort(EngineSymbol("i64"));
  const SortHandle f64 = env.info.sort(EngineSymbol("f64"));
  int accepting = 0;
  // The sort list is the inputs followed by the output, so {i64, i64, i64} means i64 plus i64
  // giving i64. Adding the booleans counts the overloads that accept it, and exactly one should.
  for (const auto& p : *overloads) accepting += prim_accepts_sorts(p, {i64, i64, i64}, env.info);
  EXPECT_EQ(accepting, 1);
  // Mixed inputs are accepted by none of them; there is no conversion from i64 to f64.
  for (const auto& p : *overloads) EXPECT_FALSE(prim_accepts_sorts(p, {i64, f64, i64}, env.info));
  auto head = resolve_call_head(EngineSymbol("+"), {f64, f64, f64}, env.info);
  ASSERT_TRUE(head.is_primitive());
  EXPECT_EQ(head.output()->name(), EngineSymbol("f64"));
  // No candidate at all is an engine fault, not a crash.
  EXPECT_THROW(resolve_call_head(EngineSymbol("+"), {i64, f64, i64}, env.info), EngineFault);
}

// Two overloads accepting the same sorts (only sorts registered from outside
// can bring this about) leave a call undetermined even when the solve
// succeeds: a type error of the call, not an engine fault.
TEST(Overloads, TwoOverloadsForTheSameSortsAreATypeError) {
  // Shared by both programs on purpose of the expected names: the first program's call uses number
  // 0, so the inner plus of the second is printed as $+1.
  Env env;
  // Adds a second ordering-min beside the built-in one. For two i64 arguments both now fit, and
  // the solver has no ground to prefer either.
  env.info.add_primitive(
      std::make_shared<SameSortPrimitive>("ordering-min", 3, nullptr, nullptr, nullptr));
  struct Case {
    const char* program;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"(check (= 1 (ordering-min 1 2)))",
       "In 1:13-30: (ordering-min 1 2)\nFailed to infer a type for: (ordering-min 1 2)"},
      {"(function h (i64) i64 :no-merge)\n(set (h (ordering-min 1 (+ 2 3))) 3)",
       "In 2:9-32: (ordering-min 1 (+ 2 3))\nFailed to infer a type for: (ordering-min 1 $+1)"},
  };
  for (const auto& c : cases) {
    auto r = env.check(c.program);
    ASSERT_FALSE(r.has_value()) << c.program;
    EXPECT_EQ(r.error().message(), c.expected);
  }
}

// Builds constraints by hand and solves them without a program, so each block exercises one
// property of the solver by itself.
TEST(Constraints, SolverCasesAtTheirLowestLevel) {
  Env env;
  const Span sp;
  const auto x = AtomTerm::make_var(sp, EngineSymbol("x"));
  const auto y = AtomTerm::make_var(sp, EngineSymbol("y"));
  const auto r = AtomTerm::make_var(sp, EngineSymbol("r"));
  const auto q = AtomTerm::make_var(sp, EngineSymbol("q"));
  {
    // The same sort through a different object is no conflict.
    Problem p;
    // Two separately allocated i64 sorts: solving compares them by the name key passed to solve,
    // so pointer identity plays no part.
    p.constraints.push_back(has_sort(x, std::make_shared<I64Sort>()));
    p.constraints.push_back(has_sort(x, std::make_shared<I64Sort>()));
    p.range.insert(x);
    EXPECT_TRUE(p.solve(sort_name_key).has_value());
  }
  {
    // value-eq with three terms: result Unit, the two sides one sort.
    auto cs = call_constraints(EngineSymbol("value-eq"), {x, y, r}, sp, env.info);
    ASSERT_TRUE(cs.has_value());
    // Three terms are two sides and a result, which gives one constraint for the result and one
    // tying the two sides together.
    ASSERT_EQ(cs->size(), 2u);
    EXPECT_NE((*cs)[0]->describe().find("Unit"), std::string::npos) << (*cs)[0]->describe();
    Problem p;
    p.constraints = std::move(*cs);
    // Only y is given a sort. That x also ends up as i64 shows that the equality carries sorts
    // from one side to the other.
    p.constraints.push_back(has_sort(y, std::make_shared<I64Sort>()));
    p.range.insert(x);
    auto solved = p.solve(sort_name_key);
    ASSERT_TRUE(solved.has_value());
    EXPECT_EQ((*solved->get(x))->name(), EngineSymbol("i64"));
    EXPECT_EQ((*solved->get(r))->name(), EngineSymbol("Unit"));
  }
  {
    // Four terms: an arity error that shows the call without its result.
    Problem p;
    // The last term counts as the result, so four terms are a call with three arguments where two
    // are expected. The constraints are still built; the arity error appears when they are solved.
    p.constraints = *call_constraints(EngineSymbol("value-eq"), {x, y, r, q}, sp, env.info);
    auto solved = p.solve(sort_name_key);
    ASSERT_FALSE(solved.has_value());
    const TypeError e = solved.error().to_type_error();
    ASSERT_NE(e.as<TypeError::Arity>(), nullptr);
    EXPECT_EQ(e.as<TypeError::Arity>()->expected, 2u);
    EXPECT_EQ(e.message(),
              "In <unknown position>\nArity mismatch, expected 2 args: (value-eq x y r)");
  }
  {
    // A function value of the wrong signature.
    const SortHandle i64 = env.info.sort(EngineSymbol("i64"));
    const SortHandle str = env.info.sort(EngineSymbol("String"));
    Problem p;
    // The mismatch lists the output before the inputs, first for the expected signature and then
    // for the actual one, while the message prints the inputs first.
    p.constraints.push_back(unsatisfiable(FunctionMismatch{i64, {i64, i64}, str, {i64}}));
    auto solved = p.solve(sort_name_key);
    ASSERT_FALSE(solved.has_value());
    EXPECT_EQ(solved.error().to_type_error().message(),
              "Function type mismatch: expected i64, i64 => i64, actual i64 => String");
  }
  {
    // An unknown head is reported before any solving.
    auto cs = call_constraints(EngineSymbol("nope"), {x}, sp, env.info);
    ASSERT_FALSE(cs.has_value());
    EXPECT_EQ(cs.error().code(), "UnboundFunction");
  }
  {
    // A failing alternative leaves nothing behind in the assignment.
    Constraints a1, a2, alts;
    // This alternative contradicts itself: x would be both i64 and f64. The first half could
    // already have been noted by the time the second fails, which is what the check on x below
    // looks for.
    a1.push_back(has_sort(x, std::make_shared<I64Sort>()));
    a1.push_back(has_sort(x, env.info.sort(EngineSymbol("f64"))));
    a2.push_back(has_sort(y, std::make_shared<I64Sort>()));
    alts.push_back(all_of(std::move(a1)));
    alts.push_back(all_of(std::move(a2)));
    Problem p;
    p.constraints.push_back(exactly_one_of(std::move(alts)));
    auto solved = p.solve(sort_name_key);
    ASSERT_TRUE(solved.has_value());
    // The solve succeeds with x left without a sort. The range is empty here, so nothing asks for
    // x to have one.
    EXPECT_EQ(solved->get(x), nullptr);
    ASSERT_NE(solved->get(y), nullptr);
    EXPECT_NE(p.to_debug_string().find(" \\/ "), std::string::npos);
  }
}

// ------------------------------------------------------------ whole programs

TEST(Programs, ArithmeticRewriteSystem) {
  Env env;
  auto r = env.check(
      "(datatype Math (Num i64) (Var String) (Add Math Math) (Mul Math Math))\n"
      "(rewrite (Add a b) (Add b a))\n"
      "(rewrite (Mul a (Num 1)) a)\n"
      "(rewrite (Add (Num x) (Num y)) (Num (+ x y)))\n"
      "(rule ((= e (Mul (Num x) (Num y)))) ((union e (Num (* x y)))))\n"
      "(let start (Add (Num 1) (Mul (Var \"x\") (Num 1))))\n"
      "(run 10)\n"
      "(check (= start (Add (Num 1) (Var \"x\"))))\n"
      "(extract start)\n");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  using RDC = ResolvedDesugaredCommand;
  // The datatype becomes one sort and four constructors, the three rewrites become rules at 5 to
  // 7, the rule is 8, the let 9, the run 10, the check 11 and the extract 12. The indices used
  // below depend on this expansion.
  ASSERT_EQ(r->size(), 13u);
  EXPECT_EQ(env.info.global_type(EngineSymbol("start"))->name(), EngineSymbol("Math"));
  EXPECT_EQ(env.info.func_type(EngineSymbol("Add"))->subtype, FunctionSubtype::Constructor);

  // The constant-folding rule resolves its primitive to the integer overload.
  const auto* fold = (*r)[7].as<RDC::Rule>();
  ASSERT_NE(fold, nullptr);
  // A rewrite desugars to a rule whose head unites the matched term with the replacement, so the
  // plus is found on the right side of that union.
  const auto* u = fold->rule.head[0].as<ResolvedAction::UnionAction>();
  ASSERT_NE(u, nullptr);
  const auto* plus = find_call(u->rhs, "+");
  ASSERT_NE(plus, nullptr);
  EXPECT_EQ(sort_names(plus->head.as_primitive()->input), "i64, i64");
  EXPECT_EQ(output_sort(u->lhs)->name(), EngineSymbol("Math"));

  // The check refers to the global as a global.
  const auto* check = (*r)[11].as<RDC::Check>();
  ASSERT_NE(check, nullptr);
  // The left side of the check is the name start, which has to be marked as a global so it is not
  // taken for a variable the check may bind.
  const auto* lhs = check->facts[0].as_eq()->lhs.as_var();
  ASSERT_NE(lhs, nullptr);
  EXPECT_TRUE(lhs->var.is_global_ref);

  // Every rule lowers to a core query with no equality atom left.
  for (const auto& cmd : *r) {
    if (const auto* rule = cmd.as<RDC::Rule>()) {
      // Lowering keeps drawing from the generator the type checker used, so its names do not
      // repeat those already in the rule.
      auto lowered = core::lower_rule(rule->rule, env.info, env.gen());
      ASSERT_TRUE(lowered.has_value());
      // Each rule here matches on at least one constructor, so its query must keep a function atom
      // to range over.
      EXPECT_FALSE(function_atoms(lowered->body).empty());
      for (const auto& atom : lowered->body.atoms)
        EXPECT_TRUE(atom.head.is_func() || atom.head.is_primitive());
    }
  }
}

TEST(Programs, EveryBaseSort) {
  Env env;
  auto r = env.check(
      "(function fi (i64) i64 :merge (max old new))\n"
      "(function ff (f64) f64 :no-merge)\n"
      "(function fs (String) String :no-merge)\n"
      "(function fb (bool) bool :no-merge)\n"
      "(relation ru (Unit))\n"
      "(function fz (BigInt) BigInt :no-merge)\n"
      "(function fq (BigRat) BigRat :no-merge)\n"
      "(set (fi 1) (+ 2 3))\n"
      "(set (ff 1.5) (* 2.0 0.5))\n"
      "(set (fs \"a\") (+ \"a\" \"b\"))\n"
      "(set (fb true) (and true false))\n"
      "(ru ())\n"
      "(set (fz (bigint 3)) (* (bigint 2) (from-string \"12\")))\n"
      "(set (fq (bigrat (bigint 1) (bigint 2))) (+ (bigrat (bigint 1) (bigint 3)) "
      "(bigrat (bigint 1) (bigint 6))))\n"
      "(rule ((= v (fi x)) (< x 10)) ((set (fi (+ x 1)) v)))\n"
      "(check (= (fb true) false))\n");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  using RDC = ResolvedDesugaredCommand;
  // The seven declarations take positions 0 to 6, so the first set is at 7. Position 11 is missing
  // because (ru ()) is a plain call, not a set.
  const std::vector<std::pair<std::size_t, const char*>> set_sorts = {
      {7, "i64"}, {8, "f64"}, {9, "String"}, {10, "bool"}, {12, "BigInt"}, {13, "BigRat"}};
  for (const auto& [index, sort] : set_sorts) {
    const auto* act = (*r)[index].as<RDC::Action>();
    ASSERT_NE(act, nullptr) << index;
    const auto* set = act->action.as<ResolvedAction::SetAction>();
    ASSERT_NE(set, nullptr) << index;
    EXPECT_TRUE(set->head.is_func());
    // The value's sort and the function's declared output are checked separately: the first shows
    // that inference chose the right overload, the second that the head was resolved to the right
    // signature.
    EXPECT_EQ(output_sort(set->value)->name().str(), sort) << index;
    EXPECT_EQ(set->head.output()->name().str(), sort) << index;
  }
  const auto* fi = (*r)[0].as<RDC::Function>();
  ASSERT_NE(fi, nullptr);
  ASSERT_TRUE(fi->decl.merge.has_value());
  // In the merge expression old and new have the function's output sort, so max resolves to its
  // i64 overload.
  EXPECT_EQ(output_sort(*fi->decl.merge)->name(), EngineSymbol("i64"));
  // A mistyped value is refused with the declared sort as the expected one.
  auto bad = env.check("(set (fq (bigrat (bigint 1) (bigint 2))) 0.5)");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(),
            "In 1:42-44: 0.5\n Expect expression 0.5 to have type BigRat, but get type f64");
}

// Checking a program is not undone as a whole. The rule fails because x has sort S and 2 is an
// i64, but the sort and the constructor before it stay registered.
TEST(Programs, DeclarationsSurviveALaterFailure) {
  Env env;
  auto r = env.check("(sort S)\n(constructor mk (i64) S)\n(rule ((= x (mk 1))) ((union x 2)))\n");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "Mismatch");
  EXPECT_NE(env.info.sort(EngineSymbol("S")), nullptr);
  EXPECT_NE(env.info.func_type(EngineSymbol("mk")), nullptr);
}

// The counterpart of the test above: a declaration that itself fails must not be half registered.
// The first is refused for its output sort, the second because its merge reads q, which is
// unbound.
TEST(Programs, RejectedDeclarationLeavesNoSignature) {
  Env env;
  ASSERT_FALSE(env.check("(constructor c () i64)").has_value());
  EXPECT_EQ(env.info.func_type(EngineSymbol("c")), nullptr);
  ASSERT_FALSE(env.check("(function g () i64 :merge (+ old q))").has_value());
  EXPECT_EQ(env.info.func_type(EngineSymbol("g")), nullptr);
  // Both names are free again.
  EXPECT_TRUE(
      env.check("(function c () i64 :no-merge)\n(function g () i64 :no-merge)").has_value());
}

TEST(Programs, GlobalsAndRuleHeadLookups) {
  Env env;
  // A global is a function of its name once its let runs: a second let of
  // the name is refused, and its sort stays the first one's.
  auto again = env.check("(let v 1)\n(let v \"s\")");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code(), "AlreadyDefined");
  EXPECT_EQ(env.info.global_type(EngineSymbol("v"))->name(), EngineSymbol("i64"));
  // Setting a custom function in a rule is allowed; reading it is not.
  ASSERT_TRUE(env.check("(sort S)\n(constructor c () S)\n(function f () S :no-merge)\n"
                        "(rule ((= x (c))) ((set (f) x)))")
                  .has_value());
  auto fn = function_type_of(env.info, EngineSymbol("f"));
  ASSERT_TRUE(fn.has_value());
  EXPECT_EQ(fn->subtype, FunctionSubtype::Custom);
  // An unknown name is an ordinary error value here, not an exception.
  EXPECT_FALSE(function_type_of(env.info, EngineSymbol("nothing")).has_value());
}

// Runs `body` on a thread whose stack is `bytes` large: deep recursion that
// would not fit shows as a crash of the test instead of passing on the
// roomier main stack.
template <class F>
void on_small_stack(std::size_t bytes, F body) {
  // The attribute object carries the stack size to pthread_create and is released after the join.
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // The call refuses sizes below the platform's minimum. The assertion then leaves this helper
  // with a fatal failure and the body is not run.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create takes.
  // The real body therefore travels through the void pointer and is cast back inside.
  auto run = [](void* p) -> void* {
    (*static_cast<F*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
  // The thread uses the address of this function's own parameter, so returning before it has
  // finished would leave it with a dangling pointer.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// The type checker and the lowering recurse once per nesting level, with
// frames kept small by hand; unoptimised builds (the sanitizer preset) have
// frames many times larger, so there the deep part gets a larger stack. Not
// __OPTIMIZE__ alone: fmt's headers raise unoptimised code to -Og by pragma,
// and through a precompiled header the macro then stays defined at -O0.
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kDeepCheckStack = std::size_t{2} << 20;
#else
// This is 32 MiB, sixteen times the 2 MiB of the optimised branch.
constexpr std::size_t kDeepCheckStack = std::size_t{32} << 20;
#endif

TEST(Programs, DeepestNestingTheReaderAcceptsIsChecked) {
  Env env;
  ASSERT_TRUE(env.check("(datatype E (Num i64) (Neg E))").has_value());
  const Span sp;
  // The term is built from the inside out by a loop, so no parser recursion is involved and the
  // depth is exact.
  SurfaceExpr e =
      SurfaceExpr::call(sp, EngineSymbol("Num"), {SurfaceExpr::lit(sp, Literal::Int(1))});
  // Wraps the Num call in kMaxSexpDepth calls of Neg, giving kMaxSexpDepth + 1 nested calls in
  // all.
  for (std::size_t i = 0; i < kMaxSexpDepth; ++i)
    e = SurfaceExpr::call(sp, EngineSymbol("Neg"), {std::move(e)});
  // Only the checking and lowering run on the limited stack; the term is built and destroyed on
  // the main one. A fatal assertion inside leaves the lambda, not the test.
  on_small_stack(kDeepCheckStack, [&] {
    auto typed = typecheck_expr(env.info, env.gen(), e, Bindings{});
    ASSERT_TRUE(typed.has_value()) << typed.error().message();
    EXPECT_EQ(output_sort(*typed)->name(), EngineSymbol("E"));
    // Puts the deep term on both sides of an equality, so the fact form is walked twice at full
    // depth.
    auto facts = typecheck_facts(env.info, env.gen(), {Fact(Fact::Eq{sp, e, e})});
    ASSERT_TRUE(facts.has_value()) << facts.error().message();
    // A rule reading and building the deep term, down to its core form.
    const EngineSymbol x("x");
    const Rule rule{sp,
                    {Action(Action::UnionAction{sp, SurfaceExpr::var(sp, x), e})},
                    {Fact(Fact::Eq{sp, SurfaceExpr::var(sp, x), e})}};
    auto typed_rule = typecheck_rule(env.info, env.gen(), rule);
    ASSERT_TRUE(typed_rule.has_value()) << typed_rule.error().message();
    auto lowered = core::lower_rule(*typed_rule, env.info, env.gen());
    ASSERT_TRUE(lowered.has_value());
    // One atom per call: one for Num and one for each Neg. The equality with x adds none, since it
    // is solved by substitution.
    EXPECT_EQ(lowered->body.atoms.size(), kMaxSexpDepth + 1);
  });
}

// Mutated programs (tokens dropped, replaced, swapped, wrapped in calls) are
// refused or accepted by value: type checking and the lowering of accepted
// rules never throw.
TEST(Programs, MutatedProgramsNeverFault) {
  const std::vector<std::string> seeds = {
      "(datatype E (Num i64) (Neg E) (Add E E))\n(function cost (E) i64 :merge (min old new))\n"
      "(let gl (Num 0))\n(rewrite (Add a b) (Add b a))\n"
      "(rule ((= e (Add (Num x) (Num y))) (= c (cost e)) (= 3 4) (= gl gl)) "
      "((union e (Num (+ x y))) (set (cost (Neg e)) (+ c 1)) (delete (cost e))))\n"
      "(run-schedule (seq (saturate (run)) (repeat 2 (run :until (= gl (Num 1))))))\n"
      "(check (= gl (Num 0)))\n(extract gl 2)\n",
      "(sort S)\n(constructor c () S)\n(function f (S) i64 :no-merge)\n(relation r (i64 i64))\n"
      "(let old 1)\n(rule ((r x y) (r y z) (= x y)) ((r x z) (let w (c)) (set (f w) 2)))\n"
      "(fail (check (r 1 2)))\n(output \"o.txt\" (f (c)))\n(subsume (f (c)))\n"
      "(rule ((= v (ordering-min a b)) (!= a 1.5) (value-eq b 2.5)) ((panic \"no\")))\n",
  };
  // The list mixes names declared in the seeds with literals, sort names and keywords, so a
  // replacement can give a program that still parses but has the wrong sorts. "$c0" has the same
  // shape as a generated name.
  const std::vector<std::string> words = {
      "x",      "y",    "old",      "new", "1",        "1.5", "\"s\"", "()",
      "true",   "=",    "+",        "Num", "Neg",      "c",   "f",     "r",
      "gl",     "i64",  "S",        "E",   "let",      "set", "union", "delete",
      ":merge", "sort", "function", "NaN", "value-eq", "Vec", "$c0"};
  // The generator's sequence is fixed by the C++ standard, so a fixed seed gives the same mutants
  // on each run and a failure can be repeated.
  std::mt19937 rng(7);
  // Takes the remainder directly because the results of the library's distributions may differ
  // between implementations. The argument must not be zero.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  int accepted = 0;
  for (int it = 0; it < 3000; ++it) {
    // Tokens of one seed; parentheses are kept apart so most mutants still read.
    std::vector<std::string> toks;
    std::string cur;
    // The added space ends the last token, which would otherwise remain in cur and be lost.
    for (char ch : seeds[pick(seeds.size())] + " ") {
      if (ch == '(' || ch == ')' || std::isspace(static_cast<unsigned char>(ch))) {
        // The exchange moves the token out and leaves cur empty for the next one.
        if (!cur.empty()) toks.push_back(std::exchange(cur, {}));
        // Parentheses and line ends become tokens of their own; other white space is dropped and
        // put back as single spaces when the text is joined.
        if (ch == '(' || ch == ')' || ch == '\n') toks.push_back(std::string(1, ch));
      } else {
        cur += ch;
      }
    }
    // Makes one to four attempts. An attempt that lands on a parenthesis or line end is skipped
    // but still counts, so a mutant can even equal its seed.
    for (int m = 1 + pick(4); m > 0; --m) {
      // The list cannot run empty, because parentheses and line ends are never erased; pick
      // therefore has a nonzero size to work with.
      const std::size_t at = pick(toks.size());
      if (toks[at] == "(" || toks[at] == ")" || toks[at] == "\n") continue;
      const std::string& w = words[pick(words.size())];
      switch (pick(4)) {
        case 0:
          toks.erase(toks.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        case 1:
          toks[at] = w;
          break;
        case 2:
          toks.insert(toks.begin() + static_cast<std::ptrdiff_t>(at), w);
          break;
        default:
          // Wraps the token in a call, turning x into ( w x ). The closing parenthesis goes in
          // first, behind the token, so the offset at still points to the token for the second
          // insertion.
          toks.insert(toks.begin() + static_cast<std::ptrdiff_t>(at) + 1, ")");
          toks.insert(toks.begin() + static_cast<std::ptrdiff_t>(at), {"(", w});
      }
    }
    std::string text;
    for (const auto& t : toks) text += t + " ";
    // Each mutant gets its own registry and parser, so names declared by one do not affect the
    // next. Env::check is not used because it would record an unparsable mutant as a test failure.
    TypeInfo info = TypeInfo::make_default();
    Parser parser;
    auto parsed = parser.parse_program(std::nullopt, text);
    // Mutants that do not parse or desugar are skipped; neither step is what this test examines.
    if (!parsed) continue;
    DesugarContext ctx{parser};
    auto desugared = desugar_commands(std::move(*parsed), ctx);
    if (!desugared) continue;
    // Covers type checking and lowering, where a bad program must come back as an error value.
    // Anything thrown is reported together with the mutant's text.
    try {
      auto typed = typecheck_program(info, parser.symbol_gen(), *desugared);
      if (!typed) {
        // A refusal is a correct outcome as long as it says something.
        EXPECT_FALSE(typed.error().message().empty());
        continue;
      }
      ++accepted;
      for (const auto& cmd : *typed) {
        if (const auto* rule = cmd.as<ResolvedDesugaredCommand::Rule>()) {
          // A query that cannot bind a variable is refused as a type error.
          auto lowered = core::lower_rule(rule->rule, info, parser.symbol_gen());
          if (!lowered) {
            // A rule that passed type checking may still be refused here, but with this one code.
            EXPECT_EQ(lowered.error().code(), "Unbound") << text;
          }
        }
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << "\n" << text;
    }
  }
  EXPECT_GT(accepted, 0);  // the mutants reach the checker, not only the parser
}

// ------------------------------------------------------- persistent map

struct ConstantHash {
  // Sends every key to the same hash, so keys can be told apart by equality alone.
  std::size_t operator()(int) const { return 42; }
};

TEST(PersistentMap, CopiesAreIndependentSnapshots) {
  PersistentMap<int, int> a;
  for (int i = 0; i < 2000; ++i) a.insert(i, i * 2);
  // From here on the two maps must behave as separate values, whatever they share inside.
  PersistentMap<int, int> b = a;
  // One change replaces an existing key and the next adds a new one, which covers both ways a
  // write could leak into the other map.
  b.insert(5, -1);
  b.insert(5000, 1);
  EXPECT_EQ(*a.find(5), 10);
  EXPECT_EQ(*b.find(5), -1);
  EXPECT_EQ(a.find(5000), nullptr);
  EXPECT_EQ(a.size(), 2000u);
  // Replacing key 5 does not count as a new entry, so only key 5000 raises the size.
  EXPECT_EQ(b.size(), 2001u);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(*a.find(i), i * 2) << i;
  long sum = 0;
  a.for_each([&](int, int v) { sum += v; });
  // The values are twice 0 to 1999, which add up to 3998000. The sum does not depend on the order
  // in which for_each visits the entries, but a skipped or repeated nonzero entry would change it.
  EXPECT_EQ(sum, 2L * 1999 * 2000 / 2);
}

TEST(PersistentMap, FullHashCollisionsKeepEveryKey) {
  PersistentMap<int, std::string, ConstantHash> m;
  m.insert(1, "a");
  m.insert(2, "b");
  // Taken with two entries, before one of them is replaced and a third is added.
  auto snapshot = m;
  m.insert(1, "c");
  m.insert(3, "d");
  EXPECT_EQ(*m.find(1), "c");
  EXPECT_EQ(*m.find(2), "b");
  EXPECT_EQ(*m.find(3), "d");
  EXPECT_EQ(*snapshot.find(1), "a");
  EXPECT_EQ(snapshot.find(3), nullptr);
  // Four insertions but three distinct keys: the second insertion of 1 replaced its value instead
  // of adding another colliding entry.
  EXPECT_EQ(m.size(), 3u);
}

}  // namespace
}  // namespace trellune
