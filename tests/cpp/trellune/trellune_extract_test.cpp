// The term DAG and its printed form, and extraction of cheapest terms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "trellune/ast/parse.hpp"
#include "trellune/ast/print.hpp"
#include "trellune/db/table.hpp"
#include "trellune/db/union_find.hpp"
#include "trellune/engine/egraph.hpp"
#include "trellune/extract/extract.hpp"
#include "trellune/extract/termdag.hpp"
#include "trellune/util/fault.hpp"
#include "trellune/util/log.hpp"

namespace {

using namespace trellune;

// Equal texts must give equal symbols, since the tests build the same head twice and expect one
// entry.
EngineSymbol sym(std::string_view s) { return EngineSymbol::intern(s); }

// ------------------------------------------------------------------ term DAG

TEST(TermDag, EqualTermsShareOneEntry) {
  TermDag dag;
  const Term one = dag.make_lit(Literal::Int(1));
  const Term two = dag.make_lit(Literal::Int(2));
  const Term a = dag.make_app(sym("Add"), {one, two});
  const std::size_t size = dag.size();
  // The literal 1 is built again from scratch, so the match rests on content and not on reusing an
  // object. Neither the literal nor the application may add an entry, hence the unchanged size.
  const Term b = dag.make_app(sym("Add"), {dag.make_lit(Literal::Int(1)), two});
  EXPECT_EQ(a, b);
  EXPECT_EQ(dag.size(), size);
  EXPECT_EQ(dag.add_term(a), dag.lookup(b));
  // Same head, other children: a new entry; a Var is not a String literal.
  EXPECT_NE(dag.make_app(sym("Add"), {two, one}), a);
  EXPECT_NE(dag.add_term(Term::var(sym("x"))), dag.add_term(Term::lit(Literal::String(sym("x")))));
  // The kind of a literal is part of its identity, not just its number.
  EXPECT_NE(dag.add_int(1), dag.add_bool(true));
  EXPECT_EQ(dag.to_string(a), "(Add 1 2)");
}

TEST(TermDag, FloatsAreOrderedFloats) {
  TermDag dag;
  // Both zeros share one entry, and the one stored first decides the text.
  const TermId zero = dag.add_float(0.0);
  EXPECT_EQ(dag.add_float(-0.0), zero);
  EXPECT_EQ(dag.to_string(zero), "0.0");
  // A NaN differs from itself under the usual ==, so plain comparison would add an entry for every
  // NaN. Here payload and sign are ignored as well: four adds leave two entries.
  const TermId nan = dag.add_float(std::nan("1"));
  EXPECT_EQ(dag.add_float(-std::numeric_limits<double>::quiet_NaN()), nan);
  EXPECT_EQ(dag.to_string(nan), "NaN");
  EXPECT_EQ(dag.size(), 2u);
  // Negative zero first: it is what prints.
  TermDag other;
  EXPECT_EQ(other.to_string(other.add_float(-0.0)), "-0.0");
}

TEST(TermDag, LiteralTexts) {
  struct Case {
    Literal lit;
    const char* text;
  };
  // 2^63 is the first whole number above the i64 range. It shows where the printed form changes:
  // whole floats within the range end in ".0", as 1.0 and -2^63 do, while 2^63 and 1e20 print as
  // bare digits.
  const double two63 = 9223372036854775808.0;
  // The string row holds inner quotes and a backslash followed by n. Printing adds the outer
  // quotes and escapes nothing inside.
  const Case cases[] = {
      {Literal::Int(-42), "-42"},
      {Literal::Int(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Literal::Float(1.0), "1.0"},
      {Literal::Float(2.5), "2.5"},
      {Literal::Float(1e20), "100000000000000000000"},
      {Literal::Float(two63), "9223372036854775808"},
      {Literal::Float(-two63), "-9223372036854775808.0"},
      {Literal::Float(0.1), "0.1"},
      {Literal::Float(INFINITY), "inf"},
      {Literal::Float(-INFINITY), "-inf"},
      {Literal::String(sym("say \"hi\"\\n")), "\"say \"hi\"\\n\""},
      {Literal::Bool(false), "false"},
      {Literal::Unit(), "()"},
  };
  TermDag dag;
  for (const Case& c : cases) EXPECT_EQ(dag.to_string(dag.make_lit(c.lit)), c.text) << c.text;
}

TEST(TermDag, PrintsSharedChildrenAndEmptyApps) {
  TermDag dag;
  // An application without children keeps its brackets, which tells it apart from a variable of
  // the same name.
  const Term f = dag.make_app(sym("f"), std::vector<Term>{});
  EXPECT_EQ(dag.to_string(f), "(f)");
  const Term inner = dag.make_app(sym("g"), {f, dag.make_var(sym("x"))});
  const Term twice = dag.make_app(sym("h"), {inner, inner});
  EXPECT_EQ(dag.to_string(twice), "(h (g (f) x) (g (f) x))");
  // Sharing saves entries, not text: inner is one entry, yet it is written out three times here,
  // twice within h and once directly.
  const Term nested = dag.make_app(sym("k"), {twice, f, inner});
  EXPECT_EQ(dag.to_string(nested), "(k (h (g (f) x) (g (f) x)) (f) (g (f) x))");
}

// The printer against a plain recursive one over random DAGs with much
// sharing; every child sits before its parent.
TEST(TermDag, PrinterMatchesRecursiveOracleOnRandomDags) {
  // The fixed seed makes every run build the same DAGs, so a failure can be repeated.
  std::mt19937_64 rng(7);
  for (int round = 0; round < 40; ++round) {
    TermDag dag;
    std::vector<TermId> ids;
    // Four draws from five values may repeat, in which case ids lists the same entry twice and it
    // is picked as a child more often.
    for (int i = 0; i < 4; ++i) ids.push_back(dag.add_int(static_cast<std::int64_t>(rng() % 5)));
    ids.push_back(dag.add_var(sym("v")));
    for (int i = 0; i < 30; ++i) {
      std::vector<TermId> ch;
      const std::size_t arity = rng() % 4;
      for (std::size_t k = 0; k < arity; ++k) ch.push_back(ids[rng() % ids.size()]);
      const TermId id = dag.make_app(sym(rng() % 2 ? "p" : "q"), std::span<const TermId>(ch));
      // Holds even when make_app finds an existing entry, as that entry's children were added
      // before it too.
      for (TermId c : ch) ASSERT_LT(c, id);
      ids.push_back(id);
    }
    // Writes the children out by plain recursion. It is a std::function because the lambda has to
    // call itself by name. Fine for these small DAGs, but not for the deep chain in the next test.
    std::function<std::string(TermId)> oracle = [&](TermId id) -> std::string {
      const Term t = dag.get(id);
      if (t.is_lit()) return t.literal().to_string();
      if (t.is_var()) return t.name().to_string();
      std::string s = "(" + t.name().to_string();
      for (TermId c : t.children()) s += " " + oracle(c);
      return s + ")";
    };
    for (TermId id : ids) ASSERT_EQ(dag.to_string(id), oracle(id));
  }
}

TEST(TermDag, MillionDeepChainPrintsWithoutRecursion) {
  TermDag dag;
  constexpr std::size_t kDepth = 1'000'000;
  TermId t = dag.add_int(0);
  // The span points at t itself, which works because the new index is assigned after make_app has
  // returned.
  for (std::size_t i = 0; i < kDepth; ++i)
    t = dag.make_app(sym("s"), std::span<const TermId>(&t, 1));
  const std::string text = dag.to_string(t);
  // Each level adds "(s " and ")", four characters, and the innermost 0 adds one.
  EXPECT_EQ(text.size(), kDepth * 4 + 1);
  EXPECT_EQ(text.substr(0, 8), "(s (s (s");
  // The text ends in kDepth closing brackets, and the four characters before them are the
  // innermost "(s 0".
  EXPECT_EQ(text.substr(text.size() - kDepth - 4, 4), "(s 0");
  EXPECT_EQ(text.find_first_not_of(')', text.size() - kDepth), std::string::npos);
}

TEST(TermDag, ExprRoundTrip) {
  TermDag dag;
  const Term t = dag.make_app(
      sym("f"), {dag.make_lit(Literal::Int(3)), dag.make_app(sym("g"), {dag.make_var(sym("y"))}),
                 dag.make_lit(Literal::String(sym("s")))});
  const SurfaceExpr e = dag.term_to_expr(t, Span());
  EXPECT_EQ(to_text(e), "(f 3 (g y) \"s\")");
  const std::size_t size = dag.size();
  // Converting back into the same DAG must find every entry again, so the size stays as it was.
  EXPECT_EQ(dag.expr_to_term(e), t);
  EXPECT_EQ(dag.size(), size);
  TermDag fresh;
  const Term back = fresh.expr_to_term(e);
  EXPECT_EQ(fresh.to_string(back), dag.to_string(t));
  // The new DAG ends with the same five entries: 3, y, (g y), "s" and the whole term.
  EXPECT_EQ(fresh.size(), size);
}

TEST(TermDag, ForeignTermsAndIndexesAreFaults) {
  TermDag dag;
  // The one entry has index 0, so index 1 is the first past the end.
  dag.add_int(1);
  EXPECT_THROW(dag.lookup(Term::lit(Literal::Int(2))), EngineFault);
  EXPECT_THROW(dag.get(1), EngineFault);
  // A child must already be in the DAG, whether it is given as a term, as an index, or inside a
  // ready-made application.
  EXPECT_THROW(dag.make_app(sym("f"), {Term::var(sym("nowhere"))}), EngineFault);
  const TermId bad = 5;
  EXPECT_THROW(dag.make_app(sym("f"), std::span<const TermId>(&bad, 1)), EngineFault);
  EXPECT_THROW(dag.add_term(Term::app(sym("f"), {9})), EngineFault);
  // The calls that threw must leave nothing behind, not even a parent whose child was refused.
  EXPECT_EQ(dag.size(), 1u);
}

// ---------------------------------------------------------------- extraction

std::unique_ptr<EGraph> run(std::string_view program) {
  // A failing program is recorded and the engine is still returned. The message after << is
  // evaluated just on failure, so a successful result is not asked for its error.
  auto eg = std::make_unique<EGraph>();
  auto r = eg->parse_and_run_program(std::nullopt, program);
  EXPECT_TRUE(r.has_value()) << r.error().message();
  return eg;
}

// Evaluates an expression against the engine's current state. An evaluation error throws and so
// ends the calling test, as there is no value to go on with.
std::pair<SortHandle, Value> value_of(EGraph& eg, std::string_view expr) {
  auto e = eg.parser().parse_expr_text(std::nullopt, expr);
  EXPECT_TRUE(e.has_value());
  auto v = eg.eval_expr(*e);
  if (!v) throw std::runtime_error(v.error().message());
  return *v;
}

// (cost, printed term) of the best term of a global, or nothing.
std::optional<std::pair<Cost, std::string>> best(EGraph& eg, std::string_view expr) {
  // The DAG lives for this one call, so the printed text is returned rather than a term that would
  // refer into it. A failed extraction gives nothing, whereas an expression that can't be
  // evaluated throws.
  const auto [sort, v] = value_of(eg, expr);
  TermDag dag;
  auto r = extract(eg, v, dag, sort);
  if (!r) return std::nullopt;
  return std::pair{r->first, dag.to_string(r->second)};
}

TEST(Extract, CostsTieBreakAndDeclaredCost) {
  auto eg = run(R"(
    (datatype T (Leaf) (G T) (F T) (Pair T T) (Heavy T :cost 10))
    (let l (Leaf))
    (let a (G l)) (union a (F l))
    (let p (Pair l l))
    (let h (Heavy l)))");
  // F and G tie at cost 2: G is declared first and wins.
  EXPECT_EQ(best(*eg, "a"), (std::pair<Cost, std::string>{2, "(G (Leaf))"}));
  // Costs are summed over the printed tree: Leaf is paid for twice, 1 + 1 + 1, although the DAG
  // stores it once.
  EXPECT_EQ(best(*eg, "p"), (std::pair<Cost, std::string>{3, "(Pair (Leaf) (Leaf))"}));
  // The declared cost replaces the default of 1 for Heavy itself, and the child is added on top:
  // 10 + 1.
  EXPECT_EQ(best(*eg, "h"), (std::pair<Cost, std::string>{11, "(Heavy (Leaf))"}));
}

TEST(Extract, CheaperRepresentativeFoundAfterUnion) {
  // Before the union, (Num 7) costs 2, mid costs 3 and deep costs 5. The union drops mid to 1, and
  // that saving has to reach deep through its parents.
  auto eg = run(R"(
    (datatype T (Leaf) (S T) (Num i64))
    (let deep (S (S (S (Num 7)))))
    (let mid (S (Num 7)))
    (union mid (Leaf)))");
  // (S (S mid)) with mid = Leaf costs 3; i64 children cost 1 each.
  EXPECT_EQ(best(*eg, "deep"), (std::pair<Cost, std::string>{3, "(S (S (Leaf)))"}));
  EXPECT_EQ(best(*eg, "(Num 7)"), (std::pair<Cost, std::string>{2, "(Num 7)"}));
}

TEST(Extract, CycleWithoutBaseHasNoTermUntilUnioned) {
  // After the union the class of x holds Mk, which may not be extracted, and (F x), which needs a
  // cost for x first. Neither gives a starting point, so extraction has to end with an error
  // rather than go round the cycle.
  auto eg = run(R"(
    (datatype T (Leaf) (F T))
    (constructor Mk () T :unextractable)
    (let x (Mk))
    (union x (F x)))");
  EXPECT_EQ(best(*eg, "x"), std::nullopt);
  // Leaf gives the class a base. (F x) then has a cost as well, 2, and loses to 1.
  ASSERT_TRUE(eg->parse_and_run_program(std::nullopt, "(union x (Leaf))").has_value());
  EXPECT_EQ(best(*eg, "x"), (std::pair<Cost, std::string>{1, "(Leaf)"}));
}

TEST(Extract, UnextractableOnlyClassFailsWithDiagnostics) {
  std::vector<std::string> lines;
  // The sink writes to the local vector by reference, so it must be gone before the test returns.
  log::set_log_sink([&](log::Level l, std::string_view target, std::string_view m) {
    if (l == log::Level::Error && target == "trellune::extract") lines.emplace_back(m);
  });
  auto eg = run(R"(
    (datatype T (Leaf))
    (constructor Hidden (T i64) T :unextractable)
    (let x (Hidden (Leaf) 4)))");
  const auto [sort, v] = value_of(*eg, "x");
  TermDag dag;
  auto r = extract(*eg, v, dag, sort);
  // Taken away ahead of the assertions: a failing ASSERT returns at once and would leave a sink
  // that refers to a destroyed vector.
  log::set_log_sink({});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), fmt::format("extraction failure: Value {{ bits: {} }}", v.bits));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], fmt::format("No cost for Value {{ bits: {} }}", v.bits));
  EXPECT_EQ(lines[1], "Found unextractable function: \"Hidden\"");
  // The first input is the class of Leaf, the second the plain i64 4.
  EXPECT_EQ(lines[2], "Inputs: [Value { bits: 0 }, Value { bits: 4 }]");
  // Leaf has a cost and a term, but the i64 input shows None because costs are kept for classes
  // and not for primitive values. So the missing cost of x comes from Hidden being unextractable,
  // not from its inputs.
  EXPECT_EQ(lines[3], "[Some((1, App(\"Leaf\", []))), None]");
}

