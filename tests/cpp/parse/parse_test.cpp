// The expression text parser: tokens, grammar, nodes built, every error code
// and span, and the round trip through the plain display.
#include "core/parse/parse.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"

using namespace vortanix;
using namespace vortanix::parse;

namespace {

// Feeds text to the parser together with a pool and a name table, and checks the node id or the
// ExprParseError that comes back. Expected nodes are built by hand in the same pool, so an id
// comparison is a comparison of whole expressions. GoogleTest makes a new fixture for each test,
// so names registered by one test do not reach another. The tests climb from tokens through
// grammar, names and errors to the nesting limit, and end by printing random expressions and
// reading them back.
struct Parse : ::testing::Test {
  ExprPool pool;
  NameTable names;
  // Must stay below pool and names: members are initialized in declaration order, and var() uses
  // both.
  ExprId x = var("x");
  ExprId y = var("y");

  // Registers the symbol under its name, so that the parser resolves that name to this very id.
  ExprId var(const std::string& name) {
    const ExprId s = pool.symbol(name, Domain::Real);
    names.emplace(name, s);
    return s;
  }
  ExprId num(std::int64_t v) { return pool.integer_i64(v); }
  ExprId neg(ExprId e) { return pool.mul({num(-1), e}); }
  // The checks here are non-fatal. After a failed parse the caller gets ExprId(-1), so the rest of
  // a table still runs.
  ExprId ok(std::string_view text) {
    auto r = parse::parse(text, pool, names);
    EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().display());
    return r.value_or(ExprId(-1));
  }
  ExprParseError err(std::string_view text) {
    auto r = parse::parse(text, pool, names);
    EXPECT_FALSE(r.has_value()) << text << " parsed";
    return r ? ExprParseError{} : r.error();
  }
};

// The text must tokenize, because the result is dereferenced without a check.
std::vector<TokenKind> kinds(std::string_view text) {
  std::vector<TokenKind> out;
  // A named copy keeps the tokens alive. Looping directly over *tokenize(text) could leave the
  // loop reading a destroyed temporary.
  const std::vector<Token> tokens = *tokenize(text);
  for (const Token& t : tokens) out.push_back(t.kind);
  return out;
}

}  // namespace

TEST_F(Parse, Tokens) {
  using enum TokenKind;
  // 2E+ and 1e pass as whole number tokens here, although parsing them is expected to fail as
  // malformed literals in the Errors test. That complaint therefore arises after tokenizing.
  const auto toks = *tokenize(" 12 .5 5. 1.5e-3 2E+ 1e x_1 a1 _b ** * ^ / ( ) , + -");
  std::vector<std::string> texts;
  for (const Token& t : toks)
    if (t.kind == Num || t.kind == Ident) texts.push_back(t.text);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"12", ".5", "5.", "1.5e-3", "2E+", "1e", "x_1", "a1", "_b"}));
  EXPECT_EQ(kinds("** * ^ / ( ) , + -"),
            (std::vector{StarStar, Star, Caret, Slash, LParen, RParen, Comma, Plus, Minus, Eof}));
  // A second dot ends the number, so 1.2.3 splits into 1.2 and .3.
  EXPECT_EQ(kinds("1.2.3"), (std::vector{Num, Num, Eof}));
  EXPECT_EQ((*tokenize("1.2.3"))[1].text, ".3");
  EXPECT_EQ(kinds("1a"), (std::vector{Num, Ident, Eof}));
  EXPECT_EQ(kinds("***"), (std::vector{StarStar, Star, Eof}));
  // The Eof token starts at the length of the text, one past the last byte.
  EXPECT_EQ(toks.back().start,
            std::string_view(" 12 .5 5. 1.5e-3 2E+ 1e x_1 a1 _b ** * ^ / ( ) , + -").size());
  EXPECT_EQ((*tokenize("  ab")).front().start, 2u);
  EXPECT_EQ(token_debug({Num, "3.5", 0}), "Num(\"3.5\")");
  EXPECT_EQ(token_debug({Ident, "x", 0}), "Ident(\"x\")");
  EXPECT_EQ(token_debug({Ident, "a\"b\\", 0}), "Ident(\"a\\\"b\\\\\")");
  EXPECT_EQ(token_debug({StarStar, "", 0}), "StarStar");
  EXPECT_EQ(token_debug({Eof, "", 4}), "Eof");
}

