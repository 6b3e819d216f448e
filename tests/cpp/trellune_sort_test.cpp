// The sort and primitive interfaces and the i64, f64, String, bool and Unit
// sorts, exercised through the registry as the engine calls them.
#include <gtest/gtest.h>

#include <cmath>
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

// Calls primitives the way the engine does after type checking: the one
// overload whose constraint accepts the call's sort names.
namespace {

using namespace trellune;

// Exercises the built-in sorts and their primitives through the default type registry. Most tests
// go through call, which turns sort names into handles, has overload pick the single primitive
// whose constraints accept those names, and applies it to raw Value words. An empty result means
// the primitive does not hold or has no answer, while misuse such as a wrong argument count throws
// EngineFault. Extraction tests use a small text-based term store in place of a real one. The
// registry is built once, on first use, and then shared read-only by the tests.
const TypeInfo& registry() {
  static const TypeInfo info = TypeInfo::make_default();
  return info;
}

// Asks the primitive for its constraints on a call with this many terms, the result counted as the
// last one, and rejects the names at the first constraint they break. Other kinds of constraint
// are passed over, so they would count as met.
bool accepts(const PrimitiveOp& p, const std::vector<std::string>& sorts) {
  const auto box = p.get_type_constraints(Span());
  auto name_of = [&](std::size_t i) { return sorts[i]; };
  for (const auto& c : box->constraints_for(sorts.size(), registry())) {
    if (std::holds_alternative<CallArityMismatch>(c)) return false;
    if (auto* h = std::get_if<TermSortIs>(&c); h && h->sort->name().str() != name_of(h->term))
      return false;
    if (auto* e = std::get_if<TermSortsEqual>(&c); e && name_of(e->first) != name_of(e->second))
      return false;
  }
  return true;
}

// `sorts`: argument sort names, then the result sort name.
const PrimitiveOp& overload(std::string_view name, const std::vector<std::string>& sorts) {
  const auto* list = registry().primitives(EngineSymbol::intern(name));
  if (list == nullptr) throw std::runtime_error("no primitive " + std::string(name));
  const PrimitiveOp* found = nullptr;
  // The scan goes on after a match so that two accepting overloads raise an error instead of the
  // first one winning by list order.
  for (const auto& p : *list) {
    if (!accepts(*p, sorts)) continue;
    if (found != nullptr) throw std::runtime_error("ambiguous " + std::string(name));
    found = p.get();
  }
  if (found == nullptr) throw std::runtime_error("no overload of " + std::string(name));
  return *found;
}

// The last name in `sorts` is the result, the ones before it the arguments, so the list may not be
// empty. There must be one more name than there are values in `args`.
std::optional<Value> call(std::string_view name, const std::vector<std::string>& sorts,
                          std::vector<Value> args) {
  std::vector<SortHandle> input;
  for (std::size_t i = 0; i + 1 < sorts.size(); ++i)
    input.push_back(registry().sort(EngineSymbol::intern(sorts[i])));
  const SortHandle output = registry().sort(EngineSymbol::intern(sorts.back()));
  return overload(name, sorts).apply(args, input, output, nullptr);
}

// A string value is the id of its interned symbol, so equal texts give equal words and tests can
// compare Values directly.
Value str(std::string_view s) { return Value(EngineSymbol::intern(s).id()); }
// The cast keeps the low 32 bits only, so a word that is no symbol id would be misread here, not
// rejected.
std::string text(Value v) { return std::string(EngineSymbol::from_id(static_cast<std::uint32_t>(v.bits)).str()); }
Value i64v(std::int64_t x) { return Value::from_i64(x); }
Value f64v(double x) { return Value::from_f64(x); }

// A hash-consed term store that prints terms as the engine does.
class TestTerms final : public TermBuilder {
 public:
  TermId add_int(std::int64_t v) override { return add(std::to_string(v)); }
  TermId add_float(double v) override {
    // Only NaN differs from itself, so this catches NaNs of either sign before they are formatted.
    if (v != v) return add("NaN");
    if (v == 0.0) v = 0.0;  // -0.0 is the same literal as 0.0
    return add(fmt::format("{}", v));
  }
  TermId add_string(EngineSymbol s) override { return add(fmt::format("\"{}\"", s.str())); }
  TermId add_bool(bool b) override { return add(b ? "true" : "false"); }
  TermId add_unit() override { return add("()"); }
  TermId add_var(EngineSymbol name) override { return add(std::string(name.str())); }
  // Children must be ids handed out by this store; at() throws on others. The child texts are
  // copied in, so the cost of a term grows with its full printed size.
  TermId make_app(EngineSymbol head, std::span<const TermId> children) override {
    std::string t = "(" + std::string(head.str());
    for (TermId c : children) t += " " + texts_.at(c);
    return add(t + ")");
  }
  // The reference lasts only until the next new term, since adding one may move the vector's
  // contents.
  const std::string& at(TermId id) const { return texts_.at(id); }
  std::size_t size() const { return texts_.size(); }

