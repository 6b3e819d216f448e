// The sort and primitive interfaces and the i64, f64, String, bool and Unit
// sorts, exercised through the registry as the engine calls them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "trellune/registry/type_info.hpp"
#include "trellune/sort/bool.hpp"
#include "trellune/sort/eq_sort.hpp"
#include "trellune/sort/f64.hpp"
#include "trellune/sort/i64.hpp"
#include "trellune/sort/string.hpp"
#include "trellune/sort/term_builder.hpp"
#include "trellune/sort/unit.hpp"
#include "trellune/util/fault.hpp"

#include "trellune_sort_support.hpp"

namespace {

// The two ends of the i64 range serve as operands that overflow by one step and as the limits that
// to-i64 clamps to.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// ------------------------------------------------------------ constraints

TEST(TypeConstraint, FixedSignatureExpandsPerTermOrRefusesArity) {
  // The names are the two argument sorts and then the result sort. "+" also has f64 and String
  // forms, so overload() needs all three names to settle on one.
  const auto& plus = overload("+", {"i64", "i64", "i64"});
  const auto box = plus.get_type_constraints(Span());
  const auto ok = box->constraints_for(3, registry());
  ASSERT_EQ(ok.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // std::get throws if the rule is of another kind, so this line also checks the kind. Terms 0
    // and 1 are the arguments and term 2 is the result.
    const auto& c = std::get<TermSortIs>(ok[i]);
    EXPECT_EQ(c.term, i);
    EXPECT_EQ(c.sort->name().str(), "i64");
  }
  // One argument too many: one arity mismatch counting the result.
  const auto bad = box->constraints_for(4, registry());
  // A refused count yields the mismatch alone, with no sort rules beside it. The expected count is
  // 3 because the result is counted with the two arguments.
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(std::get<CallArityMismatch>(bad[0]).expected, 3u);
  EXPECT_EQ(box->name().str(), "+");
  // Without literal-dependent rules the call form expands the same way.
  const Literal seven = Literal::Int(7);
  // One slot stands for each term, the result included, and null marks a term that is not a
  // literal. Three slots must therefore give three rules, as constraints_for(3) did.
  const Literal* lits[] = {&seven, nullptr, nullptr};
  EXPECT_EQ(box->constraints_for_call(lits, registry()).size(), 3u);
}

// Counts here include the result term, both in the constructor and in constraints_for, so 3 means
// two arguments and a result. The cases fix the order of the rules as well as their content,
// because the checks index straight into the returned list.
TEST(TypeConstraint, AllEqualRules) {
  const SortHandle unit = registry().get_sort<UnitSort>();
  const SortHandle string = registry().get_sort<StringSort>();
  const EngineSymbol n = EngineSymbol::intern("p");
  // Result sort and no count: a call with no arguments constrains the result only.
  auto only_result = SameSortConstraint(n, std::nullopt, Span()).with_output_sort(unit);
  auto r = only_result.constraints_for(1, registry());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(std::get<TermSortIs>(r[0]).term, 0u);
  // No sorts fixed: every later term against the first, the later term first,
  // so a conflict is reported on the later term.
  auto free = SameSortConstraint(n, 3, Span());
  r = free.constraints_for(3, registry());
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(std::get<TermSortsEqual>(r[0]).first, 1u);
  EXPECT_EQ(std::get<TermSortsEqual>(r[0]).second, 0u);
  EXPECT_EQ(std::get<TermSortsEqual>(r[1]).first, 2u);
  EXPECT_EQ(std::get<TermSortsEqual>(r[1]).second, 0u);
  // With a fixed count of 3, asking for 2 terms gives a mismatch as the first rule instead of
  // equalities over the terms that are there.
  EXPECT_EQ(std::get<CallArityMismatch>(free.constraints_for(2, registry())[0]).expected, 3u);
  // Common sort and result sort.
  auto both = SameSortConstraint(n, 3, Span()).with_all_sort(string).with_output_sort(unit);
  r = both.constraints_for(3, registry());
  ASSERT_EQ(r.size(), 3u);
  // The result's rule comes first in the list although its term index, 2, is the last. The rules
  // for the common sort follow it, so r[2] is a String rule.
  EXPECT_EQ(std::get<TermSortIs>(r[0]).term, 2u);
  EXPECT_EQ(std::get<TermSortIs>(r[0]).sort->name().str(), "Unit");
  EXPECT_EQ(std::get<TermSortIs>(r[2]).sort->name().str(), "String");
  // A term list holds at least the result, so zero terms cannot describe a call. That is a fault
  // and not an arity mismatch, even though this constraint has a fixed count.
  EXPECT_THROW(free.constraints_for(0, registry()), EngineFault);
}

TEST(Primitive, WrongArgumentCountIsAFault) {
  ValueTables values;
  const EngineContext ctx{values};
  const auto& plus = overload("+", {"i64", "i64", "i64"});
  // One argument goes to a two-argument primitive. The sort list is empty and the output sort is
  // null, so the count check has to refuse the call before either is needed.
  const std::vector<Value> one{i64v(1)};
  try {
    plus.apply(one, {}, nullptr, ctx);
    // Reached only if apply returned normally. An exception of another type is not caught here and
    // fails the test as well.
    FAIL();
  } catch (const EngineFault& e) {
    // The message is compared in full, so rewording it in the engine means changing this line too.
    EXPECT_STREQ(e.what(), "wrong number of arguments");
  }
}

// value-eq acts as a filter: equal words give the unit value, and unequal words give no value at
// all, not a false one.
TEST(ValueEq, ComparesWordsOfOneSort) {
  ValueTables values;
  const EngineContext ctx{values};
  EXPECT_EQ(call("value-eq", {"i64", "i64", "Unit"}, {i64v(5), i64v(5)}), Value::unit());
  EXPECT_EQ(call("value-eq", {"i64", "i64", "Unit"}, {i64v(5), i64v(6)}), kNone);
  // accepts() is asked directly because overload() throws when nothing fits. The primitive chosen
  // for two i64 arguments must refuse a call whose argument sorts differ.
  EXPECT_FALSE(accepts(overload("value-eq", {"i64", "i64", "Unit"}), {"i64", "String", "Unit"}));
  // Three arguments of the right sort are still one too many. apply must check the count itself,
  // since calling it directly skips the constraint check.
  const std::vector<Value> three{i64v(1), i64v(1), i64v(1)};
  EXPECT_THROW(overload("value-eq", {"i64", "i64", "Unit"}).apply(three, {}, nullptr, ctx),
               EngineFault);
}

// --------------------------------------------------------------- EqSort

class ChainFinder final : public ClassFinder {
 public:
  // parents[i] is the parent of id i, and a root is its own parent. The chains must be free of
  // cycles, or find would not end.
  explicit ChainFinder(std::vector<std::uint64_t> parents) : parents_(std::move(parents)) {}
  std::uint64_t find(std::uint64_t id) override {
    while (parents_.at(id) != id) id = parents_.at(id);
    // The loop stops at an id that is its own parent. An id outside the table makes at() throw,
    // and the links are left as they were, so repeated calls walk the same path.
    return id;
  }

