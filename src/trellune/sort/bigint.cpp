/*
 * Implements the primitives on unbounded integers and ties them to the BigInt sort. A primitive
 * copies its integer operands out of the engine's table, computes on the copies with GMP, and
 * interns an integer result, so what it returns is again a table position. An empty optional means
 * the call has no result, as for a zero divisor, a negative shift count or a product that is too
 * large. register_primitives turns the rows of kRows into primitives, and extract_term writes a
 * value as text that parse_bigint_text can read back.
 */
#include "trellune/sort/bigint.hpp"

#include <string>

#include "trellune/registry/type_info.hpp"
#include "trellune/sort/bool.hpp"
#include "trellune/sort/i64.hpp"
#include "trellune/sort/value_tables.hpp"
#include "trellune/sort/prim_helpers.hpp"
#include "trellune/sort/string.hpp"
#include "trellune/sort/term_builder.hpp"
#include "trellune/sort/unit.hpp"

namespace trellune {
// At most one sign is taken off. "-5" gives -5 and "+5" gives 5, while "-+5", "+-5" and "++5" each
// leave a sign character that the digit loop rejects.
std::optional<BigZ> parse_bigint_text(std::string_view text) {
  bool negative = false;
  if (text.size() >= 1 && text[0] == '-' && !(text.size() >= 2 && text[1] == '+')) {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.size() >= 1 && text[0] == '+' && !(text.size() >= 2 && text[1] == '+'))
    text.remove_prefix(1);
  // With "_" ruled out as the first character, the loop either rejects that character or copies
  // it, so digits holds at least one digit when it is parsed. "1_000" becomes "1000", while "-_5"
  // yields nothing.
  if (text.empty() || text[0] == '_') return std::nullopt;
  // The integer is smaller than its text, so no size bound is needed here.
  std::string digits;
  digits.reserve(text.size() + 1);
  if (negative) digits += '-';
  for (char c : text) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return std::nullopt;
    digits += c;
  }
  return BigZ::parse(digits);
}

