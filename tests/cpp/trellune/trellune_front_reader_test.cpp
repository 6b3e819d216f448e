// Reader, spans, accessors and option splitting of the rule language.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "trellune/ast/print.hpp"
#include "trellune/ast/sexp.hpp"
#include "trellune/fresh.hpp"
#include "trellune/util/symbol.hpp"
#include "support/utf8.hpp"

using namespace trellune;

namespace {

// Without a name the spans print as "In 1:1-3: ..."; with one they add "of <name>".
ParseResult<std::vector<Sexp>> read(std::string_view text,
                                    std::optional<std::string> name = std::nullopt) {
  return read_all_sexps(SourceFile::make(std::move(name), text));
}

// Meant for texts that hold exactly one expression. The result is a copy that outlives the list it
// came from, and tests still ask it for its span text, so a span has to reach its source after the
// parse result is gone.
Sexp read_one(std::string_view text) {
  auto r = read(text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
  EXPECT_EQ(r->size(), 1u);
  return r->front();
}

}  // namespace

// Text without any expression is a success with an empty list, not an error. The cases include a
// comment that ends with the text instead of a line feed, and blanks from outside ASCII.
TEST(TrelluneReader, EmptyAndCommentOnlyTexts) {
  for (const char* text : {"", "   \n\t ", "; only a comment", "; a\n; b\n", "\u3000\u00a0"}) {
    auto r = read(text);
    ASSERT_TRUE(r.has_value()) << text;
    EXPECT_TRUE(r->empty()) << text;
  }
}

// Decides which tokens become literals and of which kind. An integer that fits 64 bits is an Int,
// with sign and leading zeros dropped, and other accepted numbers are Floats.
TEST(TrelluneReader, LiteralClassification) {
  struct Case {
    const char* text;
    Literal expected;
  };
  // 9223372036854775807 is the largest Int; one more no longer fits and falls back to Float. A
  // number too small for a double, 1e-400, becomes 0.0, whereas one too large, 1e999, stays an
  // atom, as the next test shows.
  const Case cases[] = {
      {"42", Literal::Int(42)},
      {"+42", Literal::Int(42)},
      {"-0", Literal::Int(0)},
      {"007", Literal::Int(7)},
      {"-9223372036854775808", Literal::Int(INT64_MIN)},
      {"9223372036854775807", Literal::Int(INT64_MAX)},
      {"9223372036854775808", Literal::Float(9223372036854775808.0)},
      {"1.5", Literal::Float(1.5)},
      {"1e3", Literal::Float(1000.0)},
      {".5", Literal::Float(0.5)},
      {"5.", Literal::Float(5.0)},
      {"-2.5E-1", Literal::Float(-0.25)},
      {"1e-400", Literal::Float(0.0)},
      {"inf", Literal::Float(HUGE_VAL)},
      {"-inf", Literal::Float(-HUGE_VAL)},
      {"NaN", Literal::Float(std::nan(""))},
      {"true", Literal::Bool(true)},
      {"false", Literal::Bool(false)},
      {"\"a\\nb\"", Literal::String(EngineSymbol("a\nb"))},
      {"\"t\\tq\\\"s\\\\\"", Literal::String(EngineSymbol("t\tq\"s\\"))},
      {"\"multi\nline é\"", Literal::String(EngineSymbol("multi\nline é"))},
  };
  for (const auto& c : cases) {
    Sexp s = read_one(c.text);
    ASSERT_NE(s.as_literal(), nullptr) << c.text;
    // Compares whole literals, so kind and value must both match. The NaN case relies on this: two
    // NaN literals count as equal, which plain doubles would not.
    EXPECT_EQ(*s.as_literal(), c.expected) << c.text;
  }
}

// Near misses of the literal forms. The special words are matched by exact spelling, so "nan",
// "+inf" and "True" are plain names, and a quote in the middle of a token does not start a string.
TEST(TrelluneReader, TokensThatStayAtoms) {
  for (const char* text : {"True", "nan", "+inf", "infinity", "1e999", "+", "-", "1e", "0x10",
                           "a\"b", ":ruleset", "rewrite_var__", "1.2.3"}) {
    Sexp s = read_one(text);
    ASSERT_NE(s.as_atom(), nullptr) << text;
    EXPECT_EQ(s.as_atom()->str(), text);
  }
}

TEST(TrelluneReader, ListsCommentsAndNesting) {
  Sexp s = read_one("(a (b c) ; note\n ())");
  ASSERT_NE(s.as_list(), nullptr);
  const auto& items = *s.as_list();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].as_list()->size(), 2u);
  EXPECT_TRUE(items[2].as_list()->empty());
  // The span of a list runs from its opening to its closing parenthesis and keeps the comment and
  // line feed in between exactly as written.
  EXPECT_EQ(s.span().string(), "(a (b c) ; note\n ())");

  // A semicolon ends an atom even without a blank before it: "a;b" gives the atom a, then a
  // comment up to the line feed.
  auto r = read("a;b\nc");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ(r->at(1).as_atom()->str(), "c");

  // Only a line feed ends a comment.
  auto cr = read("a ;x\r(b)\rc");
  ASSERT_TRUE(cr);
  EXPECT_EQ(cr->size(), 1u);

  // Deep nesting up to the bound reads; beyond it the text is refused
  // instead of exhausting the stack later.
  std::string deep(kMaxSexpDepth, '(');
  deep += std::string(kMaxSexpDepth, ')');
  auto d = read(deep);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->size(), 1u);
  // None of these lists is closed, yet the depth error is expected and not the one for a missing
  // end, so the reader has to stop on crossing the bound instead of first running through the
  // text.
  std::string hostile(200000, '(');
  auto h = read(hostile);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().message, "lists nested deeper than 4096 levels");
}