 private:
  // The id is the index of the text, found by linear search, which is enough for the few terms of
  // a test. Terms are equal when their texts are: a variable named "true" and the Boolean literal
  // would share an id.
  TermId add(const std::string& t) {
    for (std::size_t i = 0; i < texts_.size(); ++i)
      if (texts_[i] == t) return i;
    texts_.push_back(t);
    return texts_.size() - 1;
  }
  std::vector<std::string> texts_;
};

const std::optional<Value> kNone = std::nullopt;

}  // namespace

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// ------------------------------------------------------------ constraints

TEST(TypeConstraint, FixedSignatureExpandsPerTermOrRefusesArity) {
  const auto& plus = overload("+", {"i64", "i64", "i64"});
  const auto box = plus.get_type_constraints(Span());
  const auto ok = box->constraints_for(3, registry());
  ASSERT_EQ(ok.size(), 3u);
  // Terms are numbered with the arguments first and the result last, so a two-argument "+" has
  // terms 0, 1 and 2.
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& c = std::get<TermSortIs>(ok[i]);
    EXPECT_EQ(c.term, i);
    EXPECT_EQ(c.sort->name().str(), "i64");
  }
  // One argument too many: one arity mismatch counting the result.
  const auto bad = box->constraints_for(4, registry());
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(std::get<CallArityMismatch>(bad[0]).expected, 3u);
  EXPECT_EQ(box->name().str(), "+");
}

TEST(TypeConstraint, AllEqualRules) {
  const SortHandle unit = registry().get_sort<UnitSort>();
  const SortHandle string = registry().get_sort<StringSort>();
  const EngineSymbol n = EngineSymbol::intern("p");
  // Result sort and no count: a call with no arguments constrains the result only.
  auto only_result = SameSortConstraint(n, std::nullopt, Span()).with_output_sort(unit);
  auto r = only_result.constraints_for(1, registry());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(std::get<TermSortIs>(r[0]).term, 0u);
  // No sorts fixed: every term against the first.
  auto free = SameSortConstraint(n, 3, Span());
  // Two equalities tie three terms together: 0 with 1 and 0 with 2. A count other than the fixed
  // one gives a mismatch instead.
  r = free.constraints_for(3, registry());
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(std::get<TermSortsEqual>(r[0]).second, 1u);
  EXPECT_EQ(std::get<TermSortsEqual>(r[1]).second, 2u);
  EXPECT_EQ(std::get<CallArityMismatch>(free.constraints_for(2, registry())[0]).expected, 3u);
  // Common sort and result sort.
  auto both = SameSortConstraint(n, 3, Span()).with_all_sort(string).with_output_sort(unit);
  // The result comes first in the list although its term index is the last. It is held to Unit
  // alone, not to the common sort as well, so there are three constraints and not four.
  r = both.constraints_for(3, registry());
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(std::get<TermSortIs>(r[0]).term, 2u);
  EXPECT_EQ(std::get<TermSortIs>(r[0]).sort->name().str(), "Unit");
  EXPECT_EQ(std::get<TermSortIs>(r[2]).sort->name().str(), "String");
  // A call always has its result term, so zero terms is a broken request and throws, unlike a
  // wrong but possible count.
  EXPECT_THROW(free.constraints_for(0, registry()), EngineFault);
}

