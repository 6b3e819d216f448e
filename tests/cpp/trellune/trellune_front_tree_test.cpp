// Syntax tree services: traversals, resolved forms, diagnostic texts, and
// the logging facade.
#include <gtest/gtest.h>

#include <cmath>

#include "trellune/ast/debug.hpp"
#include "trellune/ast/parse.hpp"
#include "trellune/ast/print.hpp"
#include "trellune/ast/resolved.hpp"
#include "trellune/registry/type_info.hpp"
#include "trellune/sort/eq_sort.hpp"
#include "trellune/util/fault.hpp"
#include "trellune/util/log.hpp"
#include "trellune/util/ordered_map.hpp"

using namespace trellune;

namespace {

// Text that does not parse, or that holds any number of commands but one, throws
// std::runtime_error, so a mistake in a test's input ends that test instead of reaching front() on
// an empty result.
Command parse_one(std::string_view text) {
  Parser p;
  auto r = p.parse_program(std::nullopt, text);
  if (!r || r->size() != 1) throw std::runtime_error("parse failed");
  return r->front();
}

// Each visited node comes in by value, is edited through the pointer from as_var() and is handed
// back. Only variables gain a prime; call heads and literals pass through unchanged, so (f y)
// becomes (f y').
SurfaceExpr tag(const SurfaceExpr& e) {
  return e.visit_exprs([](SurfaceExpr n) {
    if (auto* v = n.as_var()) v->var = EngineSymbol(fmt::format("{}'", v->var));
    return n;
  });
}

}  // namespace

TEST(TrelluneTree, CallWithoutArgumentsIsNotAVariable) {
  Parser p;
  auto call = p.parse_expr_text(std::nullopt, "(f)");
  auto var = p.parse_expr_text(std::nullopt, "f");
  EXPECT_NE(*call, *var);
  // The head is followed by a space even when no argument comes after it, which keeps the text
  // apart from the plain f of the variable.
  EXPECT_EQ(to_text(*call), "(f )");
  EXPECT_EQ(fmt::format("{} / {}", *call, *var), "(f ) / f");
}

TEST(TrelluneTree, MapExprsKeepsShapes) {
  // The head holds seven actions of different forms, so the loop below puts each form through
  // map_exprs once.
  Command c = parse_one(
      "(rule ((= x (f y)) (g x)) ((let z (h x)) (set (t x) y) (delete (t x)) (union x y) "
      "(extract x 2) (panic \"p\") (k x)) :name \"r\")");
  const auto& rule = c.as<Command::RuleCommand>()->rule;
  for (const auto& a : rule.head) {
    Action mapped = a.map_exprs(tag);
    EXPECT_EQ(mapped.kind(), a.kind());
    if (const auto* set = mapped.as<Action::SetAction>()) {
      // t names the function being set and is not a variable node, so it keeps its name while the
      // argument and the value are primed.
      EXPECT_EQ(set->head.str(), "t");
      EXPECT_EQ(to_text(mapped), "(set (t x') y')");
    }
    if (const auto* let = mapped.as<Action::LetAction>()) {
      // The name a let binds is not an expression, so it must come through without a prime.
      EXPECT_EQ(let->var.str(), "z");
    }
    if (const auto* ch = mapped.as<Action::ChangeAction>()) {
      EXPECT_EQ(ch->kind, ChangeKind::Delete);
    }
    if (const auto* pa = mapped.as<Action::PanicAction>()) {
      EXPECT_EQ(pa->message, "p");
    }
  }
  EXPECT_EQ(to_text(rule.body[0].map_exprs(tag)), "(= x' (f y'))");
  EXPECT_EQ(to_text(rule.body[1].map_exprs(tag)), "(g x')");

  // Only the second run has an :until fact, so that is the one spot map_facts can change. The
  // expected text also shows the bodies of saturate and repeat wrapped in a seq.
  Command none = parse_one("(run-schedule (saturate (run r)) (repeat 2 (run s :until (f x))))");
  const Schedule& sched = none.as<Command::RunScheduleCommand>()->schedule;
  auto mapped = sched.map_facts([](const Fact& f) { return f.map_exprs(tag); });
  EXPECT_EQ(to_text(mapped),
            "(seq (saturate (seq (run r))) (repeat 2 (seq (run s :until (f x')))))");
  // The path down to (run r) goes through those wrappers: item 0 is the saturate, its inner
  // schedule is a sequence, and the run is that sequence's item 0.
  const auto& seq = *mapped.as<Schedule::Sequence>();
  const auto* run_r = seq.items[0]
                          .as<Schedule::Saturate>()
                          ->inner->as<Schedule::Sequence>()
                          ->items[0]
                          .as<Schedule::Run>();
  // A run without a condition must stay without one after mapping.
  EXPECT_FALSE(run_r->config.until);
}