// Pins the source range of each error as well as its message. An unclosed string is marked from
// its opening quote to the end of the text, and a bad escape from the opening quote up to the
// backslash, without the character after it.
TEST(TrelluneReader, Errors) {
  struct Case {
    const char* text;
    const char* message;
    const char* span_text;
  };
  const Case cases[] = {
      {"(a b", "unexpected end of file", ""},
      {"a)", "unexpected `)`", ")"},
      {"\"abc", "string is missing end quote", "\"abc"},
      {"\"ab\\q\"", "unrecognized escape character q", "\"ab\\"},
      {"\"x\\u{zz}\"", "unrecognized escape character u", "\"x\\"},
  };
  for (const auto& c : cases) {
    auto r = read(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
    EXPECT_EQ(r.error().span.string(), c.span_text) << c.text;
  }
  auto eof = read("(a b");
  // The error lies just past the last character: the text has four, so column 5 is named, and
  // nothing follows the colon because the span is empty.
  EXPECT_EQ(eof.error().to_string(), "In 1:5-5: \nparse error: unexpected end of file");
}

// Lines and columns count from 1 and the end column is included. The end line is given only if it
// differs from the start line, as in 1:1-2:3 against 1:1-3.
TEST(TrelluneSpan, Display) {
  auto abc = read("abc");
  EXPECT_EQ(abc->front().span().to_string(), "In 1:1-3: abc");

  auto two = read("(a\n b)");
  const auto& items = *two->front().as_list();
  EXPECT_EQ(items[1].span().to_string(), "In 2:2-2: b");
  EXPECT_EQ(two->front().span().to_string(), "In 1:1-2:3: (a\n b)");

  auto named = read("(x y)", "prog.egg");
  EXPECT_EQ(named->front().span().to_string(), "In 1:1-5 of prog.egg: (x y)");
  auto named2 = read("(x\ny)", "p");
  EXPECT_EQ(named2->front().span().to_string(), "In 1:1-2:2 of p: (x\ny)");

  // Columns count characters, not bytes.
  auto wide = read("é b");
  // The first character takes two bytes, so b is at byte offset 3. Counting bytes would give
  // column 4; counting characters gives 3.
  EXPECT_EQ(wide->at(1).span().to_string(), "In 1:3-3: b");
  // A token ending in a multi-byte character ends at that character's column.
  auto ends_wide = read("x aé (bβ)");
  EXPECT_EQ(ends_wide->at(1).span().to_string(), "In 1:3-4: aé");
  EXPECT_EQ(ends_wide->at(2).span().to_string(), "In 1:6-9: (bβ)");
  EXPECT_EQ(read("€")->front().span().to_string(), "In 1:1-1: €");

  // A position in program code has one line and column and no source text to quote, so it is shown
  // in a shorter form starting with "At".
  EXPECT_EQ(Span::code("lib.cpp", 7, 3).to_string(), "At 7:3 of lib.cpp");
}

TEST(TrelluneSexp, Accessors) {
  Sexp call = read_one("(f 1 x)");
  auto c = call.expect_call("call");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->head.str(), "f");
  EXPECT_EQ(c->rest.size(), 2u);

  // The accessors return different types, so the table cannot hold them directly. It holds a
  // number that the switch below turns into a call.
  struct Bad {
    const char* text;
    int accessor;  // 0 atom, 1 list, 2 call, 3 uint, 4 string
    const char* message;
  };
  // A call needs an atom as its head, which rules out an empty list, a list as head and a literal
  // as head. 3.0 is refused as an unsigned integer although its value is whole, because it was
  // read as a float.
  const Bad cases[] = {
      {"(a)", 0, "expected thing"},
      {"a", 1, "expected thing"},
      {"()", 2, "expected thing"},
      {"((f) x)", 2, "expected thing"},
      {"(1 x)", 2, "expected thing"},
      {"a", 2, "expected thing"},
      {"-3", 3, "expected thing to be a nonnegative integer literal"},
      {"3.0", 3, "expected thing to be a nonnegative integer literal"},
      {"x", 4, "expected thing to be a string literal"},
  };
  for (const auto& b : cases) {
    Sexp s = read_one(b.text);
    // Each branch copies just its error here, which lets the checks after the switch serve all
    // accessors. If an accessor wrongly succeeds, this stays empty and the assertion below fails.
    std::optional<ParseError> err;
    switch (b.accessor) {
      case 0:
        if (auto r = s.expect_atom("thing"); !r) err = r.error();
        break;
      case 1:
        if (auto r = s.expect_list("thing"); !r) err = r.error();
        break;
      case 2:
        if (auto r = s.expect_call("thing"); !r) err = r.error();
        break;
      case 3:
        if (auto r = s.expect_uint("thing"); !r) err = r.error();
        break;
      case 4:
        if (auto r = s.expect_string("thing"); !r) err = r.error();
        break;
    }
    ASSERT_TRUE(err) << b.text;
    EXPECT_EQ(err->message, b.message) << b.text;
    // The span covers the whole expression that was refused, even where the fault is in its head,
    // as with "((f) x)".
    EXPECT_EQ(err->span.string(), b.text);
  }
  EXPECT_EQ(*read_one("12").expect_uint("n"), 12u);
  EXPECT_EQ(*read_one("\"s\"").expect_string("n"), "s");
}