TEST(Primitive, WrongArgumentCountIsAFault) {
  const auto& plus = overload("+", {"i64", "i64", "i64"});
  const std::vector<Value> one{i64v(1)};
  // Written as try and catch, not EXPECT_THROW, in order to check the message. FAIL is reached
  // only if apply returns normally.
  try {
    plus.apply(one, {}, nullptr, nullptr);
    FAIL();
  } catch (const EngineFault& e) {
    EXPECT_STREQ(e.what(), "wrong number of arguments");
  }
}

TEST(ValueEq, ComparesWordsOfOneSort) {
  EXPECT_EQ(call("value-eq", {"i64", "i64", "Unit"}, {i64v(5), i64v(5)}), Value::unit());
  EXPECT_EQ(call("value-eq", {"i64", "i64", "Unit"}, {i64v(5), i64v(6)}), kNone);
  // The overload found for two i64 arguments must refuse a mixed pair: comparing words means
  // something only within one sort.
  EXPECT_FALSE(accepts(overload("value-eq", {"i64", "i64", "Unit"}), {"i64", "String", "Unit"}));
  const std::vector<Value> three{i64v(1), i64v(1), i64v(1)};
  // Calling apply directly skips the constraint check, so this reaches the primitive's own
  // argument count test.
  EXPECT_THROW(overload("value-eq", {"i64", "i64", "Unit"}).apply(three, {}, nullptr, nullptr),
               EngineFault);
}

// --------------------------------------------------------------- EqSort

class ChainFinder final : public ClassFinder {
 public:
  explicit ChainFinder(std::vector<std::uint64_t> parents) : parents_(std::move(parents)) {}
  std::uint64_t find(std::uint64_t id) override {
    while (parents_.at(id) != id) id = parents_.at(id);
    return id;
  }

 private:
  std::vector<std::uint64_t> parents_;
};

TEST(EqSort, CanonicalizeAndAnswers) {
  const EqSort s(EngineSymbol::intern("Expr"));
  // 2 points to 1 and 1 to 0, so the leaf needs two steps to reach its root. canonicalize rewrites
  // the value in place and returns whether it changed.
  ChainFinder uf({0, 0, 1});
  Value root(0), leaf(2);
  EXPECT_FALSE(s.canonicalize(root, uf));
  EXPECT_EQ(root, Value(0));
  EXPECT_TRUE(s.canonicalize(leaf, uf));
  EXPECT_EQ(leaf, Value(0));
  EXPECT_TRUE(s.is_eq_sort());
  EXPECT_FALSE(s.is_container_sort());
  EXPECT_EQ(s.value_sort_name(Value(7)).str(), "Expr");
  EXPECT_EQ(s.fmt(), "EqSort { name: Expr }");
  TestTerms terms;
  try {
    // An EqSort value is just a class id, with no literal to build from it, so asking the sort
    // itself for a term must throw and name the sort.
    s.extract_term(nullptr, Value(0), nullptr, terms);
    FAIL();
  } catch (const EngineFault& e) {
    EXPECT_STREQ(e.what(), "No extract_term for EqSort Expr");
  }
}

// ------------------------------------------------------------------ i64

struct I64Case {
  const char* op;
  std::int64_t a, b;
  // Empty means the primitive must give no result.
  std::optional<std::int64_t> want;
};