 private:
  std::vector<std::uint64_t> parents_;
};

TEST(EqSort, CanonicalizeAndAnswers) {
  ValueTables values;
  const EngineContext ctx{values};
  const EqSort s(EngineSymbol::intern("Expr"));
  // Id 2 points to 1 and 1 points to 0, so finding the root of 2 takes two hops. A canonicalize
  // that followed a single link would stop at 1.
  ChainFinder uf({0, 0, 1});
  Value root(0), leaf(2);
  // canonicalize rewrites the value in place and returns whether it changed. 0 is already a root,
  // so the answer is false and the word stays 0.
  EXPECT_FALSE(s.canonicalize(root, uf));
  EXPECT_EQ(root, Value(0));
  EXPECT_TRUE(s.canonicalize(leaf, uf));
  EXPECT_EQ(leaf, Value(0));
  EXPECT_TRUE(s.is_eq_sort());
  EXPECT_FALSE(s.is_container_sort());
  // The name comes from the sort and does not depend on the word, so an arbitrary 7 will do.
  EXPECT_EQ(s.value_sort_name(Value(7)).str(), "Expr");
  EXPECT_EQ(s.fmt(), "EqSort { name: Expr }");
  TestTerms terms;
  try {
    // An EqSort value is only a class id and has no literal form of its own, so extraction must
    // end in a fault that names the sort.
    s.extract_term(ctx, Value(0), nullptr, terms);
    FAIL();
  } catch (const EngineFault& e) {
    EXPECT_STREQ(e.what(), "No extract_term for EqSort Expr");
  }
}

// ------------------------------------------------------------------ i64

struct I64Case {
  const char* op;
  std::int64_t a, b;
  // Empty means that the primitive must give no value, which is different from giving zero.
  std::optional<std::int64_t> want;
};

TEST(I64Sort, ArithmeticAndBits) {
  // Overflow, a zero divisor and a shift count outside 0 to 63 give no value. Division truncates
  // toward zero and the remainder takes the dividend's sign: 7 / -2 is -3 and 7 - (-2)(-3) leaves
  // 1. The count 2^32 + 1 would become 1 if cut to 32 bits and give 6, so the range check must see
  // the whole word. Right shift keeps the sign: -8 >> 1 is -4. ordering-min of -1 and 1 is 1,
  // which agrees with comparing the words as unsigned, where -1 has all bits set.
  const I64Case cases[] = {
      {"+", kMax, 1, {}},
      {"+", 2, 3, 5},
      {"*", kMin, -1, {}},
      {"*", 4, -5, -20},
      {"-", kMin, 1, {}},
      {"-", 1, 3, -2},
      {"/", 7, -2, -3},
      {"%", 7, -2, 1},
      {"/", -7, 2, -3},
      {"%", -7, 2, -1},
      {"/", 5, 0, {}},
      {"%", 5, 0, {}},
      {"/", kMin, -1, {}},
      {"%", kMin, -1, {}},
      {"&", 12, 10, 8},
      {"|", 12, 10, 14},
      {"^", 5, 3, 6},
      {"<<", 1, 63, kMin},
      {"<<", 1, 64, {}},
      {"<<", 1, -1, {}},
      {"<<", 3, (1ll << 32) + 1, {}},
      {">>", -8, 1, -4},
      {">>", -1, 63, -1},
      {">>", 1, 64, {}},
      {"min", -1, 1, -1},
      {"max", -1, 1, 1},
      {"ordering-min", -1, 1, 1},
      {"ordering-max", -1, 1, -1},
  };
  for (const auto& c : cases) {
    const auto got = call(c.op, {"i64", "i64", "i64"}, {i64v(c.a), i64v(c.b)});
    SCOPED_TRACE(fmt::format("({} {} {})", c.op, c.a, c.b));
    if (c.want) {
      // ASSERT leaves the test here if no value came back, so the next line does not read an empty
      // optional.
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->as_i64(), *c.want);
    } else {
      EXPECT_FALSE(got.has_value());
    }
  }
}