TEST(Extract, SubsumedAndPrimitiveOutputRowsGiveNoClassCost) {
  auto eg = run(R"(
    (datatype T (Leaf) (Cheap) (Wrap T))
    (function size (T) i64 :merge new)
    (let w (Wrap (Leaf)))
    (union w (Cheap))
    (set (size (Leaf)) 3)
    (subsume (Cheap)))");
  // Cheap is subsumed: the class keeps its Wrap term.
  EXPECT_EQ(best(*eg, "w"), (std::pair<Cost, std::string>{2, "(Wrap (Leaf))"}));
  // Only the two classes of T are costed; the i64 outputs of size are not.
  TermDag dag;
  Extractor ex(*eg, dag);
  EXPECT_EQ(ex.costs().size(), 2u);
}

TEST(Extract, CostsSaturate) {
  // A wrapping add would give 3 here, which would make a huge term look like the cheapest.
  EXPECT_EQ(saturating_add(~Cost{0} - 1, 5), ~Cost{0});
  EXPECT_EQ(saturating_add(3, 4), 7u);
  // Four quarters are 2^64, one past the largest cost. Term a adds up three and still fits; b and
  // c need 1 + 3 + 3 = 7. Wrapped round, seven quarters would read as three, the same as a.
  const Cost quarter = Cost{1} << 62;
  auto eg = run(fmt::format(R"(
    (datatype T (Big :cost {0}) (P T T :cost {0}) (Q T T :cost {0}))
    (let a (P (Big) (Big)))
    (let b (P a a))
    (let c (Q a a))
    (union b c))",
                            quarter));
  EXPECT_EQ(best(*eg, "a"), (std::pair<Cost, std::string>{3 * quarter, "(P (Big) (Big))"}));
  // Both rows of the class saturate; at equal cost the first one (P) stays.
  EXPECT_EQ(best(*eg, "c"),
            (std::pair<Cost, std::string>{~Cost{0}, "(P (P (Big) (Big)) (P (Big) (Big)))"}));
}