TEST(I64Sort, ArithmeticAndBits) {
  // Results that do not fit in 64 bits are refused, not wrapped, including kMin / -1. Division
  // truncates toward zero and the remainder takes the dividend's sign: 7 / -2 is -3 with remainder
  // 1. Shift counts must lie in 0 to 63; the count 2^32 + 1 is there because cutting it to 32 bits
  // would turn it into a legal 1. The ordering- forms compare the words as unsigned, where -1 is
  // the largest, so ordering-min of -1 and 1 is 1.
  const I64Case cases[] = {
      {"+", kMax, 1, {}},        {"+", 2, 3, 5},          {"*", kMin, -1, {}},
      {"*", 4, -5, -20},         {"-", kMin, 1, {}},      {"-", 1, 3, -2},
      {"/", 7, -2, -3},          {"%", 7, -2, 1},         {"/", -7, 2, -3},
      {"%", -7, 2, -1},          {"/", 5, 0, {}},         {"%", 5, 0, {}},
      {"/", kMin, -1, {}},       {"%", kMin, -1, {}},     {"&", 12, 10, 8},
      {"|", 12, 10, 14},         {"^", 5, 3, 6},          {"<<", 1, 63, kMin},
      {"<<", 1, 64, {}},         {"<<", 1, -1, {}},       {"<<", 3, (1ll << 32) + 1, {}},
      {">>", -8, 1, -4},         {">>", -1, 63, -1},      {">>", 1, 64, {}},
      {"min", -1, 1, -1},        {"max", -1, 1, 1},       {"ordering-min", -1, 1, 1},
      {"ordering-max", -1, 1, -1},
  };
  for (const auto& c : cases) {
    const auto got = call(c.op, {"i64", "i64", "i64"}, {i64v(c.a), i64v(c.b)});
    SCOPED_TRACE(fmt::format("({} {} {})", c.op, c.a, c.b));
    if (c.want) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->as_i64(), *c.want);
    } else {
      EXPECT_FALSE(got.has_value());
    }
  }
}

TEST(I64Sort, UnaryAndLog2) {
  EXPECT_EQ(call("not-i64", {"i64", "i64"}, {i64v(0)})->as_i64(), -1);
  EXPECT_EQ(call("log2", {"i64", "i64"}, {i64v(1)})->as_i64(), 0);
  EXPECT_EQ(call("log2", {"i64", "i64"}, {i64v(1024)})->as_i64(), 10);
  // The logarithm is rounded down: 1023 is just short of 2^10 and gives 9. Zero and negative
  // numbers have none, so the result is empty.
  EXPECT_EQ(call("log2", {"i64", "i64"}, {i64v(1023)})->as_i64(), 9);
  EXPECT_EQ(call("log2", {"i64", "i64"}, {i64v(kMax)})->as_i64(), 62);
  EXPECT_EQ(call("log2", {"i64", "i64"}, {i64v(0)}), kNone);
  EXPECT_EQ(call("log2", {"i64", "i64"}, {i64v(-4)}), kNone);
}

TEST(I64Sort, ComparisonsAsFiltersAndAsBools) {
  struct C { const char* op; std::int64_t a, b; bool holds; };
  const C cases[] = {{"<", 1, 2, true},   {"<", 2, 1, false}, {">", 2, 1, true},
                     {"<=", 2, 2, true},  {">=", 1, 2, false}, {">", 1, 1, false}};
  // Each comparison exists in two forms. The plain one acts as a filter, giving unit when it holds
  // and nothing when it does not. The bool- one answers in both cases, with a bool value.
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.op, {"i64", "i64", "Unit"}, {i64v(c.a), i64v(c.b)}),
              c.holds ? std::optional(Value::unit()) : kNone)
        << c.op << " " << c.a << " " << c.b;
    const std::string b = std::string("bool-") + c.op;
    EXPECT_EQ(call(b, {"i64", "i64", "bool"}, {i64v(c.a), i64v(c.b)}), Value::from_bool(c.holds));
  }
  EXPECT_EQ(call("bool-=", {"i64", "i64", "bool"}, {i64v(3), i64v(3)}), Value(1));
  EXPECT_EQ(call("bool-<", {"i64", "i64", "bool"}, {i64v(2), i64v(1)}), Value(0));
}

