// Type checking of engine programs: error texts, inference over overloaded
// primitives, the flat core form, and whole programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trellune/ast/parse.hpp"
#include "trellune/ast/print.hpp"
#include "trellune/ast/sexp.hpp"
#include "trellune/ast/resolved.hpp"
#include "trellune/fresh.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/sort/eq_sort.hpp"
#include "trellune/sort/i64.hpp"
#include "trellune/typecheck/constraint.hpp"
#include "trellune/typecheck/core.hpp"
#include "trellune/typecheck/type_error.hpp"
#include "trellune/typecheck/typecheck.hpp"

namespace trellune {
namespace {

// The program forms these tests use, desugared as the front end does.
std::vector<DesugaredCommand> desugar(const Command& cmd);

// Flattens the parsed program in source order. One surface command can yield several core
// commands, so the result may be longer than the input, but a declaration still comes before
// whatever followed it in the text.
std::vector<DesugaredCommand> desugar_all(const std::vector<Command>& cmds) {
  std::vector<DesugaredCommand> out;
  for (const auto& c : cmds)
    for (auto& d : desugar(c)) out.push_back(std::move(d));
  return out;
}

// Maps one surface command to its core commands by trying the forms one after another. Most forms
// give a single command; a datatype gives one sort plus one constructor per variant, so a datatype
// with three variants becomes four commands.
std::vector<DesugaredCommand> desugar(const Command& cmd) {
  using C = Command;
  using D = DesugaredCommand;
  std::vector<D> out;
  // Builds the function declaration shared by the datatype, constructor, relation and function
  // branches. The flag after the empty optional is false for constructors and true for the other
  // subtypes.
  auto decl = [](Span span, EngineSymbol name, FunctionSubtype sub, Schema schema,
                 std::optional<SurfaceExpr> merge) {
    return D(D::Function{FunctionDecl{name, sub, std::move(schema), std::move(merge),
                                      std::nullopt, sub != FunctionSubtype::Constructor, false,
                                      std::move(span)}});
  };
  // A sort passes through unchanged, including its optional presort expression.
  if (const auto* c = cmd.as<C::SortCommand>()) {
    out.push_back(D::Sort{c->span, c->name, c->presort});
  } else if (const auto* c = cmd.as<C::DatatypeCommand>()) {
    // The constructors below name this sort as their output, so its declaration has to be emitted
    // first.
    out.push_back(D::Sort{c->span, c->name, std::nullopt});
    for (const auto& v : c->variants)
      out.push_back(decl(v.span, v.name, FunctionSubtype::Constructor, Schema{v.types, c->name},
                         std::nullopt));
  } else if (const auto* c = cmd.as<C::ConstructorCommand>()) {
    out.push_back(decl(c->span, c->name, FunctionSubtype::Constructor, c->schema, std::nullopt));
  } else if (const auto* c = cmd.as<C::RelationCommand>()) {
    // A relation has no output in its source form. Giving it Unit as output lets it travel through
    // the same declaration type as functions and constructors.
    out.push_back(decl(c->span, c->name, FunctionSubtype::Relation,
                       Schema{c->inputs, EngineSymbol("Unit")}, std::nullopt));
  } else if (const auto* c = cmd.as<C::FunctionCommand>()) {
    // This is the one declaration branch that forwards a merge expression; the others pass an
    // empty one.
    out.push_back(decl(c->span, c->name, FunctionSubtype::Custom, c->schema, c->merge));
  } else if (const auto* c = cmd.as<C::RuleCommand>()) {
    out.push_back(D::Rule{c->name, c->ruleset, c->rule});
  } else if (const auto* c = cmd.as<C::RewriteCommand>()) {
    // The generated fact, variables and union all carry the span of the rewrite, so an error in
    // them points at text the user wrote.
    const Span& s = c->rewrite.span;
    // One fixed name serves for all rewrites because each of them becomes a rule of its own.
    const EngineSymbol v("rewrite_var__");
    Rule rule{s, {}, {}};
    // Names the matched left side so that the head can union with it. For example (rewrite (f a)
    // (g a)) becomes a rule with body (= rewrite_var__ (f a)) and head (union rewrite_var__ (g
    // a)).
    rule.body.push_back(Fact::Eq{s, SurfaceExpr::var(s, v), c->rewrite.lhs});
    // The conditions come after the pattern equality, in their written order, as further facts of
    // the same body.
    for (const auto& f : c->rewrite.conditions) rule.body.push_back(f);
    rule.head.push_back(Action::UnionAction{s, SurfaceExpr::var(s, v), c->rewrite.rhs});
    out.push_back(D::Rule{EngineSymbol(), c->ruleset, std::move(rule)});
  } else if (const auto* c = cmd.as<C::ActionCommand>()) {
    out.push_back(D::Action{c->action});
  } else if (const auto* c = cmd.as<C::RunScheduleCommand>()) {
    out.push_back(D::RunSchedule{c->schedule});
  } else if (const auto* c = cmd.as<C::CheckCommand>()) {
    out.push_back(D::Check{c->span, c->facts});
  } else if (const auto* c = cmd.as<C::RulesetCommand>()) {
    out.push_back(D::Ruleset{c->name});
  } else if (const auto* c = cmd.as<C::FailCommand>()) {
    auto inner = desugar(*c->command);
    // Fail contains a command of the very type it belongs to, so the inner one sits behind a Box.
    // The fail case below wraps a function declaration, which desugars to one command, so back()
    // is the whole of it.
    out.push_back(D::Fail{c->span, Box<D>(std::move(inner.back()))});
  } else {
    // ADD_FAILURE marks the test as failed but does not leave the function, so an unsupported form
    // still returns an empty list to the caller.
    ADD_FAILURE() << "command form not used by these tests";
  }
  return out;
}

// A fresh registry and generator, and a program run through reader, parser,
// desugaring and type checking.
struct Env {
  // The default registry already knows the built-in sorts and primitives. The cases that redeclare
  // i64, + or set-of rely on that.
  TypeInfo info = TypeInfo::make_default();
  Parser parser;
  // The parser and the type checker draw from this one generator, so their fresh names come from a
  // single sequence.
  SymbolGen& gen() { return parser.symbol_gen(); }