// not-i64 flips all the bits, so 0 becomes -1. log2 rounds down: 1023 lies between 2^9 and 2^10
// and gives 9, and kMax, which is 2^63 - 1, gives 62. Zero and negative inputs have no logarithm
// and give no value.
TEST(I64Sort, UnaryAndLog2) {
  EXPECT_EQ(call("not-i64", {"i64", "i64"}, {i64v(0)})->as_i64(), -1);
  EXPECT_EQ(call("log2", {"i64", "i64"}, {i64v(1)})->as_i64(), 0);
  EXPECT_EQ(call("log2", {"i64", "i64"}, {i64v(1024)})->as_i64(), 10);
  EXPECT_EQ(call("log2", {"i64", "i64"}, {i64v(1023)})->as_i64(), 9);
  EXPECT_EQ(call("log2", {"i64", "i64"}, {i64v(kMax)})->as_i64(), 62);
  EXPECT_EQ(call("log2", {"i64", "i64"}, {i64v(0)}), kNone);
  EXPECT_EQ(call("log2", {"i64", "i64"}, {i64v(-4)}), kNone);
}

// Each row is run in two forms. The plain operator yields unit or no value, so it can filter a
// query, while the "bool-" form yields a value in both cases. The result sort in the name list is
// what tells the forms apart for overload().
TEST(I64Sort, ComparisonsAsFiltersAndAsBools) {
  struct C {
    const char* op;
    std::int64_t a, b;
    bool holds;
  };
  const C cases[] = {{"<", 1, 2, true},  {"<", 2, 1, false},  {">", 2, 1, true},
                     {"<=", 2, 2, true}, {">=", 1, 2, false}, {">", 1, 1, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.op, {"i64", "i64", "Unit"}, {i64v(c.a), i64v(c.b)}),
              c.holds ? std::optional(Value::unit()) : kNone)
        << c.op << " " << c.a << " " << c.b;
    const std::string b = std::string("bool-") + c.op;
    // A comparison that does not hold is still a result here, the false word, and must not come
    // back as an empty optional.
    EXPECT_EQ(call(b, {"i64", "i64", "bool"}, {i64v(c.a), i64v(c.b)}), Value::from_bool(c.holds));
  }
  // "=" stands outside the table because the loop would also call it without the prefix. Comparing
  // with raw words fixes true as 1 and false as 0.
  EXPECT_EQ(call("bool-=", {"i64", "i64", "bool"}, {i64v(3), i64v(3)}), Value(1));
  EXPECT_EQ(call("bool-<", {"i64", "i64", "bool"}, {i64v(2), i64v(1)}), Value(0));
}

TEST(I64Sort, TextPrimitives) {
  EXPECT_EQ(text(*call("to-string", {"i64", "String"}, {i64v(-42)})), "-42");
  EXPECT_EQ(text(*call("to-string", {"i64", "String"}, {i64v(0)})), "0");
  // The smallest i64 has no positive counterpart in 64 bits, so a conversion that negates first
  // and then prints the digits would overflow here.
  EXPECT_EQ(text(*call("to-string", {"i64", "String"}, {i64v(kMin)})), "-9223372036854775808");
  struct C {
    const char* s;
    const char* p;
    std::int64_t n;
  };
  // Matches are counted from left to right without overlap: "ana" is found at index 1 of "banana",
  // the search resumes at 4, and only "na" is left. An empty pattern matches at the character
  // boundaries, both ends included, so "abc" gives 4. The last text has three bytes but two
  // characters and gives 3, not 4.
  const C cases[] = {{"banana", "ana", 1}, {"abc", "", 4}, {"", "x", 0},
                     {"aaaa", "aa", 2},    {"", "", 1},    {"h\xC3\xA9", "", 3}};
  for (const auto& c : cases)
    EXPECT_EQ(call("count-matches", {"String", "String", "i64"}, {str(c.s), str(c.p)})->as_i64(),
              c.n)
        << c.s << " / " << c.p;
}

