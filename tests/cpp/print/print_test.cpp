// LaTeX, Unicode and DOT renderings, the double sampler and the SVG plot.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/jit/sampler.hpp"
#include "core/kernel/pool.hpp"
#include "core/print/dot.hpp"
#include "core/print/latex.hpp"
#include "core/print/plot.hpp"
#include "core/print/unicode.hpp"

using namespace vortanix;
using namespace vortanix::display;

namespace {

// Builds small expressions and checks how they are written as LaTeX, Unicode and DOT text, how
// they evaluate to doubles and how they plot as SVG. Each test starts with a fresh pool, and many
// expected strings depend on the order in which nodes are created in it, because sums are written
// in that order. Most rendering tests are tables passed to expect_renders, which runs both writers
// on one node. Larger tests compute the expected text, for deep nests, or compare a form with its
// operand's own text, for random expressions. The cancellation test sets a process-wide flag and
// clears it again.
struct Print : ::testing::Test {
  // The pool must come first, as the initialisers below already use it. x follows at once and so
  // gets id 0, which the DOT test relies on.
  ExprPool pool;
  ExprId x = sym("x");
  ExprId y = sym("y");
  ExprId z = sym("z");
  ExprId one = pool.integer(1);

  ExprId sym(std::string_view name) { return pool.symbol(name, Domain::Real); }
  ExprId num(std::int64_t v) { return pool.integer_i64(v); }
  // The parse result is dereferenced unchecked, so the text must be a valid decimal integer.
  ExprId big(std::string_view digits) { return pool.integer_big(*BigInt::parse(digits)); }
  // Takes 32-bit parts only. Larger fractions in these tests go through rational_big.
  ExprId frac(std::int32_t n, std::int32_t d) { return pool.rational(n, d); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  // The minus is a factor of -1 in a product, not a negative literal, so the writers have to find
  // the sign themselves.
  ExprId neg(ExprId e) { return pool.mul({num(-1), e}); }
  ExprId fn(std::string_view name, std::vector<ExprId> args) {
    return pool.func(name, std::move(args));
  }
  // Builds e^(-n), the shape that the writers move under a fraction bar when it stands in a
  // product.
  ExprId inv(ExprId e, std::int64_t n = 1) { return pw(e, num(-n)); }
};

// An id means something only in the pool that made it, so rows are always checked together with
// their pool. The label goes into the failure message.
struct Rendered {
  const char* what;
  ExprId id;
  const char* latex;    // nullptr: not checked
  const char* unicode;  // nullptr: not checked
};

// Failures here don't stop the loop, so one wrong row doesn't hide the rows after it.
void expect_renders(const ExprPool& pool, std::span<const Rendered> cases) {
  for (const Rendered& c : cases) {
    if (c.latex != nullptr) {
      EXPECT_EQ(to_latex(pool, c.id), c.latex) << c.what;
    }
    if (c.unicode != nullptr) {
      EXPECT_EQ(to_unicode(pool, c.id), c.unicode) << c.what;
    }
  }
}

}  // namespace

// LaTeX splits a name at an underscore, or before digits that end it, into a base and a subscript.
// A Greek base is translated but the subscript is copied as it is, so x_alpha keeps the plain
// word. Unicode translates only when the whole name matches, which leaves alpha_1 unchanged. Names
// such as x1y and 1x don't fit the pattern and stay whole.
TEST_F(Print, SymbolNames) {
  const struct {
    const char* name;
    const char* latex;
    const char* unicode;
  } cases[] = {
      {"x_1", "{x}_{1}", "x_1"},
      {"x1", "{x}_{1}", "x1"},
      {"alpha", "\\alpha", "\u03B1"},
      {"alpha_1", "{\\alpha}_{1}", "alpha_1"},
      {"alpha12", "{\\alpha}_{12}", "alpha12"},
      {"alpha_ij", "{\\alpha}_{ij}", "alpha_ij"},
      {"x_alpha", "{x}_{alpha}", "x_alpha"},
      {"Omega", "\\Omega", "\u03A9"},
      {"Alpha", "\\Alpha", "\u0391"},
      {"Mu", "\\Mu", "\u039C"},
      {"sigma", "\\sigma", "\u03C3"},
      {"lamda", "\\lambda", "\u03BB"},
      {"Lamda", "Lamda", "Lamda"},
      {"omicron", "omicron", "omicron"},
      {"oo", "\\infty", "\u221E"},
      {"inf", "\\infty", "\u221E"},
      {"x1y", "x1y", "x1y"},
      {"1x", "1x", "1x"},
      {"\u221E", "\u221E", "\u221E"},
      {"I", "I", "I"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(latex_symbol(c.name), c.latex) << c.name;
    EXPECT_EQ(unicode_symbol(c.name), c.unicode) << c.name;
    // Going through the writer must give the same text as the helper, rated as an atom, so that a
    // symbol gets no parentheses as an operand.
    EXPECT_EQ(write_latex(pool, sym(c.name)), (Written{c.latex, kPrecAtom})) << c.name;
  }
  EXPECT_EQ(latex_greek("x"), std::nullopt);
}

TEST_F(Print, NumbersAreExactWhateverTheirSize) {
  // 2^70 doesn't fit in 64 bits, so a detour through a machine integer or a double would show in
  // the digits.
  const ExprId two70 = big("1180591620717411303424");  // 2^70
  const ExprId ten30 = big("1000000000000000000000000000000");
  // The numerator is -(2^70 + 1). It is odd over a power of two, so the fraction is already in
  // lowest terms.
  const ExprId huge_q = pool.rational_big(*BigInt::parse("-1180591620717411303425"),
                                          *BigInt::parse("1180591620717411303424"));
  // Exact negative terms turn the joining sign into a minus, but a float keeps its sign in its own
  // text, hence "x + -1.5". The product of two big coefficients is multiplied out to 2^140. A
  // 53-bit float shows 17 significant digits, which is why 0.1 ends in a 1.
  const Rendered cases[] = {
      {"2^70 x", pool.mul({two70, x}), "1180591620717411303424 x", "1180591620717411303424\u00B7x"},
      {"-2^70 x", pool.mul({num(-1), two70, x}), "-1180591620717411303424 x",
       "-1180591620717411303424\u00B7x"},
      {"x + 10^30", pool.add({x, ten30}), "x + 1000000000000000000000000000000",
       "x + 1000000000000000000000000000000"},
      {"x - 10^30", pool.add({x, pool.mul({num(-1), ten30})}),
       "x - 1000000000000000000000000000000", "x - 1000000000000000000000000000000"},
      {"big rational term", pool.add({x, huge_q}),
       "x - \\frac{1180591620717411303425}{1180591620717411303424}",
       "x - 1180591620717411303425/1180591620717411303424"},
      {"x / 2^70", pool.mul({x, inv(two70)}), "\\frac{x}{1180591620717411303424}",
       "x/1180591620717411303424"},
      {"product of big coefficients", pool.mul({two70, two70, x}),
       "1393796574908163946345982392040522594123776 x",
       "1393796574908163946345982392040522594123776\u00B7x"},
      {"-3/4", frac(-3, 4), "-\\frac{3}{4}", "-\u00BE"},
      {"3/7", frac(3, 7), "\\frac{3}{7}", "3/7"},
      {"1.5", pool.float_(1.5, 53), "1.5000000000000000", "1.5000000000000000"},
      {"0.1", pool.float_(0.1, 53), "1.0000000000000001e-1", "1.0000000000000001e-1"},
      {"x + -1.5", pool.add({x, pool.float_(-1.5, 53)}), "x + -1.5000000000000000",
       "x + -1.5000000000000000"},
  };
  expect_renders(pool, cases);
  EXPECT_EQ(write_latex(pool, frac(-3, 4)).precedence, kPrecAtom);
  EXPECT_EQ(write_unicode(pool, frac(-3, 4)).precedence, kPrecAtom);
  EXPECT_EQ(latex_product(pool, ten30), (SignedText{1, "1000000000000000000000000000000"}));
  // The product form returns sign and magnitude apart, and a factor of -1 goes into the sign
  // without leaving a 1 in the text.
  EXPECT_EQ(unicode_product(pool, pool.mul({num(-1), ten30})),
            (SignedText{-1, "1000000000000000000000000000000"}));
}

TEST_F(Print, SumsAndProducts) {
  const ExprId y1 = pool.add({y, one});
  const ExprId minus_x = neg(x);
  const ExprId w = sym("w");  // after -x, so the sum writes -x first
  // A product collects its numeric factors into one coefficient, without reducing it: 1/2 times 2
  // becomes 2/2. Powers with negative integer exponents move below the bar, while y^(-1/2) and
  // x^(-2^70) stay above it. Unicode parenthesises both sides once there are several denominator
  // factors, as in (2·x)/(y²·z), but leaves 2·x/y bare. The LaTeX denominator braces base and
  // exponent, giving {y}^{2}, whereas the same power in a numerator is y^2.
  const Rendered cases[] = {
      {"2xy", pool.mul({num(2), x, y}), "2 x y", "2\u00B7x\u00B7y"},
      {"x/y", pool.mul({x, inv(y)}), "\\frac{x}{y}", "x/y"},
      {"x/2", pool.mul({frac(1, 2), x}), "\\frac{1}{2} x", "\u00BD\u00B7x"},
      {"3/7 x", pool.mul({frac(3, 7), x}), "\\frac{3}{7} x", "3/7\u00B7x"},
      {"3/2 x / y", pool.mul({frac(3, 2), x, inv(y)}), "\\frac{\\frac{3}{2} x}{y}", "3/2\u00B7x/y"},
      {"-x", neg(x), "-x", "-x"},
      {"x (y+1)", pool.mul({x, y1}), "x \\left(y + 1\\right)", "x\u00B7(y + 1)"},
      {"x y^2", pool.mul({x, pw(y, num(2))}), "x y^2", "x\u00B7y\u00B2"},
      {"x / y^2", pool.mul({x, inv(y, 2)}), "\\frac{x}{{y}^{2}}", "x/y\u00B2"},
      {"x / y^3", pool.mul({x, inv(y, 3)}), "\\frac{x}{{y}^{3}}", "x/y\u00B3"},
      {"2 x / y", pool.mul({num(2), x, inv(y)}), "\\frac{2 x}{y}", "2\u00B7x/y"},
      {"2x/(y^2 z)", pool.mul({num(2), x, inv(y, 2), inv(z)}), "\\frac{2 x}{{y}^{2} z}",
       "(2\u00B7x)/(y\u00B2\u00B7z)"},
      {"1/(y+1)", pool.mul({inv(y1)}), "\\frac{1}{\\left(y + 1\\right)}", "1/(y + 1)"},
      {"y^(-1/2) stays up", pool.mul({x, pw(y, frac(-1, 2))}), "x y^{-\\frac{1}{2}}",
       "x\u00B7y^(-\u00BD)"},
      {"2*3", pool.mul({num(2), num(3)}), "6", "6"},
      {"1/x alone", pool.mul({inv(x)}), "\\frac{1}{x}", "1/x"},
      {"empty product", pool.mul({}), "1", "1"},
      {"unreduced 1/2 * 2", pool.mul({frac(1, 2), num(2), x}), "\\frac{2}{2} x", "2/2\u00B7x"},
      {"zero coefficient", pool.mul({num(0), num(-1), x}), "0 x", "0\u00B7x"},
      {"x^(-2^70) stays up",
       pool.mul({y, pw(x, pool.integer_big(-*BigInt::parse("1180591620717411303424")))}),
       "y x^{-1180591620717411303424}", "y\u00B7x^(-1180591620717411303424)"},
      {"x - 3", pool.add({x, num(-3)}), "x - 3", "x - 3"},
      {"-x + w", pool.add({minus_x, w}), "-x + w", "-x + w"},
      {"x - 1/2", pool.add({x, frac(-1, 2)}), "x - \\frac{1}{2}", "x - \u00BD"},
      {"sum in a product factor of a sum", pool.add({x, pool.mul({num(-2), y1})}),
       "x - 2 \\left(y + 1\\right)", "x - 2\u00B7(y + 1)"},
      {"empty sum", pool.add({}), "", ""},
  };
  expect_renders(pool, cases);
  // A leading minus doesn't lower the rating: -x still counts as a product.
  EXPECT_EQ(write_latex(pool, neg(x)), (Written{"-x", kPrecProduct}));
  EXPECT_EQ(write_unicode(pool, pool.mul({num(-2), x})), (Written{"-2\u00B7x", kPrecProduct}));
  // These functions work on a plain list of factors or terms instead of a node. The sign comes
  // back separately so that a sum can turn it into " - ".
  EXPECT_EQ(latex_mul(std::vector<ExprId>{num(-3), x, inv(y)}, pool),
            (SignedText{-1, "\\frac{3 x}{y}"}));
  EXPECT_EQ(unicode_mul(std::vector<ExprId>{num(-3), x, inv(y)}, pool),
            (SignedText{-1, "3\u00B7x/y"}));
  // The first term carries its minus without a space, and later terms are joined by " + " or " -
  // ".
  EXPECT_EQ(latex_add(std::vector<ExprId>{neg(x), frac(-1, 2)}, pool), "-x - \\frac{1}{2}");
}

TEST_F(Print, Powers) {
  const ExprId x1 = pool.add({x, one});
  // An exponent 1/q with a q that fits no machine integer, to check that roots work for any
  // degree.
  const ExprId unit_fraction_power =
      pw(x, pool.rational_big(BigInt(1), *BigInt::parse("1180591620717411303424")));
  // The two writers choose differently here. x^-1 is a fraction in LaTeX but a superscript in
  // Unicode, and x^1 loses its exponent only in Unicode. LaTeX drops the braces round an exponent
  // of one character, so x^2 but x^{10}. An exponent 1/q becomes a root: Unicode has signs for
  // degrees 2, 3 and 4 and puts other degrees in front as superscripts. A numerator other than 1,
  // as in 2/3, keeps the power form.
  const Rendered cases[] = {
      {"x^2", pw(x, num(2)), "x^2", "x\u00B2"},
      {"x^10", pw(x, num(10)), "x^{10}", "x\u00B9\u2070"},
      {"x^-2", pw(x, num(-2)), "x^{-2}", "x\u207B\u00B2"},
      {"x^-1", pw(x, num(-1)), "\\frac{1}{x}", "x\u207B\u00B9"},
      {"x^1", pw(x, one), "x^1", "x"},
      {"x^0", pw(x, num(0)), "x^0", "x\u2070"},
      {"x^(2/3)", pw(x, frac(2, 3)), "x^{\\frac{2}{3}}", "x^(\u2154)"},
      {"x^(-1/2)", pw(x, frac(-1, 2)), "x^{-\\frac{1}{2}}", "x^(-\u00BD)"},
      {"(x+1)^2", pw(x1, num(2)), "\\left(x + 1\\right)^2", "(x + 1)\u00B2"},
      {"(x+1)^(1/2)", pw(x1, frac(1, 2)), "\\sqrt{\\left(x + 1\\right)}", "\u221A(x + 1)"},
      {"x^(1/3)", pw(x, frac(1, 3)), "\\sqrt[3]{x}", "\u221Bx"},
      {"x^(1/4)", pw(x, frac(1, 4)), "\\sqrt[4]{x}", "\u221Cx"},
      {"x^(1/5)", pw(x, frac(1, 5)), "\\sqrt[5]{x}", "\u2075\u221Ax"},
      {"x^(1/12)", pw(x, frac(1, 12)), "\\sqrt[12]{x}", "\u00B9\u00B2\u221Ax"},
      {"(x^2)^3", pw(pw(x, num(2)), num(3)), "\\left(x^2\\right)^3", "(x\u00B2)\u00B3"},
      {"(-2)^x", pw(num(-2), x), "-2^x", "-2^(x)"},
      {"x^y", pw(x, y), "x^y", "x^(y)"},
      {"x^(y+1)", pw(x, pool.add({y, one})), "x^{y + 1}", "x^(y + 1)"},
      {"x^(2^70)", pw(x, big("1180591620717411303424")), "x^{1180591620717411303424}",
       "x^(1180591620717411303424)"},
      {"x^(1/2^70)", unit_fraction_power, "x^{\\frac{1}{1180591620717411303424}}", nullptr},
      {"(xy)^2", pw(pool.mul({x, y}), num(2)), "\\left(x y\\right)^2", "(x\u00B7y)\u00B2"},
      {"(x/y)^-1", pw(pool.mul({x, inv(y)}), num(-1)), "\\frac{1}{\\left(\\frac{x}{y}\\right)}",
       "(x/y)\u207B\u00B9"},
  };
  expect_renders(pool, cases);
  // The table row skips Unicode for this node. Its expected text is put together here because the
  // degree is a long run of superscript digits.
  EXPECT_EQ(to_unicode(pool, unit_fraction_power),
            *unicode_superscript("1180591620717411303424") + "\u221Ax");
}

// The power helpers return true for a base raised to a negative integer and append its denominator
// text, with the exponent made positive, to the list. In all other cases they return false and add
// nothing, which the comparison of the whole list confirms.
TEST_F(Print, DenominatorTests) {
  std::vector<std::string> d;
  EXPECT_FALSE(latex_power(pool, x, d));
  EXPECT_FALSE(latex_power(pool, pw(x, num(2)), d));
  EXPECT_FALSE(latex_power(pool, pw(x, frac(-1, 2)), d));
  EXPECT_TRUE(latex_power(pool, inv(x), d));
  EXPECT_TRUE(latex_power(pool, inv(pool.add({x, one}), 3), d));
  EXPECT_EQ(d, (std::vector<std::string>{"x", "{\\left(x + 1\\right)}^{3}"}));
  // Emptied so that the Unicode entries are compared on their own.
  d.clear();
  EXPECT_TRUE(unicode_power(pool, inv(x, 2), d));
  EXPECT_TRUE(unicode_power(pool, inv(pool.add({x, one})), d));
  EXPECT_FALSE(unicode_power(pool, pw(x, y), d));
  EXPECT_EQ(d, (std::vector<std::string>{"x\u00B2", "(x + 1)"}));
}

TEST_F(Print, FunctionCalls) {
  const ExprId x1 = pool.add({x, one});
  const ExprId phi = sym("phi"), m = sym("m");
  // The exponent is a product of -1 and 2^70, not one literal, yet it is written as the single
  // number -2^70.
  const ExprId exp_big = fn("exp", {pool.mul({num(-1), big("1180591620717411303424")})});
  // Known names get their own notation and unknown ones are set with operatorname. The sqrt
  // function writes its LaTeX argument bare, since the radical already groups it, while the power
  // 1/2 in the Powers test parenthesises the same sum. With three arguments LaTeX takes the first
  // two for EllipticE, and Unicode lists them all. exp follows the exponent rules of powers, so
  // exp(10) needs braces in LaTeX and becomes superscripts in Unicode.
  const Rendered cases[] = {
      {"sin", fn("sin", {x}), "\\sin\\!\\left(x\\right)", "sin(x)"},
      {"user f", fn("f", {x, y}), "\\operatorname{f}\\!\\left(x, y\\right)", "f(x, y)"},
      {"atan2", fn("atan2", {y, x}), "\\operatorname{atan2}\\!\\left(y, x\\right)", "atan2(y, x)"},
      {"log", fn("log", {x}), "\\ln\\!\\left(x\\right)", "ln(x)"},
      {"asinh", fn("asinh", {x}), "\\operatorname{arsinh}\\!\\left(x\\right)", "asinh(x)"},
      {"gamma", fn("gamma", {x}), "\\Gamma\\!\\left(x\\right)", "\u0393(x)"},
      {"dilog", fn("dilog", {x}), "\\operatorname{Li}_2\\!\\left(x\\right)", "Li\u2082(x)"},
      {"trigamma", fn("trigamma", {x}), "\\psi_1\\!\\left(x\\right)", "\u03C8\u2081(x)"},
      {"bessel_j1", fn("bessel_j1", {x}), "J_1\\!\\left(x\\right)", "J\u2081(x)"},
      {"Shi", fn("Shi", {x}), "\\operatorname{Shi}\\!\\left(x\\right)", "Shi(x)"},
      {"no arguments", fn("sin", {}), "\\sin\\!\\left(\\right)", "sin()"},
      {"abs", fn("abs", {x}), "\\left|x\\right|", "|x|"},
      {"sqrt", fn("sqrt", {x1}), "\\sqrt{x + 1}", "\u221A(x + 1)"},
      {"floor", fn("floor", {x}), "\\lfloor x \\rfloor", "\u230Ax\u230B"},
      {"ceil", fn("ceil", {x}), "\\lceil x \\rceil", "\u2308x\u2309"},
      {"exp(x)", fn("exp", {x}), "e^x", "e^(x)"},
      {"exp(10)", fn("exp", {num(10)}), "e^{10}", "e\u00B9\u2070"},
      {"exp(2)", fn("exp", {num(2)}), "e^2", "e\u00B2"},
      {"exp(-1)", fn("exp", {num(-1)}), "e^{-1}", "e\u207B\u00B9"},
      {"exp(1/2)", fn("exp", {frac(1, 2)}), "e^{\\frac{1}{2}}", "e^(\u00BD)"},
      {"exp(x+1)", fn("exp", {x1}), "e^{x + 1}", "e^(x + 1)"},
      {"exp(alpha)", fn("exp", {sym("alpha")}), "e^{\\alpha}", "e^(\u03B1)"},
      {"exp(-2^70)", exp_big, "e^{-1180591620717411303424}", nullptr},
      {"EllipticK", fn("EllipticK", {m}), "K\\!\\left(m\\right)", "EllipticK(m)"},
      {"EllipticE(m)", fn("EllipticE", {m}), "E\\!\\left(m\\right)", "EllipticE(m)"},
      {"EllipticE, third ignored", fn("EllipticE", {phi, m, x}),
       "E\\!\\left(\\phi\\,\\middle|\\,m\\right)", "EllipticE(\u03C6, m, x)"},
      {"EllipticF", fn("EllipticF", {phi, m}), "F\\!\\left(\\phi\\,\\middle|\\,m\\right)",
       "EllipticF(\u03C6, m)"},
      {"EllipticPi", fn("EllipticPi", {x, phi, m}), "\\Pi\\!\\left(x;\\phi\\,\\middle|\\,m\\right)",
       "EllipticPi(x, \u03C6, m)"},
  };
  expect_renders(pool, cases);
  EXPECT_EQ(to_unicode(pool, exp_big), "e" + *unicode_superscript("-1180591620717411303424"));
}

// A whole form never reads an argument the node does not have.
TEST_F(Print, ShortArgumentListsFallBackToTheCallForm) {
  // Functions with a notation of their own drop back to an ordinary call when arguments are
  // missing, even when some are there, as in EllipticF(x). A comparison with one operand has
  // nothing to join, so just the operand is written.
  const Rendered cases[] = {
      {"abs()", fn("abs", {}), "\\operatorname{abs}\\!\\left(\\right)", "abs()"},
      {"exp()", fn("exp", {}), "\\operatorname{exp}\\!\\left(\\right)", "exp()"},
      {"sqrt()", fn("sqrt", {}), "\\operatorname{sqrt}\\!\\left(\\right)", "sqrt()"},
      {"floor()", fn("floor", {}), "\\operatorname{floor}\\!\\left(\\right)", "floor()"},
      {"ceil()", fn("ceil", {}), "\\operatorname{ceil}\\!\\left(\\right)", "ceil()"},
      {"EllipticK()", fn("EllipticK", {}), "\\operatorname{EllipticK}\\!\\left(\\right)",
       "EllipticK()"},
      {"EllipticE()", fn("EllipticE", {}), "\\operatorname{EllipticE}\\!\\left(\\right)",
       "EllipticE()"},
      {"EllipticF(x)", fn("EllipticF", {x}), "\\operatorname{EllipticF}\\!\\left(x\\right)",
       "EllipticF(x)"},
      {"EllipticPi(x, y)", fn("EllipticPi", {x, y}),
       "\\operatorname{EllipticPi}\\!\\left(x, y\\right)", "EllipticPi(x, y)"},
      {"Not()", pool.predicate(PredicateKind::Not, {}), "\\lnot\\!\\left(\\right)", "\u00AC()"},
      {"Lt(x)", pool.predicate(PredicateKind::Lt, {x}), "x", "x"},
  };
  expect_renders(pool, cases);
}

TEST_F(Print, PredicatesPiecewiseAndBinders) {
  const ExprId lt = pool.pred_lt(x, one);
  const ExprId p = sym("P");
  // One branch, -x for x < 0, and the default x. The default isn't part of the branch list but a
  // separate argument, and it is written last as the "otherwise" row.
  const ExprId pw1 = pool.piecewise({{pool.pred_lt(x, num(0)), neg(x)}}, x);
  // In the root sum the polynomial is z^2 + 1, written as 1 + z^2 because the node for 1 was
  // created before the power. As a factor the comparison gets parentheses, but inside "and" and
  // "or" it doesn't.
  const Rendered cases[] = {
      {"and", pool.pred_and({lt, pool.pred_gt(y, num(2))}), "x < 1 \\land y > 2",
       "x < 1 \u2227 y > 2"},
      {"or", pool.pred_or({pool.pred_le(x, y), pool.pred_ge(x, y)}), "x \\le y \\lor x \\ge y",
       "x \u2264 y \u2228 x \u2265 y"},
      {"eq ne", pool.pred_and({pool.pred_eq(x, y), pool.pred_ne(x, z)}), "x = y \\land x \\ne z",
       "x = y \u2227 x \u2260 z"},
      {"not", pool.pred_not(lt), "\\lnot x < 1", "\u00ACx < 1"},
      {"true", pool.pred_true(), "\\top", "\u22A4"},
      {"false", pool.pred_false(), "\\bot", "\u22A5"},
      {"piecewise", pw1,
       "\\begin{cases} -x & \\text{if } x < 0 \\\\ x & \\text{otherwise} \\end{cases}",
       "{ -x  if x < 0\n  x  otherwise"},
      {"piecewise, default only", pool.piecewise({}, y),
       "\\begin{cases} y & \\text{otherwise} \\end{cases}", "{ y  otherwise"},
      {"forall", pool.forall(x, p), "\\forall x \\, . \\, P", "\u2200x.P"},
      {"exists", pool.exists(x, lt), "\\exists x \\, . \\, x < 1", "\u2203x.x < 1"},
      {"big O", pool.big_o(pw(x, num(3))), "\\mathcal{O}\\!\\left(x^3\\right)", "O(x\u00B3)"},
      {"root sum", pool.root_sum(pool.add({pw(z, num(2)), one}), z, fn("log", {pool.add({x, z})})),
       "\\sum_{z \\, : \\, 1 + z^2 = 0} \\ln\\!\\left(x + z\\right)",
       "\u2211_{z:1 + z\u00B2=0} ln(x + z)"},
      {"predicate as a factor", pool.mul({num(2), lt}), "2 \\left(x < 1\\right)", "2\u00B7(x < 1)"},
  };
  expect_renders(pool, cases);
  // Rated like a sum, which is what puts the parentheses round it in a product.
  EXPECT_EQ(write_latex(pool, lt).precedence, kPrecSum);
  // The Unicode piecewise counts as an atom, so it gets no parentheses as an operand even though
  // its text spans several lines.
  EXPECT_EQ(write_unicode(pool, pw1).precedence, kPrecAtom);
  // The two rows in stored order, the default last, and branches with several rows.
  const ExprId two_rows = pool.piecewise({{lt, y}, {pool.pred_gt(x, one), z}}, x);
  EXPECT_EQ(to_latex(pool, two_rows),
            "\\begin{cases} y & \\text{if } x < 1 \\\\ z & \\text{if } x > 1 \\\\ x & "
            "\\text{otherwise} \\end{cases}");
  EXPECT_EQ(to_unicode(pool, two_rows), "{ y  if x < 1\n  z  if x > 1\n  x  otherwise");
}

// Superscripts exist for digits and the two signs. Any other character, like the point in 1.5,
// makes the whole conversion fail, while empty text converts to empty text.
TEST_F(Print, TextHelpers) {
  EXPECT_EQ(unicode_superscript("-12"), "\u207B\u00B9\u00B2");
  EXPECT_EQ(unicode_superscript("+0123456789"),
            "\u207A\u2070\u00B9\u00B2\u00B3\u2074\u2075\u2076\u2077\u2078\u2079");
  EXPECT_EQ(unicode_superscript("1.5"), std::nullopt);
  EXPECT_EQ(unicode_superscript(""), "");
  // Fractions are looked up as given and never reduced, so 2/4 isn't ½ and 5/1 keeps its
  // denominator. Pairs without a character of their own, such as 3/7, use a slash.
  const struct {
    long n, d;
    const char* text;
  } fractions[] = {{1, 2, "\u00BD"}, {2, 4, "2/4"},    {5, 1, "5/1"},     {7, 8, "\u215E"},
                   {3, 7, "3/7"},    {1, 7, "\u2150"}, {1, 10, "\u2152"}, {5, 6, "\u215A"}};
  for (const auto& f : fractions)
    EXPECT_EQ(unicode_vulgar_fraction(BigInt(f.n), BigInt(f.d)), f.text) << f.n << "/" << f.d;
  EXPECT_EQ(latex_frac("a", "b"), "\\frac{a}{b}");
  const ExprId s = pool.add({x, y});
  // Parentheses appear only when the operand binds more loosely than the limit. A sum under a
  // product limit is wrapped, while a sum under a sum limit, as on the next line, is not.
  EXPECT_EQ(latex_wrap_below(pool, s, kPrecProduct), "\\left(x + y\\right)");
  EXPECT_EQ(latex_wrap_below(pool, s, kPrecSum), "x + y");
  EXPECT_EQ(unicode_wrap_below(pool, s, kPrecProduct), "(x + y)");
}

// Only the explicit stack limits the depth: nests far beyond the native
// stack render, and in time proportional to their text.
TEST_F(Print, DeepNestsRender) {
  for (int depth : {10'000, 100'000}) {
    // Five nests grow side by side, each wrapping its previous value once per round: a function
    // call, a power tower in the exponent, a continued fraction, a sum inside a product, and
    // repeated exp.
    ExprId sinx = x, tower = x, quotient = x, sums = x, exps = x;
    for (int i = 0; i < depth; ++i) {
      sinx = fn("sin", {sinx});
      tower = pw(y, tower);
      quotient = pool.mul({one, inv(pool.add({quotient, one}))});
      sums = pool.add({pool.mul({num(2), sums}), z});
      exps = fn("exp", {exps});
    }
    const std::size_t d = static_cast<std::size_t>(depth);
    // Builds the expected text as n opening pieces, the innermost text and n closing pieces. With
    // n = 2, "sin(" and ")" round x give sin(sin(x)).
    auto nest = [&](std::string_view open, std::size_t n, std::string_view inner,
                    std::string_view close) {
      std::string out;
      for (std::size_t k = 0; k < n; ++k) out += open;
      out += inner;
      for (std::size_t k = 0; k < n; ++k) out += close;
      return out;
    };
    EXPECT_EQ(to_latex(pool, sinx), nest("\\sin\\!\\left(", d, "x", "\\right)"));
    EXPECT_EQ(to_unicode(pool, sinx), nest("sin(", d, "x", ")"));
    // The innermost exponent is the single character x and takes no braces, so d levels have d - 1
    // braced ones: three levels give y^{y^{y^x}}. The LaTeX exp nest below follows the same count.
    EXPECT_EQ(to_latex(pool, tower), nest("y^{", d - 1, "y^x", "}"));
    EXPECT_EQ(to_unicode(pool, tower), nest("y^(", d, "x", ")"));
    // The innermost sum is x + 1 and the outer ones start with 1, because x is older than the node
    // for 1 while every nested quotient is newer. Two levels give 1/(1 + 1/(x + 1)).
    EXPECT_EQ(to_unicode(pool, quotient), nest("1/(1 + ", d - 1, "1/(x + 1)", ")"));
    // Only the inner d - 1 sums need parentheses. Two levels give z + 2 (z + 2 x), with z first
    // because it was created before the products.
    EXPECT_EQ(to_latex(pool, sums), nest("z + 2 \\left(", d - 1, "z + 2 x", "\\right)"));
    EXPECT_EQ(to_latex(pool, exps), nest("e^{", d - 1, "e^x", "}"));
    EXPECT_EQ(to_unicode(pool, exps), nest("e^(", d, "x", ")"));
  }
}

// Half of the 100,000 terms have coefficient 3 and half -3, and each has its own exponent, so no
// two are alike.
TEST_F(Print, WideSumRendersEveryTerm) {
  std::vector<ExprId> terms;
  for (int i = 0; i < 100'000; ++i)
    terms.push_back(pool.mul({num(i % 2 == 0 ? 3 : -3), pw(x, num(i + 2))}));
  const ExprId sum = pool.add(terms);
  const std::string text = to_latex(pool, sum);
  std::size_t plus = 0, minus = 0;
  // Each hit moves the search on by one character. The exponents are plain integers, so these
  // spaced signs occur only between terms.
  for (std::size_t at = 0; (at = text.find(" + ", at)) != std::string::npos; ++at) ++plus;
  for (std::size_t at = 0; (at = text.find(" - ", at)) != std::string::npos; ++at) ++minus;
  EXPECT_EQ(plus + minus, terms.size() - 1);
  // The first term has no separator in front. With a positive one leading, 49,999 plus signs and
  // 50,000 minus signs make up the 99,999 separators.
  EXPECT_EQ(plus, minus - 1);  // the first term is negative or positive; the rest alternate
}

namespace {

// Random expressions over every kind the writers treat specially.
struct RandomExprs {
  // Held by reference, so the pool has to outlive the generator.
  const ExprPool& pool;
  // The fixed seed makes a failure repeatable with the same build. Another standard library may
  // yield other expressions, since neither the distribution's algorithm nor the order in which
  // function arguments are evaluated is fixed by the language.
  std::mt19937 rng{20240611};
  std::vector<ExprId> leaves;

  explicit RandomExprs(const ExprPool& p) : pool(p) {
    // The symbols named 7 and - look like numbers or signs in the output. The choice of braces or
    // superscripts must go by the written text and not by the kind of node, and these names tell
    // the two apart.
    for (const char* name : {"x", "y", "alpha", "7", "-", "x_1", "_"})
      leaves.push_back(pool.symbol(name, Domain::Real));
    // The integers have texts of one, two and three characters, on both sides of the one-character
    // limit for LaTeX braces.
    for (std::int64_t v : {0, 1, 2, 9, 10, -1, -3, -12}) leaves.push_back(pool.integer_i64(v));
    leaves.push_back(pool.integer_big(*BigInt::parse("-1180591620717411303424")));
    for (auto [n, d] : {std::pair{1, 2}, {-3, 4}, {1, 3}, {2, 5}, {1, 7}})
      leaves.push_back(pool.rational(n, d));
    for (double v : {0.0, -0.0, 1.5, -2.0}) leaves.push_back(pool.float_(v, 53));
    leaves.push_back(pool.float_(12.0, 2));  // "12" at 2 bits: digits only
  }

  // Returns an index from 0 to n - 1. n must be at least 1, since n - 1 would wrap round for 0.
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  }

  // The depth falls by one on each nested call, which bounds the recursion, and one call in four
  // stops early at a leaf, so the shapes are uneven.
  ExprId make(int depth) {
    if (depth == 0 || pick(4) == 0) return leaves[pick(leaves.size())];
    // Draws from 0 to max operands, so empty sums, empty products and calls without arguments turn
    // up as well.
    auto some = [&](std::size_t max) {
      std::vector<ExprId> v(pick(max + 1));
      for (ExprId& e : v) e = make(depth - 1);
      return v;
    };
    switch (pick(9)) {
      case 0:
        return pool.add(some(3));
      case 1:
        return pool.mul(some(3));
      case 2:
        return pool.pow(make(depth - 1), make(depth - 1));
      case 3:
        // Taking the exponent from the leaves makes integers and fractions frequent there. These
        // are the exponents that select roots, fractions and superscripts.
        return pool.pow(make(depth - 1), leaves[pick(leaves.size())]);
      case 4:
        return pool.func(pick(2) == 0 ? "exp" : "sqrt", some(1));
      case 5:
        return pool.func("f", some(2));
      case 6:
        // The cast covers the values 0 to 10, one for each of the eleven predicate kinds: six
        // comparisons, and, or, not, true and false. The operand count is random too, so a kind
        // can get fewer operands than it normally takes.
        return pool.predicate(static_cast<PredicateKind>(pick(11)), some(2));
      case 7:
        // A product with one factor, which still passes through the code that splits a product
        // into numerator and denominator.
        return pool.mul({pool.pow(make(depth - 1), leaves[pick(leaves.size())])});
      default:
        return pool.big_o(make(depth - 1));
    }
  }
};

// Also true for empty text, so exp of an empty sum is expected to be a bare e in Unicode.
bool all_superscriptable(std::string_view s) { return unicode_superscript(s).has_value(); }

}  // namespace

// The exponent and exp forms decide on braces or superscripts without writing
// the operand; the decision must agree with the operand's written text.
TEST_F(Print, FormsAgreeWithTheirOperandsText) {
  RandomExprs gen(pool);
  for (int i = 0; i < 3000; ++i) {
    const ExprId a = gen.make(4);
    const std::string lt = to_latex(pool, a);
    const std::string ut = to_unicode(pool, a);
    const ExprId e = fn("exp", {a});
    // The limit is one byte of text: x and 7 go without braces, while \alpha is longer and gets
    // them. Empty text gets an empty pair.
    EXPECT_EQ(to_latex(pool, e), lt.size() == 1 ? "e^" + lt : "e^{" + lt + "}") << ut;
    EXPECT_EQ(to_unicode(pool, e),
              all_superscriptable(ut) ? "e" + *unicode_superscript(ut) : "e^(" + ut + ")")
        << ut;
    // z^a takes the general power form unless a is -1 or some 1/q.
    if (pool.rational_view(a) == nullptr &&
        !(pool.integer_view(a) && *pool.integer_view(a) == -1L)) {
      EXPECT_EQ(to_latex(pool, pw(z, a)), "z^" + (lt.size() == 1 ? lt : "{" + lt + "}")) << ut;
    }
    // A term's sign and magnitude give back the written text.
    const SignedText st = unicode_product(pool, a);
    // Holds for every kind of node, so a sum can split any term into sign and magnitude without
    // changing what is written.
    EXPECT_EQ((st.sign < 0 ? "-" : "") + st.text, ut);
  }
}

TEST_F(Print, DotGraph) {
  const std::string header =
      "digraph expr {\n  node [shape=box fontname=\"Courier\" fontsize=10];\n";
  // The header length serves below as the offset at which the first node line starts.
  EXPECT_EQ(header.size(), 66u);
  // The expected text just below writes the edges as "-> n0", so x has to have id 0.
  ASSERT_EQ(x, 0u);
  const ExprId xx = pw(x, x);
  // Base and exponent are the same node, which gives one line for x but two equal edges. The line
  // of x comes before the edges that lead to it.
  EXPECT_EQ(to_dot(pool, xx), header + "  n" + std::to_string(xx) + " [label=\"Pow\"];\n  n" +
                                  std::to_string(x) + " [label=\"sym\\nx\"];\n  n" +
                                  std::to_string(xx) + " -> n0;\n  n" + std::to_string(xx) +
                                  " -> n0;\n}\n");

  // Quotes and backslashes from a name are escaped, while the break between the kind and the name
  // stays a DOT \n escape.
  const ExprId odd = sym("a\"b\\c");
  EXPECT_NE(to_dot(pool, odd).find("[label=\"sym\\na\\\"b\\\\c\"];"), std::string::npos);

  const struct {
    ExprId id;
    const char* label;
  } labels[] = {
      {num(-7), "int\\n-7"},
      {frac(3, 4), "rat\\n3/4"},
      {pool.rational_big(BigInt(5), BigInt(1)), "rat\\n5"},
      {pool.float_(1.5, 53), "float\\n1.5000000000000000"},
      {fn("f\"", {x}), "fn\\nf\\\""},
      {pool.pred_le(x, y), "pred\\n\u2264"},
      {pool.pred_not(pool.pred_true()), "pred\\n\u00AC"},
      {pool.pred_false(), "pred\\nFalse"},
      {pool.add({x, y}), "Add"},
      {pool.mul({x, y}), "Mul"},
      {pool.piecewise({}, x), "Piecewise"},
      {pool.forall(x, y), "Forall"},
      {pool.exists(x, y), "Exists"},
      {pool.big_o(x), "BigO"},
      {pool.root_sum(x, y, z), "RootSum"},
  };
  for (const auto& l : labels) {
    const std::string line = "  n" + std::to_string(l.id) + " [label=\"" + l.label + "\"];\n";
    // The root's line directly follows the header, so comparing just that stretch leaves out the
    // children and edges.
    EXPECT_EQ(to_dot(pool, l.id).substr(header.size(), line.size()), line);
  }

  // Piecewise edges go to each branch's condition and value, then the default.
  const ExprId c = pool.pred_lt(x, one), v = sym("v"), d = sym("d");
  const ExprId p = pool.piecewise({{c, v}}, d);
  const std::string text = to_dot(pool, p);
  // Gives the position of an edge in the text, so comparing two positions compares the order in
  // which the edges are written.
  const auto edge = [&](ExprId to) {
    return text.find("  n" + std::to_string(p) + " -> n" + std::to_string(to) + ";\n");
  };
  EXPECT_LT(edge(c), edge(v));
  EXPECT_LT(edge(v), edge(d));
  // A root sum is a leaf; a node reached twice has one line and two edges.
  const ExprId rs = pool.root_sum(x, y, z);
  EXPECT_EQ(to_dot(pool, rs), header + "  n" + std::to_string(rs) + " [label=\"RootSum\"];\n}\n");
  const ExprId shared = pool.add({pool.mul({x, y}), pw(pool.mul({x, y}), num(2))});
  const std::string s = to_dot(pool, shared);
  const std::string xy = "n" + std::to_string(pool.mul({x, y})) + " [";
  // The first and last match coincide, so there is exactly one. The " [" after the id matches a
  // node line but no edge line.
  EXPECT_EQ(s.find(xy), s.rfind(xy));
}

TEST_F(Print, DotOfADeepNestIsLinear) {
  ExprId e = x;
  // Each round adds two nodes, the product and the sum, with two edges each. 100,000 rounds
  // therefore come to 600,006 lines in all.
  for (int i = 0; i < 100'000; ++i) e = pool.add({pool.mul({y, e}), one});
  const std::string text = to_dot(pool, e);
  std::size_t lines = 0;
  for (char ch : text) lines += ch == '\n';
  // header 2, closing 1, nodes 2 per level + x, y, 1, edges 4 per level
  EXPECT_EQ(lines, 3 + 2 * 100'000 + 3 + 4 * 100'000);
}

TEST_F(Print, SamplerEvaluatesRealValues) {
  const ExprId f =
      pool.add({fn("sin", {x}), pool.mul({frac(1, 2), pw(x, num(2))}), fn("atan2", {y, x})});
  const auto v = jit::sampler::eval_at(f, {{x, 0.7}, {y, -1.25}}, pool);
  ASSERT_TRUE(v.has_value());
  EXPECT_DOUBLE_EQ(*v, std::sin(0.7) + 0.5 * 0.49 + std::atan2(-1.25, 0.7));
  // One unbound symbol makes the whole result absent, even though the sine and the square could be
  // computed. A function without a kernel does the same on the next line.
  EXPECT_EQ(jit::sampler::eval_at(f, {{x, 0.7}}, pool), std::nullopt);  // y unbound
  EXPECT_EQ(jit::sampler::eval_at(fn("zeta", {x}), {{x, 2.0}}, pool), std::nullopt);
  // sin reads its leading argument; Ei wants exactly one.
  EXPECT_EQ(jit::sampler::eval_at(fn("sin", {x, y}), {{x, 1.0}, {y, 1.0}}, pool), std::sin(1.0));
  EXPECT_EQ(jit::sampler::eval_at(fn("Ei", {x, y}), {{x, 1.0}, {y, 1.0}}, pool), std::nullopt);
  // NaN counts as a value here: the kernel ran and its result isn't real, which differs from being
  // unable to evaluate.
  EXPECT_TRUE(std::isnan(*jit::sampler::eval_at(fn("sqrt", {x}), {{x, -1.0}}, pool)));
  // -x for negative x and x^2 otherwise. At -3 the branch gives 3 and at 3 the default gives 9, so
  // a wrong choice of branch would show as 9 or -3.
  const ExprId step = pool.piecewise({{pool.pred_lt(x, num(0)), neg(x)}}, pw(x, num(2)));
  EXPECT_EQ(jit::sampler::eval_at(step, {{x, -3.0}}, pool), 3.0);
  EXPECT_EQ(jit::sampler::eval_at(step, {{x, 3.0}}, pool), 9.0);
}

namespace {

// Reads the plotted points back as numbers. Without a polyline, as in the fallback picture, the
// list is empty.
std::vector<std::pair<double, double>> polyline(const std::string& svg) {
  std::vector<std::pair<double, double>> out;
  const std::size_t at = svg.find("points=\"");
  if (at == std::string::npos) return out;
  // 8 is the length of the marker including its opening quote, so the cut runs from the first
  // digit to the closing quote.
  std::string pts = svg.substr(at + 8, svg.find('"', at + 8) - at - 8);
  for (std::size_t i = 0; i < pts.size();) {
    std::size_t end = pts.find(' ', i);
    if (end == std::string::npos) end = pts.size();
    const std::string p = pts.substr(i, end - i);
    const std::size_t comma = p.find(',');
    out.emplace_back(std::stod(p.substr(0, comma)), std::stod(p.substr(comma + 1)));
    i = end + 1;
  }
  return out;
}

}  // namespace

TEST_F(Print, SvgPlot) {
  // Five samples at -1, -0.5, 0, 0.5 and 1 with padding 10. Across, 620 pixels are usable, giving
  // steps of 155. Down, 380 are usable and y grows downwards, so the value 0.25 lands at 390 -
  // 0.25 * 380 = 295.
  const auto svg = plot::render_svg(pool, pw(x, num(2)), x, -1.0, 1.0, 640, 400, 5, 10);
  ASSERT_TRUE(svg.has_value());
  EXPECT_EQ(*svg,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"400\" viewBox=\"0 0 "
            "640 400\">\n  <rect width=\"640\" height=\"400\" fill=\"#ffffff\"/>\n  <polyline "
            "points=\"10.00,10.00 165.00,295.00 320.00,390.00 475.00,295.00 630.00,10.00\" "
            "fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"1.5\" stroke-linejoin=\"round\" "
            "stroke-linecap=\"round\"/>\n</svg>");
  // A constant is a line at the top padding; n_pts below 3 takes two samples.
  for (std::size_t n : {0, 1, 2}) {
    // All samples equal 3, so the value range is zero and can't be divided by. The line sits at y
    // = 5, the padding, and runs from x = 5 to 95.
    const auto flat = plot::render_svg(pool, num(3), x, 0.0, 2.0, 100, 50, n, 5);
    EXPECT_EQ(polyline(*flat), (std::vector<std::pair<double, double>>{{5, 5}, {95, 5}}));
  }
  // Samples without a real value drop out; the rest still form one line.
  const auto holes = plot::render_svg(pool, fn("sqrt", {x}), x, -1.0, 1.0, 640, 400, 5, 10);
  EXPECT_EQ(polyline(*holes).size(), 3u);
  EXPECT_EQ(polyline(*holes).front().first, 320.0);
}

TEST_F(Print, SvgFallbackPicture) {
  const std::string fallback =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"400\" viewBox=\"0 0 640 "
      "400\">\n  <rect width=\"640\" height=\"400\" fill=\"#ffffff\"/>\n  <text x=\"320\" "
      "y=\"200\" font-size=\"12\" fill=\"#888888\" text-anchor=\"middle\">no finite "
      "values</text>\n</svg>";
  // sqrt(-1 - x^2) has no real value for any real x, so every sample drops out.
  const ExprId no_value = fn("sqrt", {pool.add({num(-1), neg(pw(x, num(2)))})});
  EXPECT_EQ(plot::render_svg_default(pool, no_value, x, -1, 1, 640, 400), fallback);
  // y is unbound, so sampling gives no values at all, and this ends in the same picture as values
  // that aren't real.
  EXPECT_EQ(plot::render_svg_default(pool, pool.add({x, y}), x, -1, 1, 640, 400), fallback);
  // No interval to scale: the picture, never a division by zero.
  const double inf = std::numeric_limits<double>::infinity();
  // The function x is harmless here, the interval is what fails: equal ends, an infinite end on
  // either side, or a NaN end.
  for (auto [lo, hi] : {std::pair{2.0, 2.0}, {0.0, inf}, {-inf, 1.0}, {std::nan(""), 1.0}})
    EXPECT_EQ(plot::render_svg_default(pool, x, x, lo, hi, 640, 400), fallback) << lo << " " << hi;
  // The text sits at half the size in whole numbers, so 7 by 9 puts it at 3 and 4.
  const auto odd = plot::render_svg(pool, no_value, x, 0, 1, 7, 9, 300, 0);
  EXPECT_NE(odd->find("<text x=\"3\" y=\"4\""), std::string::npos) << *odd;
}

// Values whose differences overflow a double still scale into the picture.
TEST_F(Print, SvgScalesHugeRanges) {
  // The interval is 2e308 wide, above the largest double of about 1.8e308, so a plain hi - lo
  // would be infinite. The values have the same range, so both axes are tested, and the sample 0
  // must still fall in the centre at (320, 200).
  const auto svg = plot::render_svg(pool, x, x, -1e308, 1e308, 640, 400, 3, 10);
  EXPECT_EQ(polyline(*svg),
            (std::vector<std::pair<double, double>>{{10, 390}, {320, 200}, {630, 10}}));
}

TEST_F(Print, SvgSamplingHonoursCancellation) {
  // The request is set before rendering starts, so the sampling has to notice it and return
  // nothing instead of a partial picture.
  budget::request_cancel();
  const auto svg = plot::render_svg(pool, x, x, 0, 1, 640, 400, 100'000, 10);
  // Cleared before any check, because the flag outlives this test and would otherwise also cancel
  // the second render and later tests.
  budget::clear_cancel();
  EXPECT_FALSE(svg.has_value());
  EXPECT_TRUE(plot::render_svg(pool, x, x, 0, 1, 640, 400, 100'000, 10).has_value());
}
