/*
 * Turns a symbolic expression in n and k into a product of a rational function, two geometric
 * factors and gamma powers, and derives the ratios of that product under shifts of k or n. Parsing
 * first tries an expression whole as a rational function and descends into products, powers and
 * named functions when that fails, multiplying the partial terms together. The quotient functions
 * then work on the finished term alone: each gamma factor contributes a finite product, so the
 * result is a rational function again. Failures travel as values, separating input outside the
 * supported class from input that exceeds a size limit.
 */
#include "core/holonomic/telescope/hyperterm.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <span>
#include <string>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/holonomic/telescope/node_text.hpp"
#include "core/holonomic/telescope/qfield_expr.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"

namespace vortanix {

std::uint32_t bigint_bit_length(const BigInt& v) {
  const std::uint64_t b = v.bit_length();
  return b > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(b);
}

}  // namespace vortanix

namespace vortanix::hyperterm {

namespace {

using Kind = HolonomicOpKind;
// Bounds the recursion of both parse and eval_rational; depth 64 is still accepted.
constexpr std::uint32_t kMaxDepth = 64;
constexpr std::int32_t kMaxTermPower = 32;
// Caps the number of multiplications in geometric_factor, which multiplies one factor at a time.
constexpr std::int64_t kMaxGeometric = 1024;
// The error text in pochhammer_ratio spells this number out, so the two have to change together.
constexpr std::int64_t kMaxGammaShift = 512;
constexpr std::uint64_t kMaxBits = 4096;

// Returns a bare unexpected rather than a Result, so functions with different value types can all
// return it directly.
std::unexpected<HolonomicOpError> not_proper(std::string text) {
  return std::unexpected(HolonomicOpError{Kind::NotProper, std::move(text)});
}

using telescope_text::node_debug;
using telescope_text::text_of;

// Multiplies by concatenating the gamma lists; equal gamma factors are not merged, so the same
// argument may occur more than once.
HyperTerm times(HyperTerm acc, const HyperTerm& t) {
  acc.gammas.insert(acc.gammas.end(), t.gammas.begin(), t.gammas.end());
  acc.rational = QFrac2::normalize(QFracPoly::mul(acc.rational.num, t.rational.num),
                                   QFracPoly::mul(acc.rational.den, t.rational.den));
  acc.z *= t.z;
  acc.w *= t.w;
  return acc;
}

HyperTerm of_gammas(std::vector<GammaFactor> g) {
  HyperTerm t;
  t.gammas = std::move(g);
  return t;
}

// Splits q^(a·n + b·k + c) into q^c for the rational part, q^b for z and q^a for w. For 2^(3n − k
// + 1) that gives a rational part of 2, z = 1/2 and w = 8.
Result<HyperTerm> symbolic_power(ExprId base, ExprId exponent, ExprId n, ExprId k,
                                 const ExprPool& pool) {
  const auto q = eval_rational(base, pool, 0);
  if (!q)
    return not_proper(fmt::format("power with symbolic exponent needs a rational base, got {}",
                                  text_of(pool, base)));
  // Zero has no inverse, and its powers do not follow one geometric law across exponents of both
  // signs.
  if (q->is_zero()) return not_proper("0 raised to a symbolic power");
  const auto aff = qfield::expr_to_affine(exponent, n, k, pool);
  if (!aff)
    return not_proper(fmt::format("exponent {} is not integer-affine in the two indices",
                                  text_of(pool, exponent)));
  const auto& [a, b, c] = *aff;
  // A fractional c would make q^c an irrational number in general, which the rational part cannot
  // hold.
  if (!c.is_integer())
    return not_proper("constant part of an exponential exponent must be an integer");
  if (!c.num().fits_i64()) return std::unexpected(exponent_too_large());
  auto qc = geometric_factor(*q, c.num().to_i64());
  if (!qc) return std::unexpected(qc.error());
  auto qb = geometric_factor(*q, b);
  if (!qb) return std::unexpected(qb.error());
  auto qa = geometric_factor(*q, a);
  if (!qa) return std::unexpected(qa.error());
  HyperTerm t;
  t.rational = QFrac2::from_qfrac(QFrac::from_rational(*qc));
  t.z = std::move(*qb);
  t.w = std::move(*qa);
  return t;
}

// Multiplies the rational part by the Pochhammer ratio of each gamma factor
// for the shift that `shift_of` gives it.
template <class ShiftOf>
Result<QFrac2> times_gamma_ratios(QFrac2 q, const HyperTerm& t, ShiftOf shift_of) {
  // A negative g.e inverts the ratio, so gammas in the denominator need no separate path.
  for (const GammaFactor& g : t.gammas) {
    auto s = shift_of(g);
    if (!s) return std::unexpected(s.error());
    auto p = pochhammer_ratio(gamma_argument(g), *s);
    if (!p) return p;
    auto pe = QFrac2::pow(*p, g.e);
    if (!pe) return not_proper("gamma factor is identically zero");
    q = QFrac2::mul(q, *pe);
  }
  return q;
}

}  // namespace

// SearchExhausted marks a limit that was hit, whereas NotProper marks input that does not fit the
// class.
HolonomicOpError exponent_too_large() { return {Kind::SearchExhausted, "exponent too large"}; }
HolonomicOpError gamma_shift_overflow() { return {Kind::SearchExhausted, "gamma shift overflow"}; }

bool fits_bit_limit(const BigRat& q) {
  return q.num().bit_length() <= kMaxBits && q.den().bit_length() <= kMaxBits;
}

Result<BigRat> geometric_factor(const BigRat& c, std::int64_t s) {
  // Tested before the zero base, so 0^0 yields 1 here.
  if (s == 0) return BigRat{BigInt{1}};
  if (s > kMaxGeometric || s < -kMaxGeometric)
    return std::unexpected(HolonomicOpError{
        Kind::SearchExhausted, "exponential factor exponent exceeds the supported limit"});
  if (c.is_zero()) {
    if (s < 0) return not_proper("zero base raised to a negative power");
    return BigRat{};
  }
  // Inverting once up front leaves a plain product of |s| factors: c = 2/3 with s = −2 uses the
  // base 3/2 and returns 9/4.
  const BigRat base = s < 0 ? BigRat{BigInt{1}} / c : c;
  BigRat acc{BigInt{1}};
  for (std::int64_t i = 0; i < std::llabs(s); ++i) acc *= base;
  return acc;
}

std::optional<BigRat> try_geometric_factor(const BigRat& c, std::int64_t s) {
  auto r = geometric_factor(c, s);
  if (!r) return std::nullopt;
  return std::move(*r);
}

// Works bottom up and gives up with an absent value on a node that is not a number, sum, product
// or small integer power, so a symbol anywhere makes the whole expression non-constant.
std::optional<BigRat> eval_rational(ExprId expr, const ExprPool& pool, std::uint32_t depth) {
  if (depth > kMaxDepth) return std::nullopt;
  using R = std::optional<BigRat>;
  auto fold = [&](std::span<const ExprId> ops, bool is_add) -> R {
    BigRat acc{BigInt{is_add ? 0 : 1}};
    for (ExprId c : ops) {
      auto v = eval_rational(c, pool, depth + 1);
      if (!v) return std::nullopt;
      if (is_add)
        acc += *v;
      else
        acc *= *v;
      // Checked after each operand, so growth stops early; a sum whose large terms would cancel
      // later is refused as well.
      if (!fits_bit_limit(acc)) return std::nullopt;
    }
    return acc;
  };
  return visit(
      pool, expr, [](const view::Integer& i) -> R { return BigRat{i.value}; },
      [](const view::Rational& r) -> R { return r.value; },
      [&](const view::Add& a) { return fold(a.terms, true); },
      [&](const view::Mul& m) { return fold(m.factors, false); },
      [&](const view::Pow& p) -> R {
        const auto e = qfield::expr_small_int(p.exp, pool);
        if (!e || *e > kMaxTermPower || *e < -kMaxTermPower) return std::nullopt;
        auto b = eval_rational(p.base, pool, depth + 1);
        if (!b) return std::nullopt;
        // The e-th power has at most L·|e| bits in numerator and denominator, so the size is
        // bounded before any multiplication. With |e| = 32 a base of 128 bits passes (4096) and
        // one of 129 bits does not (4128).
        const std::uint64_t L = std::max(b->num().bit_length(), b->den().bit_length());
        if (L * static_cast<std::uint64_t>(*e < 0 ? -std::int64_t{*e} : std::int64_t{*e}) >
            kMaxBits)
          return std::nullopt;
        auto r = try_geometric_factor(*b, *e);
        if (!r || !fits_bit_limit(*r)) return std::nullopt;
        return r;
      },
      [](const auto&) -> R { return std::nullopt; });
}

// Raises each component separately. With e = 0 the gamma factors stay in the list with exponent 0
// instead of being removed.
std::optional<HyperTerm> pow(const HyperTerm& t, std::int32_t e) {
  if (e > kMaxTermPower || e < -kMaxTermPower) return std::nullopt;
  HyperTerm r;
  for (const GammaFactor& g : t.gammas) {
    GammaFactor h = g;
    if (__builtin_mul_overflow(g.e, e, &h.e)) return std::nullopt;
    r.gammas.push_back(std::move(h));
  }
  auto q = QFrac2::pow(t.rational, e);
  auto z = try_geometric_factor(t.z, e);
  auto w = try_geometric_factor(t.w, e);
  if (!q || !z || !w) return std::nullopt;
  r.rational = std::move(*q);
  r.z = std::move(*z);
  r.w = std::move(*w);
  return r;
}

// Rewrites each supported function as gamma factors with exponent 1 or −1. The arguments are built
// as pool expressions first, so a single affine conversion collects the coefficients of n and k.
Result<HyperTerm> parse_function(std::string_view name, std::span<const ExprId> args, ExprId n,
                                 ExprId k, const ExprPool& pool) {
  auto affine = [&](ExprId arg, std::int32_t e) -> Result<GammaFactor> {
    auto a = qfield::expr_to_affine(arg, n, k, pool);
    if (!a)
      return not_proper(fmt::format("gamma argument {} is not integer-affine in the two indices",
                                    text_of(pool, arg)));
    return GammaFactor{std::get<0>(*a), std::get<1>(*a), std::get<2>(*a), e};
  };
  auto collect =
      [&](std::initializer_list<std::pair<ExprId, std::int32_t>> parts) -> Result<HyperTerm> {
    std::vector<GammaFactor> gs;
    for (const auto& [arg, e] : parts) {
      auto g = affine(arg, e);
      if (!g) return std::unexpected(g.error());
      gs.push_back(std::move(*g));
    }
    return of_gammas(std::move(gs));
  };
  const ExprId one = pool.integer(1);
  if (name == "gamma" && args.size() == 1) return collect({{args[0], 1}});
  if (name == "factorial" && args.size() == 1) return collect({{pool.add({args[0], one}), 1}});
  // Uses Γ(N+1) / (Γ(K+1)·Γ(N−K+1)). For binomial(n, k) the factors (a, b, c, e) are (1, 0, 1, 1),
  // (0, 1, 1, −1) and (1, −1, 1, −1).
  if (name == "binomial" && args.size() == 2) {
    const ExprId N1 = pool.add({args[0], one});
    const ExprId K1 = pool.add({args[1], one});
    const ExprId NK1 = pool.add({args[0], pool.mul({pool.integer(-1), args[1]}), one});
    return collect({{N1, 1}, {K1, -1}, {NK1, -1}});
  }
  if (name == "pochhammer" && args.size() == 2)
    return collect({{pool.add({args[0], args[1]}), 1}, {args[0], -1}});
  return not_proper(fmt::format(
      "function `{}/{}` is not part of the proper hypergeometric class (supported: gamma, "
      "factorial, binomial, pochhammer)",
      name, args.size()));
}

Result<HyperTerm> parse(ExprId expr, ExprId n, ExprId k, const ExprPool& pool,
                        std::uint32_t depth) {
  if (depth > kMaxDepth) return not_proper("expression nests deeper than the parser supports");
  // Trying the whole expression first keeps rational subexpressions, sums included, in one
  // fraction. A sum that is not rational matches none of the cases below and is refused, because a
  // sum of terms need not be a single term.
  if (auto r = qfield::expr_to_frac2(expr, n, k, pool, 0)) {
    HyperTerm t;
    t.rational = std::move(*r);
    return t;
  }
  using R = Result<HyperTerm>;
  return visit(
      pool, expr,
      [&](const view::Mul& m) -> R {
        HyperTerm acc;
        for (ExprId f : m.factors) {
          auto t = parse(f, n, k, pool, depth + 1);
          if (!t) return t;
          acc = times(std::move(acc), *t);
        }
        return acc;
      },
      [&](const view::Pow& pw) -> R {
        // An integer exponent can apply to any parsable base, while a symbolic one goes to
        // symbolic_power and needs a rational base.
        if (const auto e = qfield::expr_small_int(pw.exp, pool)) {
          auto b = parse(pw.base, n, k, pool, depth + 1);
          if (!b) return b;
          auto p = pow(*b, *e);
          if (!p)
            return not_proper(fmt::format("exponent {} is outside the supported range (|e| ≤ {})",
                                          *e, kMaxTermPower));
          return std::move(*p);
        }
        return symbolic_power(pw.base, pw.exp, n, k, pool);
      },
      [&](const view::Func& f) -> R { return parse_function(f.head.name(), f.args, n, k, pool); },
      [&](const auto&) -> R {
        return not_proper(
            fmt::format("unsupported node {} in {}", node_debug(pool, expr), text_of(pool, expr)));
      });
}

QFracPoly gamma_argument(const GammaFactor& g) {
  const QFrac lin =
      QFrac::add(QFrac::mul(QFrac::from_i64(g.a), QFrac::x()), QFrac::from_rational(g.c));
  // Coefficients run from the constant upwards: a·n + c, then b. Trimming drops the second one
  // when b = 0.
  return QFracPoly::trim(QFracPoly{{lin, QFrac::from_i64(g.b)}});
}

Result<QFrac2> pochhammer_ratio(const QFracPoly& A, std::int64_t s) {
  if (s == 0) return QFrac2::one();
  if (s > kMaxGammaShift || s < -kMaxGammaShift)
    return std::unexpected(HolonomicOpError{
        Kind::SearchExhausted,
        fmt::format("gamma argument shift {} exceeds the supported limit of 512", s)});
  QFracPoly prod = QFracPoly::one();
  // The limit check above also guarantees that negating s cannot overflow.
  const std::int64_t m = s > 0 ? s : -s;
  for (std::int64_t i = 0; i < m; ++i) {
    budget::poll();
    // Offsets are 0 … s−1 for positive s and −1 … s for negative s. So s = 3 gives A(A+1)(A+2),
    // and s = −2 gives 1/((A−1)(A−2)).
    const std::int64_t off = s > 0 ? i : -(i + 1);
    prod = QFracPoly::mul(prod, QFracPoly::add(A, QFracPoly::constant(QFrac::from_i64(off))));
  }
  if (s > 0) return QFrac2::from_poly(std::move(prod));
  // Happens when A is a constant and one of its offsets hits zero, as with A = 1 and s = −1, where
  // Γ(0) would be needed.
  if (prod.is_zero()) return not_proper("gamma pole");
  return QFrac2::normalize(QFracPoly::one(), std::move(prod));
}

// The factor w^n does not depend on k and cancels. For binomial(n, k), Γ(k+1) contributes 1/(k+1)
// and Γ(n−k+1), shifted by −1, contributes n−k, giving (n−k)/(k+1).
Result<QFrac2> shift_quotient(const HyperTerm& t) {
  const QFrac2& R = t.rational;
  if (R.is_zero()) return not_proper("term vanishes identically");
  const QFrac2 R1 = QFrac2::normalize(QFracPoly::shift_y(R.num, 1), QFracPoly::shift_y(R.den, 1));
  // The division can be dereferenced because a zero R has already been rejected.
  QFrac2 q = *QFrac2::div(R1, R);
  q = QFrac2::mul(q, QFrac2::from_qfrac(QFrac::from_rational(t.z)));
  return times_gamma_ratios(std::move(q), t,
                            [](const GammaFactor& g) -> Result<std::int64_t> { return g.b; });
}

// Here z^k cancels and w contributes w^s. For binomial(n, k) and s = 1 the result is
// (n+1)/(n−k+1).
Result<QFrac2> n_shift_quotient(const HyperTerm& t, std::int64_t s) {
  if (s == 0) return QFrac2::one();
  const QFrac2& R = t.rational;
  if (R.is_zero()) return not_proper("term vanishes identically");
  const QFrac2 Rs = QFrac2::normalize(QFracPoly::shift(R.num, s), QFracPoly::shift(R.den, s));
  QFrac2 q = *QFrac2::div(Rs, R);
  auto ws = geometric_factor(t.w, s);
  if (!ws) return std::unexpected(ws.error());
  q = QFrac2::mul(q, QFrac2::from_qfrac(QFrac::from_rational(*ws)));
  return times_gamma_ratios(std::move(q), t, [s](const GammaFactor& g) -> Result<std::int64_t> {
    std::int64_t as = 0;
    // a comes from the input, so a·s may leave the 64-bit range before pochhammer_ratio can apply
    // its own limit.
    if (__builtin_mul_overflow(g.a, s, &as)) return std::unexpected(gamma_shift_overflow());
    return as;
  });
}

}  // namespace vortanix::hyperterm