TEST(I64Sort, ExtractsIntegerLiteralOnce) {
  ValueTables values;
  const EngineContext ctx{values};
  TestTerms terms;
  const I64Sort s;
  // The same value is extracted twice into one store. TestTerms returns the existing id for a text
  // it already holds, so both results must agree in term and cost, and the store must end with a
  // single entry.
  const auto a = s.extract_term(ctx, i64v(-1), nullptr, terms);
  const auto b = s.extract_term(ctx, i64v(-1), nullptr, terms);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->cost, 1u);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms.at(a->term), "-1");
}

// ------------------------------------------------- String, bool and Unit

TEST(StringSort, ConcatenationOfAnyCount) {
  // The sort list has one name more than there are arguments, for the result. With no arguments it
  // holds the result sort alone, and the call must still find an overload.
  auto cat = [](std::vector<Value> args) {
    std::vector<std::string> sorts(args.size() + 1, "String");
    return call("+", sorts, std::move(args));
  };
  EXPECT_EQ(text(*cat({str("a"), str("b"), str("c")})), "abc");
  EXPECT_EQ(*cat({str("solo")}), str("solo"));
  EXPECT_EQ(text(*cat({})), "");
  // Strings are interned and the words are symbol ids, so the two splits of "abc" must end in the
  // same word, not merely in equal text.
  EXPECT_EQ(*cat({str("ab"), str("c")}), *cat({str("a"), str("bc")}));
}

TEST(StringSort, Replace) {
  struct C {
    const char* s;
    const char* from;
    const char* to;
    const char* want;
  };
  // Replacement runs from left to right without overlap: in "aaa" the first "aa" becomes "b" and
  // the remaining "a" stays, giving "ba". An empty pattern inserts the new text at both ends and
  // between characters. The two-byte character is never split, so no dot appears between its
  // bytes.
  const C cases[] = {{"aaa", "aa", "b", "ba"},
                     {"abc", "", "-", "-a-b-c-"},
                     {"abc", "x", "y", "abc"},
                     {"", "", "+", "+"},
                     {"h\xC3\xA9", "", ".", ".h.\xC3\xA9."},
                     {"a.b.c", ".", "::", "a::b::c"}};
  for (const auto& c : cases)
    EXPECT_EQ(text(*call("replace", {"String", "String", "String", "String"},
                         {str(c.s), str(c.from), str(c.to)})),
              c.want)
        << c.s;
  // This compares words, not text: when nothing matches, the result must be the same interned
  // symbol as the input.
  EXPECT_EQ(
      *call("replace", {"String", "String", "String", "String"}, {str("abc"), str("x"), str("y")}),
      str("abc"));
}

TEST(BoolSort, Connectives) {
  ValueTables values;
  const EngineContext ctx{values};
  const std::vector<std::string> two{"bool", "bool", "bool"};
  EXPECT_EQ(call("not", {"bool", "bool"}, {Value(0)}), Value(1));
  EXPECT_EQ(call("and", two, {Value(1), Value(0)}), Value(0));
  EXPECT_EQ(call("or", two, {Value(0), Value(1)}), Value(1));
  EXPECT_EQ(call("xor", two, {Value(1), Value(1)}), Value(0));
  // Implication is false only for a true left side and a false right side. The next line covers a
  // false left side, which makes the result true.
  EXPECT_EQ(call("=>", two, {Value(1), Value(0)}), Value(0));
  EXPECT_EQ(call("=>", two, {Value(0), Value(0)}), Value(1));
  // Any non-zero word reads as true.
  EXPECT_EQ(call("not", {"bool", "bool"}, {Value(2)}), Value(0));
  // Operands must be reduced to truth values before they are combined. A bitwise and of the words
  // 2 and 1 would give 0, whereas both are true and the answer is 1.
  EXPECT_EQ(call("and", two, {Value(2), Value(1)}), Value(1));
  TestTerms terms;
  // Extraction follows the same reading of words, so 2 gives the literal true.
  EXPECT_EQ(terms.at(BoolSort().extract_term(ctx, Value(2), nullptr, terms)->term), "true");
}

// "!=" is the counterpart of value-eq: it yields unit when the words differ and no value when they
// are equal.
TEST(UnitSort, NotEqualComparesWords) {
  ValueTables values;
  const EngineContext ctx{values};
  EXPECT_EQ(call("!=", {"i64", "i64", "Unit"}, {i64v(1), i64v(1)}), kNone);
  EXPECT_EQ(call("!=", {"i64", "i64", "Unit"}, {i64v(1), i64v(2)}), Value::unit());
  // Bit patterns, not numbers: 0.0 and -0.0 differ.
  EXPECT_EQ(call("!=", {"f64", "f64", "Unit"}, {f64v(0.0), f64v(-0.0)}), Value::unit());
  // One argument only: a fault, not a read past the list.
  const std::vector<Value> one{i64v(1)};
  EXPECT_THROW(overload("!=", {"i64", "i64", "Unit"}).apply(one, {}, nullptr, ctx),
               EngineFault);
  TestTerms terms;
  // Unit has a single term, so the word is ignored and even 5 prints as "()".
  EXPECT_EQ(terms.at(UnitSort().extract_term(ctx, Value(5), nullptr, terms)->term), "()");
  EXPECT_EQ(terms.at(StringSort().extract_term(ctx, str("hi"), nullptr, terms)->term),
            "\"hi\"");
}