TEST_F(Parse, Grammar) {
  const ExprId a = var("a"), b = var("b"), c = var("c");
  // Division has no node of its own: a/b/c is expected as one flat product of a, b^-1 and c^-1,
  // just as a - b - c is one flat sum.
  const ExprId inv_b = pool.pow(b, num(-1));
  // The cases pin down precedence. A power binds tighter than a sign, so -x^2 is -(x^2), while a
  // sign binds tighter than a product, so -x*y has -x as its first factor. Powers group to the
  // right: x^2^3 is x^(2^3). A float too large for a double becomes infinity and one too small
  // becomes zero, neither being an error.
  const struct {
    const char* text;
    ExprId expect;
  } cases[] = {
      {"2*x + 1", pool.add({pool.mul({num(2), x}), num(1)})},
      {"a - b - c", pool.add({a, neg(b), neg(c)})},
      {"a/b/c", pool.mul({a, inv_b, pool.pow(c, num(-1))})},
      {"x^2^3", pool.pow(x, pool.pow(num(2), num(3)))},
      {"x**2", pool.pow(x, num(2))},
      {"2^-x", pool.pow(num(2), neg(x))},
      {"-3", num(-3)},
      {"-x^2", neg(pool.pow(x, num(2)))},
      {"-2^2", neg(pool.pow(num(2), num(2)))},
      {"+x", x},
      {"- -3", num(3)},
      {"-x*y", pool.mul({neg(x), y})},
      {"(x + y) * 2", pool.mul({pool.add({x, y}), num(2)})},
      {"x*y^2", pool.mul({x, pool.pow(y, num(2))})},
      {"10", num(10)},
      {"9223372036854775807", num(INT64_MAX)},
      {"1.5", pool.float_(1.5, 53)},
      {".5", pool.float_(0.5, 53)},
      {"1e3", pool.float_(1000.0, 53)},
      {"2E-2", pool.float_(0.02, 53)},
      {"5.", pool.float_(5.0, 53)},
      {"1e999", pool.float_(std::numeric_limits<double>::infinity(), 53)},
      {"1e-999", pool.float_(0.0, 53)},
      {"0.000001e-320", pool.float_(0.0, 53)},
      {"sin(x, y)", pool.func("sin", {x, y})},
      {"sin()", pool.func("sin", {})},
      {"atan2(y, x)", pool.func("atan2", {y, x})},
      {"EllipticPi(x, y, 2)", pool.func("EllipticPi", {x, y, num(2)})},
      {"sec(x)", pool.pow(pool.func("cos", {x}), num(-1))},
      {"csch(x + 1)", pool.pow(pool.func("sinh", {pool.add({x, num(1)})}), num(-1))},
      {"cbrt(8)", pool.pow(num(8), pool.rational(1, 3))},
      {" \t\r\n x \n", x},
  };
  for (const auto& c : cases) EXPECT_EQ(ok(c.text), c.expect) << c.text;
  // An exponent alone makes the literal a float, even when its value is whole.
  EXPECT_EQ(pool.kind(ok("1e3")), NodeKind::Float);
  EXPECT_EQ(pool.float_view(ok("1.5"))->prec(), 53u);
}

TEST_F(Parse, Names) {
  // Without parentheses a function name is an ordinary symbol.
  const ExprId s = ok("sin");
  EXPECT_EQ(pool.symbol_view(s)->name, "sin");
  EXPECT_EQ(ok("foo"), ok("foo"));
  // names.at throws for a missing key, and the order in which the two arguments are evaluated is
  // unspecified, so the line above must already have added foo.
  EXPECT_EQ(names.at("foo"), ok("foo"));
  EXPECT_EQ(pool.symbol_view(ok("foo"))->domain, Domain::Real);
  // A name in the table stands for whatever node the table holds.
  names["k"] = pool.integer(42);
  EXPECT_EQ(ok("k + 1"), pool.add({num(42), num(1)}));
  EXPECT_EQ(ok("a_1"), pool.symbol("a_1", Domain::Real));
  // Names added before a failure stay.
  err("zz + foo(1)");
  EXPECT_TRUE(names.contains("zz"));
}

