/*
 * Implements exact arithmetic on rationals and registers it for the BigRat sort. Operands are
 * copied out of the engine's rational table, worked on with GMP, and the result is interned in
 * normal form, which lets equal rationals share one word. Integers cross over through the bigint
 * table: make reads its two parts there, and numer and denom store theirs there. A primitive with
 * no exact or no permitted result returns an empty optional, for example for a zero divisor or a
 * root that is not rational.
 */
#include "trellune/sort/bigrat.hpp"

#include <cstdint>
#include <string>

#include "trellune/registry/type_info.hpp"
#include "trellune/sort/bigint.hpp"
#include "trellune/sort/f64.hpp"
#include "trellune/sort/value_tables.hpp"
#include "trellune/sort/prim_helpers.hpp"
#include "trellune/sort/term_builder.hpp"
#include "trellune/sort/unit.hpp"

namespace trellune {
namespace {

using Args = std::span<const Value>;

BigQ arg(ValueTables& vt, Value v) { return vt.bigrats().get(v); }
// Sums, differences, products and quotients of rationals can double in size
// at each step, and powers more, so those results are held to kMaxBits. The
// others are at most a bit larger than their arguments and are always
// stored.
std::optional<Value> store(ValueTables& vt, BigQ q) { return vt.bigrats().intern(std::move(q)); }
// The size is that of the longer of numerator and denominator, so either part alone can cause a
// refusal.
std::optional<Value> store_bounded(ValueTables& vt, BigQ q) {
  if (q.bit_length() > kMaxBits) return std::nullopt;
  return vt.bigrats().intern(std::move(q));
}
// For whole results that stay in the BigRat sort: floor, ceil and round return rationals with
// denominator 1, not BigInt values.
std::optional<Value> store_int(ValueTables& vt, const BigZ& z) {
  return vt.bigrats().intern(BigQ(z));
}
std::optional<Value> unit_if(bool holds) {
  if (holds) return Value::unit();
  return std::nullopt;
}
std::strong_ordering cmp(Args a, ValueTables& vt) { return arg(vt, a[0]) <=> arg(vt, a[1]); }

// The intermediates stay within about twice the operands' size; the result
// is checked before it is stored.
using Mpq2 = void (*)(mpq_ptr, mpq_srcptr, mpq_srcptr);
template <Mpq2 op>
std::optional<Value> binary(Args a, ValueTables& vt) {
  BigQ x = arg(vt, a[0]), y = arg(vt, a[1]), r;
  op(r.raw(), x.raw(), y.raw());
  return store_bounded(vt, std::move(r));
}
std::optional<Value> div(Args a, ValueTables& vt) {
  BigQ x = arg(vt, a[0]), y = arg(vt, a[1]);
  // mpq_div faults on a zero divisor, so this test has to precede it.
  if (y.is_zero()) return std::nullopt;
  BigQ r;
  mpq_div(r.raw(), x.raw(), y.raw());
  return store_bounded(vt, std::move(r));
}
std::optional<Value> min(Args a, ValueTables& vt) { return cmp(a, vt) <= 0 ? a[0] : a[1]; }
std::optional<Value> max(Args a, ValueTables& vt) { return cmp(a, vt) >= 0 ? a[0] : a[1]; }
std::optional<Value> neg(Args a, ValueTables& vt) {
  BigQ x = arg(vt, a[0]);
  mpq_neg(x.raw(), x.raw());
  return store(vt, std::move(x));
}
std::optional<Value> abs(Args a, ValueTables& vt) {
  BigQ x = arg(vt, a[0]);
  mpq_abs(x.raw(), x.raw());
  return store(vt, std::move(x));
}
// Division rounds toward minus infinity, so -7/2 gives -4; ceil uses the opposite rounding and
// gives -3. Both rely on the denominator being positive.
std::optional<Value> floor(Args a, ValueTables& vt) {
  const BigQ x = arg(vt, a[0]);
  BigZ r;
  mpz_fdiv_q(r.raw(), mpq_numref(x.raw()), mpq_denref(x.raw()));
  return store_int(vt, r);
}
std::optional<Value> ceil(Args a, ValueTables& vt) {
  const BigQ x = arg(vt, a[0]);
  BigZ r;
  mpz_cdiv_q(r.raw(), mpq_numref(x.raw()), mpq_denref(x.raw()));
  return store_int(vt, r);
}
std::optional<Value> round(Args a, ValueTables& vt) {
  // Truncate, then step away from zero when the fraction is at least 1/2.
  const BigQ x = arg(vt, a[0]);
  BigZ t, p;
  mpz_tdiv_qr(t.raw(), p.raw(), mpq_numref(x.raw()), mpq_denref(x.raw()));
  mpz_abs(p.raw(), p.raw());
  mpz_mul_2exp(p.raw(), p.raw(), 1);
  // The remainder has been made positive and doubled, so this compares the fraction with 1/2 in
  // integers. 5/2 truncates to 2 with remainder 1, and 2 >= 2 steps to 3; 7/3 gives 2 < 3 and
  // stays at 2.
  if (mpz_cmp(p.raw(), mpq_denref(x.raw())) >= 0) {
    // The direction comes from x because the truncated value may have lost the sign: -1/2
    // truncates to 0 but must step to -1.
    if (x.sign() >= 0)
      mpz_add_ui(t.raw(), t.raw(), 1);
    else
      mpz_sub_ui(t.raw(), t.raw(), 1);
  }
  return store_int(vt, t);
}
// Takes the numerator first, then the denominator. 6 and -4 are stored as -3/2, and a zero
// denominator yields nothing. Reducing does not lengthen either part, so no size limit is applied.
std::optional<Value> make(Args a, ValueTables& vt) {
  auto q = BigQ::make(vt.bigints().get(a[0]), vt.bigints().get(a[1]));
  if (!q) return std::nullopt;
  return store(vt, std::move(*q));
}
// The result is a position in the bigint table, not the rational one. The sign travels with the
// numerator, so for -3/2 numer gives -3 and denom gives 2.
std::optional<Value> numer(Args a, ValueTables& vt) {
  return vt.bigints().intern(arg(vt, a[0]).num());
}
std::optional<Value> denom(Args a, ValueTables& vt) {
  return vt.bigints().intern(arg(vt, a[0]).den());
}
std::optional<Value> to_f64(Args a, ValueTables& vt) {
  return Value::from_f64(arg(vt, a[0]).nearest_double());
}

// x^e for e >= 0, or nothing when the result would exceed the size bound.
std::optional<BigZ> bounded_pow(const BigZ& x, std::uint64_t e) {
  BigZ r;
  // These bases must be handled first: for 1 and -1 the growth computed below would be 0, and the
  // limit is divided by it.
  if (mpz_cmpabs_ui(x.raw(), 1) <= 0) {
    // 0, 1 and -1: no growth, whatever the exponent.
    if (e == 0)
      mpz_set_ui(r.raw(), 1);
    else if (x.sign() < 0 && (e & 1) == 0)
      mpz_set_ui(r.raw(), 1);
    else
      mpz_set(r.raw(), x.raw());
    return r;
  }
  // |x|^e has more than e * (bits(x) - 1) bits.
  const std::uint64_t grow = x.bit_length() - 1;
  // Dividing the limit avoids the overflow that e * grow could have. The estimate is a lower
  // bound: 10^5 has 4 - 1 = 3 bits of growth per factor, so 15, while 100000 takes 17 bits. The
  // finished power is therefore measured again.
  if (e >= kMaxBits / grow + 1) return std::nullopt;
  mpz_pow_ui(r.raw(), x.raw(), static_cast<unsigned long>(e));
  if (r.bit_length() > kMaxBits) return std::nullopt;
  return r;
}

// Raises numerator and denominator separately and accepts only whole exponents. (2/3)^-2 is
// inverted to (3/2)^2 and gives 9/4.
std::optional<Value> pow(Args a, ValueTables& vt) {
  BigQ base = arg(vt, a[0]);
  const BigQ exp = arg(vt, a[1]);
  if (!exp.is_integer()) return std::nullopt;
  // Zero is settled before the inversion below, which would divide by zero. 0^0 is 1, and a
  // negative exponent yields nothing.
  if (base.is_zero()) {
    if (exp.is_zero()) return store_int(vt, BigZ(1));
    if (exp.sign() > 0) return store_int(vt, BigZ(0));
    return std::nullopt;
  }
  BigZ e = exp.num();
  if (e.sign() < 0) {
    mpq_inv(base.raw(), base.raw());  // sign stays on the numerator
    mpz_neg(e.raw(), e.raw());
  }
  // mpz_get_ui returns only the low bits of a longer number, so an exponent that is too long must
  // be turned away before the conversion.
  if (e.bit_length() > 63) return std::nullopt;  // not below 2^63
  const auto n = static_cast<std::uint64_t>(mpz_get_ui(e.raw()));
  auto num = bounded_pow(base.num(), n);
  if (!num) return std::nullopt;
  auto den = bounded_pow(base.den(), n);
  if (!den) return std::nullopt;
  auto q = BigQ::make(*num, *den);  // already coprime; make keeps normal form
  return store_bounded(vt, std::move(*q));
}
// 1 is the only rational whose natural logarithm is rational, so any other argument has no exact
// result.
std::optional<Value> log(Args a, ValueTables& vt) {
  const BigQ x = arg(vt, a[0]);
  if (mpq_cmp_ui(x.raw(), 1, 1) != 0) return std::nullopt;
  return store_int(vt, BigZ(0));
}
std::optional<Value> cbrt(Args a, ValueTables& vt) {
  const BigQ x = arg(vt, a[0]);
  if (mpq_cmp_ui(x.raw(), 1, 1) != 0) return std::nullopt;
  return a[0];
}
std::optional<Value> sqrt(Args a, ValueTables& vt) {
  const BigQ x = arg(vt, a[0]);
  if (x.sign() <= 0) return std::nullopt;
  // Testing the parts separately works because x is in lowest terms: 8/18 is held as 4/9 and gives
  // 2/3, while 1/2 fails on its denominator.
  if (!mpz_perfect_square_p(mpq_numref(x.raw())) || !mpz_perfect_square_p(mpq_denref(x.raw())))
    return std::nullopt;
  BigZ n, d;
  mpz_sqrt(n.raw(), mpq_numref(x.raw()));
  mpz_sqrt(d.raw(), mpq_denref(x.raw()));
  // The optional can be dereferenced without a test: the denominator is positive, so its root d is
  // not zero.
  return store(vt, std::move(*BigQ::make(n, d)));
}
std::optional<Value> lt(Args a, ValueTables& vt) { return unit_if(cmp(a, vt) < 0); }
std::optional<Value> gt(Args a, ValueTables& vt) { return unit_if(cmp(a, vt) > 0); }
std::optional<Value> le(Args a, ValueTables& vt) { return unit_if(cmp(a, vt) <= 0); }
std::optional<Value> ge(Args a, ValueTables& vt) { return unit_if(cmp(a, vt) >= 0); }

// The letters in sig must agree with how fn reads its arguments: make looks up both in the bigint
// table, so its row starts with "ZZ".
struct Row {
  const char* name;
  const char* sig;  // argument kinds then result kind: Q BigRat, Z BigInt, f f64, u Unit
  TablePrimFn fn;
};

constexpr Row kRows[] = {
    {"+", "QQQ", &binary<mpq_add>},
    {"-", "QQQ", &binary<mpq_sub>},
    {"*", "QQQ", &binary<mpq_mul>},
    {"/", "QQQ", &div},
    {"min", "QQQ", &min},
    {"max", "QQQ", &max},
    {"neg", "QQ", &neg},
    {"abs", "QQ", &abs},
    {"floor", "QQ", &floor},
    {"ceil", "QQ", &ceil},
    {"round", "QQ", &round},
    {"bigrat", "ZZQ", &make},
    {"numer", "QZ", &numer},
    {"denom", "QZ", &denom},
    {"to-f64", "Qf", &to_f64},
    {"pow", "QQQ", &pow},
    {"log", "QQ", &log},
    {"sqrt", "QQ", &sqrt},
    {"cbrt", "QQ", &cbrt},
    {"<", "QQu", &lt},
    {">", "QQu", &gt},
    {"<=", "QQu", &le},
    {">=", "QQu", &ge},
};

}  // namespace

EngineSymbol BigRatSort::sort_name() {
  static const EngineSymbol s = EngineSymbol::intern("BigRat");
  return s;
}

void BigRatSort::register_primitives(SortHandle self, TypeInfo& info) const {
  const SortHandle q = info.get_sort<BigRatSort>();
  const SortHandle z = info.get_sort<BigIntSort>();
  const SortHandle f = info.get_sort<F64Sort>();
  const SortHandle u = info.get_sort<UnitSort>();
  for (const Row& r : kRows) {
    std::vector<SortHandle> sig;
    // A letter other than Q, Z or f is taken as Unit, so a new kind needs a branch of its own.
    for (const char* k = r.sig; *k; ++k)
      sig.push_back(*k == 'Q' ? q : *k == 'Z' ? z : *k == 'f' ? f : u);
    info.add_primitive(std::make_shared<FixedPrimitive>(r.name, std::move(sig), r.fn));
  }
}

// Writes both parts as decimal text and rebuilds them through the BigInt "from-string", so no
// digits are lost. The cost is 1 for the whole term, however long the numbers are.
std::optional<ExtractedTerm> BigRatSort::extract_term(const EngineContext& ctx, Value v, Extractor*,
                                                      TermBuilder& terms) const {
  const BigQ q = ctx.values.bigrats().get(v);
  const TermId num = terms.add_string(EngineSymbol::intern(q.num().to_string()));
  const TermId den = terms.add_string(EngineSymbol::intern(q.den().to_string()));
  const EngineSymbol from_string = EngineSymbol::intern("from-string");
  // The order matters: "bigrat" takes the numerator first.
  const TermId children[] = {terms.make_app(from_string, std::span(&num, 1)),
                             terms.make_app(from_string, std::span(&den, 1))};
  return ExtractedTerm{1, terms.make_app(EngineSymbol::intern("bigrat"), children)};
}

}  // namespace trellune