// A string word holds a 32-bit symbol id. The low 32 bits of 2^40 are all zero, so cutting the
// word down would quietly name symbol 0. The high bits must be noticed and raise a fault.
TEST(StringSort, WordWithHighBitsIsAFault) {
  ValueTables values;
  const EngineContext ctx{values};
  const std::vector<Value> bad{Value(1ull << 40), str("a")};
  EXPECT_THROW(
      overload("count-matches", {"String", "String", "i64"}).apply(bad, {}, nullptr, ctx),
      EngineFault);
}

// ------------------------------------------------------------------ f64

struct F64Case {
  const char* op;
  double a, b;
  std::optional<double> want;  // compared bit for bit (NaN: any NaN)
};

TEST(F64Sort, Arithmetic) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Only a zero divisor, of either sign, gives no value; NaN and infinity are ordinary results. 1
  // / 1e-320 exceeds the largest double and gives infinity. The remainder takes the dividend's
  // sign, even at zero: -4 % 2 is -0.0. Here "^" is the power function, not the xor of i64, and
  // NaN to the power 0 is 1. min and max skip a NaN if the other operand is a number, and on a tie
  // return the second operand, so min(0.0, -0.0) is -0.0 and min(-0.0, 0.0) is 0.0.
  const F64Case cases[] = {
      {"/", 1.0, 0.0, {}},      {"/", 1.0, -0.0, {}},       {"/", 1.0, nan, nan},
      {"/", 1.0, 1e-320, inf},  {"%", -7.5, 2.0, -1.5},     {"%", 7.5, -2.0, 1.5},
      {"%", inf, 2.0, nan},     {"%", 1.0, 0.0, {}},        {"%", -4.0, 2.0, -0.0},
      {"^", nan, 0.0, 1.0},     {"^", -8.0, 1.0 / 3, nan},  {"^", 1.0, nan, 1.0},
      {"^", -0.0, -3.0, -inf},  {"+", 0.1, 0.2, 0.1 + 0.2}, {"*", 1e308, 10.0, inf},
      {"-", inf, inf, nan},     {"min", nan, 1.0, 1.0},     {"min", 1.0, nan, 1.0},
      {"max", nan, nan, nan},   {"min", 0.0, -0.0, -0.0},   {"min", -0.0, 0.0, 0.0},
      {"max", 0.0, -0.0, -0.0}, {"max", 2.0, 1.0, 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("({} {} {})", c.op, c.a, c.b));
    const auto got = call(c.op, {"f64", "f64", "f64"}, {f64v(c.a), f64v(c.b)});
    // The empty case must be tested first, because the NaN test below reads the optional.
    if (!c.want) {
      EXPECT_FALSE(got.has_value());
    } else if (std::isnan(*c.want)) {
      ASSERT_TRUE(got.has_value());
      EXPECT_TRUE(std::isnan(got->as_f64()));
    } else {
      ASSERT_TRUE(got.has_value());
      // Comparing bits tells 0.0 from -0.0, which == on doubles would treat as equal.
      EXPECT_EQ(got->bits, f64v(*c.want).bits);
    }
  }
}

TEST(F64Sort, SignAndComparisons) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Negation has to flip the sign bit. Subtracting from zero would not do, since 0.0 - 0.0 is 0.0.
  EXPECT_EQ(call("neg", {"f64", "f64"}, {f64v(0.0)})->bits, f64v(-0.0).bits);
  EXPECT_EQ(call("abs", {"f64", "f64"}, {f64v(-0.0)})->bits, f64v(0.0).bits);
  const std::vector<std::string> cmp{"f64", "f64", "Unit"};
  EXPECT_EQ(call("<", cmp, {f64v(nan), f64v(1.0)}), kNone);
  // An ordering that involves NaN does not hold, not even between two words with the same bits.
  EXPECT_EQ(call(">=", cmp, {f64v(nan), f64v(nan)}), kNone);
  // The orderings compare numbers, so the two zeros count as equal: <= and >= hold and < does not.
  // Value equality compares words and keeps them apart, as the last check shows.
  EXPECT_EQ(call("<=", cmp, {f64v(0.0), f64v(-0.0)}), Value::unit());
  EXPECT_EQ(call(">=", cmp, {f64v(0.0), f64v(-0.0)}), Value::unit());
  EXPECT_EQ(call("<", cmp, {f64v(-0.0), f64v(0.0)}), kNone);
  EXPECT_EQ(call(">", cmp, {f64v(2.0), f64v(1.0)}), Value::unit());
  EXPECT_NE(f64v(0.0), f64v(-0.0));
}