TEST_F(Parse, Errors) {
  // Spans are half-open offsets. In "1 + coth(x, y)" the wrong argument count is reported at the
  // name, 4 to 8, not at the arguments. A missing closing parenthesis gives an empty span at the
  // end of the text, (2, 2) for "(x", whereas an unexpected Eof gives a span of width one, (3, 4)
  // for "x +".
  const struct {
    const char* text;
    int kind;
    const char* message;
    std::size_t start, end;
  } cases[] = {
      {"", 2, "empty expression", 0, 0},
      {"   ", 2, "empty expression", 0, 0},
      {"x $ y", 1, "unexpected character '$'", 2, 3},
      {"x \u00E9", 1, "unexpected character '\u00E9'", 2, 3},
      {"x \\", 1, "unexpected character '\\\\'", 2, 3},
      {"x '", 1, "unexpected character '\\''", 2, 3},
      {"x \x01", 1, "unexpected character '\\u{1}'", 2, 3},
      {"x .", 1, "unexpected character '.'", 2, 3},
      {"(x) y", 2, "unexpected token Ident(\"y\")", 4, 5},
      {"1 2", 2, "unexpected token Num(\"2\")", 2, 3},
      {"2x", 2, "unexpected token Ident(\"x\")", 1, 2},
      {"12345678901234567890", 1, "integer literal out of range: 12345678901234567890", 0, 20},
      {"x + 99999999999999999999", 1, "integer literal out of range: 99999999999999999999", 4, 24},
      {"1e", 1, "malformed number literal: 1e", 0, 2},
      {"x*2.5E+", 1, "malformed number literal: 2.5E+", 2, 7},
      {"cbrt(x, y)", 2, "cbrt takes exactly 1 argument, got 2", 0, 4},
      {"cbrt()", 2, "cbrt takes exactly 1 argument, got 0", 0, 4},
      {"sec()", 2, "sec takes exactly 1 argument, got 0", 0, 3},
      {"1 + coth(x, y)", 2, "coth takes exactly 1 argument, got 2", 4, 8},
      {"foo(x)", 3, "unknown function 'foo'", 0, 3},
      {"Sin(x)", 3, "unknown function 'Sin'", 0, 3},
      {"()", 2, "empty parentheses", 0, 1},
      {"(x", 2, "expected RParen but reached end of input", 2, 2},
      {"sin(x", 2, "expected RParen but reached end of input", 5, 5},
      {"(x y)", 2, "expected RParen", 3, 4},
      {"x +", 2, "unexpected token Eof", 3, 4},
      {"*x", 2, "unexpected token Star", 0, 1},
      {"sin(,)", 2, "unexpected token Comma", 4, 5},
  };
  for (const auto& c : cases) {
    const ExprParseError e = err(c.text);
    EXPECT_EQ(e.kind, c.kind) << c.text;
    EXPECT_EQ(e.text, c.message) << c.text;
    // The span is optional, so comparing it with a plain pair also fails when it is absent.
    EXPECT_EQ(e.span, (std::pair{c.start, c.end})) << c.text;
  }
}

TEST_F(Parse, ErrorDisplayAndCodes) {
  EXPECT_EQ(err("").display(), "[E-PARSE-002] empty expression (bytes 0\u20130)");
  EXPECT_EQ(err("foo(x)").display(), "[E-PARSE-003] unknown function 'foo' (bytes 0\u20133)");
  // With no span, the display leaves out the byte range.
  EXPECT_EQ((ExprParseError{4, "deep", std::nullopt}).display(), "[E-PARSE-004] deep");
  const char* codes[] = {"E-PARSE-003", "E-PARSE-001", "E-PARSE-002",
                         "E-PARSE-003", "E-PARSE-004", "E-PARSE-003"};
  // Kinds 1 to 4 map to their own code, while 0 and 5, outside that range, both give E-PARSE-003.
  for (std::uint8_t k = 0; k <= 5; ++k) EXPECT_EQ((ExprParseError{k, "m", {}}).code(), codes[k]);
  EXPECT_EQ((ExprParseError{1, "m", {}}).remediation(), std::nullopt);
}

