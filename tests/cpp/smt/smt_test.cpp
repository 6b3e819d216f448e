/*
 * Exercises the export of expression trees to SMT-LIB 2 text at three levels: single terms and
 * predicates written through an SmtWriter, symbol quoting with integer literals, and whole
 * formulas exported with a chosen logic. Expressions are built in an ExprPool local to the test
 * and passed on by ExprId. Expected text is mostly compared as exact strings, so a change in
 * spacing, operand order or error wording fails here. The tests on large inputs require the export
 * to succeed and print its duration without setting a limit on it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/smt/document.hpp"

using namespace vortanix;

namespace {

// Folds success and failure into one string, so a table row can expect either a term or an error
// message.
std::string term(smtlib::SmtWriter& w, ExprId id) {
  auto r = smtlib::write_term(w, id);
  return r ? r->first : "error: " + r.error().message();
}

TEST(SmtWriter, SortsCoercionsAndPowers) {
  ExprPool p;
  const ExprId n = p.symbol("n", Domain::Integer), x = p.symbol("x", Domain::Real);
  smtlib::SmtWriter mixed(p);
  // With this flag set, the Int symbol and the integer literals are each wrapped in to_real; the
  // writer left at its defaults below writes the same predicate without them.
  mixed.mixed_sorts = true;
  EXPECT_EQ(*smtlib::write_predicate_expr(mixed, p.pred_lt(n, p.rational(1, 2))),
            "(< (to_real n) (/ (to_real 1) (to_real 2)))");
  smtlib::SmtWriter plain(p);
  EXPECT_EQ(*smtlib::write_predicate_expr(plain, p.pred_lt(n, p.rational(1, 2))), "(< n (/ 1 2))");
  struct Case {
    ExprId id;
    std::string text;
    bool nonlinear;
  };
  // Of these rows only x^-2 is expected to raise the nonlinear flag, since it expands to a product
  // of x with itself under a division. 2^3 also becomes a product, but of constants, and rows that
  // end in an error leave the flag false.
  const Case cases[] = {
      {p.pow(x, p.integer(0)), "1", false},
      {p.pow(x, p.integer(1)), "x", false},
      {p.pow(p.integer(2), p.integer(3)), "(* 2 2 2)", false},
      {p.pow(x, p.integer(-2)), "(/ 1 (* x x))", true},
      {p.mul({p.integer(2), x}), "(* x 2)", false},
      {p.integer(-5), "(- 5)", false},
      {p.rational(-3, 4), "(/ (- 3) 4)", false},
      {p.add({}), "0", false},
      {p.mul({}), "1", false},
      {p.func("abs", {x}), "(ite (>= x 0) x (- x))", false},
      {p.func("abs", {n}), "(abs n)", false},
      {p.pow(x, p.integer(129)),
       "error: to_smtlib: unsupported power: |129| exceeds the expansion limit (128); SMT-LIB 2 has "
       "no portable `^`, so powers are expanded into products",
       false},
      {p.func("abs", {x, x}), "error: to_smtlib: unsupported function: abs/2", false},
      {p.add({x, p.pred_gt(x, n)}),
       "error: to_smtlib: unsupported expression: a Bool-valued predicate used where an arithmetic "
       "term is required; SMT-LIB 2 does not coerce Bool to Int/Real",
       false},
  };
  for (const Case& c : cases) {
    // The nonlinear flag lives on the writer, so each row needs a fresh one; a shared writer could
    // carry the flag from one row into the next.
    smtlib::SmtWriter w(p);
    EXPECT_EQ(term(w, c.id), c.text);
    EXPECT_EQ(w.nonlinear, c.nonlinear) << c.text;
  }
  smtlib::SmtWriter w(p);
  // The bound variable is declared Real, and the positivity its domain implies is conjoined with
  // the body as (> y 0).
  const ExprId y = p.symbol("y", Domain::Positive);
  EXPECT_EQ(*smtlib::write_predicate_expr(w, p.exists(y, p.pred_gt(y, p.integer(1)))),
            "(exists ((y Real)) (and (> y 0) (> y 1)))");
  // The body is plainly true, so the integer in the binder position is what the error is about.
  EXPECT_EQ(smtlib::write_predicate_expr(w, p.forall(p.integer(3), p.pred_true())).error().text,
            "forall must bind a symbol, got an integer");
}

TEST(SmtWriter, PiecewiseFoldsFromTheLastBranch) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), z = p.integer(0);
  smtlib::SmtWriter w(p);
  // The last branch wraps the default first, giving (ite (> x 0) 1 0), and the first branch then
  // wraps that, so earlier conditions keep priority.
  const ExprId pw =
      p.piecewise({{p.pred_lt(x, z), p.integer(-1)}, {p.pred_gt(x, z), p.integer(1)}}, z);
  EXPECT_EQ(term(w, pw), "(ite (< x 0) (- 1) (ite (> x 0) 1 0))");
}

TEST(SmtWriter, QuotingAndLiterals) {
  EXPECT_EQ(*smtlib::quote_symbol("x"), "x");
  // Words and theory symbols are renamed (quoting names the same symbol), and
  // so is a name that already carries the prefix, so no two names meet.
  for (auto [name, q] : {std::pair{"x'", "|x'|"},
                         {"1x", "|1x|"},
                         {"let", "vx_let"},
                         {"and", "vx_and"},
                         {"<=", "vx_<="},
                         {"_", "vx__"},
                         {"str.len", "vx_str.len"},
                         {"bvadd", "vx_bvadd"},
                         {"@x", "vx_@x"},
                         {".x", "vx_.x"},
                         {"vx_and", "vx_vx_and"},
                         {"vx_", "vx_vx_"},
                         {"lets", "lets"},
                         {"a b", "|a b|"},
                         {"a\tb", "|a\tb|"},
                         {"π", "|π|"},
                         {"", "||"}})
    EXPECT_EQ(*smtlib::quote_symbol(name), q);
  using namespace std::string_view_literals;
  // The sv suffix keeps the full length of "a\0b"; converted from a plain literal it would end at
  // the null byte and arrive as the valid name "a". A bar or backslash cannot stand inside |...|,
  // and these control characters are refused although a tab is accepted above.
  for (std::string_view bad :
       {"a|b"sv, "a\\b"sv, "a\0b"sv, "a\nb"sv, "a\rb"sv, "a\x01"sv, "a\x7f"sv})
    EXPECT_EQ(smtlib::quote_symbol(bad).error().kind, SmtErrorKind::SymbolConflict) << bad;
  // SMT-LIB numerals carry no sign, so a negative value is written as unary minus applied to its
  // magnitude.
  EXPECT_EQ(smtlib::integer_literal(BigInt(-5)), "(- 5)");
  // 2^70 does not fit in 64 bits, so the digits must come from the big integer itself.
  EXPECT_EQ(smtlib::integer_literal(BigInt(2).pow(70)), "1180591620717411303424");
}

TEST(SmtDocument, LogicChoice) {
  ExprPool p;
  const ExprId n = p.symbol("n", Domain::Integer), x = p.symbol("x", Domain::Real);
  // The result is dereferenced unchecked, so it suits only formulas that export.
  auto logic = [&](ExprId f) { return smtlib::export_formula(p, f, {})->logic; };
  EXPECT_EQ(logic(p.pred_gt(n, p.integer(0))), "QF_LIA");
  // An Int symbol compared with a fraction needs both sorts, hence LIRA; the formula without
  // symbols below falls to QF_LRA, and a quantifier drops the QF_ prefix.
  EXPECT_EQ(logic(p.pred_gt(n, p.rational(1, 3))), "QF_LIRA");
  EXPECT_EQ(logic(p.pred_gt(p.mul({n, n}), p.integer(0))), "QF_NIA");
  EXPECT_EQ(logic(p.pred_gt(p.integer(1), p.integer(0))), "QF_LRA");
  EXPECT_EQ(logic(p.forall(x, p.pred_gt(x, n))), "LIRA");
}

// A shared node written at every occurrence is refused before any text is built.
TEST(SmtDocument, ExpansionBlowUpIsBoundedFirst) {
  ExprPool p;
  ExprId e = p.symbol("x", Domain::Real);
  // Each exponent equals the expansion limit of 128, so no single step is out of range, but six
  // steps ask for 128^6 = 2^42 factors of x.
  for (int i = 0; i < 6; ++i) e = p.pow(e, p.integer(128));
  auto r = smtlib::to_smtlib(p, p.pred_gt(e, p.integer(0)), {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, SmtErrorKind::UnsupportedExpression);
}

// A name bound by a quantifier must not also occur outside every binder of it.
TEST(SmtDocument, BoundAndFreeNamesAcrossScopes) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
  const ExprId zero = p.integer(0);
  // True only for a refusal of kind SymbolConflict, not for just any failure.
  auto conflict = [&](ExprId f) {
    auto r = smtlib::to_smtlib(p, f, {});
    return !r && r.error().kind == SmtErrorKind::SymbolConflict;
  };
  const ExprId x_pos = p.pred_gt(x, zero), y_pos = p.pred_gt(y, zero);
  EXPECT_TRUE(conflict(p.pred_and({p.forall(x, x_pos), x_pos})));
  EXPECT_TRUE(conflict(p.pred_or({p.exists(y, p.forall(x, y_pos)), p.pred_lt(x, y)})));
  // Free after its binder closed, deep inside another binder.
  EXPECT_TRUE(conflict(p.forall(y, p.pred_and({p.forall(x, x_pos), p.pred_not(p.pred_lt(x, y))}))));
  // Bound twice, nested, and used only inside: no conflict.
  EXPECT_FALSE(conflict(p.forall(x, p.pred_and({p.exists(x, x_pos), x_pos}))));
  // Sibling binders may reuse x, and y is free throughout without ever being bound.
  EXPECT_FALSE(conflict(p.pred_and({p.forall(x, x_pos), p.exists(x, p.pred_lt(x, y))})));
}

// Times one export of a formula the caller has already built, so construction is not counted.
double seconds_for(const ExprPool& p, ExprId f) {
  const auto t0 = std::chrono::steady_clock::now();
  auto r = smtlib::to_smtlib(p, f, {});
  EXPECT_TRUE(r.has_value());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Deep nests continue on big-stack segments; long sums and deep nests take
// time in proportion to their size (printed for the record, not asserted).
TEST(SmtDocument, DeepNestsAndLongSums) {
  for (int n : {10000, 100000, 200000}) {
    ExprPool p;
    const ExprId x = p.symbol("x", Domain::Real);
    std::vector<ExprId> terms;
    // The coefficients i + 2 all differ and the exponents cycle through 1 to 7: i = 0 gives 2·x
    // and i = 7 gives 9·x.
    for (int i = 0; i < n; ++i)
      terms.push_back(p.mul({p.integer(i + 2), p.pow(x, p.integer(i % 7 + 1))}));
    const double sum = seconds_for(p, p.pred_gt(p.add(terms), p.integer(0)));
    ExprId e = x;
    for (int i = 0; i < n / 10; ++i) e = p.add({p.mul({e, p.integer(2)}), p.integer(1)});
    const double nest = seconds_for(p, p.pred_gt(e, p.integer(0)));
    std::printf("n=%d: sum %.4fs, nest of depth %d %.4fs\n", n, sum, n / 10, nest);
  }
}

// 10^5 levels of quantifiers with distinct names, of abs over Int, and of
// sums in products: each exports, in time in proportion to its size.
TEST(SmtDocument, HundredThousandLevelNests) {
  constexpr int kLevels = 100000;
  ExprPool p;
  const ExprId zero = p.integer(0);
  ExprId quantified = p.pred_true();
  // Each pass wraps the previous formula, so v0 ends up innermost and v99999 outermost, which is
  // the order the text search below relies on.
  for (int i = 0; i < kLevels; ++i) {
    const ExprId v = p.symbol("v" + std::to_string(i), Domain::Real);
    quantified = p.forall(v, p.pred_and({quantified, p.pred_gt(v, zero)}));
  }
  const ExprId n = p.symbol("n", Domain::Integer), x = p.symbol("x", Domain::Real);
  ExprId abs = n, nest = x;
  for (int i = 0; i < kLevels; ++i) {
    // n must be an Integer here: abs over Int writes its argument once, while the Real form (ite
    // (>= x 0) x (- x)) writes it three times and would triple the text at each level.
    abs = p.func("abs", {p.add({abs, p.integer(1)})});
    nest = p.add({p.mul({nest, p.integer(2)}), p.integer(1)});
  }
  const double q = seconds_for(p, quantified);
  const double a = seconds_for(p, p.pred_gt(abs, zero));
  const double s = seconds_for(p, p.pred_gt(nest, zero));
  // Exported again because seconds_for discards the text.
  auto r = smtlib::to_smtlib(p, quantified, {});
  ASSERT_TRUE(r);
  EXPECT_NE(r->find("(forall ((v99999 Real)) (and (forall ((v99998 Real))"), std::string::npos);
  EXPECT_NE(r->find("(> v0 0))"), std::string::npos);
  std::printf("%d levels: quantifiers %.4fs, abs %.4fs, sums in products %.4fs\n", kLevels, q, a,
              s);
}

}  // namespace
