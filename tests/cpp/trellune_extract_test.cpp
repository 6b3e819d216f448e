// The term DAG and its printed form, and extraction of cheapest terms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "trellune/ast/print.hpp"
#include "trellune/extract/termdag.hpp"
#include "trellune/util/fault.hpp"

namespace {

using namespace trellune;

// Checks that the term DAG stores equal terms once, prints them correctly at any sharing or depth,
// converts to and from surface expressions, and refuses children it does not hold. Each test
// builds its own TermDag bottom up, children before parents, because an application may only refer
// to entries already present. Terms and their TermId indexes are two views of the same entries,
// and the tests move between them with lookup, get and add_term. The size of the DAG serves
// throughout as proof that nothing was stored twice or left behind by a failed call.
EngineSymbol sym(std::string_view s) { return EngineSymbol::intern(s); }

// ------------------------------------------------------------------ term DAG

TEST(TermDag, EqualTermsShareOneEntry) {
  TermDag dag;
  const Term one = dag.make_lit(Literal::Int(1));
  const Term two = dag.make_lit(Literal::Int(2));
  const Term a = dag.make_app(sym("Add"), {one, two});
  const std::size_t size = dag.size();
  // Rebuilds the same application from a newly made literal 1. Both the literal and the
  // application must resolve to the entries already there, hence the unchanged size.
  const Term b = dag.make_app(sym("Add"), {dag.make_lit(Literal::Int(1)), two});
  EXPECT_EQ(a, b);
  EXPECT_EQ(dag.size(), size);
  EXPECT_EQ(dag.add_term(a), dag.lookup(b));
  // Same head, other children: a new entry; a Var is not a String literal.
  EXPECT_NE(dag.make_app(sym("Add"), {two, one}), a);
  EXPECT_NE(dag.add_term(Term::var(sym("x"))), dag.add_term(Term::lit(Literal::String(sym("x")))));
  EXPECT_NE(dag.add_int(1), dag.add_bool(true));
  EXPECT_EQ(dag.to_string(a), "(Add 1 2)");
}

TEST(TermDag, FloatsAreOrderedFloats) {
  TermDag dag;
  const TermId zero = dag.add_float(0.0);
  EXPECT_EQ(dag.add_float(-0.0), zero);
  EXPECT_EQ(dag.to_string(zero), "0.0");
  // This NaN and the next differ in sign and may differ in payload, yet they must share one entry.
  // A plain == would never match them, and the DAG would grow with each NaN added.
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
  const double two63 = 9223372036854775808.0;
  // The float texts are not symmetric: 2^63 and 1e20 print as bare digits, while 1.0 and -2^63
  // carry a ".0". Strings get surrounding quotes, but quotes and backslashes inside them are
  // printed unescaped.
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
  const Term f = dag.make_app(sym("f"), std::vector<Term>{});
  EXPECT_EQ(dag.to_string(f), "(f)");
  const Term inner = dag.make_app(sym("g"), {f, dag.make_var(sym("x"))});
  // One entry used twice as a child is written out in full both times; sharing does not show in
  // the text.
  const Term twice = dag.make_app(sym("h"), {inner, inner});
  EXPECT_EQ(dag.to_string(twice), "(h (g (f) x) (g (f) x))");
  const Term nested = dag.make_app(sym("k"), {twice, f, inner});
  EXPECT_EQ(dag.to_string(nested), "(k (h (g (f) x) (g (f) x)) (f) (g (f) x))");
}

// The printer against a plain recursive one over random DAGs with much
// sharing; every child sits before its parent.
TEST(TermDag, PrinterMatchesRecursiveOracleOnRandomDags) {
  // The fixed seed makes each run build the same DAGs, so a failure can be repeated.
  std::mt19937_64 rng(7);
  for (int round = 0; round < 40; ++round) {
    TermDag dag;
    std::vector<TermId> ids;
    for (int i = 0; i < 4; ++i) ids.push_back(dag.add_int(static_cast<std::int64_t>(rng() % 5)));
    ids.push_back(dag.add_var(sym("v")));
    for (int i = 0; i < 30; ++i) {
      std::vector<TermId> ch;
      const std::size_t arity = rng() % 4;
      // Children are drawn from all ids made so far, with repeats, which gives the heavy sharing.
      // An id can also enter the list twice, when make_app finds an equal application already
      // stored.
      for (std::size_t k = 0; k < arity; ++k) ch.push_back(ids[rng() % ids.size()]);
      const TermId id = dag.make_app(sym(rng() % 2 ? "p" : "q"), std::span<const TermId>(ch));
      for (TermId c : ch) ASSERT_LT(c, id);
      ids.push_back(id);
    }
    // Held in a std::function so that the lambda can call itself. Its recursion is harmless here,
    // as a term nests at most 30 applications deep.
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
  for (std::size_t i = 0; i < kDepth; ++i) t = dag.make_app(sym("s"), std::span<const TermId>(&t, 1));
  const std::string text = dag.to_string(t);
  // Each level adds "(s " and ")", four characters, around the single "0". With two levels, "(s (s
  // 0))" has 2 * 4 + 1 = 9. The checks below look at the start, at the innermost "(s 0" just
  // before the closing parentheses, and at the run of kDepth parentheses itself.
  EXPECT_EQ(text.size(), kDepth * 4 + 1);
  EXPECT_EQ(text.substr(0, 8), "(s (s (s");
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
  // Converting back into the same DAG must find each entry again, so the size stays put. The fresh
  // DAG reaches the same size because both hold just the five distinct terms: 3, y, (g y), "s" and
  // the whole.
  EXPECT_EQ(dag.expr_to_term(e), t);
  EXPECT_EQ(dag.size(), size);
  TermDag fresh;
  const Term back = fresh.expr_to_term(e);
  EXPECT_EQ(fresh.to_string(back), dag.to_string(t));
  EXPECT_EQ(fresh.size(), size);
}

TEST(TermDag, ForeignTermsAndIndexesAreFaults) {
  TermDag dag;
  dag.add_int(1);
  EXPECT_THROW(dag.lookup(Term::lit(Literal::Int(2))), EngineFault);
  // The DAG holds one entry at index 0, so 1 is the first index out of range.
  EXPECT_THROW(dag.get(1), EngineFault);
  EXPECT_THROW(dag.make_app(sym("f"), {Term::var(sym("nowhere"))}), EngineFault);
  const TermId bad = 5;
  EXPECT_THROW(dag.make_app(sym("f"), std::span<const TermId>(&bad, 1)), EngineFault);
  EXPECT_THROW(dag.add_term(Term::app(sym("f"), {9})), EngineFault);
  // The refused calls must leave no partial entry behind.
  EXPECT_EQ(dag.size(), 1u);
}

}  // namespace