// A key takes the items after it as its values until the next atom that starts with a colon. Here
// :a gets 1 and 2, and :b gets one string.
TEST(TrelluneSexp, ParseOptions) {
  Sexp s = read_one("(:a 1 2 :b \":c\")");
  auto opts = parse_options(*s.as_list());
  ASSERT_TRUE(opts);
  ASSERT_EQ(opts->size(), 2u);
  EXPECT_EQ((*opts)[0].key, ":a");
  EXPECT_EQ((*opts)[0].values.size(), 2u);
  EXPECT_EQ((*opts)[1].key, ":b");
  ASSERT_EQ((*opts)[1].values.size(), 1u);  // a string starting with ':' is a value
  EXPECT_TRUE((*opts)[1].values[0].as_literal());

  // A value with no key before it is an error, reported at that value even though a key follows.
  Sexp bad = read_one("(x :a)");
  auto err = parse_options(*bad.as_list());
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message, "option key must start with ':'");
  EXPECT_EQ(err.error().span.string(), "x");
  EXPECT_TRUE(parse_options({})->empty());
}

// Both list readers stop at the first item they cannot accept. Of the two bad items here, "s" and
// (x), the error names "s".
TEST(TrelluneSexp, NameAndFormLists) {
  Sexp s = read_one("(i64 \"s\" (x))");
  auto names = read_name_list(*s.as_list(), "input sort");
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error().message, "expected input sort");
  EXPECT_EQ(names.error().span.string(), "\"s\"");
  EXPECT_TRUE(read_name_list({}, "input sort")->empty());

  // The second failure is reported, never the third.
  int calls = 0;
  // The callback accepts the first item and refuses from the second on. There are three items, so
  // a final count of 2 shows that the third was never passed to it.
  auto forms = read_form_list(*s.as_list(), [&](const Sexp& x) -> ParseResult<int> {
    ++calls;
    if (calls >= 2) return std::unexpected(ParseError{x.span(), fmt::format("bad {}", calls)});
    return calls;
  });
  ASSERT_FALSE(forms);
  EXPECT_EQ(forms.error().message, "bad 2");
  EXPECT_EQ(calls, 2);
}