TEST(Extract, VariantsInDeclarationAndStorageOrder) {
  // One class holds Pricey at 50 + 1, Cheap at 1 and Hidden, which may not be extracted and so is
  // missing from the variants.
  auto eg = run(R"(
    (datatype T (Leaf) (Pricey T :cost 50) (Cheap))
    (constructor Hidden () T :unextractable)
    (let x (Pricey (Leaf)))
    (union x (Cheap))
    (union x (Hidden)))");
  const auto [sort, v] = value_of(*eg, "x");
  TermDag dag;
  auto texts = [&](std::uint64_t n) {
    std::vector<std::string> out;
    for (const Term& t : extract_variants(*eg, sort, v, n, dag)) out.push_back(dag.to_string(t));
    return out;
  };
  // Variants are not sorted by cost: a limit of one gives the costlier Pricey, because it is
  // declared first.
  EXPECT_EQ(texts(1), std::vector<std::string>{"(Pricey (Leaf))"});
  EXPECT_EQ(texts(10), (std::vector<std::string>{"(Pricey (Leaf))", "(Cheap)"}));
  EXPECT_TRUE(texts(0).empty());
  // The same class through extract_value gives the cheapest term instead, with a DAG of its own in
  // the result.
  auto extracted = extract_value(*eg, v, sort);
  ASSERT_TRUE(extracted.has_value());
  EXPECT_EQ(extracted->termdag.to_string(extracted->term), "(Cheap)");
}

