// Lowering of typed actions to core actions and their compilation into
// action programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trellune/action/lower.hpp"
#include "trellune/action/program.hpp"
#include "trellune/ast/desugar.hpp"
#include "trellune/ast/parse.hpp"
#include "trellune/ast/remove_globals.hpp"
#include "trellune/fresh.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/typecheck/typecheck.hpp"

namespace trellune {
namespace {

// Declarations typed into a registry; then single actions typed against it.
struct Env {
  // Kept across calls of check, so declarations typed in one call are visible to actions typed in
  // a later one.
  TypeInfo info = TypeInfo::make_default();
  Parser parser;
  // Desugaring, type checking, global removal and lowering draw from this one generator, so a name
  // drawn by one stage is not drawn again by another.
  SymbolGen& gen() { return parser.symbol_gen(); }

  // Runs the stages in the order the compiler needs: parse, desugar, typecheck, remove globals.
  // Tests call it with kDecls and drop the result, because what they want is its effect on info.
  std::vector<ResolvedDesugaredCommand> check(std::string_view text) {
    auto parsed = parser.parse_program(std::nullopt, text);
    EXPECT_TRUE(parsed.has_value()) << parsed.error().to_string();
    DesugarContext ctx{parser};
    auto desugared = desugar_commands(std::move(*parsed), ctx);
    EXPECT_TRUE(desugared.has_value()) << desugared.error().to_string();
    auto typed = typecheck_program(info, gen(), *desugared);
    EXPECT_TRUE(typed.has_value()) << typed.error().message();
    // Globals have to be gone before lowering and compilation: compile_actions throws on a global
    // term, as the last test shows.
    return remove_globals(std::move(*typed), gen());
  }
  // The typed actions of a program's action commands, in order.
  std::vector<ResolvedAction> actions(std::string_view text) {
    std::vector<ResolvedAction> out;
    // The vector returned by check lives until the loop ends, so a may point into it; push_back
    // copies the action out before that.
    for (auto& c : check(text))
      if (const auto* a = c.as<ResolvedDesugaredCommand::Action>()) out.push_back(a->action);
    return out;
  }
  // Reads the counter without drawing a name. Tests call it just before lowering to predict names
  // of the form $head followed by the counter.
  std::uint64_t counter() const { return parser.symbol_gen().counter(); }
};

// A makes leaves from integers, B nests, and P takes two arguments so that evaluation order
// becomes visible. f is the target for set and r the one for delete.
constexpr std::string_view kDecls =
    "(datatype T (A i64) (B T) (P T T)) (function f (T) T :no-merge) (relation r (T))";

// Core actions as short texts: "let $A3 = A(1)", "set f($A3) := $B4", ...
std::string show(const ResolvedAtomTerm& t) { return to_string(t); }
// Tries the action kinds in turn; as yields null when the kind differs. Comparing texts lets a
// test state the whole lowered list, fresh names included.
std::string show(const ResolvedCoreAction& a) {
  using CA = ResolvedCoreAction;
  auto list = [](const std::vector<ResolvedAtomTerm>& ts) {
    std::string out;
    for (std::size_t i = 0; i < ts.size(); ++i) out += (i ? ", " : "") + show(ts[i]);
    return out;
  };
  if (const auto* x = a.as<CA::Let>())
    return "let " + x->var.name.to_string() + " = " + x->head.name().to_string() + "(" +
           list(x->args) + ")";
  if (const auto* x = a.as<CA::LetAtomTerm>())
    return "let " + x->var.name.to_string() + " = " + show(x->term);
  if (const auto* x = a.as<CA::Set>())
    return "set " + x->head.name().to_string() + "(" + list(x->args) + ") := " + show(x->value);
  if (const auto* x = a.as<CA::Change>())
    return std::string(x->kind == ChangeKind::Delete ? "delete " : "subsume ") +
           x->head.name().to_string() + "(" + list(x->args) + ")";
  if (const auto* x = a.as<CA::Union>()) return "union " + show(x->lhs) + " " + show(x->rhs);
  if (const auto* x = a.as<CA::Extract>())
    return "extract " + show(x->term) + " " + show(x->variants);
  // Whatever is left at this point is taken to be a Panic, so a new action kind needs its branch
  // above this line.
  return "panic " + a.as<CA::Panic>()->message;
}
std::vector<std::string> show_all(const std::vector<ResolvedCoreAction>& as) {
  std::vector<std::string> out;
  for (const auto& a : as) out.push_back(show(a));
  return out;
}

TEST(LowerActions, CallsAreLoweredInPostOrderWithNamesDrawnAfterTheirArguments) {
  Env env;
  env.check(kDecls);
  // Desugaring and type checking drew names of their own; what counts is
  // the lowering's own draws from here on.
  const auto acts = env.actions("(set (f (B (A 1))) (P (A 2) (A 3)))");
  ASSERT_EQ(acts.size(), 1u);
  // Read after the action has been typed, because typing draws names too and would shift a value
  // read earlier.
  const std::uint64_t k = env.counter();
  ResolvedBoundSet bound;
  auto lowered = core::lower_actions(acts, env.info, bound, env.gen());
  ASSERT_TRUE(lowered.has_value());
  auto n = [&](const char* head, std::uint64_t i) { return "$" + std::string(head) + std::to_string(k + i); };
  // The set's arguments are lowered before its value, and inner calls before outer ones. With k =
  // 10 the names are $A10, $B11, $A12, $A13 and $P14.
  EXPECT_EQ(show_all(lowered->actions),
            (std::vector<std::string>{
                "let " + n("A", 0) + " = A(1)", "let " + n("B", 1) + " = B(" + n("A", 0) + ")",
                "let " + n("A", 2) + " = A(2)", "let " + n("A", 3) + " = A(3)",
                "let " + n("P", 4) + " = P(" + n("A", 2) + ", " + n("A", 3) + ")",
                "set f(" + n("B", 1) + ") := " + n("P", 4)}));
  // One name per call and one for the set's head, which is not bound.
  EXPECT_EQ(env.counter(), k + 6);
  // The set starts empty and lowering adds the variable of each let, here five.
  EXPECT_EQ(bound.size(), 5u);
}

// Checks the lowered shape action by action. Expected texts hold placeholders instead of numbers,
// because the cases share one Env and its counter keeps rising.
TEST(LowerActions, ShapesOfEveryActionKind) {
  Env env;
  env.check(kDecls);
  struct Case {
    std::string text;
    std::vector<std::string> shape;  // '#' stands for the first fresh counter
  } cases[] = {
      {"(union (A 1) (B (A 2)))", {"let $A# = A(1)", "let $A#1 = A(2)", "let $B#2 = B($A#1)",
                                   "union $A# $B#2"}},
      {"(A 7)", {"let $A# = A(7)"}},
      {"(delete (r (A 1)))", {"let $A# = A(1)", "delete r($A#)"}},
      {"(panic \"boom\")", {"panic boom"}},
      {"(extract (A 1) 2)", {"let $A# = A(1)", "extract $A# 2"}},
  };
  for (const auto& c : cases) {
    const auto acts = env.actions(c.text);
    ASSERT_EQ(acts.size(), 1u) << c.text;
    // Taken anew for each case, after typing and before lowering, so that '#' means the first name
    // drawn by this lowering.
    const std::uint64_t k = env.counter();
    ResolvedBoundSet bound;
    auto lowered = core::lower_actions(acts, env.info, bound, env.gen());
    ASSERT_TRUE(lowered.has_value()) << c.text;
    std::vector<std::string> expected;
    for (std::string s : c.shape) {
      // Numbered tags go first. With k = 40, "$A#1" must become "$A41"; replacing the bare '#'
      // first would give "$A401". The inner loops end because the inserted digits contain no '#'.
      for (int off : {2, 1}) {
        const std::string tag = "#" + std::to_string(off);
        for (auto p = s.find(tag); p != std::string::npos; p = s.find(tag))
          s.replace(p, tag.size(), std::to_string(k + off));
      }
      for (auto p = s.find('#'); p != std::string::npos; p = s.find('#'))
        s.replace(p, 1, std::to_string(k));
      expected.push_back(s);
    }
    EXPECT_EQ(show_all(lowered->actions), expected) << c.text;
  }
}

// Lets that the type checker accepts one by one, lowered as one list.
TEST(LowerActions, LetBindingErrors) {
  Env env;
  env.check(kDecls);
  const SortHandle i64 = env.info.sort(EngineSymbol("i64"));
  const SortHandle t = env.info.sort(EngineSymbol("T"));
  // Two different spans, so that the expected messages show which place an error is reported at.
  const Span sp1 = Span::code("a", 1, 1), sp2 = Span::code("a", 2, 1);
  const ResolvedVar y{EngineSymbol("y"), i64, false};
  using RA = ResolvedAction;
  auto lit = [&](std::int64_t v) { return ResolvedExpr::lit(sp1, Literal::Int(v)); };

  {  // a second let of y: AlreadyDefined at the second let's span
    std::vector<RA> acts{RA::LetAction{sp1, y, lit(1)}, RA::LetAction{sp2, y, lit(2)}};
    ResolvedBoundSet bound;
    auto lowered = core::lower_actions(acts, env.info, bound, env.gen());
    ASSERT_FALSE(lowered.has_value());
    EXPECT_EQ(lowered.error().message(), sp2.to_string() + "\nVariable y was already defined");
  }
  {  // y is not visible inside its own expression
    const auto& a = env.info.func_type(EngineSymbol("A"));
    ASSERT_NE(a, nullptr);
    const ResolvedVar yt{EngineSymbol("y"), t, false};
    // Built by hand, so the type checker never sees it: A takes an i64 but gets y of sort T.
    // Lowering reports the unbound y at the span of the inner use, sp2, not at the let's own span.
    std::vector<RA> acts{RA::LetAction{
        sp1, yt,
        ResolvedExpr::call(sp1, ResolvedCall::func(*a), {ResolvedExpr::var(sp2, yt)})}};
    ResolvedBoundSet bound;
    auto lowered = core::lower_actions(acts, env.info, bound, env.gen());
    ASSERT_FALSE(lowered.has_value());
    EXPECT_EQ(lowered.error().message(), sp2.to_string() + "\nUnbound symbol y");
    // A failed let must not leave its variable bound. This holds if y enters the set after its
    // expression has been lowered, which is also why y cannot see itself.
    EXPECT_FALSE(bound.contains(yt));
  }
  {  // the same name under another sort is another variable
    const ResolvedVar yt{EngineSymbol("y"), t, false};
    ResolvedBoundSet bound;
    // Binds y with sort T beforehand. The let of an i64 y must then succeed, so the bound set has
    // to tell variables apart by sort as well as by name.
    bound.insert(yt);
    std::vector<RA> acts{RA::LetAction{sp1, y, lit(3)}};
    auto lowered = core::lower_actions(acts, env.info, bound, env.gen());
    ASSERT_TRUE(lowered.has_value());
    // A literal needs no call, so the let keeps its own name and no fresh variable appears.
    EXPECT_EQ(show_all(lowered->actions), (std::vector<std::string>{"let y = 3"}));
    EXPECT_TRUE(bound.contains(y));
  }
}

TEST(LowerExpr, TermOfTheValueAndFreshNamesPerLowering) {
  Env env;
  env.check(kDecls);
  const auto acts = env.actions("(B (A 1))");
  // A reference into acts, which therefore has to stay alive for both lowerings.
  const auto& e = acts.front().as<ResolvedAction::ExprAction>()->expr;
  ResolvedBoundSet bound;
  auto first = core::lower_expr(e, env.info, bound, env.gen());
  // The same expression and the same bound set again. It succeeds because the second run draws new
  // names and so does not redefine those of the first.
  auto second = core::lower_expr(e, env.info, bound, env.gen());
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->actions.size(), 2u);
  EXPECT_TRUE(first->term.is_var());
  // The outermost call is lowered last, so the variable of the final let carries the value of the
  // whole expression.
  EXPECT_EQ(first->term.var, first->actions.back().as<ResolvedCoreAction::Let>()->var);
  EXPECT_NE(first->term.var.name, second->term.var.name);
}

// ------------------------------------------------------------- compilation

std::vector<std::string> instrs(const ActionProgram& p) {
  std::vector<std::string> out;
  for (const auto& i : p.instructions) out.push_back(i.to_debug_string());
  return out;
}

TEST(CompileActions, LocalsAreStackSlotsAndBindingsAreMatchPositions) {
  Env env;
  env.check(kDecls);
  const SortHandle t = env.info.sort(EngineSymbol("T"));
  const auto* b = env.info.func_type(EngineSymbol("B"));
  const auto* f = env.info.func_type(EngineSymbol("f"));
  const Span sp;
  // a is supplied by the match, while x and y are bound by the lets of the action list. The
  // compiler has to address the two groups differently.
  const ResolvedVar a{EngineSymbol("a"), t, false}, x{EngineSymbol("x"), t, false},
      y{EngineSymbol("y"), t, false};
  using CA = ResolvedCoreAction;
  using Term = ResolvedAtomTerm;
  // x = B(a); y = f(x); set f(y) := x
  std::vector<CA> core{CA::Let{sp, x, ResolvedCall::func(*b), {Term::make_var(sp, a)}},
                       CA::Let{sp, y, ResolvedCall::func(*f), {Term::make_var(sp, x)}},
                       CA::Set{sp, ResolvedCall::func(*f), {Term::make_var(sp, y)},
                               Term::make_var(sp, x)}};
  // The first argument lists what the match binds; the position in that list is the Subst index,
  // so a is Subst(0).
  const ActionProgram p = compile_actions({{a.name, t}}, core);
  // The result of B stays on the stack as slot 0, which is x. The next call loads x as its
  // argument and leaves y in slot 1. The set then loads its argument y, followed by the value x.
  EXPECT_EQ(instrs(p), (std::vector<std::string>{"Load(Subst(0))", "CallFunction(B)",
                                                 "Load(Stack(0))", "CallFunction(f)",
                                                 "Load(Stack(1))", "Load(Stack(0))", "Set(f)"}));

  // A merge expression over old and new: old is match position 0, new 1.
  const SortHandle i64 = env.info.sort(EngineSymbol("i64"));
  const ResolvedVar old_v{EngineSymbol("old"), i64, false}, new_v{EngineSymbol("new"), i64, false};
  // There are no core actions here, just the final term, so the program is a single load of the
  // value it is to produce.
  const ActionProgram m =
      compile_expr({{old_v.name, i64}, {new_v.name, i64}}, {}, Term::make_var(sp, new_v));
  EXPECT_EQ(instrs(m), (std::vector<std::string>{"Load(Subst(1))"}));
  EXPECT_TRUE(compile_actions({}, {}).empty());
}

TEST(CompileActions, LiteralWordsAndBrokenInvariants) {
  // Literals are packed into 64-bit words; -1 keeps its two's complement pattern, all ones,
  // instead of being rejected or clamped.
  EXPECT_EQ(literal_value(Literal::Int(-1)).bits, ~std::uint64_t{0});
  EXPECT_EQ(literal_value(Literal::Float(1.5)), Value::from_f64(1.5));
  // A string is carried as the id of its symbol, so building the symbol twice from the same text
  // has to give the same id.
  EXPECT_EQ(literal_value(Literal::String(EngineSymbol("s"))).bits, EngineSymbol("s").id());
  EXPECT_EQ(literal_value(Literal::Bool(true)).bits, 1u);
  EXPECT_EQ(literal_value(Literal::Unit()).bits, 0u);

  const Span sp;
  const SortHandle i64 = TypeInfo::make_default().sort(EngineSymbol("i64"));
  // The third field marks a global: g is one, z is not. z is never bound by a match or a let.
  const ResolvedVar g{EngineSymbol("g"), i64, true}, z{EngineSymbol("z"), i64, false};
  using CA = ResolvedCoreAction;
  std::vector<CA> global{CA::Union{sp, ResolvedAtomTerm::make_global(sp, g),
                                   ResolvedAtomTerm::make_global(sp, g)}};
  // These are broken promises of earlier stages, not user errors, so they throw EngineFault, while
  // lowering returns its errors as values.
  EXPECT_THROW(compile_actions({}, global), EngineFault);
  // z is neither in the empty match list nor defined by an earlier let, so there is no Subst or
  // Stack position to load it from.
  std::vector<CA> unknown{CA::LetAtomTerm{sp, g, ResolvedAtomTerm::make_var(sp, z)}};
  EXPECT_THROW(compile_actions({}, unknown), EngineFault);
}

}  // namespace
}  // namespace trellune