TEST(I64Sort, TextPrimitives) {
  EXPECT_EQ(text(*call("to-string", {"i64", "String"}, {i64v(-42)})), "-42");
  EXPECT_EQ(text(*call("to-string", {"i64", "String"}, {i64v(0)})), "0");
  EXPECT_EQ(text(*call("to-string", {"i64", "String"}, {i64v(kMin)})), "-9223372036854775808");
  struct C { const char* s; const char* p; std::int64_t n; };
  // Matches do not overlap: the second "ana" in "banana" shares a letter with the first, so the
  // count is 1. An empty pattern matches before each character and at the end, counted in
  // characters and not bytes: the two-character text of three bytes gives 3.
  const C cases[] = {{"banana", "ana", 1}, {"abc", "", 4}, {"", "x", 0}, {"aaaa", "aa", 2},
                     {"", "", 1},          {"h\xC3\xA9", "", 3}};
  for (const auto& c : cases)
    EXPECT_EQ(call("count-matches", {"String", "String", "i64"}, {str(c.s), str(c.p)})->as_i64(), c.n)
        << c.s << " / " << c.p;
}

TEST(I64Sort, ExtractsIntegerLiteralOnce) {
  TestTerms terms;
  const I64Sort s;
  const auto a = s.extract_term(nullptr, i64v(-1), nullptr, terms);
  const auto b = s.extract_term(nullptr, i64v(-1), nullptr, terms);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->cost, 1u);
  // Extracting the same value twice gives the same cost and term id, and the store still holds a
  // single term.
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms.at(a->term), "-1");
}

// ------------------------------------------------- String, bool and Unit

TEST(StringSort, ConcatenationOfAnyCount) {
  auto cat = [](std::vector<Value> args) {
    // One name per argument plus one for the result, so no arguments still leaves the result's
    // "String". The size has to be read before `args` is moved from.
    std::vector<std::string> sorts(args.size() + 1, "String");
    return call("+", sorts, std::move(args));
  };
  EXPECT_EQ(text(*cat({str("a"), str("b"), str("c")})), "abc");
  EXPECT_EQ(*cat({str("solo")}), str("solo"));
  EXPECT_EQ(text(*cat({})), "");
  // Different splits of the same text end in the same word, since the result is interned.
  EXPECT_EQ(*cat({str("ab"), str("c")}), *cat({str("a"), str("bc")}));
}

TEST(StringSort, Replace) {
  struct C { const char* s; const char* from; const char* to; const char* want; };
  // Replacement runs left to right without overlap, so "aaa" loses its first two letters to "b"
  // and keeps the third. An empty pattern inserts the new text before each character and at the
  // end, and never inside a multi-byte one.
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
  // With nothing to replace, the result is the very same word as the input.
  EXPECT_EQ(*call("replace", {"String", "String", "String", "String"},
                  {str("abc"), str("x"), str("y")}),
            str("abc"));
}

TEST(BoolSort, Connectives) {
  const std::vector<std::string> two{"bool", "bool", "bool"};
  EXPECT_EQ(call("not", {"bool", "bool"}, {Value(0)}), Value(1));
  EXPECT_EQ(call("and", two, {Value(1), Value(0)}), Value(0));
  EXPECT_EQ(call("or", two, {Value(0), Value(1)}), Value(1));
  EXPECT_EQ(call("xor", two, {Value(1), Value(1)}), Value(0));
  EXPECT_EQ(call("=>", two, {Value(1), Value(0)}), Value(0));
  EXPECT_EQ(call("=>", two, {Value(0), Value(0)}), Value(1));
  // Any non-zero word reads as true.
  EXPECT_EQ(call("not", {"bool", "bool"}, {Value(2)}), Value(0));
  // A bitwise "and" of the words 2 and 1 would be 0, so both have to be read as truth values
  // first. The result is the normal word 1.
  EXPECT_EQ(call("and", two, {Value(2), Value(1)}), Value(1));
  TestTerms terms;
  EXPECT_EQ(terms.at(BoolSort().extract_term(nullptr, Value(2), nullptr, terms)->term), "true");
}