TEST(TrelluneSymbols, InterningAndFreshNames) {
  EXPECT_EQ(EngineSymbol("abc"), EngineSymbol::intern("abc"));
  EXPECT_NE(EngineSymbol("abc"), EngineSymbol("abd"));
  EXPECT_TRUE(EngineSymbol("").empty());
  // The length is passed explicitly so that the NUL is part of the symbol's text instead of ending
  // it.
  EXPECT_EQ(EngineSymbol(std::string("a\0b", 3)).str().size(), 3u);

  SymbolGen gen;
  EXPECT_FALSE(gen.has_been_used());
  // A fresh name is the reserved prefix, the hint and a number. The number is shared by all hints
  // of one generator, so it goes 0, 1, 2 across the three calls, and "$x12" is the hint x1
  // followed by 2.
  EXPECT_EQ(gen.fresh("Add").str(), "$Add0");
  EXPECT_EQ(gen.fresh(EngineSymbol("g")).str(), "$g1");
  EXPECT_EQ(gen.fresh("x1").str(), "$x12");
  EXPECT_TRUE(gen.has_been_used());
  // Once a name has been handed out the prefix is fixed: the call returns false and "$" stays. A
  // generator that has not been used yet, like the one below, accepts a new prefix.
  EXPECT_FALSE(gen.set_reserved("@"));
  EXPECT_EQ(gen.reserved(), "$");

  SymbolGen other;
  EXPECT_TRUE(other.set_reserved("__"));
  EXPECT_EQ(other.fresh("v").str(), "__v0");
}

// Several threads intern the same texts at once, and each text must get the same id in all of
// them, whichever thread came first.
TEST(TrelluneSymbols, ConcurrentInterningAgrees) {
  constexpr int kThreads = 4;
  std::vector<std::vector<std::uint32_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs. Each
    // thread appends to its own inner vector, and the outer one already has its full size, so the
    // threads share nothing here but the symbol table.
    threads.emplace_back([t, &ids] {
      for (int i = 0; i < 20000; ++i) ids[t].push_back(EngineSymbol(fmt::format("c{}", i)).id());
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(ids[t], ids[0]);
  EXPECT_EQ(EngineSymbol::from_id(ids[0][123]).str(), "c123");
}

TEST(TrelluneUtf8, PrefixNeverSplitsACharacter) {
  const std::string text = "ab\u00e9\u20ac\U0001F600";  // 2 + 2 + 3 + 4 bytes
  struct Case {
    std::size_t max;
    std::size_t expected;
  };
  // Characters end at bytes 2 (after "ab"), 4, 7 and 11. A limit between two of these goes back to
  // the lower one: 6 falls inside the three-byte character, so 4 bytes are kept. A limit beyond
  // the text returns all 11.
  const Case cases[] = {{0, 0}, {2, 2}, {3, 2},  {4, 4},   {5, 4},  {6, 4},
                        {7, 7}, {8, 7}, {10, 7}, {11, 11}, {50, 11}};
  for (const auto& c : cases) {
    EXPECT_EQ(support::utf8_prefix(text, c.max).size(), c.expected) << c.max;
  }
}

TEST(TrelluneUtf8, OverlongAndOutOfRangeFormsAreMalformed) {
  struct Case {
    const char* bytes;
    char32_t decoded;
    std::size_t len;
  };
  // A malformed sequence decodes to U+FFFD with length 1, however many bytes it seemed to
  // announce, so decoding resumes at the very next byte.
  const Case cases[] = {{"\xc3\xa9", 0xE9, 2},           {"\xf0\x9f\x98\x80", 0x1F600, 4},
                        {"\xc0\xa2", 0xFFFD, 1},      // overlong '"'
                        {"\xc1\xa8", 0xFFFD, 1},      // overlong '('
                        {"\xe0\x80\xa0", 0xFFFD, 1},  // overlong ' '
                        {"\xed\xa0\x80", 0xFFFD, 1},  // a surrogate
                        {"\xf4\x90\x80\x80", 0xFFFD, 1}, {"\xe2\x82", 0xFFFD, 1}};
  for (const auto& c : cases) {
    std::size_t len = 0;
    EXPECT_EQ(support::utf8_decode(c.bytes, 0, len), c.decoded) << c.bytes;
    EXPECT_EQ(len, c.len) << c.bytes;
  }
  // An overlong parenthesis or blank is part of an atom, not structure.
  auto r = read(
      "a\xc1\xa8"
      "b\xe0\x80\xa0"
      "c");
  // The literal above is split before b and c because both are hex digits and would otherwise be
  // taken into the \x escape in front of them.
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_TRUE(r->front().as_atom());
}