  // Runs a program text through all stages and returns the typed commands or the first type error.
  // A parse failure is a mistake in the test itself, so it is recorded as a test failure here and
  // not left for the caller to tell apart.
  Checked<std::vector<ResolvedDesugaredCommand>> check(std::string_view text) {
    auto parsed = parser.parse_program(std::nullopt, text);
    if (!parsed) {
      ADD_FAILURE() << parsed.error().to_string();
      // The return type has no slot for a parse error, so an Unbound error on the name "parse"
      // ends the call. The failure recorded above already holds the real message.
      return std::unexpected(TypeError(TypeError::Unbound{EngineSymbol("parse"), Span()}));
    }
    return typecheck_program(info, gen(), desugar_all(*parsed));
  }
  SurfaceExpr expr(std::string_view text) { return *parser.parse_expr_text(std::nullopt, text); }
  Fact fact(std::string_view text) {
    auto sexps = parse_sexps(text);
    return *parser.parse_fact(sexps.front());
  }
  std::vector<Sexp> parse_sexps(std::string_view text) {
    return *read_all_sexps(SourceFile::make(std::nullopt, text));
  }
};

// --------------------------------------------------------------- messages

TEST(TypeErrorText, EveryVariantHasItsMessage) {
  // The two numbers are line and column and come back as 3:7 in the prefix below, which starts the
  // messages that have a position.
  const Span sp = Span::code("prog.egg", 3, 7);
  const std::string at = "At 3:7 of prog.egg\n";
  const EngineSymbol f("f");
  const SurfaceExpr call = SurfaceExpr::call(sp, f, {SurfaceExpr::lit(sp, Literal::Int(1))});
  const SortHandle i64 = std::make_shared<I64Sort>();
  const SortHandle s = std::make_shared<EqSort>(EngineSymbol("S"));
  // One row per error value: the error, its short code, and the complete text it must print.
  struct Case {
    TypeError error;
    std::string code;
    std::string text;
  };
  // The texts are compared byte for byte, so spacing counts. Mismatch has a blank after its line
  // break. FunctionTypeMismatch prints no position, and an empty input list leaves nothing before
  // the arrow, which gives two blanks after "expected". AllAlternativeFailed has a heading of its
  // own and then the nested messages, each with its own position prefix, run together without a
  // separator.
  const std::vector<Case> cases = {
      {TypeError::Arity{call, 2}, "Arity", at + "Arity mismatch, expected 2 args: (f 1)"},
      {TypeError::Mismatch{call, s, i64}, "Mismatch",
       at + " Expect expression (f 1) to have type S, but get type i64"},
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
      {TypeError::AllAlternativeFailed{{TypeError::Unbound{f, sp}, TypeError::UndefinedSort{f, sp}}},
       "AllAlternativeFailed",
       "All alternative definitions considered failed\n" + at + "Unbound symbol f" + at +
           "Undefined sort f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.text) << c.code;
    EXPECT_EQ(c.error.code(), c.code);
    // The advice text may change freely; the test requires just that there is some.
    EXPECT_FALSE(c.error.remediation().empty());
  }
  // Formatting through fmt must give the same text as message(). Both sides use the same index, so
  // the check still holds if rows are added or moved.
  EXPECT_EQ(fmt::format("{}", cases[2].error), cases[2].text);
}

// ------------------------------------------------------- program errors

struct ProgramCase {
  // Also becomes the name of the test instance once punctuation is replaced, so two names that
  // differ just in punctuation or blanks would clash.
  const char* name;
  // May span several lines; the line numbers in the expected text count from 1 at the start of
  // this string.
  const char* program;
  const char* expected;  // the whole message
};

// Holds no state. It exists so that each row below runs and is reported as a separate test.
class ProgramErrors : public ::testing::TestWithParam<ProgramCase> {};

// The Env is created inside the test body, so sorts and functions declared by one program cannot
// collide with those of another.
TEST_P(ProgramErrors, ReportsTheFirstError) {
  Env env;
  auto result = env.check(GetParam().program);
  // Has to be an ASSERT: error() may be read only when the result holds an error, so a program
  // that type checks must stop the test here.
  ASSERT_FALSE(result.has_value()) << GetParam().name;
  EXPECT_EQ(result.error().message(), GetParam().expected) << GetParam().name;
}

// Spans read line:first-last with the last column included, so the eight characters of (sort f)
// give 2:1-8. The span is that of the smallest piece at fault: in (rule ((= v (g 1))) ()) it is
// the literal at column 16, not the call. Several rows fix which of two errors is reported: an
// undefined input A comes before an undefined output B, and a wrong sort in a rule body comes
// before a forbidden lookup in its head.
INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramErrors,
    ::testing::Values(
        ProgramCase{"function named like a sort", "(sort Add)\n(function Add () i64 :no-merge)",
                    "In 2:1-31: (function Add () i64 :no-merge)\nSort Add already declared."},
        ProgramCase{"sort named like a function", "(function f () i64 :no-merge)\n(sort f)",
                    "In 2:1-8: (sort f)\nFunction already bound f"},
        ProgramCase{"builtin sort name", "(sort i64)", "In 1:1-10: (sort i64)\nSort i64 already declared."},
        ProgramCase{"reserved set-of", "(function set-of () i64 :no-merge)",
                    "In 1:1-34: (function set-of () i64 :no-merge)\nPrimitive set-of already declared."},
        ProgramCase{"reserved rebuild", "(relation rebuild (i64))",
                    "In 1:1-24: (relation rebuild (i64))\nPrimitive rebuild already declared."},
        ProgramCase{"primitive +", "(function + (i64 i64) i64 :no-merge)",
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
        ProgramCase{"merge reads an unbound variable",
                    "(function g () i64 :merge (max old x))", "In 1:36-36: x\nUnbound symbol x"},
        ProgramCase{"unknown presort", "(sort V (Vek i64))",
                    "In 1:1-18: (sort V (Vek i64))\nPresort Vek not found."},
        ProgramCase{"equality alone cannot fix a sort", "(rule ((= x y)) ())",
                    "In 1:11-11: x\nFailed to infer a type for: x"},
        ProgramCase{"literal conflicts with declared input",
                    "(sort S)\n(function g (f64) S :no-merge)\n(rule ((= v (g 1))) ())",
                    "In 3:16-16: 1\n Expect expression 1 to have type f64, but get type i64"},
        ProgramCase{"one argument too many",
                    "(sort S)\n(function g (f64) S :no-merge)\n(rule ((g 1.0 2.0)) ())",
                    "In 3:8-18: (g 1.0 2.0)\nArity mismatch, expected 1 args: (g 1.0 2.0)"},
        ProgramCase{"unknown head", "(rule ((foo x)) ())", "In 1:8-14: (foo x)\nUnbound function foo"},
        ProgramCase{"undecided overload", "(rule ((= z (+ x y))) ())",
                    "In 1:16-16: x\nFailed to infer a type for: x"},
        ProgramCase{"extract count must be an integer", "(extract 1 1.5)",
                    "In 1:12-14: 1.5\n Expect expression 1.5 to have type i64, but get type f64"},
        ProgramCase{"let of a body variable",
                    "(sort S)\n(constructor c () S)\n(rule ((= x (c))) ((let x (c))))",
                    "In 3:20-30: (let x (c))\nVariable x was already defined"},
        ProgramCase{"let twice in one head",
                    "(rule () ((let x 1) (let x 2)))", "In 1:21-29: (let x 2)\nVariable x was already defined"},
        ProgramCase{"unbound in a top-level action", "(union a b)",
                    "In 1:8-8: a\nUnbound symbol a"},
        ProgramCase{"custom lookup in a rule head",
                    "(sort S)\n(constructor c () S)\n(function f () S :no-merge)\n"
                    "(rule ((= x (c))) ((union (f) x)))",
                    "In 4:27-29: (f)\nValue lookup of non-constructor function f in rule is disallowed."},
        ProgramCase{"body error wins over a head lookup",
                    "(sort S)\n(function f () S :no-merge)\n(function g (i64) S :no-merge)\n"
                    "(rule ((g 1.5)) ((union (f) (f))))",
                    "In 4:11-13: 1.5\n Expect expression 1.5 to have type i64, but get type f64"},
        ProgramCase{"fail keeps a type error",
                    "(fail (function g (Nope) i64 :no-merge))",
                    "In 1:7-39: (function g (Nope) i64 :no-merge)\nUndefined sort Nope"},
        ProgramCase{"set of a primitive", "(set (+ 1 2) 3)", "In 1:1-15: (set (+ 1 2) 3)\nUnbound function +"},
        ProgramCase{"delete with wrong argument sort",
                    "(function g (i64) i64 :no-merge)\n(delete (g 1.5))",
                    "In 2:12-14: 1.5\n Expect expression 1.5 to have type i64, but get type f64"}),
    [](const auto& info) {
      // gtest accepts letters, digits and underscores in a parameter name, so the readable case
      // name is rewritten: "set of a primitive" becomes set_of_a_primitive.
      std::string n = info.param.name;
      // isalnum is undefined for negative values other than EOF, and char may be signed, hence the
      // cast to unsigned char.
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

}  // namespace
}  // namespace trellune