namespace {

using Args = std::span<const Value>;

BigZ arg(ValueTables& vt, Value v) { return vt.bigints().get(v); }
// Results that grow by a bit at most per operation are always stored; only
// "*" and "<<", which can multiply sizes, are held to kMaxBits.
std::optional<Value> store(ValueTables& vt, BigZ z) { return vt.bigints().intern(std::move(z)); }
std::optional<Value> store_bounded(ValueTables& vt, BigZ z) {
  if (z.bit_length() > kMaxBits) return std::nullopt;
  return vt.bigints().intern(std::move(z));
}
// Truth is reported by having a result at all: unit when the test holds, nothing when it does not.
// The "bool-" primitives below return a result in both cases.
std::optional<Value> unit_if(bool holds) {
  if (holds) return Value::unit();
  return std::nullopt;
}
std::strong_ordering cmp(Args a, ValueTables& vt) { return arg(vt, a[0]) <=> arg(vt, a[1]); }

using Mpz2 = void (*)(mpz_ptr, mpz_srcptr, mpz_srcptr);
// Fit only for operations that lengthen the longer operand by a bit at most, because store applies
// no size limit.
template <Mpz2 op>
std::optional<Value> binary(Args a, ValueTables& vt) {
  BigZ x = arg(vt, a[0]), y = arg(vt, a[1]), r;
  op(r.raw(), x.raw(), y.raw());
  return store(vt, std::move(r));
}

std::optional<Value> from_i64(Args a, ValueTables& vt) { return store(vt, BigZ(a[0].as_i64())); }
// Refuses before multiplying, so that an oversized product is not allocated first. The estimate
// can be one bit short: for 3 * 3 it is 2 + 2 - 1 = 3, but 9 needs 4 bits, so store_bounded
// measures the real product again.
std::optional<Value> mul(Args a, ValueTables& vt) {
  BigZ x = arg(vt, a[0]), y = arg(vt, a[1]);
  // The product has at least bits(x) + bits(y) - 1 bits.
  if (!x.is_zero() && !y.is_zero() && x.bit_length() + y.bit_length() - 1 > kMaxBits)
    return std::nullopt;
  BigZ r;
  mpz_mul(r.raw(), x.raw(), y.raw());
  return store_bounded(vt, std::move(r));
}
// The GMP functions used here truncate toward zero, so -7 / 2 is -3 and -7 % 2 is -1. The zero
// test must come first, because GMP raises a division-by-zero fault instead of returning an error.
template <Mpz2 op>
std::optional<Value> division(Args a, ValueTables& vt) {
  BigZ x = arg(vt, a[0]), y = arg(vt, a[1]);
  if (y.is_zero()) return std::nullopt;
  BigZ r;
  op(r.raw(), x.raw(), y.raw());
  return store(vt, std::move(r));
}
std::optional<Value> shl(Args a, ValueTables& vt) {
  BigZ x = arg(vt, a[0]);
  const std::int64_t n = a[1].as_i64();
  if (n < 0) return std::nullopt;
  // Zero leaves here before the size test, so shifting it by a huge count still gives zero.
  if (x.is_zero() || n == 0) return store(vt, std::move(x));
  // The count is compared alone first, which keeps the sum in the second test from wrapping
  // around.
  if (static_cast<std::uint64_t>(n) > kMaxBits ||
      x.bit_length() + static_cast<std::uint64_t>(n) > kMaxBits)
    return std::nullopt;
  mpz_mul_2exp(x.raw(), x.raw(), static_cast<mp_bitcnt_t>(n));
  return store_bounded(vt, std::move(x));
}
// Rounds toward minus infinity, as an arithmetic shift does: -5 >> 1 is -3. A count of 1000 on -5,
// which has 3 bits, is cut to 4, and floor(-5 / 16) is -1, the same answer as for the full count.
std::optional<Value> shr(Args a, ValueTables& vt) {
  BigZ x = arg(vt, a[0]);
  const std::int64_t n = a[1].as_i64();
  if (n < 0) return std::nullopt;
  // Past the bit length the result is 0 or -1 whatever the count.
  const std::uint64_t count =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(n), x.bit_length() + 1);
  mpz_fdiv_q_2exp(x.raw(), x.raw(), static_cast<mp_bitcnt_t>(count));
  return store(vt, std::move(x));
}
// Two's complement without a fixed width, so the result is -x - 1: 5 becomes -6.
std::optional<Value> complement(Args a, ValueTables& vt) {
  BigZ x = arg(vt, a[0]);
  mpz_com(x.raw(), x.raw());
  return store(vt, std::move(x));
}
std::optional<Value> bits(Args a, ValueTables& vt) {
  const BigZ x = arg(vt, a[0]);
  BigZ r;
  mpz_set_ui(r.raw(), static_cast<unsigned long>(x.bit_length()));
  return store(vt, std::move(r));
}
std::optional<Value> lt(Args a, ValueTables& vt) { return unit_if(cmp(a, vt) < 0); }
std::optional<Value> gt(Args a, ValueTables& vt) { return unit_if(cmp(a, vt) > 0); }
std::optional<Value> le(Args a, ValueTables& vt) { return unit_if(cmp(a, vt) <= 0); }
std::optional<Value> ge(Args a, ValueTables& vt) { return unit_if(cmp(a, vt) >= 0); }
// Comparing the words is enough, since equal integers share one table position. Order cannot be
// read from positions, so the other comparisons fetch the integers.
std::optional<Value> b_eq(Args a, ValueTables& vt) { return Value::from_bool(a[0] == a[1]); }
std::optional<Value> b_lt(Args a, ValueTables& vt) { return Value::from_bool(cmp(a, vt) < 0); }
std::optional<Value> b_gt(Args a, ValueTables& vt) { return Value::from_bool(cmp(a, vt) > 0); }
std::optional<Value> b_le(Args a, ValueTables& vt) { return Value::from_bool(cmp(a, vt) <= 0); }
std::optional<Value> b_ge(Args a, ValueTables& vt) { return Value::from_bool(cmp(a, vt) >= 0); }
// Returns one of the argument words as it is, so nothing is interned again.
std::optional<Value> min(Args a, ValueTables& vt) { return cmp(a, vt) <= 0 ? a[0] : a[1]; }
std::optional<Value> max(Args a, ValueTables& vt) { return cmp(a, vt) >= 0 ? a[0] : a[1]; }
std::optional<Value> to_string(Args a, ValueTables& vt) {
  return string_value(arg(vt, a[0]).to_string());
}
std::optional<Value> from_string(Args a, ValueTables& vt) {
  auto z = parse_bigint_text(string_of(a[0]).str());
  if (!z) return std::nullopt;
  return store(vt, std::move(*z));
}