TEST(UnitSort, NotEqualComparesWords) {
  EXPECT_EQ(call("!=", {"i64", "i64", "Unit"}, {i64v(1), i64v(1)}), kNone);
  EXPECT_EQ(call("!=", {"i64", "i64", "Unit"}, {i64v(1), i64v(2)}), Value::unit());
  // Bit patterns, not numbers: 0.0 and -0.0 differ.
  EXPECT_EQ(call("!=", {"f64", "f64", "Unit"}, {f64v(0.0), f64v(-0.0)}), Value::unit());
  TestTerms terms;
  // Unit has one value, so the word is ignored on extraction and 5 prints the same as any other.
  EXPECT_EQ(terms.at(UnitSort().extract_term(nullptr, Value(5), nullptr, terms)->term), "()");
  EXPECT_EQ(terms.at(StringSort().extract_term(nullptr, str("hi"), nullptr, terms)->term),
            "\"hi\"");
}

TEST(StringSort, WordWithHighBitsIsAFault) {
  // 2^40 does not fit a 32-bit symbol id. Cutting it down would silently name symbol 0, so the
  // primitive must throw.
  const std::vector<Value> bad{Value(1ull << 40), str("a")};
  EXPECT_THROW(overload("count-matches", {"String", "String", "i64"}).apply(bad, {}, nullptr, nullptr),
               EngineFault);
}

// ------------------------------------------------------------------ f64

struct F64Case {
  const char* op;
  double a, b;
  // An empty want means no result at all, which is not the same as a result that is NaN.
  std::optional<double> want;  // compared bit for bit (NaN: any NaN)
};

TEST(F64Sort, Arithmetic) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Division and remainder by either zero give no result, while a NaN operand or an overflow still
  // yields NaN or infinity. The remainder keeps the dividend's sign even when it is zero, so -4 %
  // 2 is -0.0. min and max skip a NaN if the other operand is a number, and between two zeros they
  // return the second operand whatever its sign. Powers follow the usual pow rules, where an
  // exponent of 0 or a base of 1 gives 1 even with NaN.
  const F64Case cases[] = {
      {"/", 1.0, 0.0, {}},      {"/", 1.0, -0.0, {}},     {"/", 1.0, nan, nan},
      {"/", 1.0, 1e-320, inf},  {"%", -7.5, 2.0, -1.5},   {"%", 7.5, -2.0, 1.5},
      {"%", inf, 2.0, nan},     {"%", 1.0, 0.0, {}},      {"%", -4.0, 2.0, -0.0},
      {"^", nan, 0.0, 1.0},     {"^", -8.0, 1.0 / 3, nan}, {"^", 1.0, nan, 1.0},
      {"^", -0.0, -3.0, -inf},  {"+", 0.1, 0.2, 0.1 + 0.2}, {"*", 1e308, 10.0, inf},
      {"-", inf, inf, nan},     {"min", nan, 1.0, 1.0},   {"min", 1.0, nan, 1.0},
      {"max", nan, nan, nan},   {"min", 0.0, -0.0, -0.0}, {"min", -0.0, 0.0, 0.0},
      {"max", 0.0, -0.0, -0.0}, {"max", 2.0, 1.0, 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("({} {} {})", c.op, c.a, c.b));
    const auto got = call(c.op, {"f64", "f64", "f64"}, {f64v(c.a), f64v(c.b)});
    if (!c.want) {
      EXPECT_FALSE(got.has_value());
    } else if (std::isnan(*c.want)) {
      ASSERT_TRUE(got.has_value());
      EXPECT_TRUE(std::isnan(got->as_f64()));
    } else {
      ASSERT_TRUE(got.has_value());
      // Comparing bits tells 0.0 from -0.0, which == on doubles would not.
      EXPECT_EQ(got->bits, f64v(*c.want).bits);
    }
  }
}