TEST_F(Parse, NestingLimit) {
  auto parens = [](int n) { return std::string(n, '(') + "x" + std::string(n, ')'); };
  // The x inside takes a level as well: 2047 parentheses plus x make exactly 2048, and one more
  // pair pushes x past the limit.
  EXPECT_EQ(ok(parens(2047)), x);
  const ExprParseError e = err(parens(2048));
  EXPECT_EQ(e.kind, 4);
  EXPECT_EQ(e.text, "expression nesting exceeds the limit of 2048");
  EXPECT_EQ(e.span, (std::pair<std::size_t, std::size_t>{2048, 2049}));  // at the x
  // Signs and powers nest through the same counter, so no input overflows the stack.
  for (const std::string& deep : {std::string(100'000, '-') + "x",
                                  [] {
                                    std::string s;
                                    // Because powers group to the right, each ^ opens one more
                                    // level.
                                    for (int i = 0; i < 50'000; ++i) s += "x^";
                                    return s + "x";
                                  }(),
                                  [] {
                                    std::string s;
                                    // These calls are never closed, so the nesting error has to
                                    // come before any complaint about a missing parenthesis.
                                    for (int i = 0; i < 50'000; ++i) s += "sin(";
                                    return s;
                                  }()})
    EXPECT_EQ(err(deep).kind, 4);
  EXPECT_EQ(err(parens(1'000'000)).kind, 4);
}

namespace {

// Random expressions of the kinds whose plain text reads back to themselves:
// no rationals (the text a/b is a quotient), no negative floats (the text
// -1.5 is a product), no negative integers as bases (-2^x is -(2^x)), and
// sums and products of at least two operands.
struct Gen {
  const ExprPool& pool;
  // The fixed seed makes a failure repeatable with the same build.
  std::mt19937 rng{7};
  std::vector<ExprId> atoms;
  // n must be at least 1, since n - 1 would wrap around for zero.
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  }

  explicit Gen(const ExprPool& p) : pool(p) {
    for (const char* n : {"x", "y", "z", "a_1", "Beta", "_t"})
      atoms.push_back(pool.symbol(n, Domain::Real));
    // INT64_MIN + 1 has the magnitude INT64_MAX, which the Grammar test shows to be readable as a
    // literal.
    for (std::int64_t v :
         std::initializer_list<std::int64_t>{0, 1, 2, 7, 12, -1, -5, INT64_MIN + 1, INT64_MAX})
      atoms.push_back(pool.integer_i64(v));
    for (double v : {1.5, 0.1, 1e-300, 123456.789, 2.5e17}) atoms.push_back(pool.float_(v, 53));
  }

  // Draws again until the atom may serve as a base. The loop ends because symbols, floats and
  // non-negative integers are among the atoms.
  ExprId atom(bool base) {
    for (;;) {
      const ExprId a = atoms[pick(atoms.size())];
      if (!base || pool.integer_view(a) == nullptr || pool.integer_view(a)->sign() >= 0) return a;
    }
  }

  // Depth drops by one per level, which bounds the recursion, and one draw in five stops early.
  // The base flag matters only when a leaf is chosen.
  ExprId make(int depth, bool base = false) {
    if (depth == 0 || pick(5) == 0) return atom(base);
    // Gives lo to hi operands, both included: for (2, 4), pick(3) adds 0 to 2 to the lower bound.
    auto some = [&](std::size_t lo, std::size_t hi) {
      std::vector<ExprId> v(lo + pick(hi - lo + 1));
      for (ExprId& e : v) e = make(depth - 1);
      return v;
    };
    // These names accept any of the 0 to 3 arguments drawn below. sec or cbrt would not fit, as
    // they insist on one argument and are rewritten as powers.
    static constexpr std::string_view kFns[] = {"sin", "exp", "log", "atan2", "EllipticF", "abs"};
    switch (pick(4)) {
      case 0:
        return pool.add(some(2, 4));
      case 1:
        return pool.mul(some(2, 4));
      case 2:
        // Both arguments draw from rng in an unspecified order, so another compiler may generate
        // different expressions from the same seed.
        return pool.pow(make(depth - 1, true), make(depth - 1));
      default:
        return pool.func(kFns[pick(std::size(kFns))], some(0, 3));
    }
  }
};

}  // namespace

TEST_F(Parse, PlainDisplayReadsBackToTheSameNode) {
  Gen gen(pool);
  for (int i = 0; i < 2000; ++i) {
    const ExprId e = gen.make(5);
    const std::string text = plain_text(pool, e);
    // An empty table each time makes the parser resolve every name itself. The pool stays the
    // same, since ids from two pools could not be compared.
    NameTable fresh;
    auto back = parse::parse(text, pool, fresh);
    ASSERT_TRUE(back.has_value()) << text << ": " << back.error().display();
    EXPECT_EQ(*back, e) << text << " read back as " << plain_text(pool, *back);
  }
}