// fn reads its arguments by position without checking their kinds, so sig has to match it: shl
// calls as_i64 on a[1], hence the "i" in second place of "ZiZ".
struct Row {
  const char* name;
  const char* sig;  // argument kinds then result kind: Z BigInt, i i64, u Unit, b bool, s String
  TablePrimFn fn;
};

constexpr Row kRows[] = {
    {"bigint", "iZ", &from_i64},
    {"+", "ZZZ", &binary<mpz_add>},
    {"-", "ZZZ", &binary<mpz_sub>},
    {"*", "ZZZ", &mul},
    {"/", "ZZZ", &division<mpz_tdiv_q>},
    {"%", "ZZZ", &division<mpz_tdiv_r>},
    {"&", "ZZZ", &binary<mpz_and>},
    {"|", "ZZZ", &binary<mpz_ior>},
    {"^", "ZZZ", &binary<mpz_xor>},
    {"<<", "ZiZ", &shl},
    {">>", "ZiZ", &shr},
    {"not-Z", "ZZ", &complement},
    {"bits", "ZZ", &bits},
    {"<", "ZZu", &lt},
    {">", "ZZu", &gt},
    {"<=", "ZZu", &le},
    {">=", "ZZu", &ge},
    {"bool-=", "ZZb", &b_eq},
    {"bool-<", "ZZb", &b_lt},
    {"bool->", "ZZb", &b_gt},
    {"bool-<=", "ZZb", &b_le},
    {"bool->=", "ZZb", &b_ge},
    {"min", "ZZZ", &min},
    {"max", "ZZZ", &max},
    {"to-string", "Zs", &to_string},
    {"from-string", "sZ", &from_string},
};

}  // namespace

EngineSymbol BigIntSort::sort_name() {
  static const EngineSymbol s = EngineSymbol::intern("BigInt");
  return s;
}

void BigIntSort::register_primitives(SortHandle self, TypeInfo& info) const {
  const SortHandle z = info.get_sort<BigIntSort>();
  const SortHandle i = info.get_sort<I64Sort>();
  const SortHandle u = info.get_sort<UnitSort>();
  const SortHandle b = info.get_sort<BoolSort>();
  const SortHandle s = info.get_sort<StringSort>();
  for (const Row& r : kRows) {
    std::vector<SortHandle> sig;
    // A letter other than Z, i, u or b falls through to String, so a new kind needs its own branch
    // here.
    for (const char* k = r.sig; *k; ++k)
      sig.push_back(*k == 'Z' ? z : *k == 'i' ? i : *k == 'u' ? u : *k == 'b' ? b : s);
    info.add_primitive(std::make_shared<FixedPrimitive>(r.name, std::move(sig), r.fn));
  }
}

// The head symbol must stay equal to the "from-string" name in kRows, or the term would no longer
// name the primitive that rebuilds the integer.
std::optional<ExtractedTerm> BigIntSort::extract_term(const EngineContext& ctx, Value v, Extractor*,
                                                      TermBuilder& terms) const {
  const std::string text = ctx.values.bigints().get(v).to_string();
  const TermId lit = terms.add_string(EngineSymbol::intern(text));
  const TermId app = terms.make_app(EngineSymbol::intern("from-string"), std::span(&lit, 1));
  return ExtractedTerm{1, app};
}

}  // namespace trellune