TEST(F64Sort, SignAndComparisons) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Negation has to flip the sign bit; subtracting from zero would give 0.0 here. abs likewise has
  // to clear the sign of -0.0.
  EXPECT_EQ(call("neg", {"f64", "f64"}, {f64v(0.0)})->bits, f64v(-0.0).bits);
  EXPECT_EQ(call("abs", {"f64", "f64"}, {f64v(-0.0)})->bits, f64v(0.0).bits);
  const std::vector<std::string> cmp{"f64", "f64", "Unit"};
  EXPECT_EQ(call("<", cmp, {f64v(nan), f64v(1.0)}), kNone);
  EXPECT_EQ(call(">=", cmp, {f64v(nan), f64v(nan)}), kNone);
  // The ordering primitives compare numbers, so the two zeros satisfy both <= and >=. As Values
  // they still differ, since equality there is on the words.
  EXPECT_EQ(call("<=", cmp, {f64v(0.0), f64v(-0.0)}), Value::unit());
  EXPECT_EQ(call(">=", cmp, {f64v(0.0), f64v(-0.0)}), Value::unit());
  EXPECT_EQ(call("<", cmp, {f64v(-0.0), f64v(0.0)}), kNone);
  EXPECT_EQ(call(">", cmp, {f64v(2.0), f64v(1.0)}), Value::unit());
  EXPECT_NE(f64v(0.0), f64v(-0.0));
}

TEST(F64Sort, Conversions) {
  const double inf = std::numeric_limits<double>::infinity();
  struct C { double x; std::int64_t want; };
  // The fraction is dropped toward zero, values out of range stop at the nearest i64 limit, and
  // NaN becomes 0. 2^63 is one past the maximum and so is clamped, while 9223372036854774784, the
  // largest double below it, converts exactly.
  const C to_int[] = {{-1.9, -1}, {1e300, kMax}, {-inf, kMin}, {inf, kMax},
                      {std::numeric_limits<double>::quiet_NaN(), 0}, {9223372036854775808.0, kMax},
                      {-9223372036854775808.0, kMin}, {9223372036854774784.0, 9223372036854774784}};
  for (const auto& c : to_int)
    EXPECT_EQ(call("to-i64", {"f64", "i64"}, {f64v(c.x)})->as_i64(), c.want) << c.x;
  // 2^53 + 1 has no exact double. It lies halfway between two neighbours and rounds to the even
  // one, 2^53.
  EXPECT_EQ(call("to-f64", {"i64", "f64"}, {i64v(9007199254740993)})->as_f64(), 9007199254740992.0);
  EXPECT_EQ(call("to-f64", {"i64", "f64"}, {i64v(-3)})->as_f64(), -3.0);
}

TEST(F64Sort, ToStringTexts) {
  struct C { double x; const char* want; };
  // Digits are the fewest that read back as the same double. The pairs 1e-4 and 1e-5, 1e15 and
  // 1e16 sit on either side of the switch to exponent form. NaN loses its sign, -0.0 keeps it.
  // This is not the text of a float literal in a term, where 1e20 prints all its digits.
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

TEST(F64Sort, ExtractsFloatLiteral) {
  TestTerms terms;
  const F64Sort s;
  const auto a = s.extract_term(nullptr, f64v(-0.0), nullptr, terms);
  const auto b = s.extract_term(nullptr, f64v(0.0), nullptr, terms);
  EXPECT_EQ(a->cost, 1u);
  // The two zeros are different words but one literal, so both must extract to the same term.
  EXPECT_EQ(a->term, b->term);
}

}  // namespace