TEST(F64Sort, Conversions) {
  const double inf = std::numeric_limits<double>::infinity();
  struct C {
    double x;
    std::int64_t want;
  };
  // Conversion truncates toward zero, clamps to the i64 range and maps NaN to 0. The double 2^63
  // is one above kMax and must clamp, while -2^63 is exactly kMin. The last row, 2^63 - 1024, is
  // the largest double below 2^63 and must come through unchanged.
  const C to_int[] = {{-1.9, -1},
                      {1e300, kMax},
                      {-inf, kMin},
                      {inf, kMax},
                      {std::numeric_limits<double>::quiet_NaN(), 0},
                      {9223372036854775808.0, kMax},
                      {-9223372036854775808.0, kMin},
                      {9223372036854774784.0, 9223372036854774784}};
  for (const auto& c : to_int)
    EXPECT_EQ(call("to-i64", {"f64", "i64"}, {f64v(c.x)})->as_i64(), c.want) << c.x;
  // The input is 2^53 + 1, halfway between two neighbouring doubles. Rounding to even picks 2^53.
  EXPECT_EQ(call("to-f64", {"i64", "f64"}, {i64v(9007199254740993)})->as_f64(), 9007199254740992.0);
  EXPECT_EQ(call("to-f64", {"i64", "f64"}, {i64v(-3)})->as_f64(), -3.0);
}

TEST(F64Sort, ToStringTexts) {
  struct C {
    double x;
    const char* want;
  };
  // Numbers from 1e-4 up to but not including 1e16 are written in plain notation with at least one
  // decimal; outside that range an exponent is used. The exponent has no plus sign or leading
  // zeros, and a whole mantissa has no ".0", so the text is "1e16". Zero and infinity keep their
  // sign, but NaN loses it.
  const C cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {0.1, "0.1"},
      {1e-4, "0.0001"},
      {1e-5, "1e-5"},
      {123.456, "123.456"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e-5, "1.5e-5"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-2.5, "-2.5"},
      {123456789012345.6, "123456789012345.6"},
      {1.25e20, "1.25e20"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text(*call("to-string", {"f64", "String"}, {f64v(c.x)})), c.want);
}