TEST(Extract, ExtractActionPrintsTheBestTerm) {
  auto eg = run("(datatype T (Leaf) (S T))");
  auto out = eg->parse_and_run_program(std::nullopt, "(let x (S (S (Leaf)))) (extract x)");
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // The let adds no text, so the extraction is the single output.
  EXPECT_EQ(*out, std::vector<std::string>{"(S (S (Leaf)))"});
}

// Random e-graphs against an independent oracle: the least cost of every
// class by relaxing over the rows until nothing changes, and the extracted
// term checked by looking it up in the tables (it must denote the class) and
// by summing its own cost.
TEST(Extract, RandomEGraphsMatchLeastCostsAndDenoteTheirClass) {
  std::mt19937_64 rng(11);
  for (int round = 0; round < 25; ++round) {
    // Every cost is at least 1, so a term costs more than any of its children and a cheapest term
    // can't contain its own class. The order in which the arguments draw from rng is up to the
    // compiler, so programs may differ between compilers; the checks hold for any of them.
    std::string prog = fmt::format(
        "(datatype T (A :cost {}) (B :cost {}) (U T :cost {}) (V T :cost {}) (P T T :cost {}) "
        "(N i64 :cost {}))\n",
        rng() % 4 + 1, rng() % 4 + 1, rng() % 3 + 1, rng() % 3 + 1, rng() % 3 + 1, rng() % 5 + 1);
    const int n = 12;
    for (int i = 0; i < n; ++i) {
      // Picks an earlier term, so each let uses names already bound. The first has none to pick
      // from, and rng() % 0 would be undefined.
      auto pick = [&] { return i == 0 ? std::string("(A)") : fmt::format("t{}", rng() % i); };
      switch (rng() % 6) {
        case 0:
          prog += fmt::format("(let t{} (B))\n", i);
          break;
        case 1:
          prog += fmt::format("(let t{} (U {}))\n", i, pick());
          break;
        case 2:
          prog += fmt::format("(let t{} (V {}))\n", i, pick());
          break;
        case 3:
          prog += fmt::format("(let t{} (P {} {}))\n", i, pick(), pick());
          break;
        case 4:
          prog += fmt::format("(let t{} (N {}))\n", i, rng() % 3);
          break;
        default:
          prog += fmt::format("(let t{} (A))\n", i);
          break;
      }
    }
    // A union may join a term with one of its own subterms, which makes cycles, or with itself,
    // which changes nothing.
    for (int k = 0; k < 5; ++k) prog += fmt::format("(union t{} t{})\n", rng() % n, rng() % n);
    prog += "(run 1)\n";
    auto eg = run(prog);
    UnionFind& uf = eg->unionfind();

    std::map<std::uint64_t, Cost> least;
    // Passes repeat until one changes nothing, since a row may be met before its children have a
    // cost. It ends because costs are positive whole numbers that can only go down.
    for (bool changed = true; changed;) {
      changed = false;
      for (const auto& [name, f] : eg->functions()) {
        // Rows that can't yield a term for a class are left out, as the extractor must do:
        // functions marked unextractable and those with a primitive output.
        if (f.decl().unextractable || !f.schema().output->is_eq_sort()) continue;
        const Table& t = f.nodes();
        for (std::size_t r = 0; r < t.num_rows(); ++r) {
          if (!t.live(r) || t.subsumed(r)) continue;
          Cost c = f.decl().cost.value_or(1);
          bool ok = true;
          for (std::size_t k = 0; k < f.arity() && ok; ++k) {
            // A primitive input counts 1, the same as a literal in denote below, so (N 2) with N
            // at cost 4 comes to 5.
            if (!f.schema().input[k]->is_eq_sort()) {
              c += 1;
              continue;
            }
            // Stored ids may have been merged by a union, so the lookup goes through the current
            // representative. A child without a cost yet rules the row out for this pass.
            auto it = least.find(uf.find(t.inputs(r)[k].bits));
            ok = it != least.end();
            if (ok) c += it->second;
          }
          const std::uint64_t cls = uf.find(t.output(r).bits);
          // contains is asked first because least[cls] would insert a zero for a new class, and no
          // real cost is below zero.
          if (ok && (!least.contains(cls) || c < least[cls])) {
            least[cls] = c;
            changed = true;
          }
        }
      }
    }

    TermDag dag;
    Extractor ex(*eg, dag);
    // Equal sizes together with the membership check in the loop below mean that both sides cover
    // exactly the same classes.
    ASSERT_EQ(ex.costs().size(), least.size()) << prog;
    // The class a stored term denotes and its cost, from the tables.
    std::function<std::pair<std::uint64_t, Cost>(TermId)> denote = [&](TermId id) {
      const Term t = dag.get(id);
      // The one literal kind these programs can produce is the i64 under N, so an integer is
      // expected outright.
      if (t.is_lit())
        return std::pair<std::uint64_t, Cost>{Value::from_i64(t.literal().expect_int()).bits, 1};
      const Function& f = eg->function_by_name(t.name());
      std::vector<Value> inputs;
      Cost c = f.decl().cost.value_or(1);
      for (TermId child : t.children()) {
        const auto [v, cc] = denote(child);
        inputs.push_back(Value(v));
        c += cc;
      }
      // Finds the row by its inputs, which is why denote returns the current representative for
      // each child and not the id as first stored.
      const auto row = f.nodes().get(inputs);
      EXPECT_TRUE(row.has_value()) << dag.to_string(id);
      // With no row the result is an id that no class is expected to have, so the comparison below
      // fails as well.
      return std::pair<std::uint64_t, Cost>{row ? uf.find(row->value.bits) : ~0ull, c};
    };
    for (const auto& [cls, entry] : ex.costs()) {
      ASSERT_TRUE(least.contains(cls.bits));
      EXPECT_EQ(entry.cost, least[cls.bits]) << prog;
      // The cost summed from the term must equal the recorded one, which catches an entry whose
      // cost was lowered while its term was left behind.
      const auto [denoted, cost] = denote(entry.term);
      EXPECT_EQ(denoted, cls.bits) << dag.to_string(entry.term);
      EXPECT_EQ(cost, entry.cost) << dag.to_string(entry.term);
    }
  }
}

}  // namespace