TEST(TrelluneTree, ResolvedFormsAndSurfaceConversion) {
  // e1 and e2 are separate objects that share the name E, so comparing sorts by pointer would tell
  // them apart.
  const SortHandle e1 = std::make_shared<EqSort>(EngineSymbol("E"));
  const SortHandle e2 = std::make_shared<EqSort>(EngineSymbol("E"));
  const SortHandle other = std::make_shared<EqSort>(EngineSymbol("F"));
  // These two differ in both the sort object and the last flag and still compare equal, so neither
  // may take part in equality.
  ResolvedVar a{EngineSymbol("a"), e1, false};
  ResolvedVar a_global{EngineSymbol("a"), e2, true};
  EXPECT_EQ(a, a_global);
  EXPECT_NE(a, (ResolvedVar{EngineSymbol("a"), other, false}));
  // Hashing agrees with equality: distinct sort objects of one name collide.
  EXPECT_EQ(std::hash<ResolvedVar>{}(a), std::hash<ResolvedVar>{}(a_global));
  // The first two elements collapse into one and the variable of sort F stays, which leaves 2.
  OrderedSet<ResolvedVar> vars{a, a_global, ResolvedVar{EngineSymbol("a"), other, false}};
  EXPECT_EQ(vars.size(), 2u);

  TypeInfo info = TypeInfo::make_default();
  const auto* plus = info.primitives(EngineSymbol("+"));
  ASSERT_TRUE(plus && !plus->empty());
  const SortHandle i64 = info.sort(EngineSymbol("i64"));
  // The call is put together by hand as 1 + g, with the argument and output sorts spelled out
  // instead of inferred by a type checker.
  ResolvedExpr sum = ResolvedExpr::call(
      Span(), ResolvedCall::primitive(SpecializedPrimitive{plus->front(), {i64, i64}, i64}),
      {ResolvedExpr::lit(Span(), Literal::Int(1)),
       ResolvedExpr::var(Span(), ResolvedVar{EngineSymbol("g"), i64, true})});
  EXPECT_EQ(output_sort(sum)->name().str(), "i64");
  EXPECT_EQ(
      output_sort(ResolvedExpr::lit(Span(), Literal::String(EngineSymbol("s"))))->name().str(),
      "String");
  EXPECT_EQ(output_sort(ResolvedExpr::lit(Span(), Literal::Unit()))->name().str(), "Unit");
  EXPECT_EQ(to_text(sum), "(+ 1 g)");
  const SurfaceExpr surface = to_surface(sum);
  EXPECT_EQ(to_text(surface), "(+ 1 g)");
  EXPECT_TRUE(surface.as_call()->args[1].as_var());
  // Only the first 55 characters are compared, so the rest of the primitive's debug text is free
  // to change.
  EXPECT_EQ(to_debug_string(sum).substr(0, 55),
            "Call(In <unknown position>, Primitive(SpecializedPrimit");
  ResolvedFact fact = ResolvedFact::Eq{Span(), sum, sum};
  EXPECT_EQ(to_text(to_surface(fact)), "(= (+ 1 g) (+ 1 g))");
}