// Expected texts from an independent shortest-repr formatter.
struct F64Text {
  // Written in hexadecimal in the table, so the input bits are exact and do not depend on how a
  // decimal literal is rounded.
  double x;
  const char* want;
};
// The rows mix very large and very small magnitudes with moderate ones. The last rows sit at the
// edges: the nearest doubles below 1e-4 and 1e16 fall on either side of the change of notation,
// giving "9.999999999999998e-5" and "9999999999999998.0". The final row is a subnormal, three
// times the smallest positive double.
const F64Text kF64Texts[] = {
    {-0x1.1494c73cf256dp+475, "-1.0539756485530688e143"},
    {-0x1.b5fab8f4d3e27p+438, "-1.2143721666352482e132"},
    {-0x1.de805ec99108dp+128, "-6.360375184993316e38"},
    {0x1.b48767734d7c1p+827, "1.526087629730313e249"},
    {-0x1.445508201e2bdp+431, "-7.02551513787579e129"},
    {0x1.d6b79965eda32p-246, "1.6260771785726701e-74"},
    {-0x1.c69292f45e678p+221, "-5.984009685093657e66"},
    {0x1.b9e86830c71c2p+925, "4.8959585264576934e278"},
    {-0x1.c67eda13ffe79p-557, "-3.7634144828029947e-168"},
    {0x1.91425cb008853p-261, "4.2301541954837196e-79"},
    {0x1.3edc618187993p+806, "5.315422088462547e242"},
    {0x1.caf9c4dabb481p-443, "7.893354548061464e-134"},
    {-0x1.7d15f17362f25p-865, "-6.0511296129096725e-261"},
    {-0x1.ff9c0cf44dd3fp+575, "-2.471417988383651e173"},
    {-0x1.b7f62b1852f27p-473, "-7.046717376279707e-143"},
    {-0x1.e86cb0ab8ab67p-633, "-5.352667702512672e-191"},
    {0x1.abd72fb710734p+599, "3.467443581611296e180"},
    {0x1.778aaf6fa5db8p+832, "4.201212419249933e250"},
    {-0x1.99753a7677796p-45, "-4.545896140860994e-14"},
    {-0x1.b0d389d95847ep-409, "-1.278808376866442e-123"},
    {-0x1.558a628518867p-519, "-7.773821756658801e-157"},
    {-0x1.a65d003d71684p+335, "-1.1547680013076696e101"},
    {0x1.b938b8743feb6p-765, "8.88116792998917e-231"},
    {0x1.08a650f3ebdd3p-877, "1.0259476444142278e-264"},
    {-0x1.b2b8f30b17d0bp+531, "-1.1937126864956989e160"},
    {-0x1.092253deffa38p-615, "-7.616900394922395e-186"},
    {-0x1.21cc007b37e14p+116, "-9.404446511312006e34"},
    {0x1.7f61376c468aep+313, "2.4990667113411633e94"},
    {-0x1.91e2370c6a5b8p-651, "-1.6800925191972358e-196"},
    {0x1.094ead7a94dedp-223, "7.688121853400444e-68"},
    {0x1.0334684e55160p-66, "1.3722183439346506e-20"},
    {0x1.d8474a3ea284dp+181, "5.654411402250841e54"},
    {0x1.d0ea67ff12229p-1005, "5.2964948879303666e-303"},
    {0x1.1d2dfa9964aefp-675, "7.106101800028059e-204"},
    {-0x1.1149075139237p-389, "-8.466578551422606e-118"},
    {0x1.2a6b24735af1cp+643, "4.254739997646274e193"},
    {-0x1.fe1daff666589p-814, "-1.82394811931708e-245"},
    {-0x1.2ec3ffee5a5b2p+745, "-2.1888367315112703e224"},
    {0x1.cd2aad7185ddap-683, "4.48880712297644e-206"},
    {0x1.5cca7b53302fcp+17, "178580.96347620327"},
    {-0x1.ba2c250b601fcp+33, "-14836845078.750969"},
    {-0x1.c687a3acb6266p-971, "-8.89603834440535e-293"},
    {0x1.dd25a49fe85b0p-902, "5.512596216870721e-272"},
    {-0x1.a174f11fa2ac0p-765, "-8.402816815872519e-231"},
    {0x1.1192ec42b7170p-581, "1.3502284154461823e-175"},
    {0x1.8fbe466809a11p-582, "9.864696090544821e-176"},
    {0x1.89cb3d8b9b45cp+168, "5.755304411044234e50"},
    {0x1.b8aaa62f28d1ap-750, "2.906520696062733e-226"},
    {0x1.2ef05f542441dp-954, "7.771400548145935e-288"},
    {-0x1.570eed8e94b15p-266, "-1.1301839483341071e-80"},
    {0x1.80bdf0023b682p-149, "2.1060089631924535e-45"},
    {-0x1.2a24135b00a54p+726, "-4.111104105007642e218"},
    {0x1.50372e90794dfp-809, "3.846903957475949e-244"},
    {0x1.e5b4578511608p+514, "1.0175362681840425e155"},
    {-0x1.a6a1dfaf8cda9p-168, "-4.4124872996083094e-51"},
    {0x1.7730f65bd9acbp+696, "4.818254424152078e209"},
    {-0x1.5380e12b2a414p-752, "-5.59818787271577e-227"},
    {0x1.03fdda123f501p-210, "6.171919835623171e-64"},
    {-0x1.6d8f2c74c7ccfp-307, "-5.476576641333704e-93"},
    {0x1.e9bed45100358p+356, "2.8080761486268174e107"},
    {0x1.64dc0bee05ac9p+7, "178.42977851695312"},
    {0x1.57c8f22e22f53p+56, "9.676685949343877e16"},
    {0x1.923edb70bcb54p+47, "221136821968474.62"},
    {-0x1.0c3631fc05c13p+20, "-1098595.1240289256"},
    {0x1.35d6556392123p+31, "2599103153.785295"},
    {0x1.9bcc234d9df64p-5, "0.050268238975091944"},
    {0x1.74e57d3e23971p+15, "47730.74461470813"},
    {0x1.75099931044f7p-5, "0.04553680343827609"},
    {-0x1.307b372f5a005p+58, "-3.428154794715385e17"},
    {0x1.acafb91ae267dp-24, "9.981133468179299e-8"},
    {0x1.74b995b6d61cep+64, "2.6857662465309467e19"},
    {0x1.2130e8a497bebp-13, "0.0001378970383880401"},
    {-0x1.ab40abba797bcp-25, "-4.973875130150452e-8"},
    {0x1.4af60d91b3a75p+16, "84726.0530044826"},
    {0x1.115f2d065ed25p-6, "0.016685289353955874"},
    {-0x1.1ce539ef1c6fap+10, "-1139.5816610124298"},
    {-0x1.59fee23420627p-11, "-0.0006599343091837116"},
    {-0x1.bd2f66a281059p-11, "-0.0008491233059548894"},
    {-0x1.15653e237d8bfp-12, "-0.0002645449442008167"},
    {0x1.fd5c27561a95ap+62, "9.175813578482346e18"},
    {0x1.ed639586d35c1p-8, "0.007528518682034358"},
    {-0x1.1893a90aa3074p+16, "-71827.66031855514"},
    {0x1.3a0d9962c1601p+19, "643180.7933050991"},
    {-0x1.9f716730111cbp-23, "-1.9345571322845323e-7"},
    {-0x1.1e18b6e7df808p+48, "-314566473408384.5"},
    {-0x1.6fcc5d78723b2p+61, "-3.312832584882808e18"},
    {0x1.dd38f07dd70e5p-9, "0.0036409181183626343"},
    {0x1.462c0fb27472ap+24, "21376015.69708935"},
    {0x1.208528cbe5121p-5, "0.03521974533137696"},
    {-0x1.3cdf722476287p+17, "-162238.89173771834"},
    {0x1.5c0fc50bcef29p-22, "3.2415762584216905e-7"},
    {0x1.516093f08e642p+28, "353765695.03476346"},
    {-0x1.7fb8d56d9b6f0p-13, "-0.00018297291119345012"},
    {0x1.65693c241ce57p+46, "98244407920441.36"},
    {-0x1.0ef6e06dedd63p-24, "-6.308880681661701e-8"},
    {-0x1.a1fff0b107bfap+49, "-919191207153535.2"},
    {0x1.9f1b2125051bfp-24, "9.664939122661028e-8"},
    {-0x1.2f8cfed586993p+52, "-5340121504704915.0"},
    {0x1.03b8818a179afp-18, "3.870140412669272e-6"},
    {0x1.3d5d11d225b77p+12, "5077.816850802737"},
    {0x1.02b00a92c5ebdp+53, "9101762931244410.0"},
    {-0x1.96f85232b0a99p+9, "-813.9400084841355"},
    {0x1.0d3795b481b3ep+24, "17643413.705104105"},
    {0x1.afa2e44341381p+19, "883991.1332098098"},
    {0x1.46c1327f7ba9cp+36, "87712540663.72894"},
    {-0x1.02c672feba7bfp+16, "-66246.44919934774"},
    {0x1.22c3978e0c06fp+39, "624411002630.0135"},
    {0x1.90e45da014647p+40, "1721818259476.3923"},
    {-0x1.af130e1566ab8p+69, "-9.939899692794899e20"},
    {-0x1.2712a30b482fap+16, "-75538.6368908993"},
    {0x1.1398aa53c3c86p+62, "4.964702458408475e18"},
    {0x1.0e48cd1553d8ap+29, "566827426.6659405"},
    {-0x1.fcf8138e83ec3p-19, "-3.7921149165300084e-6"},
    {0x1.b4c8136db669cp+46, "120061597281690.44"},
    {-0x1.fdec41a850d93p+38, "-547525519892.2121"},
    {-0x1.1bae207a825e3p-25, "-3.3024719809574344e-8"},
    {0x1.0de2fb00896cep+45, "37092937699629.61"},
    {-0x1.928fc870e8d8ep+55, "-5.665551584411147e16"},
    {-0x1.a794182b17b47p+22, "-6939910.042082614"},
    {-0x1.c346f0f3d55d9p+9, "-902.5542282859634"},
    {0x1.a36e2eb1c432bp-14, "9.999999999999998e-5"},
    {0x1.1c37937e07fffp+53, "9999999999999998.0"},
    {0x1.1c37937e07fffp+53, "9999999999999998.0"},
    {0x1.a36e2eb1c432ep-14, "0.00010000000000000002"},
    {0x0.0000000000003p-1022, "1.5e-323"},
};

TEST(F64Sort, ToStringMatchesShortestRoundTripTexts) {
  for (const auto& c : kF64Texts) {
    const std::string got = text(*call("to-string", {"f64", "String"}, {f64v(c.x)}));
    EXPECT_EQ(got, c.want);
    // The text must also parse back to the very same double, which holds the digits to the value
    // as well as to the expected text. The check is kept to finite values because NaN does not
    // equal itself.
    if (std::isfinite(c.x)) {
      EXPECT_EQ(std::strtod(got.c_str(), nullptr), c.x) << got;
    }
  }
}

// The sort hands the term store the float's exact bits; merging -0.0 with
// 0.0 and NaNs with each other is the store's business.
class FloatLog final : public TermBuilder {
 public:
  // Extracting a float has no reason to call this or the other overrides that return kWrong. If it
  // did, the returned id would fail the test's term check.
  TermId add_int(std::int64_t) override { return kWrong; }
  TermId add_float(double v) override {
    // The bits are logged without looking for an equal entry, unlike TestTerms, so both zeros and
    // NaNs of any pattern stay visible as they arrived.
    seen.push_back(Value::from_f64(v).bits);
    return seen.size() - 1;
  }
  TermId add_string(EngineSymbol) override { return kWrong; }
  TermId add_bool(bool) override { return kWrong; }
  TermId add_unit() override { return kWrong; }
  TermId add_var(EngineSymbol) override { return kWrong; }
  TermId make_app(EngineSymbol, std::span<const TermId>) override { return kWrong; }
  // It must stay above any index the log can reach. The test logs four floats, so real ids run
  // from 0 to 3.
  static constexpr TermId kWrong = 1000;
  std::vector<std::uint64_t> seen;
};

TEST(F64Sort, ExtractsFloatLiteralWithItsBits) {
  ValueTables values;
  const EngineContext ctx{values};
  FloatLog terms;
  const F64Sort s;
  // This NaN has its sign bit and lowest payload bit set. Both would be lost if the sort replaced
  // it with a standard NaN before passing it on.
  const Value signed_nan(0xFFF8000000000001ull);
  for (const Value v : {f64v(-0.0), f64v(0.0), f64v(2.5), signed_nan}) {
    const auto t = s.extract_term(ctx, v, nullptr, terms);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->cost, 1u);
    // The term must be the newest log entry, so a sort that reused the id of -0.0 for the 0.0 that
    // follows it would fail here.
    EXPECT_EQ(t->term, terms.seen.size() - 1);
    EXPECT_EQ(terms.seen.back(), v.bits);
  }
}

}  // namespace