TEST(TrelluneTree, DiagnosticForms) {
  // The span runs from 0 to 7, the whole of "(f x 1)". Every node below shares it, so one string
  // fills each position in the expected text.
  const Span s = Span::text(SourceFile::make(std::nullopt, "(f x 1)"), 0, 7);
  SurfaceExpr e = SurfaceExpr::call(
      s, EngineSymbol("f"),
      {SurfaceExpr::var(s, EngineSymbol("x")), SurfaceExpr::lit(s, Literal::Int(1))});
  const std::string sp = s.to_string();
  EXPECT_EQ(to_debug_string(e),
            fmt::format("Call({0}, \"f\", [Var({0}, \"x\"), Lit({0}, Int(1))])", sp));
  EXPECT_EQ(to_debug_string(Fact(Fact::Fact{e})).substr(0, 5), "Fact(");
  EXPECT_EQ(Literal::Unit().to_debug_string(), "Unit");
  EXPECT_EQ(Literal::String(EngineSymbol("a\"b")).to_debug_string(), "String(\"a\\\"b\")");
  EXPECT_EQ(Literal::Float(2.0).to_debug_string(), "Float(2.0)");
  EXPECT_EQ(Literal::Bool(true).to_debug_string(), "Bool(true)");
  EXPECT_EQ((Schema{{EngineSymbol("i64")}, EngineSymbol("E")}).to_debug_string(),
            "Schema { input: [\"i64\"], output: \"E\" }");
  // The fields are given by position. The two nullopt values are merge and cost, and the true and
  // false after them are unextractable and ignore_viz, as the expected text shows.
  FunctionDecl d{EngineSymbol("f"),
                 FunctionSubtype::Relation,
                 Schema{{}, EngineSymbol("Unit")},
                 std::nullopt,
                 std::nullopt,
                 true,
                 false,
                 Span()};
  EXPECT_EQ(to_debug_string(d),
            "GenericFunctionDecl { name: \"f\", subtype: Relation, schema: Schema { input: [], "
            "output: \"Unit\" }, merge: None, cost: None, unextractable: true, ignore_viz: false, "
            "span: In <unknown position> }");
  EXPECT_EQ((ParseError{s, "bad \"x\""}).to_debug_string(),
            fmt::format("ParseError({}, \"bad \\\"x\\\"\")", sp));
}

TEST(TrelluneTree, WrongLiteralKindIsAnInternalFault) {
  try {
    (void)Literal::Float(1.5).expect_int();
    // Reached only if expect_int() returns, so a missing exception cannot pass unnoticed.
    FAIL() << "no fault";
  } catch (const EngineFault& f) {
    EXPECT_STREQ(f.what(), "Expected Int, got 1.5");
  }
  EXPECT_THROW((void)Literal::Int(1).expect_string(), EngineFault);
  EXPECT_THROW((void)Literal::Unit().expect_float(), EngineFault);
  // Two NaN doubles are unequal under ==, but literals holding them must compare equal.
  EXPECT_EQ(Literal::Float(std::nan("")), Literal::Float(std::nan("1")));
}

TEST(TrelluneLog, NoSinkUntilInstalled) {
  // The logger's state is global: this line needs a process in which no sink is installed yet, and
  // then even Error is disabled.
  EXPECT_FALSE(log::enabled(log::Level::Error));
  std::vector<std::string> seen;
  // The sink captures seen by reference, so it has to be removed before seen goes out of scope.
  log::set_log_sink([&](log::Level level, std::string_view target, std::string_view msg) {
    seen.push_back(fmt::format("{}|{}|{}", static_cast<int>(level), target, msg));
  });
  // At Info the first debug record is dropped; once the limit is Debug the second gets through.
  // The last info call comes after the sink is gone, so two of the four records remain.
  log::set_max_level(log::Level::Info);
  log::info("trellune", "Ran schedule {}.", "(run)");
  log::debug("trellune::gj", "hidden {}", 1);
  log::set_max_level(log::Level::Debug);
  log::debug("trellune::gj", "Variable costs: {}", 2);
  log::set_log_sink({});
  log::info("trellune", "dropped");
  EXPECT_EQ(seen, (std::vector<std::string>{"2|trellune|Ran schedule (run).",
                                            "1|trellune::gj|Variable costs: 2"}));
  // Puts the level back to Info, so that later tests in the same process do not inherit Debug.
  log::set_max_level(log::Level::Info);
}
